// Plays that overlap, sources that change while a game runs, plays killed halfway and files the
// user may not write: the real binary, with games the test holds until it lets them end.
#include "tool/play/write_back.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "tool/catalogue/file_bytes.h"
#include "tool/play/play_fixture.h"

// The address sanitizer reserves more address space than any bound would leave.
#if defined(__SANITIZE_ADDRESS__)
#define KELVORA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// __has_feature is tested in an #if of its own, since a compiler that lacks it could not parse a
// line that both asks for it and uses it.
#define KELVORA_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef KELVORA_ADDRESS_SANITIZER
// Defined on every path, as 0 or 1, because the fork test below uses its value in an #if.
#define KELVORA_ADDRESS_SANITIZER 0
#endif

namespace kelvora::testing {
namespace {

namespace fs = std::filesystem;

// Every unfinished file under `directory`, at any depth.
std::vector<std::string> unfinishedFiles(const std::string& directory) {
  std::vector<std::string> found;
  // Goes down into .play as well, so a file left in a play directory is found as surely as one
  // beside the source.
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (isUnfinishedName(name)) found.push_back(entry.path().string());
  }
  return found;
}

std::string folderOf(const std::string& address, const std::string& file) {
  return ".play/" + playDirectoryName(address, file);
}

unsigned modeOf(const std::string& path) {
  // Cleared first, so a path that cannot be read gives 0, which is none of the modes the tests
  // expect.
  struct stat status {};
  ::stat(path.c_str(), &status);
  // Drops the file type and keeps the permission bits, so the result can be compared with a value
  // such as 0644.
  return status.st_mode & 07777;
}

struct stat statusOf(const std::string& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status;
}

// Owners no one on the machine is, for files of "another user".
constexpr uid_t OTHER_USER = 54321;
constexpr gid_t OTHER_GROUP = 54322;
constexpr uid_t PLAYER = 54323;

// A self-extractor: `program` in front of the archive, every offset the archive stores moved
// past it, as a self-extractor's maker writes them.
std::string behindProgram(const std::string& program, const std::string& archive) {
  constexpr std::size_t END_RECORD = 22;
  constexpr std::size_t ENTRY_RECORD = 46;
  const auto get = [](const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;)
      value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  const auto put = [](std::string& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
  };
  std::string moved = archive;
  const std::size_t end = moved.size() - END_RECORD;  // no archive comment
  const std::uint32_t directory = get(moved, end + 16);
  const auto shift = static_cast<std::uint32_t>(program.size());
  for (std::size_t at = directory; at < end;) {
    put(moved, at + 42, get(moved, at + 42) + shift);
    // Name, extra field and comment lengths; each below 256 in these archives.
    const std::size_t lengths =
        static_cast<unsigned char>(moved[at + 28]) +
        static_cast<std::size_t>(static_cast<unsigned char>(moved[at + 30])) +
        static_cast<unsigned char>(moved[at + 32]);
    at += ENTRY_RECORD + lengths;
  }
  put(moved, end + 16, directory + shift);
  return program + moved;
}

// An archive whose copying takes long enough for two write-backs to overlap without a lock.
void writeSlowArchive(const std::string& path, const std::vector<ZipEntry>& worlds) {
  std::vector<ZipEntry> entries = worlds;
  // A fixed seed gives the same bytes on each run.
  std::mt19937 random(5);
  // 24 MiB of random bytes, which hardly compress, so the archive stays large and copying it stays
  // slow.
  std::string noise(24 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  entries.push_back({"NOISE", noise});
  writeZip(path, entries);
}

TEST(OverlappingPlays, ASecondPlayOfTheSameWorldIsRefusedAndTheFirstChangeKept) {
  CatalogueDir dir;
  writeFile(dir.pathOf("TOWN.ZZT"), world("TOWN"));
  HeldGames games({"TOWN.ZZT"});
  const StartedPlay first = startPlay(dir.path(), "TOWN.ZZT");
  // Without this wait the second play might start before the first has its game running, and which
  // of them is refused would be left to chance.
  games.awaitRunning(1);
  // The name differs in case, yet the refusal names the folder of TOWN.ZZT: both spellings lead to
  // one play directory. This play can be finished before any release because it ends without
  // starting a game.
  const ToolRun second = finish(startPlay(dir.path(), "town.zzt"));
  games.release("TOWN.ZZT");
  const ToolRun firstRun = finish(first);
  EXPECT_EQ(second.status, PLAY_NOT_STARTED);
  EXPECT_EQ(second.err, messages("town.zzt is being played already (in " +
                                 folderOf("TOWN.ZZT", "TOWN.ZZT") + ")\n"));
  EXPECT_EQ(firstRun.status, PLAY_DONE) << firstRun.err;
  const std::string held = dir.read("TOWN.ZZT");
  EXPECT_TRUE(held.starts_with(world("TOWN") + "played by ")) << "the first play's change is lost";
  // The first "played by" starts right after the world, at the offset world("TOWN").size();
  // searching from one further finds only a second one.
  EXPECT_EQ(held.find("played by", world("TOWN").size() + 1), std::string::npos)
      << "a second play's change went back too";
}

TEST(OverlappingPlays, TwoWorldsOfOneArchiveEndingTogetherBothGoBack) {
  CatalogueDir dir;
  writeSlowArchive(dir.pathOf("PACK.ZIP"), {{"A.ZZT", world("A")}, {"B.ZZT", world("B")}});
  HeldGames games({"A.ZZT", "B.ZZT"});
  const StartedPlay a = startPlay(dir.path(), "%zPACK.ZIP A.ZZT");
  const StartedPlay b = startPlay(dir.path(), "%zPACK.ZIP B.ZZT");
  // Both games run before either is released, so both worlds were taken from the archive as it was
  // at first. The later write-back must build on the earlier one, or one of the two changes below
  // would be gone.
  games.awaitRunning(2);
  games.release("A.ZZT");
  games.release("B.ZZT");
  const ToolRun aRun = finish(a);
  const ToolRun bRun = finish(b);
  EXPECT_EQ(aRun.status, PLAY_DONE) << aRun.err;
  EXPECT_EQ(bRun.status, PLAY_DONE) << bRun.err;
  EXPECT_TRUE(entryOf(dir.pathOf("PACK.ZIP"), "A.ZZT").starts_with(world("A") + "played by "));
  EXPECT_TRUE(entryOf(dir.pathOf("PACK.ZIP"), "B.ZZT").starts_with(world("B") + "played by "));
  EXPECT_EQ(unfinishedFiles(dir.path()), std::vector<std::string>{});
}

// Another play, or the user, put a newer version in place while the game ran: it is not lost.
TEST(OverlappingPlays, ASourceChangedWhileTheGameRunsIsNotOverwritten) {
  struct Case {
    std::string what;
    std::string address;
    std::string source;
    std::function<void(const CatalogueDir&)> setUp;
    std::function<void(const CatalogueDir&)> change;
    std::function<std::string(const CatalogueDir&)> held;  // the world the source holds
    std::string now;                                       // what it must hold after
  };
  const std::string newer = world("TOWN", "newer");
  // As long as the world played, so that only the time of its last change tells them apart.
  std::string sameSize = world("TOWN");
  sameSize.back() = static_cast<char>(sameSize.back() ^ 1);
  const std::vector<Case> cases = {
      {"a loose world replaced", "TOWN.ZZT", "TOWN.ZZT",
       [](const CatalogueDir& dir) { writeFile(dir.pathOf("TOWN.ZZT"), world("TOWN")); },
       [&](const CatalogueDir& dir) {
         writeFile(dir.pathOf("new"), newer);
         fs::rename(dir.pathOf("new"), dir.pathOf("TOWN.ZZT"));
       },
       [](const CatalogueDir& dir) { return dir.read("TOWN.ZZT"); }, newer},
      {"a loose world written over", "TOWN.ZZT", "TOWN.ZZT",
       [](const CatalogueDir& dir) { writeFile(dir.pathOf("TOWN.ZZT"), world("TOWN")); },
       [&](const CatalogueDir& dir) { writeFile(dir.pathOf("TOWN.ZZT"), newer); },
       [](const CatalogueDir& dir) { return dir.read("TOWN.ZZT"); }, newer},
      {"a loose world written over to its size, its time put back (cp -p)", "TOWN.ZZT", "TOWN.ZZT",
       [](const CatalogueDir& dir) { writeFile(dir.pathOf("TOWN.ZZT"), world("TOWN")); },
       [&](const CatalogueDir& dir) {
         const struct stat before = statusOf(dir.pathOf("TOWN.ZZT"));
         dir.write("TOWN.ZZT", sameSize);
         const std::array<timespec, 2> times{before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, dir.pathOf("TOWN.ZZT").c_str(), times.data(), 0), 0);
       },
       [](const CatalogueDir& dir) { return dir.read("TOWN.ZZT"); }, sameSize},
      {"an archive replaced", "%zGAMES.ZIP TOWN.ZZT", "GAMES.ZIP",
       [](const CatalogueDir& dir) {
         writeZip(dir.pathOf("GAMES.ZIP"), {{"TOWN.ZZT", world("TOWN")}, {"B.ZZT", "b"}});
       },
       [&](const CatalogueDir& dir) {
         writeZip(dir.pathOf("new.zip"), {{"TOWN.ZZT", newer}});
         fs::rename(dir.pathOf("new.zip"), dir.pathOf("GAMES.ZIP"));
       },
       [](const CatalogueDir& dir) { return entryOf(dir.pathOf("GAMES.ZIP"), "TOWN.ZZT"); }, newer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CatalogueDir dir;
    c.setUp(dir);
    HeldGames games({"TOWN.ZZT"});
    const StartedPlay play = startPlay(dir.path(), c.address);
    games.awaitRunning(1);
    c.change(dir);
    games.release("TOWN.ZZT");
    const ToolRun run = finish(play);
    const std::string folder = folderOf(c.address, "TOWN.ZZT");
    EXPECT_EQ(run.status, PLAY_NOT_WRITTEN);
    EXPECT_EQ(run.err, messages("the changed world was not written back: " + c.source +
                                " changed while the game ran (another play, or a new version "
                                "of it): it is not replaced\nit is kept in " +
                                folder + "/TOWN.ZZT.unsaved\n"));
    EXPECT_EQ(c.held(dir), c.now);
    EXPECT_TRUE(dir.read(folder + "/TOWN.ZZT.unsaved").starts_with(world("TOWN") + "played by "));
  }
}

// A write past `killedAt` bytes ends play as a kill would at that moment; the next play leaves
// no unfinished file anywhere and takes none of them for changes.
TEST(KilledPlays, TheNextPlayRemovesWhatTheyLeftAndTakesItForNoChange) {
  struct Case {
    std::string what;
    std::string address;
    std::string placed;
    std::function<void(const CatalogueDir&)> setUp;
    std::string more;  // the game's shell after its change
    rlim_t killedAt;
    bool changesLeft;  // the killed play's change waits in its folder
  };
  const std::vector<Case> cases = {
      {"while placing a large world", "%zPACK.ZIP BIG.ZZT", "BIG.ZZT",
       [](const CatalogueDir& dir) {
         // The repeated letter compresses to very little, so making the archive proves nothing
         // about size; it is placing the 300000 bytes that crosses the limit of 100000.
         writeZip(dir.pathOf("PACK.ZIP"), {{"BIG.ZZT", world("BIG", std::string(300000, 'x'))}});
       },
       "", 100000, false},
      {"while writing back an archive", "%zPACK.ZIP A.ZZT", "A.ZZT",
       [](const CatalogueDir& dir) {
         // Random bytes keep the archive above 100000 bytes even when compressed. A.ZZT itself is
         // small, so it is placed and played without trouble and the limit is met only when the
         // archive is copied.
         std::mt19937 random(3);
         std::string noise(300000, '\0');
         for (char& c : noise) c = static_cast<char>(random());
         writeZip(dir.pathOf("PACK.ZIP"), {{"A.ZZT", world("A")}, {"NOISE", noise}});
       },
       "", 100000, true},
      {"while writing back a loose world", "TOWN.ZZT", "TOWN.ZZT",
       [](const CatalogueDir& dir) { writeFile(dir.pathOf("TOWN.ZZT"), world("TOWN")); },
       "ulimit -f unlimited; head -c 300000 /dev/zero >>\"$1\"\n", 100000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CatalogueDir dir;
    c.setUp(dir);
    const std::string before =
        c.address.starts_with("%z") ? dir.read("PACK.ZIP") : dir.read("TOWN.ZZT");
    ToolRun killed;
    {
      // The block ends this set of games before the next play gets its own.
      HeldGames games({}, c.more);
      killed = finish(startPlay(dir.path(), c.address, c.killedAt));
    }
    // A write past the file size limit raises SIGXFSZ; a status of 128 plus the signal's number
    // says the play was ended by it and did not fail in an orderly way.
    ASSERT_EQ(killed.status, 128 + SIGXFSZ) << killed.err;
    // If nothing was left behind, the cleaning checked below would have nothing to do and would
    // pass for no reason.
    ASSERT_NE(unfinishedFiles(dir.path()), std::vector<std::string>{}) << "killed too early";
    EXPECT_EQ(c.address.starts_with("%z") ? dir.read("PACK.ZIP") : dir.read("TOWN.ZZT"), before);

    HeldGames unchanging({}, "");
    // An empty script as the game ends at once and changes nothing, so a change reported by the
    // next play can only come from the killed one.
    writeFile(dir.pathOf("quiet.sh"), "");
    ::setenv("KELVORA_GAME", ("sh " + dir.pathOf("quiet.sh")).c_str(), 1);
    const ToolRun next = finish(startPlay(dir.path(), c.address));
    EXPECT_EQ(unfinishedFiles(dir.path()), std::vector<std::string>{});
    EXPECT_NE(next.err.find("left unfinished by a play that was cut short"), std::string::npos)
        << next.err;
    // Compared as a yes or no, so the case killed while placing must not report changes: its game
    // never ran, and half a world is not a change.
    EXPECT_EQ(next.err.find("an earlier play left changes") != std::string::npos, c.changesLeft)
        << next.err;
    EXPECT_EQ(next.status, PLAY_DONE) << next.err;
  }
}

// The game goes on when the play that started it is killed: until it ends, no second play of
// its world may start beside it and put another copy under it.
TEST(KilledPlays, AGameThePlayLeftRunningKeepsTheWorldLocked) {
  PlayFixture f;
  writeFile(f.dir.pathOf("TOWN.ZZT"), world("TOWN"));
  f.game("echo second >>\"$1\"\n");
  HeldGames games({"TOWN.ZZT"});
  const StartedPlay first = startPlay(f.dir.path(), "TOWN.ZZT");
  games.awaitRunning(1);
  ::kill(first.pid, SIGKILL);
  EXPECT_EQ(finish(first).status, 128 + SIGKILL);
  const std::string folder = folderOf("TOWN.ZZT", "TOWN.ZZT");
  EXPECT_EQ(f.play("TOWN.ZZT"), PLAY_NOT_STARTED);
  EXPECT_EQ(f.errors.str(), messages("TOWN.ZZT is being played already (in " + folder + ")\n"));
  games.release("TOWN.ZZT");
  awaitUnlocked(f.dir.pathOf(folder));
  f.errors.str("");
  // The killed play's change never went back; the next play keeps it aside and goes on.
  EXPECT_EQ(f.play("TOWN.ZZT"), PLAY_DONE) << f.errors.str();
  EXPECT_EQ(f.dir.read("TOWN.ZZT"), world("TOWN") + "second\n");
  EXPECT_TRUE(f.dir.read(folder + "/TOWN.ZZT.unsaved").starts_with(world("TOWN") + "played by "));
}

// What the user may not write is not replaced, whoever plays (root too): its mode says so.
// What may be written keeps its mode.
TEST(WriteBack, KeepsTheModeAndReplacesNothingTheModeForbids) {
  struct Case {
    std::string address;
    std::string source;
    unsigned mode;
    bool replaced;
    bool othersFile = false;  // another user's, whom root's write would not ask
  };
  const std::vector<Case> cases = {
      // Neither is the mode a new file would get.
      {"%zGAMES.ZIP TOWN.ZZT", "GAMES.ZIP", 0644, true},
      {"TOWN.ZZT", "TOWN.ZZT", 0600, true},
      {"%zGAMES.ZIP TOWN.ZZT", "GAMES.ZIP", 0444, false},
      {"TOWN.ZZT", "TOWN.ZZT", 0444, false},
      {"%zGAMES.ZIP TOWN.ZZT", "GAMES.ZIP", 0444, false, true},
      {"TOWN.ZZT", "TOWN.ZZT", 0444, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + " " + std::to_string(c.mode) + (c.othersFile ? " of another" : ""));
    if (c.othersFile && ::geteuid() != 0) continue;  // only root can make one
    PlayFixture f;
    f.game("echo played >>\"$1\"\n");
    if (c.source == "GAMES.ZIP") {
      writeZip(f.dir.pathOf("GAMES.ZIP"), {{"TOWN.ZZT", world("TOWN")}});
    } else {
      writeFile(f.dir.pathOf("TOWN.ZZT"), world("TOWN"));
    }
    ::chmod(f.dir.pathOf(c.source).c_str(), c.mode);
    if (c.othersFile) ::chown(f.dir.pathOf(c.source).c_str(), OTHER_USER, OTHER_GROUP);
    const std::string before = f.dir.read(c.source);
    const std::string folder = folderOf(c.address, "TOWN.ZZT");
    if (c.replaced) {
      EXPECT_EQ(f.play(c.address), PLAY_DONE) << f.errors.str();
      EXPECT_NE(f.dir.read(c.source), before);
    } else {
      EXPECT_EQ(f.play(c.address), PLAY_NOT_WRITTEN);
      EXPECT_EQ(f.errors.str(),
                messages("the changed world was not written back: " + c.source +
                         " is read-only (mode 0444): it is not replaced\nit is kept in " + folder +
                         "/TOWN.ZZT.unsaved\n"));
      EXPECT_EQ(f.dir.read(c.source), before);
      EXPECT_EQ(f.dir.read(folder + "/TOWN.ZZT.unsaved"), world("TOWN") + "played\n");
    }
    EXPECT_EQ(modeOf(f.dir.pathOf(c.source)), c.mode);
  }
}

// The world's folder swapped while the game runs: the change goes into the folder it was read
// from, wherever that is named now, and nowhere while that folder is outside the catalogue.
TEST(WriteBack, GoesOnlyIntoTheFolderItWasReadFromAndOnlyWhileThatIsInTheCatalogue) {
  struct Case {
    std::string address;
    std::string source;  // in worlds/
    bool movedOut;       // worlds/ moved outside, else renamed and an outside copy linked
  };
  const std::vector<Case> cases = {
      {"worlds/TOWN.ZZT", "TOWN.ZZT", true},
      {"%zworlds/GAMES.ZIP TOWN.ZZT", "GAMES.ZIP", true},
      {"worlds/TOWN.ZZT", "TOWN.ZZT", false},
      {"%zworlds/GAMES.ZIP TOWN.ZZT", "GAMES.ZIP", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + (c.movedOut ? " moved out" : " linked elsewhere"));
    PlayFixture f;
    CatalogueDir outside;
    const auto put = [&](const std::string& path) {
      if (c.source == "GAMES.ZIP") {
        writeZip(path, {{"TOWN.ZZT", world("TOWN")}});
      } else {
        writeFile(path, world("TOWN"));
      }
    };
    put(f.dir.pathOf("worlds/" + c.source));
    const std::string before = f.dir.read("worlds/" + c.source);
    const std::string worlds = f.dir.pathOf("worlds");
    if (c.movedOut) {
      f.game("echo played >>\"$1\"; mv '" + worlds + "' '" + outside.pathOf("worlds") +
             "' && ln -s '" + outside.pathOf("worlds") + "' '" + worlds + "'\n");
    } else {
      put(outside.pathOf(c.source));
      f.game("echo played >>\"$1\"; mv '" + worlds + "' '" + worlds + ".old' && ln -s '" +
             outside.path() + "' '" + worlds + "'\n");
    }
    // Moved out, the world read is the one outside.
    const std::string outsideBefore = c.movedOut ? before : outside.read(c.source);
    const std::string folder = folderOf(c.address, "TOWN.ZZT");
    const std::string shown = "worlds/" + c.source;
    if (c.movedOut) {
      EXPECT_EQ(f.play(c.address), PLAY_NOT_WRITTEN);
      EXPECT_EQ(f.errors.str(),
                messages("the changed world was not written back: the folder of " + shown +
                         " is no longer inside the catalogue directory: it is not replaced\n"
                         "it is kept in " +
                         folder + "/TOWN.ZZT.unsaved\n"));
      EXPECT_EQ(outside.read("worlds/" + c.source), outsideBefore);
    } else {
      EXPECT_EQ(f.play(c.address), PLAY_DONE) << f.errors.str();
      EXPECT_EQ(outside.read(c.source), outsideBefore) << "written through the link";
      EXPECT_NE(f.dir.read("worlds.old/" + c.source), before) << "not written back";
    }
    EXPECT_EQ(unfinishedFiles(outside.path()), std::vector<std::string>{});
  }
}

// In a collection shared by a group, the write-back keeps the archive its owner's and the
// group's; where the player may not give it back, the world still goes back, and play says who
// owns it now.
TEST(WriteBack, KeepsTheOwnerAndGroupOrSaysItCouldNot) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give files to other users";
  for (const std::string source : {"TOWN.ZZT", "GAMES.ZIP"}) {
    SCOPED_TRACE(source);
    const std::string address = source == "GAMES.ZIP" ? "%zGAMES.ZIP TOWN.ZZT" : "TOWN.ZZT";
    for (const bool asRoot : {true, false}) {
      SCOPED_TRACE(asRoot ? "played by root" : "played by another user");
      PlayFixture f;
      f.game("echo played >>\"$1\"\n");
      if (source == "GAMES.ZIP") {
        writeZip(f.dir.pathOf(source), {{"TOWN.ZZT", world("TOWN")}});
      } else {
        writeFile(f.dir.pathOf(source), world("TOWN"));
      }
      linkAddress(f.dir.path(), address);
      ASSERT_EQ(::chown(f.dir.pathOf(source).c_str(), OTHER_USER, OTHER_GROUP), 0);
      ASSERT_EQ(::chmod(f.dir.pathOf(source).c_str(), 0666), 0);
      const std::string before = f.dir.read(source);
      int status = -1;
      if (asRoot) {
        status = f.play(address);
        EXPECT_EQ(f.errors.str(), "");
      } else {
        ::chmod(f.dir.path().c_str(), 0777);
        ::chmod(f.dir.pathOf("game.sh").c_str(), 0644);
        status = runWatched([&] {
          if (::setgroups(0, nullptr) != 0 || ::setgid(PLAYER) != 0 || ::setuid(PLAYER) != 0) {
            return 99;
          }
          const int played = f.play(address);
          std::ofstream(f.dir.pathOf("errors")) << f.errors.str();
          return played;
        });
        const std::string player = std::to_string(PLAYER);
        EXPECT_EQ(
            f.dir.read("errors"),
            messages("warning: " + source + " now belongs to " + player + ":" + player + ", not " +
                     std::to_string(OTHER_USER) + ":" + std::to_string(OTHER_GROUP) +
                     ": cannot keep its owner and group (Operation not permitted)\n"));
      }
      EXPECT_EQ(status, PLAY_DONE) << f.errors.str();
      EXPECT_NE(f.dir.read(source), before) << "not written back";
      const struct stat after = statusOf(f.dir.pathOf(source));
      EXPECT_EQ(after.st_uid, asRoot ? OTHER_USER : PLAYER);
      EXPECT_EQ(after.st_gid, asRoot ? OTHER_GROUP : PLAYER);
      EXPECT_EQ(after.st_mode & 07777, 0666u);
    }
  }
}

// A self-extracting archive keeps its program: only the entry the game changed is new.
TEST(WriteBack, KeepsTheBytesBeforeAnArchivesFirstEntry) {
  PlayFixture f;
  f.game("echo played >>\"$1\"\n");
  writeZip(f.dir.pathOf("plain.zip"), {{"TOWN.ZZT", world("TOWN")}, {"README.TXT", "read me"}});
  const std::string program = "MZ" + std::string(3000, '\x90') + "PK\x03\x04 not an entry";
  f.dir.write("GAMES.ZIP", behindProgram(program, f.dir.read("plain.zip")));
  ASSERT_EQ(entryOf(f.dir.pathOf("GAMES.ZIP"), "TOWN.ZZT"), world("TOWN"));
  EXPECT_EQ(f.play("%zGAMES.ZIP TOWN.ZZT"), PLAY_DONE) << f.errors.str();
  const std::string after = f.dir.read("GAMES.ZIP");
  EXPECT_EQ(after.substr(0, program.size()), program) << "the program in front was dropped";
  EXPECT_EQ(entryOf(f.dir.pathOf("GAMES.ZIP"), "TOWN.ZZT"), world("TOWN") + "played\n");
  EXPECT_EQ(entryOf(f.dir.pathOf("GAMES.ZIP"), "README.TXT"), "read me");
  // And it is still one a second play can write back.
  EXPECT_EQ(f.play("%zGAMES.ZIP TOWN.ZZT"), PLAY_DONE) << f.errors.str();
  EXPECT_EQ(entryOf(f.dir.pathOf("GAMES.ZIP"), "TOWN.ZZT"), world("TOWN") + "played\nplayed\n");
  EXPECT_EQ(f.dir.read("GAMES.ZIP").substr(0, program.size()), program);
}

// What play puts in place of a file of the user's reaches the disk before its name does: the
// world written back, and the changes a failed game made, kept beside the copy that then goes.
TEST(WriteBack, WhatReplacesAFileIsFlushedBeforeItIsRenamedIntoPlace) {
  struct Case {
    std::string game;  // after the held games' change
    std::string renamed;
  };
  const std::vector<Case> cases = {
      {"", "TOWN.ZZT"},
      {"exit 3\n", "TOWN.ZZT.unsaved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.renamed);
    CatalogueDir dir;
    writeFile(dir.pathOf("TOWN.ZZT"), world("TOWN"));
    const std::string log = dir.pathOf("calls.log");
    HeldGames games({}, c.game);
    ::setenv("LD_PRELOAD", KELVORA_SYNC_PRELOAD, 1);
    ::setenv("KELVORA_SYNC_LOG", log.c_str(), 1);
    ::setenv("KELVORA_SYNC_RENAMES", "1", 1);
    const ToolRun run = finish(startPlay(dir.path(), "TOWN.ZZT"));
    ::unsetenv("KELVORA_SYNC_RENAMES");
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("KELVORA_SYNC_LOG");
    ASSERT_EQ(run.status, c.game.empty() ? PLAY_DONE : PLAY_NOT_WRITTEN) << run.err;
    std::ifstream in(log);
    std::string line;
    std::string flushed;  // the unfinished file last flushed
    bool renamed = false;
    bool renamedFlushed = false;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string call, from, to;
      words >> call >> from >> to;
      if ((call == "fsync" || call == "fdatasync") && isUnfinishedName(from, c.renamed)) {
        flushed = from;
      }
      if (call == "rename" && to == c.renamed && isUnfinishedName(from, c.renamed)) {
        renamed = true;
        renamedFlushed = from == flushed;
      }
    }
    EXPECT_TRUE(renamed) << "no rename to " << c.renamed;
    EXPECT_TRUE(renamedFlushed) << c.renamed << " was renamed into place unflushed";
    const std::string changed =
        c.game.empty() ? dir.read("TOWN.ZZT")
                       : dir.read(folderOf("TOWN.ZZT", "TOWN.ZZT") + "/TOWN.ZZT.unsaved");
    EXPECT_TRUE(changed.starts_with(world("TOWN") + "played by "));
  }
}

TEST(WriteBack, AFailedWriteBackLeavesTheWorldAndNoUnfinishedFile) {
  PlayFixture f;
  writeFile(f.dir.pathOf("TOWN.ZZT"), world("TOWN"));
  // The limit is lifted inside the game's shell only, so the game can make a world that the play
  // itself is then unable to copy.
  f.game("ulimit -f unlimited; head -c 300000 /dev/zero >>\"$1\"\n");
  int status = 0;
  {
    // Bounds this process, in which the play runs, and only for the block, so that the checks
    // after it are not limited. The play must outlive the failed write to report it as "File too
    // large".
    const FileSizeLimit limit(100000);
    status = f.play("TOWN.ZZT");
  }
  const std::string folder = folderOf("TOWN.ZZT", "TOWN.ZZT");
  EXPECT_EQ(status, PLAY_NOT_WRITTEN);
  // Here the change stays in the play directory under the world's own name, unlike the .unsaved
  // copy kept when the source is read-only or was changed.
  EXPECT_EQ(f.errors.str(), messages("the changed world was not written back: cannot write "
                                     "TOWN.ZZT: File too large\nit is kept in " +
                                     folder + "/TOWN.ZZT\n"));
  EXPECT_EQ(f.dir.read("TOWN.ZZT"), world("TOWN"));
  EXPECT_EQ(unfinishedFiles(f.dir.path()), std::vector<std::string>{});
}

// A copy the game made larger than any world can be read no more: it is set aside, said, and
// the next play of the world goes on as if it had never been.
TEST(WorldSize, ACopyGrownPastTheCapIsSetAsideAndTheNextPlayGoesOn) {
  PlayFixture f;
  writeFile(f.dir.pathOf("TOWN.ZZT"), world("TOWN"));
  const std::string folder = folderOf("TOWN.ZZT", "TOWN.ZZT");
  f.game("truncate -s 17M \"$1\"\n");
  EXPECT_EQ(f.play("TOWN.ZZT"), PLAY_NOT_WRITTEN);
  EXPECT_EQ(f.errors.str(),
            messages("the game made the world larger than any world: it was not written back\n"
                     "it is kept in " +
                     folder + "/TOWN.ZZT.unsaved\n"));
  EXPECT_EQ(f.dir.read("TOWN.ZZT"), world("TOWN"));
  f.errors.str("");
  f.game("echo played >>\"$1\"\n");
  EXPECT_EQ(f.play("TOWN.ZZT"), PLAY_DONE) << f.errors.str();
  EXPECT_EQ(f.errors.str(), "");
  EXPECT_EQ(f.dir.read("TOWN.ZZT"), world("TOWN") + "played\n");
  EXPECT_EQ(fs::file_size(f.dir.pathOf(folder + "/TOWN.ZZT.unsaved")), 17u << 20);
}

// A copy left by a game that failed on a full disk, where nothing could be kept beside it, is
// set aside by the next play; should that play then fail too, it still says where it went.
TEST(WorldSize, AnEarlierCopySetAsideIsSaidEvenWhenThePlacingThenFails) {
  PlayFixture f;
  writeFile(f.dir.pathOf("TOWN.ZZT"), world("TOWN", std::string(100000, 'x')));
  const std::string folder = folderOf("TOWN.ZZT", "TOWN.ZZT");
  f.game("ulimit -f unlimited; head -c 200000 /dev/zero >>\"$1\"; exit 3\n");
  constexpr rlim_t FULL_AT = 150000;
  int status = 0;
  {
    const FileSizeLimit limit(FULL_AT);
    status = f.play("TOWN.ZZT");
  }
  EXPECT_EQ(status, PLAY_NOT_WRITTEN);
  EXPECT_NE(f.errors.str().find("it is kept in " + folder + "/TOWN.ZZT\n"), std::string::npos)
      << f.errors.str();
  // A newer version of the world, too large to place on the disk that is still full.
  writeFile(f.dir.pathOf("TOWN.ZZT"), world("TOWN", std::string(200000, 'y')));
  f.errors.str("");
  {
    const FileSizeLimit limit(FULL_AT);
    status = f.play("TOWN.ZZT");
  }
  EXPECT_EQ(status, PLAY_NOT_STARTED);
  EXPECT_EQ(f.errors.str(),
            messages("cannot place the world in " + folder +
                     ": File too large (an earlier play's changes that were not written back "
                     "are kept in " +
                     folder + "/TOWN.ZZT.unsaved)\n"));
  EXPECT_EQ(fs::file_size(f.dir.pathOf(folder + "/TOWN.ZZT.unsaved")),
            300000u + world("TOWN").size());
}

// A loose world larger than any is refused before it is read, in little memory: a 4 GiB file
// that holds almost nothing on the disk.
TEST(WorldSize, ALooseWorldOverTheCapIsRefusedUnread) {
  PlayFixture f;
  f.game("echo started >started\n");
  const std::string path = f.dir.pathOf("HUGE.ZZT");
  writeFile(path, world("HUGE"));
  // Extends the file to 4 << 30 bytes without writing any, which gives the 4294967296 in the
  // message.
  ASSERT_EQ(::truncate(path.c_str(), off_t{4} << 30), 0);
  // The play runs in a child so that the memory bound falls on it alone and its peak use can be
  // measured apart from the tests before it.
  const pid_t child = ::fork();
  if (child == 0) {
#if !KELVORA_ADDRESS_SANITIZER
    // Bounded so that reading it whole fails rather than takes the machine's memory.
    const rlimit space{rlim_t{1} << 30, rlim_t{1} << 30};
    ::setrlimit(RLIMIT_AS, &space);
#endif
    const int status = f.play("HUGE.ZZT");
    // The child's memory is not shared with the test, so the messages go through a file. The
    // stream is a temporary, closed at the end of this statement; that matters because _exit runs
    // no destructors and would lose unwritten text.
    std::ofstream(f.dir.pathOf("errors")) << f.errors.str();
    ::_exit(status);
  }
  int status = 0;
  rusage usage{};
  // wait4 gives the resource use of this one child along with its status.
  ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), PLAY_NOT_STARTED);
  EXPECT_EQ(f.dir.read("errors"),
            messages("cannot read HUGE.ZZT: 4294967296 bytes, more than any world\n"));
  // Linux counts ru_maxrss in kilobytes, so this is 256 MiB, a sixteenth of the file's size:
  // reading it whole could not stay below.
  constexpr long MOST_KILOBYTES = 256 * 1024;
  EXPECT_LT(usage.ru_maxrss, MOST_KILOBYTES);
  // The refusal comes before a play directory is made, so nothing is left behind.
  EXPECT_FALSE(f.dir.exists(".play"));
}

}  // namespace
}  // namespace kelvora::testing
