#include "tool/import/collection_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "format/catalogue_fixture.h"
#include "tool/catalogue/snapshot.h"
#include "tool/tool_fixture.h"

namespace kelvora::testing {
namespace {

using Outcomes = std::vector<std::pair<std::string, std::string>>;

// Put around both sides of a comparison, so the order of the scan does not matter there.
// Duplicates stay, so a world listed twice still fails.
Outcomes sorted(Outcomes outcomes) {
  std::sort(outcomes.begin(), outcomes.end());
  return outcomes;
}

// A header whose name length is past the name field's 20 bytes.
std::string worldWithDamagedNameLength() {
  std::string bytes = worldBytes("Damaged");
  // The byte at 0x1D is the name's length. The world is not skipped for it: the scan falls back on
  // the file's name, so ok/BADLEN.ZZT is listed as "BADLEN".
  bytes[0x1D] = static_cast<char>(200);
  return bytes;
}

// Two worlds, the first with its compressed data overwritten: reading it fails, the other reads.
std::string archiveWithOneDamagedEntry() {
  CatalogueDir scratch;
  writeZip(scratch.pathOf("partly.zip"), {{"A.ZZT", worldBytes("A")}, {"B.ZZT", worldBytes("B")}});
  std::string bytes = scratch.read("partly.zip");
  constexpr std::size_t FIRST_DATA = 30 + 5;  // the local header and "A.ZZT"
  // Eight bytes replace eight, so the archive keeps its size and the offsets in its directory
  // still lead to B.ZZT.
  bytes.replace(FIRST_DATA, 8, 8, '\xFF');
  return bytes;
}

class CollectionScanTest : public ::testing::Test {
 protected:
  void file(const std::string& path, std::string_view bytes) const {
    writeFile(dir.pathOf(path), bytes);
  }
  void zip(const std::string& path, const std::vector<ZipEntry>& entries) const {
    writeZip(dir.pathOf(path), entries);
  }
  // The empty path stands for the catalogue directory itself, so everything below it is scanned.
  // The alias folder is made anew for the scan, after the test has written its files.
  ScanReport scan() const {
    AliasFolder aliases(dir.path());
    return scanCollection(dir.path(), {""}, nullptr, aliases);
  }

  CatalogueDir dir;
};

// Every address here is at most 40 bytes but for those that are one longer: those of loose
// worlds and archives get an alias, an entry's own name too long even then is skipped.
TEST_F(CollectionScanTest, FindsEveryReachableWorldAndSaysWhyEachOtherOneIsSkipped) {
  const std::string longest(33, 'L');  // "ok/" + 33 + ".ZZT": 40 bytes
  const std::string archive(25, 'Y');  // "%zok/" + 25 + ".zip A.ZZT": 40 bytes
  std::string inner;
  {
    CatalogueDir scratch;
    writeZip(scratch.pathOf("inner.zip"), {{"IN.ZZT", worldBytes("Inner")}});
    inner = scratch.read("inner.zip");
  }
  file("ok/TOWN.ZZT", worldBytes("Town of ZZT"));
  file("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456.zzt", worldBytes(""));
  file("ok/noname.zzt", worldBytes(""));
  file("ok/deep/nameless.zzt", worldBytes(""));
  file("ok/TWENTY.ZZT", worldBytes("Twenty characters!!!"));
  std::string notQuite = worldBytes("FF 00");
  notQuite[1] = '\0';
  file("ok/ff00.zzt", notQuite);
  // Followed, it would find ok/ again and again, each time one folder deeper.
  std::filesystem::create_directory_symlink(".", dir.pathOf("ok/again"));
  file("ok/BADLEN.ZZT", worldWithDamagedNameLength());
  file("ok/caf\xC3\xA9.zzt", worldBytes(""));
  file("ok/" + longest + ".ZZT", worldBytes("Longest"));
  file("ok/" + longest + "L.ZZT", worldBytes("Too long"));
  file("ok/readme.txt", worldBytes("Not a candidate"));
  file("ok/super.zzt", worldBytes("Super", true));
  file("ok/GAME.SZT", worldBytes("Super by name", true));
  file("ok/short.zzt", "\xFF\xFF short");
  file("ok/zeros.zzt", std::string(512, '\0'));
  file("ok/a b.zzt", worldBytes("Blank"));
  file("with blank/A.ZZT", worldBytes("Blank folder"));
  file("ok/a\x01z.zzt", worldBytes("Control"));
  // Stored names no one gave: line feeds and a tab, which would head a list as noise.
  file("ok/linefeed.zzt", worldBytes("\n\n\n d"));
  file("-dash.zzt", worldBytes("Dash"));
  file("%cfive.zzt", worldBytes("Prefix"));
  file("ok/broken.zip", "PK\x03\x04 not really an archive");
  zip("ok/multi.zip", {{"A.ZZT", worldBytes("Alpha")},
                       {"B.zzt", worldBytes("")},
                       {"dir/C.ZZT", worldBytes("In a folder")},
                       {"dir\\D.ZZT", worldBytes("In a DOS folder")},
                       {"notes.txt", "not a world"},
                       {"S.ZZT", worldBytes("Super", true)},
                       {"N.ZZT", "no"},
                       {"a b.zzt", worldBytes("Blank")},
                       {" lead.zzt", worldBytes("Leading")},
                       {"\tTAB.ZZT", worldBytes("Tab")},
                       {"-D.ZZT", worldBytes("Dash")},
                       {"../UP.ZZT", worldBytes("Up")},
                       {"/ROOT.ZZT", worldBytes("Root")},
                       {"S2.SZT", worldBytes("Super by name", true)},
                       {"TABBED.ZZT", worldBytes("Tab\tbed")},
                       {"inner.zip", inner}});
  file("ok/imploded.zip", implodedZip("IMPLODE.ZZT"));
  file("ok/partly.zip", archiveWithOneDamagedEntry());
  zip("ok/UPPER.ZIP", {{"U.zZt", worldBytes("Upper")}});
  zip("ok/" + archive + ".zip", {{"A.ZZT", worldBytes("Longest zipped")}});
  zip("ok/" + archive + "Y.zip", {{"A.ZZT", worldBytes("Too long zipped")}});
  // "%z.alias/XY~1.ZIP " is 18 bytes: room for an entry of 22. A longer entry gets a shorter
  // alias of the same archive: "%z.alias/X~1.ZIP " leaves 24, "%z.alias/X~1 " 27.
  zip("ok/x y.zip", {{"A.ZZT", worldBytes("Blank archive")},
                     {std::string(18, 'E') + ".ZZT", worldBytes("Longest aliased")},
                     {std::string(19, 'F') + ".ZZT", worldBytes("Shorter alias")},
                     // Room for exactly "~1.ZIP": too little for "X~1.ZIP", enough for "X~1".
                     {std::string(20, 'I') + ".ZZT", worldBytes("Room of ~1.ZIP")},
                     {std::string(23, 'G') + ".ZZT", worldBytes("Shortest alias")},
                     {std::string(24, 'H') + ".ZZT", worldBytes("Too long aliased")}});
  // The catalogue's own folders, and an alias of old that leads elsewhere and keeps its name.
  file(".play/TOWN-0123abcd/TOWN.ZZT", worldBytes("Played"));
  file(".alias/STRAY.ZZT", worldBytes("Stray"));
  // Folders only named like them are the user's.
  file(".plays/P.ZZT", worldBytes("Plays"));
  file(".aliases/Q.ZZT", worldBytes("Aliases"));
  std::filesystem::create_directory_symlink("../ok", dir.pathOf(".alias/OK~1"));
  std::filesystem::create_symlink("../ok/TOWN.ZZT",
                                  dir.pathOf(".alias/" + longest.substr(0, 6) + "~1.ZZT"));
  std::filesystem::create_symlink("../with blank/A.ZZT", dir.pathOf(".alias/OLD~7.ZZT"));
  // Links to a world and to an archive beside the catalogue directory, which play would refuse;
  // one inside it is a world like any other.
  CatalogueDir beside;
  writeFile(beside.pathOf("OUT.ZZT"), worldBytes("Outside"));
  writeZip(beside.pathOf("OUT.ZIP"), {{"A.ZZT", worldBytes("Outside zipped")}});
  std::filesystem::create_directories(dir.pathOf("links"));
  std::filesystem::create_symlink(beside.pathOf("OUT.ZZT"), dir.pathOf("links/OUT.ZZT"));
  std::filesystem::create_symlink(beside.pathOf("OUT.ZIP"), dir.pathOf("links/OUT.ZIP"));
  std::filesystem::create_symlink("../ok/TWENTY.ZZT", dir.pathOf("links/IN.ZZT"));
  // And one into a sibling whose path begins with the catalogue directory's, but for a "/".
  struct Sibling {
    std::string path;
    ~Sibling() { std::filesystem::remove_all(path); }
  } const sibling{dir.path() + "2"};
  writeFile(sibling.path + "/NEAR.ZZT", worldBytes("Near"));
  std::filesystem::create_symlink(sibling.path + "/NEAR.ZZT", dir.pathOf("links/NEAR.ZZT"));
  zip("ok/p[1].zip", {{"A.ZZT", worldBytes("Pattern archive")}});
  zip("ok/stars.zip", {{"*.ZZT", worldBytes("Star")}});

  const ScanReport report = scan();

  Outcomes worlds;
  for (const FoundWorld& world : report.worlds) {
    worlds.emplace_back(world.address, std::string(trimmedText(world.name)));
  }
  EXPECT_EQ(sorted(worlds),
            sorted({
                {"ok/TOWN.ZZT", "Town of ZZT"},
                {"ok/noname.zzt", "noname"},
                {"ok/deep/nameless.zzt", "nameless"},
                {"ok/TWENTY.ZZT", "Twenty characters!!!"},
                {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456.zzt", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
                {"%zok/partly.zip B.ZZT", "B"},
                {"ok/BADLEN.ZZT", "BADLEN"},
                {"ok/caf\xC3\xA9.zzt", "caf\x82"},
                {"ok/" + longest + ".ZZT", "Longest"},
                {"%zok/multi.zip A.ZZT", "Alpha"},
                {"%zok/multi.zip B.zzt", "B"},
                // The launch takes all after the archive's name as the entry's.
                {"%zok/multi.zip a b.zzt", "Blank"},
                {"%zok/multi.zip dir/C.ZZT", "In a folder"},
                {"%zok/multi.zip dir\\D.ZZT", "In a DOS folder"},
                {".alias/" + longest.substr(0, 6) + "~2.ZZT", "Too long"},
                {"%z.alias/YYYYYY~1.ZIP A.ZZT", "Too long zipped"},
                {".alias/AB~1.ZZT", "Blank"},
                {".alias/OLD~7.ZZT", "Blank folder"},
                {"%z.alias/XY~1.ZIP A.ZZT", "Blank archive"},
                {"%z.alias/XY~1.ZIP " + std::string(18, 'E') + ".ZZT", "Longest aliased"},
                {"%z.alias/X~1.ZIP " + std::string(19, 'F') + ".ZZT", "Shorter alias"},
                {"%z.alias/X~1 " + std::string(20, 'I') + ".ZZT", "Room of ~1.ZIP"},
                {"%z.alias/X~1 " + std::string(23, 'G') + ".ZZT", "Shortest alias"},
                {"%zok/p[1].zip A.ZZT", "Pattern archive"},
                {".alias/_DASH~1.ZZT", "Dash"},
                {".alias/_CFIVE~1.ZZT", "Prefix"},
                {".alias/A_Z~1.ZZT", "Control"},
                {"ok/linefeed.zzt", "linefeed"},
                {"%zok/multi.zip TABBED.ZZT", "TABBED"},
                {"%zok/UPPER.ZIP U.zZt", "Upper"},
                {"%zok/" + archive + ".zip A.ZZT", "Longest zipped"},
                {"%zok/stars.zip *.ZZT", "Star"},
                {"links/IN.ZZT", "Twenty characters!!!"},
                {".plays/P.ZZT", "Plays"},
                {".aliases/Q.ZZT", "Aliases"},
                // Super ZZT worlds, by their extension or by their header alone.
                {"ok/super.zzt", "Super"},
                {"ok/GAME.SZT", "Super by name"},
                {"%zok/multi.zip S2.SZT", "Super by name"},
                {"%zok/multi.zip S.ZZT", "Super"},
            }));

  Outcomes skips;
  for (const Skip& skip : report.skips) {
    skips.emplace_back(skip.file, std::string(skipReasonLabel(skip.reason)));
  }
  const auto label = [](SkipReason reason) { return std::string(skipReasonLabel(reason)); };
  EXPECT_EQ(sorted(skips),
            sorted({
                {"ok/x y.zip:" + std::string(24, 'H') + ".ZZT", label(SkipReason::AddressTooLong)},
                {"ok/multi.zip:../UP.ZZT", label(SkipReason::UnsafeEntry)},
                {"ok/multi.zip:/ROOT.ZZT", label(SkipReason::UnsafeEntry)},
                {"ok/short.zzt", label(SkipReason::NotAWorld)},
                {"ok/ff00.zzt", label(SkipReason::NotAWorld)},
                {"ok/zeros.zzt", label(SkipReason::NotAWorld)},
                {"ok/multi.zip:N.ZZT", label(SkipReason::NotAWorld)},
                {"ok/multi.zip:\tTAB.ZZT", label(SkipReason::ControlByte)},
                {"ok/multi.zip:-D.ZZT", label(SkipReason::LeadingDash)},
                {"ok/multi.zip: lead.zzt", label(SkipReason::Blank)},
                {"ok/multi.zip:inner.zip:IN.ZZT", label(SkipReason::InNestedArchive)},
                {"ok/broken.zip", label(SkipReason::DamagedArchive)},
                {"ok/partly.zip:A.ZZT", label(SkipReason::DamagedArchive)},
                // Play could not read it: never added, so a fresh import passes check.
                {"ok/imploded.zip:IMPLODE.ZZT", label(SkipReason::UnreadableMethod)},
                {"links/OUT.ZZT", label(SkipReason::OutsideCatalogue)},
                {"links/OUT.ZIP", label(SkipReason::OutsideCatalogue)},
                {"links/NEAR.ZZT", label(SkipReason::OutsideCatalogue)},
            }))
      << "the scan goes on past the damaged archive, which sorts before most of ok/";
  EXPECT_EQ(report.archives, 10u);
}

TEST_F(CollectionScanTest, DamagedArchiveSaysWhatIsWrong) {
  file("broken.zip", "PK\x03\x04 not really an archive");
  const ScanReport report = scan();
  // Stops the test on a wrong count, since the next line reads the first skip and an empty vector
  // has none.
  ASSERT_EQ(report.skips.size(), 1u);
  EXPECT_EQ(report.skips[0].detail, "Not a zip archive");
}

TEST_F(CollectionScanTest, ScansOnlyTheGivenPathsAndEachFileOnce) {
  file("a/ONE.ZZT", worldBytes("One"));
  file("a/b/TWO.ZZT", worldBytes("Two"));
  // Not among the paths given below, though two other files of its folder are, so it is in neither
  // list.
  file("c/THREE.ZZT", worldBytes("Three"));
  file("c/notes.txt", "notes");
  // The extension makes the pipe a candidate, so its file type has to be checked before it is
  // opened.
  ASSERT_EQ(::mkfifo(dir.pathOf("c/PIPE.ZZT").c_str(), 0600), 0);
  file(".alias/OLD.ZZT", worldBytes("Old"));
  AliasFolder aliases(dir.path());
  // "a" already covers the two paths after it, yet TWO.ZZT is listed once. Both results are
  // compared unsorted, so their order counts too: the skips come in the order the paths were
  // given.
  const ScanReport report = scanCollection(
      dir.path(), {"a", "a/b", "a/b/TWO.ZZT", "c/notes.txt", "c/PIPE.ZZT", ".alias/OLD.ZZT"},
      nullptr, aliases);
  std::vector<std::string> addresses;
  for (const FoundWorld& world : report.worlds) addresses.push_back(world.address);
  EXPECT_EQ(addresses, (std::vector<std::string>{"a/ONE.ZZT", "a/b/TWO.ZZT"}));
  // Named by the user, neither is passed over in silence, nor is the pipe opened (it would
  // wait for a writer for ever).
  std::vector<std::string> skipped;
  for (const Skip& skip : report.skips) skipped.push_back(skip.file);
  // A stray file under .alias is passed over without a word in a scan of everything, but is
  // reported when named.
  EXPECT_EQ(skipped, (std::vector<std::string>{"c/notes.txt", "c/PIPE.ZZT", ".alias/OLD.ZZT"}));
}

}  // namespace
}  // namespace kelvora::testing
