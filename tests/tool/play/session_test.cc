// kelvora-catalogue play: its pieces (play directory names, DOS names and the placement that
// makes the game's reload find the world, archive entries, the engine) and whole plays, in-process
// with a shell script for the game and as the real binary cut short by a full disk or a kill.
#include "tool/play/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "format/catalogue_fixture.h"
#include "format/listing.h"
#include "tool/catalogue/archive_entry.h"
#include "tool/catalogue/launch_address.h"
#include "tool/catalogue/snapshot.h"
#include "tool/play/play_fixture.h"
#include "tool/tool_fixture.h"

namespace kelvora::testing {
namespace {

// A world keeps its name as one length byte here, followed by the characters; storedName reads it
// that way.
constexpr std::size_t NAME_LENGTH_OFFSET = 0x1D;

Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Takes the length byte at 0x1D and as many bytes from 0x1E on: a length of 4 gives the bytes 0x1E
// to 0x21. The caller must pass a world long enough to hold its name.
std::string storedName(const Bytes& bytes) {
  return std::string(bytes.begin() + NAME_LENGTH_OFFSET + 1,
                     bytes.begin() + NAME_LENGTH_OFFSET + 1 + bytes[NAME_LENGTH_OFFSET]);
}

// `zip` (of one entry) with its headers claiming that entry unpacks to `size` bytes.
std::string claimingSize(std::string zip, std::uint32_t size) {
  // A ZIP archive states the unpacked size both 22 bytes into the local header and 24 bytes into
  // the central directory entry, so both are patched. The search takes the first match of each
  // signature, hence the single entry.
  for (const auto& [signature, offset] :
       {std::pair{std::string("PK\3\4"), 22}, std::pair{std::string("PK\1\2"), 24}}) {
    const std::size_t at = zip.find(signature) + static_cast<std::size_t>(offset);
    // ZIP numbers are little-endian: 64 << 20 is 0x04000000 and is stored as the bytes 0, 0, 0, 4.
    for (std::size_t i = 0; i < 4; ++i) zip[at + i] = static_cast<char>(size >> (8 * i));
  }
  return zip;
}

// A file that is missing gives -1, which cannot pass for the time of 1000000000 that the tests set
// to see whether a file was written again.
time_t mtimeOf(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? status.st_mtime : -1;
}

// A leading %z marks an archive whose name runs to the next blank, and what follows is the entry.
// Without %z the world ends at the first blank, so "worlds/sub/TOWN.ZZT extra" gives
// worlds/sub/TOWN.ZZT. Brackets and stars stay plain characters, and an archive alone leaves the
// world empty.
TEST(WorldLaunch, TakesFoldersAndPatternCharactersAndRefusesWhatNamesNoWorld) {
  struct Case {
    std::string address;
    std::string archive;
    std::string world;
    std::string refusal;  // empty: none
  };
  const std::vector<Case> cases = {
      {"%zGAMES.ZIP WORLDS/A.ZZT", "GAMES.ZIP", "WORLDS/A.ZZT", ""},
      {"%za[1].zip [t]own.zzt", "a[1].zip", "[t]own.zzt", ""},
      {"%z*.ZIP", "*.ZIP", "", ""},
      {"worlds/sub/TOWN.ZZT extra", "", "worlds/sub/TOWN.ZZT", ""},
      {"%z.alias/LONGNA~1.ZIP TOWN.ZZT", ".alias/LONGNA~1.ZIP", "TOWN.ZZT", ""},
      {"     ", "", "", "an address of blanks names no world"},
      {"", "", "", "an address of blanks names no world"},
      {"%z   ", "", "", "no archive"},
      // An entry's name may hold blanks: all after the archive is the world.
      {"%zA.ZIP MY  GAME.ZZT", "A.ZIP", "MY  GAME.ZZT", ""},
      {"%z  zz.zip z.zzt", "zz.zip", "z.zzt", ""},
      {"worlds/../../x.zzt", "", "worlds/../../x.zzt", "a \"..\" component"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // The address is first put through fixedField at ADDRESS_WIDTH, the form in which worldLaunch
    // is given it here.
    const WorldLaunch launch = worldLaunch(fixedField<ADDRESS_WIDTH>(c.address));
    EXPECT_EQ(launch.refusal.value_or(""), c.refusal);
    // The parts are compared just for addresses that are accepted, so the world written in the
    // ".." row is not checked.
    if (c.refusal.empty()) {
      EXPECT_EQ(launch.archive, c.archive);
      EXPECT_EQ(launch.world, c.world);
    }
  }
}

// The hash tells apart worlds of the same file name at different addresses, while the readable
// part helps a user find the folder. Both must stay stable: another hash or folding would give a
// world a new folder and leave its saved games in the old one.
TEST(PlayDirectory, IsNamedAfterTheWorldAndTheHashOfItsAddressInLowerCase) {
  // FNV-1a's published value for "foobar"; the address is folded and its trailing blanks cut.
  EXPECT_EQ(addressHash("FooBar   "), 0xbf9cf968u);
  // With no bytes to mix in, FNV-1a gives back its starting value.
  EXPECT_EQ(addressHash(""), 0x811c9dc5u);
  struct Case {
    std::string file;
    std::string folder;
  };
  // The readable part drops folders and the last extension, turns each byte other than a letter or
  // digit into an underscore here, and stops at 24 characters. The two UTF-8 bytes of the n with a
  // tilde therefore give two underscores, and a name of 30 characters loses its last six.
  const std::vector<Case> cases = {
      {"TOWN.ZZT", "TOWN"},
      {"worlds/long folder/Space Age!.zzt", "Space_Age_"},
      {"A.B.ZZT", "A_B"},
      {"NOEXT", "NOEXT"},
      {"abcdefghijklmnopqrstuvwxyz0123.zzt", "abcdefghijklmnopqrstuvwx"},
      {"Ni\xC3\xB1o.zzt", "Ni__o"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(playDirectoryName("foobar", c.file), c.folder + "-bf9cf968");
  }
}

// The two directory names share a hash but differ in the case of their readable part. The second
// call must therefore find the folder without regard to case, and report it under the spelling it
// was first made with.
TEST(PlayDirectory, TheSameAddressInAnotherCaseFindsTheSameFolder) {
  CatalogueDir dir;
  const PlayDirectory first =
      openPlayDirectory(dir.path(), playDirectoryName("town.zzt", "town.zzt"));
  EXPECT_TRUE(first.created);
  EXPECT_TRUE(first.createdParent);
  const PlayDirectory again =
      openPlayDirectory(dir.path(), playDirectoryName("TOWN.ZZT", "TOWN.ZZT"));
  EXPECT_FALSE(again.created);
  EXPECT_EQ(again.path, first.path);
  EXPECT_EQ(again.relative, ".play/" + playDirectoryName("town.zzt", "town.zzt"));
}

TEST(DosNames, OnlyWhatDosOpensAsItIsIsADosName) {
  // Eight characters is the longest base name taken, and a dash is accepted anywhere but at the
  // front.
  for (const char* name : {"TOWN", "caves", "A", "12345678", "MY_WORLD", "A~1", "(X)", "A-"}) {
    EXPECT_TRUE(isDosBaseName(name)) << name;
  }
  // These fail for being empty, for a ninth character, for a character that DOS or its shell
  // treats specially, for bytes outside ASCII, or for a leading dash, which a program could take
  // for an option.
  for (const char* name : {"", "123456789", "A:B", "A B", "A.B", "A*", "A\\B", "Ni\xC3\xB1o", "A%B",
                           "A\"B", "-T", "--"}) {
    EXPECT_FALSE(isDosBaseName(name)) << name;
  }
  // A world stored as a device's name would have DOS open the device, not the file.
  for (const char* name : {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1",
                           "LPT2", "LPT3", "CLOCK$", "con", "Lpt1", "clock$"}) {
    EXPECT_FALSE(isDosBaseName(name)) << name;
  }
  struct Case {
    std::string file;
    std::string base;
  };
  // The base is made from the file name by dropping folders, extension, leading dashes and
  // characters that do not fit, then raising the case and cutting at eight: "Verylongname" becomes
  // VERYLONG. When nothing is left, or a device name is, the base is WORLD.
  const std::vector<Case> cases = {
      {"worlds/caves32.zzt", "CAVES32"},
      {"Space Age.zzt", "SPACEAGE"},
      {"Verylongname.zzt", "VERYLONG"},
      {"con.zzt", "WORLD"},
      {"***.zzt", "WORLD"},
      {"a.b.zzt", "AB"},
      {"sub/-dash.zzt", "DASH"},
      {"--a-b.zzt", "A-B"},
      {"---.zzt", "WORLD"},
  };
  for (const Case& c : cases) EXPECT_EQ(dosBaseFromFileName(c.file), c.base) << c.file;
}

// The file is named after the world's stored name when DOS can open that, else after its file
// name. In the second case the name inside the copy is changed to match, and playedWorld must undo
// that change, or a play would alter a world the game never touched.
TEST(Placement, IsNamedSoThatTheGameReloadsItAndTheRenameIsNoChange) {
  struct Case {
    std::string what;
    std::string bytes;
    std::string file;
    std::string placedAs;
    std::string storedInCopy;  // empty: the bytes are placed unchanged
  };
  // CAVES32.ZZT stores the name "Caves", so it is placed as CAVES.ZZT with its bytes as they were.
  // Bytes too short to be a world have no name to change and are placed as they are under a name
  // made from the file's.
  const std::vector<Case> cases = {
      {"a DOS name", world("Caves", "body"), "CAVES32.ZZT", "CAVES.ZZT", ""},
      {"no name", world("", "body"), "worlds/noname.zzt", "NONAME.ZZT", "NONAME"},
      {"twenty characters", world("ABCDEFGHIJKLMNOPQRST"), "long.zzt", "LONG.ZZT", "LONG"},
      {"a colon", world("A:B"), "colon.zzt", "COLON.ZZT", "COLON"},
      {"a device", world("CON"), "con.zzt", "WORLD.ZZT", "WORLD"},
      {"a leading dash", world("-T"), "sub/-dash.zzt", "DASH.ZZT", "DASH"},
      {"not a world", "short", "odd.zzt", "ODD.ZZT", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes original = bytesOf(c.bytes);
    const Placement placement = planPlacement(original, c.file);
    EXPECT_EQ(placement.fileName, c.placedAs);
    const Bytes copy = placedBytes(original, placement);
    // With no rename there is nothing to put back, so the round trip through the directory is left
    // to the other rows.
    if (c.storedInCopy.empty()) {
      EXPECT_EQ(copy, original);
      continue;
    }
    EXPECT_EQ(storedName(copy), c.storedInCopy);
    CatalogueDir dir;
    writePlacement(dir.fd(), "here", original, placement);
    EXPECT_EQ(dir.read(c.placedAs), std::string(copy.begin(), copy.end()));
    // Reading the untouched copy back gives the original, stored name included, although the copy
    // on disk differs from it.
    EXPECT_EQ(playedWorld(dir.fd(), placement), original);
    // The game's own change to the copy is kept, with the name put back.
    writeFile(dir.pathOf(c.placedAs), std::string(copy.begin(), copy.end()) + "x");
    // The expected result is the original plus the game's byte, not the copy plus that byte, since
    // the stored name goes back too.
    Bytes changed = original;
    changed.push_back('x');
    EXPECT_EQ(playedWorld(dir.fd(), placement), changed);
  }
}

// A copy that differs from what would be placed may hold the sole trace of a play that was cut
// short. It is moved to a free name before the new copy is written, and the returned name says
// where it went.
TEST(Placement, ACopyAlreadyThereIsLeftOnlyWhenItHoldsTheSameBytes) {
  // Past one piece of the comparison, with the name set in the copy.
  const Bytes original = bytesOf(world("A:B", std::string(200000, 'b')));
  const Placement placement = planPlacement(original, "long.zzt");
  const Bytes copy = placedBytes(original, placement);
  const std::string copyText(copy.begin(), copy.end());
  Bytes far = copy;
  // The change lies 150000 bytes in, so a comparison that stopped after its first piece would take
  // the two for equal.
  far[150000] = 'x';
  struct Case {
    std::string what;
    Bytes there;
    bool setAside;  // holds changes that never went back, never to be overwritten
  };
  // The world with its old stored name is no one's change, so it is replaced without being set
  // aside. A copy longer or shorter by one byte counts as changed, though the bytes both have are
  // equal.
  const std::vector<Case> cases = {
      {"the world unrenamed", original, false},
      {"a byte changed far in", far, true},
      {"one byte more",
       [&] {
         Bytes longer = copy;
         longer.push_back('x');
         return longer;
       }(),
       true},
      {"one byte less", Bytes(copy.begin(), copy.end() - 1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CatalogueDir dir;
    const std::string there(c.there.begin(), c.there.end());
    writeFile(dir.pathOf("LONG.ZZT"), there);
    // Earlier ones are kept too: the next name is taken.
    writeFile(dir.pathOf("LONG.ZZT.unsaved"), "older");
    // The name LONG.ZZT.unsaved is already taken, so the copy set aside must go to
    // LONG.ZZT.unsaved2 and leave the older one alone.
    const auto aside = writePlacement(dir.fd(), "here", original, placement);
    EXPECT_TRUE(dir.read("LONG.ZZT") == copyText) << "not rewritten";
    EXPECT_EQ(dir.read("LONG.ZZT.unsaved"), "older");
    if (c.setAside) {
      EXPECT_EQ(aside, "LONG.ZZT.unsaved2");
      EXPECT_TRUE(dir.read("LONG.ZZT.unsaved2") == there) << "the earlier copy was lost";
    } else {
      EXPECT_EQ(aside, std::nullopt);
      EXPECT_FALSE(dir.exists("LONG.ZZT.unsaved2"));
    }
  }
  // In a new directory the copy is already right. The old time set on it shows whether it was
  // written again, which equal bytes alone could not.
  CatalogueDir dir;
  writeFile(dir.pathOf("LONG.ZZT"), copyText);
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, dir.pathOf("LONG.ZZT").c_str(), old, 0);
  // The equal copy is found by comparison and left, so its modification time stays as set above.
  writePlacement(dir.fd(), "here", original, placement);
  EXPECT_EQ(mtimeOf(dir.pathOf("LONG.ZZT")), 1000000000) << "the same copy was written again";
}

TEST(ArchiveEntry, IsItsExactNameElseTheOneEqualButForCase) {
  CatalogueDir dir;
  // The entries hold a name with brackets, a folder entry, a world inside that folder and a pair
  // that differs just in case, so that each rule of the search has something to go wrong on.
  writeZip(dir.pathOf("A.ZIP"), {{"[t]own.zzt", "bracket"},
                                 {"town.zzt", "town"},
                                 {"WORLDS/", ""},
                                 {"WORLDS/A.ZZT", "in a folder"},
                                 {"Twice.zzt", "1"},
                                 {"TWICE.ZZT", "2"}});
  int code = 0;
  zip_t* zip = zip_open(dir.pathOf("A.ZIP").c_str(), ZIP_RDONLY, &code);
  ASSERT_NE(zip, nullptr);
  struct Case {
    std::string wanted;
    std::string found;  // empty: none
    std::string problem;
  };
  // An exact name wins, so TWICE.ZZT is found although Twice.zzt is there too, while twice.zzt
  // matches both and is refused. The whole path is compared: A.ZZT does not find WORLDS/A.ZZT. A
  // folder entry is no match even under its exact name, and a star matches no other characters.
  const std::vector<Case> cases = {
      {"[t]own.zzt", "[t]own.zzt", ""},
      {"TOWN.ZZT", "town.zzt", ""},
      {"worlds/a.zzt", "WORLDS/A.ZZT", ""},
      {"A.ZZT", "", "holds no A.ZZT"},
      {"WORLDS/", "", "holds no WORLDS/"},
      {"*.zzt", "", "holds no *.zzt"},
      {"TWICE.ZZT", "TWICE.ZZT", ""},
      {"twice.zzt", "", "holds 2 entries named twice.zzt but for case, which is ambiguous"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    const EntryChoice choice = findEntry(zip, c.wanted);
    EXPECT_EQ(choice.found, !c.found.empty());
    if (choice.found) {
      EXPECT_EQ(choice.name, c.found);
    }
    EXPECT_EQ(choice.problem, c.problem);
  }
  // Five of the six entries are worlds; the folder entry WORLDS/ does not count, while both
  // spellings of "twice" do.
  EXPECT_EQ(onlyWorld(zip).problem, "holds 5 worlds: the link must name one");
  zip_discard(zip);

  // Other files do not stand in the way of a single world, and a world in a folder is found with
  // its whole path.
  writeZip(dir.pathOf("ONE.ZIP"), {{"README.TXT", ""}, {"GAMES/A.ZZT", ""}});
  writeZip(dir.pathOf("NONE.ZIP"), {{"README.TXT", ""}});
  zip = zip_open(dir.pathOf("ONE.ZIP").c_str(), ZIP_RDONLY, &code);
  EXPECT_EQ(onlyWorld(zip).name, "GAMES/A.ZZT");
  zip_discard(zip);
  zip = zip_open(dir.pathOf("NONE.ZIP").c_str(), ZIP_RDONLY, &code);
  EXPECT_EQ(onlyWorld(zip).problem, "holds no world (.zzt)");
  zip_discard(zip);
}

// The order is KELVORA_GAME, then zeta86, then dosbox. The search path is passed in as an
// argument, so the test needs neither program installed and does not depend on the machine's own
// PATH.
TEST(Engine, IsKelvoraGameElseZetaElseDosboxAndSaysWhatIsMissing) {
  CatalogueDir bin;
  for (const char* program : {"zeta86", "dosbox"}) {
    writeFile(bin.pathOf(std::string("both/") + program), "");
    ::chmod(bin.pathOf(std::string("both/") + program).c_str(), 0755);
  }
  writeFile(bin.pathOf("dosbox/dosbox"), "");
  ::chmod(bin.pathOf("dosbox/dosbox").c_str(), 0755);
  // This file gets no execute permission, so a search of PATH must pass over it although its name
  // is right.
  writeFile(bin.pathOf("unrunnable/zeta86"), "");
  const std::string both = bin.pathOf("both");
  const std::string dosbox = bin.pathOf("dosbox");
  struct Case {
    std::string what;
    std::optional<std::string> game;
    std::string path;
    bool zztExe;
    std::string command;  // the whole line for W.ZZT, words joined by "|"
    std::string problem;
  };
  // KELVORA_GAME is split at blanks and works without zzt.exe, but a value of blanks counts as
  // unset. The other two need zzt.exe. With both programs on the path and no zzt.exe, the message
  // names zeta86, the first found, and dosbox is not tried instead.
  const std::vector<Case> cases = {
      {"KELVORA_GAME", std::string(" my  game -x "), both, false, "my|game|-x|W.ZZT", ""},
      {"zeta86", std::nullopt, "/nowhere:" + both, true, "zeta86|-t|W.ZZT", ""},
      {"blanks are unset", std::string("  "), both, true, "zeta86|-t|W.ZZT", ""},
      {"dosbox", std::nullopt, dosbox, true,
       "dosbox|-conf|dosbox.conf|-noautoexec|-c|mount c .|-c|c:|-c|zzt.exe W.ZZT|-c|exit", ""},
      {"zeta86 without zzt.exe", std::nullopt, both, false, "",
       "zeta86 is on PATH, but the catalogue has no zzt.exe"},
      {"dosbox without zzt.exe", std::nullopt, dosbox, false, "",
       "dosbox is on PATH, but the catalogue has no zzt.exe"},
      {"nothing", std::nullopt, bin.pathOf("unrunnable") + ":", true, "",
       "no game: set KELVORA_GAME, or put zeta86 or dosbox on PATH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EngineChoice engine = chooseEngine(c.game, c.path, c.zztExe);
    EXPECT_EQ(engine.problem, c.problem);
    std::string line;
    // When there is a problem the command is empty and engineCommand is not called, so the line
    // stays empty as those rows expect.
    if (!engine.command.empty()) {
      // Joining with a bar shows where one word ends: "mount c ." and "zzt.exe W.ZZT" must each
      // reach dosbox as a single argument.
      for (const std::string& word : engineCommand(engine, "W.ZZT")) {
        line += (line.empty() ? "" : "|") + word;
      }
    }
    EXPECT_EQ(line, c.command);
  }
}

// A game that changes its world, given as $1, and also leaves a saved game in the play directory
// it runs in.
constexpr std::string_view CHANGES = "echo played >>\"$1\"; : >SAVED.SAV\n";

TEST(Play, WritesBackOnlyTheEntryTheGameChangedAndNothingForAnUnchangedWorld) {
  PlayFixture f;
  f.game(CHANGES);
  writeZip(f.dir.pathOf("sub/PACK.ZIP"),
           {{"A.ZZT", world("A", "a")}, {"B.ZZT", world("B", "b")}, {"README", "text"}});
  // The address is in another case than the archive and the entry. The write-back must still go to
  // the existing PACK.ZIP and B.ZZT and not add entries under the address's spelling.
  ASSERT_EQ(f.play("%zsub/pack.zip b.zzt"), PLAY_DONE) << f.errors.str();
  EXPECT_EQ(entryOf(f.dir.pathOf("sub/PACK.ZIP"), "B.ZZT"), world("B", "b") + "played\n");
  EXPECT_EQ(entryOf(f.dir.pathOf("sub/PACK.ZIP"), "A.ZZT"), world("A", "a"));
  EXPECT_EQ(entryOf(f.dir.pathOf("sub/PACK.ZIP"), "README"), "text");
  const std::string folder = ".play/" + playDirectoryName("%zsub/pack.zip b.zzt", "b.zzt");
  // The saved game stays in the play folder for later plays; just the world goes back into the
  // archive.
  EXPECT_TRUE(f.dir.exists(folder + "/SAVED.SAV"));
  EXPECT_EQ(f.errors.str(), "");

  f.game(": >SAVED.SAV\n");
  // The bytes and an old modification time are both noted, since an archive rewritten with equal
  // contents would pass a comparison of bytes but not of times.
  const std::string before = f.dir.read("sub/PACK.ZIP");
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, f.dir.pathOf("sub/PACK.ZIP").c_str(), old, 0);
  // This plays the other entry, whose copy is placed afresh and not touched by the game, so there
  // is nothing to write back.
  EXPECT_EQ(f.play("%zsub/PACK.ZIP A.ZZT"), PLAY_DONE) << f.errors.str();
  EXPECT_EQ(f.dir.read("sub/PACK.ZIP"), before);
  EXPECT_EQ(mtimeOf(f.dir.pathOf("sub/PACK.ZIP")), 1000000000);
}

// A game that crashed or left garbage must not replace the good world with what it left.
TEST(Play, WritesBackOnlyAWorldThatAGameEndingWellLeft) {
  struct Case {
    std::string what;
    std::string script;
    int status;
    std::string kept;  // what TOWN.ZZT.unsaved holds, when the messages name it (@)
    std::string messages;
  };
  const std::string played = world("TOWN") + "played\n";
  // A crash by SIGSEGV is reported as 128 + 11 = 139, and the ulimit keeps it from leaving a core
  // file. The garbled row ends with status 0, which is not enough: what is left must also look
  // like a world. A failure that changed nothing has another status and keeps no copy.
  const std::vector<Case> cases = {
      {"emptied, then a crash", "ulimit -c 0; : >\"$1\"; kill -SEGV $$\n", PLAY_NOT_WRITTEN, "",
       "the game ended with status 139\n"
       "the game failed: the changed world was not written back\nit is kept in @\n"},
      {"changed, then a failure", "echo played >>\"$1\"; exit 1\n", PLAY_NOT_WRITTEN, played,
       "the game ended with status 1\n"
       "the game failed: the changed world was not written back\nit is kept in @\n"},
      {"garbled, ending well", "echo garbage >\"$1\"\n", PLAY_NOT_WRITTEN, "garbage\n",
       "what the game left is no ZZT world: it was not written back\nit is kept in @\n"},
      {"unchanged, a failure", "exit 2\n", PLAY_GAME_FAILED, "", "the game ended with status 2\n"},
  };
  const std::string folder = ".play/" + playDirectoryName("%zGAMES.ZIP TOWN.ZZT", "TOWN.ZZT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayFixture f;
    f.game(c.script);
    writeZip(f.dir.pathOf("GAMES.ZIP"), {{"TOWN.ZZT", world("TOWN")}});
    const std::string before = f.dir.read("GAMES.ZIP");
    EXPECT_EQ(f.play("%zGAMES.ZIP TOWN.ZZT"), c.status);
    std::string expected = messages(c.messages);
    // The @ stands where the folder's name goes, which the table cannot hold as a literal. Whether
    // it is there also tells the checks below if a kept copy is expected.
    const std::size_t at = expected.find('@');
    if (at != std::string::npos) expected.replace(at, 1, folder + "/TOWN.ZZT.unsaved");
    EXPECT_EQ(f.errors.str(), expected);
    EXPECT_TRUE(f.dir.read("GAMES.ZIP") == before) << "the archive changed";
    if (at != std::string::npos) {
      EXPECT_EQ(f.dir.read(folder + "/TOWN.ZZT.unsaved"), c.kept);
    } else {
      EXPECT_FALSE(f.dir.exists(folder + "/TOWN.ZZT.unsaved"));
    }
    // What was kept is kept once: the next play finds the copy as it places it, not changes.
    f.game("");
    f.errors.str("");
    // The script is now empty, so a message or a second kept file here could come just from what
    // the first play left in the folder.
    EXPECT_EQ(f.play("%zGAMES.ZIP TOWN.ZZT"), PLAY_DONE);
    EXPECT_EQ(f.errors.str(), "");
    EXPECT_FALSE(f.dir.exists(folder + "/TOWN.ZZT.unsaved2"));
  }
}

TEST(Play, RecordsTheWorldPlayedAndWarnsInLinesThatFitWhenItCannot) {
  PlayFixture f;
  f.game(CHANGES);
  writeFile(f.dir.pathOf("TOWN.ZZT"), world("TOWN"));
  ASSERT_EQ(f.play("TOWN.ZZT", true), PLAY_DONE) << f.errors.str();
  // Its own link, and the history's.
  EXPECT_EQ(reachableWorlds(f.dir.path()), (std::map<std::string, int>{{"TOWN.ZZT", 2}}));

  // The second catalogue has no room for the history's link. Recording comes after the world's own
  // write-back, so its failure must not cost the player the changes.
  PlayFixture full;
  full.game(CHANGES);
  writeFile(full.dir.pathOf("TOWN.ZZT"), world("TOWN"));
  std::string links;
  // LIST_CAPACITY links in category 0, the main one, fill it to the last place.
  for (int i = 0; i < LIST_CAPACITY; ++i) links += linkRecord("W", 0, "W.ZZT");
  full.dir.write(LINK_FILE, links);
  // The status tells a play that was not recorded from one that lost something: the world is
  // checked below and holds the game's change.
  EXPECT_EQ(full.play("TOWN.ZZT", true), PLAY_NOT_RECORDED);
  EXPECT_EQ(full.errors.str(),
            "kelvora-catalogue: warning: not recorded in \"Recently played\":\n"
            "kelvora-catalogue: the main category is full: no room for \"Recently played\"\n");
  EXPECT_EQ(full.dir.read("TOWN.ZZT"), world("TOWN") + "played\n");
}

// The game runs in the play directory, where "bin/game" does not exist, so the relative path must
// be resolved against the catalogue directory before the game starts.
TEST(Play, AGameGivenAsARelativePathIsTheOneInTheCatalogueDirectory) {
  PlayFixture f;
  writeFile(f.dir.pathOf("bin/game"), std::string("#!/bin/sh\n") + std::string(CHANGES));
  ::chmod(f.dir.pathOf("bin/game").c_str(), 0755);
  writeFile(f.dir.pathOf("TOWN.ZZT"), world("TOWN"));
  // The options are filled in by hand because PlayFixture::play sets its own game. The address
  // still has to be linked first, as a play of an address no link names is refused.
  PlayOptions options;
  options.address = "TOWN.ZZT";
  options.game = "bin/game";
  options.history = false;
  linkAddress(f.dir.path(), options.address);
  EXPECT_EQ(runPlay(f.dir.path(), options, f.errors), PLAY_DONE) << f.errors.str();
  EXPECT_EQ(f.dir.read("TOWN.ZZT"), world("TOWN") + "played\n");
}

TEST(Play, FollowsAnAliasToTheRealFileAndRefusesOneLeadingOutside) {
  PlayFixture f;
  f.game(CHANGES);
  writeZip(f.dir.pathOf("worlds/long folder/x.zip"), {{"TOWN.ZZT", world("TOWN")}});
  std::filesystem::create_directories(f.dir.pathOf(".alias"));
  // A relative link is resolved from the folder that holds it, here .alias, which is why the
  // targets begin with "../".
  std::filesystem::create_directory_symlink("../worlds/long folder",
                                            f.dir.pathOf(".alias/LONGFO~1"));
  std::filesystem::create_symlink("../worlds/long folder/x.zip",
                                  f.dir.pathOf(".alias/LONGNA~1.ZIP"));
  ASSERT_EQ(f.play("%z.alias/LONGNA~1.ZIP TOWN.ZZT"), PLAY_DONE) << f.errors.str();
  // A new archive renamed over the alias would replace the link by a file and leave the real
  // archive old. The link must remain, and the change must be in the file it leads to.
  EXPECT_TRUE(std::filesystem::is_symlink(f.dir.pathOf(".alias/LONGNA~1.ZIP")));
  EXPECT_EQ(entryOf(f.dir.pathOf("worlds/long folder/x.zip"), "TOWN.ZZT"),
            world("TOWN") + "played\n");

  CatalogueDir outside;
  writeFile(outside.pathOf("OUT.ZZT"), world("OUT"));
  // The target lies in another temporary directory, so the address looks like one inside the
  // catalogue and just following the link shows that it is not.
  std::filesystem::create_symlink(outside.pathOf("OUT.ZZT"), f.dir.pathOf(".alias/OUT~1.ZZT"));
  EXPECT_EQ(f.play(".alias/OUT~1.ZZT"), PLAY_NOT_STARTED);
  EXPECT_EQ(f.errors.str(),
            "kelvora-catalogue: .alias/OUT~1.ZZT leads outside the catalogue directory\n");
  EXPECT_EQ(outside.read("OUT.ZZT"), world("OUT"));
}

// Each refusal must come before anything is made: the checks at the end look for the play folder
// and for a mark the game would leave. PLAY_REFUSED is for the address itself, PLAY_NOT_STARTED
// for what it leads to.
TEST(Play, RefusesWhatItCannotPlayBeforeStartingTheGame) {
  struct Case {
    std::string address;
    int status;
    std::string message;
  };
  // A linked address can still lead to a missing file, to a directory, to something that is no
  // archive, or to several candidates. Each has its own message, which names the path as the
  // address or the archive gives it.
  const std::vector<Case> cases = {
      {"    ", PLAY_REFUSED, "cannot play \"\": no world has an empty address"},
      // All after the archive is the entry's name, blanks and all.
      {"%zGAMES.ZIP A.ZZT B.ZZT", PLAY_NOT_STARTED, "GAMES.ZIP holds no A.ZZT B.ZZT"},
      {"NONE.ZZT", PLAY_NOT_STARTED, "no such world: NONE.ZZT"},
      {"%zNONE.ZIP A.ZZT", PLAY_NOT_STARTED, "no such archive: NONE.ZIP"},
      {"TOWN.ZZT", PLAY_NOT_STARTED, "TOWN.ZZT is a directory, not a world"},
      {"%zDIR.ZIP A.ZZT", PLAY_NOT_STARTED, "DIR.ZIP is a directory, not an archive"},
      {"%zGAMES.ZIP", PLAY_NOT_STARTED, "GAMES.ZIP holds 2 worlds: the link must name one"},
      {"%zGAMES.ZIP C.ZZT", PLAY_NOT_STARTED, "GAMES.ZIP holds no C.ZZT"},
      {"%zBAD.ZIP A.ZZT", PLAY_NOT_STARTED, "cannot open BAD.ZIP: Not a zip archive"},
      {"%zHUGE.ZIP A.ZZT", PLAY_NOT_STARTED,
       "cannot read HUGE.ZIP A.ZZT: 67108864 bytes, more than any world"},
      // Which of them the link means, nothing says; the world played would be written back.
      {"twice.zzt", PLAY_NOT_STARTED,
       "twice.zzt is ambiguous: several files have that name but for case"},
      {"worlds/x.zzt", PLAY_NOT_STARTED,
       "worlds/x.zzt is ambiguous: several files have that name but for case"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    PlayFixture f;
    // The mark is given by its full path, since the script runs in the play directory and a
    // relative name would land there.
    f.game("echo started >" + f.dir.pathOf("started") + "\n");
    std::filesystem::create_directories(f.dir.pathOf("TOWN.ZZT"));
    std::filesystem::create_directories(f.dir.pathOf("DIR.ZIP"));
    writeZip(f.dir.pathOf("GAMES.ZIP"), {{"A.ZZT", world("A")}, {"B.ZZT", world("B")}});
    writeFile(f.dir.pathOf("BAD.ZIP"), "not an archive");
    // Neither spelling is exactly twice.zzt, so there is no exact match to settle which file is
    // meant.
    writeFile(f.dir.pathOf("Twice.zzt"), world("A"));
    writeFile(f.dir.pathOf("TWICE.ZZT"), world("B"));
    // Here the files have the same name and it is the folders that differ in case, so the
    // ambiguity has to be noticed in each component of the path and not just in the last.
    writeFile(f.dir.pathOf("WORLDS/X.ZZT"), world("A"));
    writeFile(f.dir.pathOf("Worlds/X.ZZT"), world("B"));
    writeZip(f.dir.pathOf("HUGE.ZIP"), {{"A.ZZT", world("A")}});
    // The headers now claim 64 << 20 = 67108864 bytes, the number in the expected message, while
    // the archive itself stays small. The refusal therefore rests on the claimed size.
    f.dir.write("HUGE.ZIP", claimingSize(f.dir.read("HUGE.ZIP"), 64 << 20));
    EXPECT_EQ(f.play(c.address), c.status);
    EXPECT_EQ(f.errors.str(), "kelvora-catalogue: " + c.message + "\n");
    EXPECT_FALSE(f.dir.exists(".play"));
    EXPECT_FALSE(f.dir.exists("started"));
  }
}

// Play writes what the game changed back over what it read: it reads only a world a link of the
// catalogue names, and never one of the catalogue's own files, whatever link names it. Nothing
// is written, "Recently played" included.
TEST(Play, PlaysOnlyAWorldALinkNamesAndNeverAFileOfTheCatalogues) {
  struct Case {
    std::string address;
    std::string link;  // grec.dat's one record
    std::string file;  // that must stay as it was
    int status;
    std::string message;
  };
  // The first rows link the catalogue's own files, in the same or another case, and are refused
  // although the link exists. The last two have a playable TOWN.ZZT that is named by no link, or
  // just by one in a free slot, which counts as deleted.
  const std::vector<Case> cases = {
      {"grec.dat", linkRecord("Links", 0, "grec.dat"), "grec.dat", PLAY_NOT_STARTED,
       "cannot play grec.dat: a file of the catalogue's own, no world"},
      {"CATEG.DAT", linkRecord("Categories", 0, "CATEG.DAT"), "categ.dat", PLAY_NOT_STARTED,
       "cannot play CATEG.DAT: a file of the catalogue's own, no world"},
      {"kelvora.verdicts", linkRecord("Verdicts", 0, "kelvora.verdicts"), "kelvora.verdicts",
       PLAY_NOT_STARTED, "cannot play kelvora.verdicts: a file of the catalogue's own, no world"},
      {"KELVORA.CLEARED", linkRecord("Cleared", 0, "KELVORA.CLEARED"), "kelvora.cleared",
       PLAY_NOT_STARTED, "cannot play KELVORA.CLEARED: a file of the catalogue's own, no world"},
      {"TOWN.ZZT", linkRecord("Other", 0, "OTHER.ZZT"), "TOWN.ZZT", PLAY_REFUSED,
       "cannot play \"TOWN.ZZT\": no link of the catalogue has it"},
      {"TOWN.ZZT", linkRecord("Deleted", FREE_SLOT, "TOWN.ZZT"), "TOWN.ZZT", PLAY_REFUSED,
       "cannot play \"TOWN.ZZT\": no link of the catalogue has it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + " " + c.file);
    PlayFixture f;
    f.game("echo started >" + f.dir.pathOf("started") + "; echo played >>\"$1\"\n");
    // The link file is written whole and runPlay is called directly, because PlayFixture::play
    // would link the address itself and so undo the rows where no link has it.
    f.dir.write(LINK_FILE, c.link);
    f.dir.write(CATEGORY_FILE, categoryRecord("Games"));
    writeFile(f.dir.pathOf("TOWN.ZZT"), world("TOWN"));
    // The link file, the category file and TOWN.ZZT may be the row's file and are there already;
    // overwriting them would spoil the setup.
    if (!f.dir.exists(c.file)) f.dir.write(c.file, "kept by the catalogue\n");
    const std::string before = f.dir.read(c.file);
    PlayOptions options;
    options.address = c.address;
    options.game = "sh " + f.dir.pathOf("game.sh");
    EXPECT_EQ(runPlay(f.dir.path(), options, f.errors), c.status);
    EXPECT_EQ(f.errors.str(), messages(c.message + "\n"));
    EXPECT_EQ(f.dir.read(c.file), before);
    // The link file must equal the one record written above, so a history entry added by a refused
    // play would show here.
    EXPECT_EQ(f.dir.read(LINK_FILE), c.link);
    EXPECT_FALSE(f.dir.exists(".play"));
    EXPECT_FALSE(f.dir.exists("started"));
  }
}

// A FIFO where play reads a file of its own would hold it for ever: each is refused, or said
// and passed over, at once.
TEST(Play, AFifoInThePlayFolderIsRefusedNotWaitedFor) {
  struct Case {
    std::string fifo;
    int status;
    std::string message;  // {folder} for the play folder
  };
  // A FIFO in place of the copy or the engine setting stops the play before the game, since going
  // on could lose changes or run the wrong engine. One in place of the record is met after the
  // write-back, so it costs just the record and a warning.
  const std::vector<Case> cases = {
      {"TOWN.ZZT", PLAY_NOT_STARTED, "cannot read TOWN.ZZT: not a regular file"},
      {"engine.txt", PLAY_NOT_STARTED, "{folder}/engine.txt is no plain file, so no setting"},
      {"plays.log", PLAY_NOT_RECORDED,
       "warning: this play is not in {folder}/plays.log: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo);
    PlayFixture f;
    f.game("echo played >>\"$1\"\n");
    writeFile(f.dir.pathOf("TOWN.ZZT"), world("TOWN"));
    const std::string folder = ".play/" + playDirectoryName("TOWN.ZZT", "TOWN.ZZT");
    std::filesystem::create_directories(f.dir.pathOf(folder));
    ASSERT_EQ(::mkfifo(f.dir.pathOf(folder + "/" + c.fifo).c_str(), 0644), 0);
    // The play runs under runWatched, since opening a FIFO with no one at the other end would
    // block. Its messages are also written to a file, and the check below reads them from there.
    const int status = runWatched([&] {
      const int played = f.play("TOWN.ZZT");
      std::ofstream(f.dir.pathOf("errors")) << f.errors.str();
      return played;
    });
    EXPECT_EQ(status, c.status);
    std::string message = c.message;
    if (const auto at = message.find("{folder}"); at != std::string::npos) {
      // The 8 is the length of "{folder}".
      message.replace(at, 8, folder);
    }
    EXPECT_EQ(f.dir.read("errors"), messages(message + "\n"));
    // The game runs in the plays.log row alone, so that is the one row in which the world has
    // changed.
    EXPECT_EQ(f.dir.read("TOWN.ZZT"),
              c.status == PLAY_NOT_RECORDED ? world("TOWN") + "played\n" : world("TOWN"));
  }
}

// The real program runs under a file size limit that the small world fits into but the rebuilt
// archive does not. Placing and playing succeed, and the write-back is the step that fails.
TEST(Play, AFailedWriteBackKeepsTheOldArchiveAndSaysWhereTheChangedWorldIs) {
  CatalogueDir dir;
  // Big enough that the new archive cannot be written under the limit below.
  std::mt19937 random(17);
  std::string noise(200000, '\0');
  // Random bytes hardly compress, so the archive stays near 200000 bytes, four times the limit of
  // 50000. The fixed seed makes the same archive on each run.
  for (char& c : noise) c = static_cast<char>(random());
  writeZip(dir.pathOf("PACK.ZIP"), {{"A.ZZT", world("A")}, {"NOISE", noise}});
  const std::string before = dir.read("PACK.ZIP");
  writeFile(dir.pathOf("game.sh"), CHANGES);
  ::setenv("KELVORA_GAME", ("sh " + dir.pathOf("game.sh")).c_str(), 1);
  ::setenv("KELVORA_HISTORY", "0", 1);
  linkAddress(dir.path(), "%zPACK.ZIP A.ZZT");
  const ToolRun run = runTool(dir.path(), {"play", "--", "%zPACK.ZIP A.ZZT"}, 50000);
  ::unsetenv("KELVORA_GAME");
  ::unsetenv("KELVORA_HISTORY");
  EXPECT_EQ(run.status, PLAY_NOT_WRITTEN);
  const std::string folder = ".play/" + playDirectoryName("%zPACK.ZIP A.ZZT", "A.ZZT");
  EXPECT_EQ(run.err,
            "kelvora-catalogue: the changed world was not written back: cannot write "
            "PACK.ZIP: File too large\n"
            "kelvora-catalogue: it is kept in " +
                folder + "/A.ZZT.unsaved\n");
  EXPECT_TRUE(dir.read("PACK.ZIP") == before) << "the archive changed";
  // The changed world goes to a file of its own, which the limit allows, so a failed write-back
  // does not lose what the player did.
  EXPECT_EQ(dir.read(folder + "/A.ZZT.unsaved"), world("A") + "played\n");
  // libzip writes the new archive to a temporary file beside the old one, and a failed write must
  // not leave that behind in the user's catalogue.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("PACK.ZIP."))
        << "libzip's temporary file was left: " << entry.path();
  }
}

TEST(Play, AFullDiskWhilePlacingSaysSoAndChangesNothing) {
  CatalogueDir dir;
  // A run of one letter packs to very little, so the archive is small, but the unpacked world of
  // over 300000 bytes cannot be written under the limit of 100000.
  writeZip(dir.pathOf("PACK.ZIP"), {{"BIG.ZZT", world("BIG", std::string(300000, 'x'))}});
  const std::string before = dir.read("PACK.ZIP");
  writeFile(dir.pathOf("game.sh"), "echo started >" + dir.pathOf("started") + "\n");
  ::setenv("KELVORA_GAME", ("sh " + dir.pathOf("game.sh")).c_str(), 1);
  linkAddress(dir.path(), "%zPACK.ZIP BIG.ZZT");
  const std::string links = dir.read(LINK_FILE);
  const ToolRun run = runTool(dir.path(), {"play", "--", "%zPACK.ZIP BIG.ZZT"}, 100000);
  ::unsetenv("KELVORA_GAME");
  EXPECT_EQ(run.status, PLAY_NOT_STARTED);
  EXPECT_EQ(run.err, "kelvora-catalogue: cannot place the world in .play/" +
                         playDirectoryName("%zPACK.ZIP BIG.ZZT", "BIG.ZZT") + ": File too large\n");
  EXPECT_EQ(dir.read("PACK.ZIP"), before);
  // The play folder is made before the copy is written, so its absence here means the failed play
  // took away what it had made.
  EXPECT_FALSE(dir.exists(".play"));
  EXPECT_FALSE(dir.exists("started"));
  // A world that was not played must not appear in "Recently played" either, so the link file is
  // compared whole.
  EXPECT_EQ(dir.read(LINK_FILE), links);
}

// A play killed before its write-back leaves its changes in the copy; the next play keeps them.
TEST(Play, ChangesAnEarlierPlayLeftInTheCopyAreKeptAndSaidWhere) {
  PlayFixture f;
  f.game(CHANGES);
  writeFile(f.dir.pathOf("TOWN.ZZT"), world("TOWN"));
  const std::string folder = ".play/" + playDirectoryName("TOWN.ZZT", "TOWN.ZZT");
  ASSERT_EQ(f.play("TOWN.ZZT"), PLAY_DONE) << f.errors.str();
  // This puts the folder in the state of a play that was killed after the game's change: the copy
  // has a line that the catalogue's world lacks.
  writeFile(f.dir.pathOf(folder + "/TOWN.ZZT"), world("TOWN") + "played\nlost\n");
  EXPECT_EQ(f.play("TOWN.ZZT"), PLAY_DONE);
  EXPECT_EQ(f.errors.str(),
            "kelvora-catalogue: an earlier play left changes that were not written back\n"
            "kelvora-catalogue: they are kept in " +
                folder + "/TOWN.ZZT.unsaved\n");
  EXPECT_EQ(f.dir.read(folder + "/TOWN.ZZT.unsaved"), world("TOWN") + "played\nlost\n");
  // The second play starts from the catalogue's world, not from the copy set aside, so "played" is
  // there twice and "lost" is in the kept file alone.
  EXPECT_EQ(f.dir.read("TOWN.ZZT"), world("TOWN") + "played\nplayed\n");
}

// Ctrl-C in the game reaches the whole foreground group, and closing the terminal hangs it up;
// play must live on to write back.
TEST(Play, AnInterruptOrAHangUpWhileTheGameRunsIsTheGamesAlone) {
  CatalogueDir dir;
  writeZip(dir.pathOf("PACK.ZIP"), {{"A.ZZT", world("A")}});
  // $PPID is the play that started the script. It gets all four signals before the world is
  // changed, so had one of them ended it, there would be no write-back to find.
  writeFile(dir.pathOf("game.sh"),
            "for s in INT QUIT HUP TERM; do kill -$s $PPID; done; echo played >>\"$1\"\n");
  ::setenv("KELVORA_GAME", ("sh " + dir.pathOf("game.sh")).c_str(), 1);
  ::setenv("KELVORA_HISTORY", "0", 1);
  linkAddress(dir.path(), "%zPACK.ZIP A.ZZT");
  const ToolRun run = runTool(dir.path(), {"play", "--", "%zPACK.ZIP A.ZZT"});
  ::unsetenv("KELVORA_GAME");
  ::unsetenv("KELVORA_HISTORY");
  EXPECT_EQ(run.status, PLAY_DONE) << run.err;
  EXPECT_EQ(entryOf(dir.pathOf("PACK.ZIP"), "A.ZZT"), world("A") + "played\n");
}

// The archive, however far the write-back got when it was killed, is the old one or the new one.
TEST(Play, AKillDuringTheWriteBackLeavesTheOldArchiveOrTheNew) {
  CatalogueDir dir;
  // Stored, not deflated, so the archive is quick to make and slow enough to copy.
  {
    int code = 0;
    zip_t* zip = zip_open(dir.pathOf("BIG.ZIP").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(zip, nullptr);
    // zip_source_buffer does not copy its data, and libzip reads it as late as zip_close, so both
    // strings must outlive this block's calls; static storage sees to that.
    static const std::string world_ = world("A");
    static const std::string filler(64 << 20, 'f');
    zip_source_t* a = zip_source_buffer(zip, world_.data(), world_.size(), 0);
    zip_source_t* b = zip_source_buffer(zip, filler.data(), filler.size(), 0);
    ASSERT_GE(zip_file_add(zip, "A.ZZT", a, 0), 0);
    const zip_int64_t index = zip_file_add(zip, "FILLER", b, 0);
    ASSERT_GE(index, 0);
    // The filler is 64 MiB of one letter and would otherwise pack to almost nothing, leaving no
    // time to catch the write-back.
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    ASSERT_EQ(zip_close(zip), 0);
  }
  writeFile(dir.pathOf("game.sh"), CHANGES);
  ::setenv("KELVORA_GAME", ("sh " + dir.pathOf("game.sh")).c_str(), 1);
  ::setenv("KELVORA_HISTORY", "0", 1);
  linkAddress(dir.path(), "%zBIG.ZIP A.ZZT");
  // The play is started without waiting for it, as the kill has to come while it is still writing.
  // Its environment was set at the start, so the variables can be unset right after.
  const pid_t pid = startTool(dir.path(), {"play", "--", "%zBIG.ZIP A.ZZT"});
  ::unsetenv("KELVORA_GAME");
  ::unsetenv("KELVORA_HISTORY");
  // libzip writes the new archive as BIG.ZIP.XXXXXX beside the old one.
  bool sawTemporary = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The loop polls without a pause because the temporary file may be there just briefly. The
  // deadline keeps a play that never reaches its write-back from holding the test.
  while (!sawTemporary && std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().filename().string().starts_with("BIG.ZIP.")) sawTemporary = true;
    }
    // Once the play has ended no temporary file can still appear, so the polling stops and the
    // expectation below reports it.
    if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Without this check a kill that came too late would let the test pass without having tried
  // anything.
  EXPECT_TRUE(sawTemporary) << "the write-back ended before it could be killed";
  // entryOf opens the archive with a consistency check, so one that was half written gives "<not
  // an archive>" and matches neither of the accepted contents.
  const std::string held = entryOf(dir.pathOf("BIG.ZIP"), "A.ZZT");
  EXPECT_TRUE(held == world("A") || held == world("A") + "played\n") << held.substr(0, 80);
}

// A name from an archive or an address may hold bytes a terminal obeys, and may be long: each
// message shows them escaped, and is cut.
TEST(Play, MessagesShowNamesEscapedAndCut) {
  PlayFixture f;
  f.game("echo started >started\n");
  // The name has an escape sequence that sets a terminal's title, and the single byte 0x9B, which
  // some terminals take as the start of a sequence. The literal is split after \x9B because the
  // digit 1 would otherwise be read as part of the hex escape.
  const std::string control =
      "T\x1B]0;x\x07OWN\x9B"
      "1m.ZZT";
  writeZip(f.dir.pathOf("CTL.ZIP"), {{control, world("T")}});
  // The false size makes the play fail on reading the entry, which is the way to a message that
  // shows the entry's name.
  f.dir.write("CTL.ZIP", claimingSize(f.dir.read("CTL.ZIP"), 64 << 20));
  struct Case {
    std::string address;
    int status;
    std::string message;
  };
  // In the first row the name comes from the archive, as the address gives no entry; in the others
  // it comes from the address. The byte 0x9B is escaped both alone and as the UTF-8 pair C2 9B, so
  // the result does not depend on the terminal's encoding.
  const std::vector<Case> cases = {
      {"%zCTL.ZIP", PLAY_NOT_STARTED,
       "cannot read CTL.ZIP T\\x1B]0;x\\x07OWN\\x9B1m.ZZT: 67108864 bytes, more than any "
       "world"},
      {"A\xC2\x9B"
       "2J.ZZT",
       PLAY_NOT_STARTED, "no such world: A\\xC2\\x9B2J.ZZT"},
      {"A\x9B"
       "2J.ZZT",
       PLAY_NOT_STARTED, "no such world: A\\x9B2J.ZZT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    f.errors.str("");
    EXPECT_EQ(f.play(c.address), c.status);
    EXPECT_EQ(f.errors.str(), messages(c.message + "\n"));
  }
  // As the wrapper would pass a line of ten million bytes.
  f.errors.str("");
  // An address of 10 << 20 = 10485760 bytes is refused for its length, before any file is looked
  // for.
  EXPECT_EQ(f.play(std::string(10 << 20, 'A')), PLAY_REFUSED);
  const std::string said = f.errors.str();
  // The message must stay short however long the address is, yet still show its beginning, the
  // dots that mark the cut, and the reason.
  EXPECT_LT(said.size(), std::size_t{1000});
  EXPECT_TRUE(said.starts_with("kelvora-catalogue: cannot play \"AAAA")) << said.substr(0, 80);
  EXPECT_NE(said.find("...\": an address holds at most 40 bytes\n"), std::string::npos) << said;
  EXPECT_FALSE(f.dir.exists("started"));
}

}  // namespace
}  // namespace kelvora::testing
