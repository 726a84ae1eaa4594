// A collection laid out as people keep them: folders three deep with long names and blanks,
// archives holding worlds in folders of their own, and the few files no address can play.

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "format/catalogue_fixture.h"
#include "tool/catalogue/launch_address.h"
#include "tool/catalogue/snapshot.h"
#include "tool/commands/import.h"
#include "tool/tool_fixture.h"

namespace kelvora::testing {
namespace {

namespace fs = std::filesystem;

// A world as the file system holds it: the real path of its file, and its entry in the archive.
using Place = std::pair<std::string, std::string>;

std::string realPathOf(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) == nullptr ? std::string() : std::string(resolved);
}

bool archiveHolds(const std::string& archivePath, const std::string& entry) {
  zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, nullptr);
  if (archive == nullptr) return false;
  const bool held = zip_name_locate(archive, entry.c_str(), ZIP_FL_ENC_RAW) >= 0;
  zip_discard(archive);
  return held;
}

// Where a link's address leads, every alias followed; an empty path when it leads nowhere.
Place placeOf(const std::string& directory, std::string_view address) {
  std::string file(address);
  std::string entry;
  if (address.starts_with("%z")) {
    const auto blank = address.find(' ');
    file = std::string(address.substr(2, blank - 2));
    entry = std::string(address.substr(blank + 1));
  }
  const auto resolved = resolveWorldPath(directory, file);
  if (!resolved || (!entry.empty() && !archiveHolds(*resolved, entry))) return {};
  return {realPathOf(*resolved), entry};
}

class NestedImportTest : public ::testing::Test {
 protected:
  void world(const std::string& path, const std::string& name, bool superZzt = false) {
    writeFile(dir.pathOf(path), worldBytes(name, superZzt));
    playable[{realPathOf(dir.pathOf(path)), ""}] = name;
  }
  void archive(const std::string& path, const std::vector<ZipEntry>& entries) {
    writeZip(dir.pathOf(path), entries);
    for (const ZipEntry& entry : entries) {
      if (entry.bytes.starts_with("\xFF\xFF")) {
        const auto length = static_cast<unsigned char>(entry.bytes[0x1D]);
        playable[{realPathOf(dir.pathOf(path)), entry.name}] = entry.bytes.substr(0x1E, length);
      }
    }
  }
  // Every world the catalogue reaches, by where its link leads.
  std::map<Place, std::string> reached() const {
    std::map<Place, std::string> found;
    const CatalogueSnapshot catalogue = readCatalogue(dir.fd());
    walkCatalogue(catalogue, [&](const WalkStep& step) {
      if (step.target.kind != LinkKind::World) return;
      found[placeOf(dir.path(), trimmedText(step.link->address))] =
          std::string(trimmedText(step.link->name));
    });
    return found;
  }

  CatalogueDir dir;
  std::map<Place, std::string> playable;  // each world's place and stored name
};

std::string runImport(const CatalogueDir& dir, bool dryRun, std::string* err = nullptr) {
  ImportOptions options;
  options.name = "Collection";
  options.dryRun = dryRun;
  // The summary is what these tests read.
  options.quiet = true;
  std::ostringstream out;
  std::ostringstream errors;
  EXPECT_EQ(kelvora::runImport(dir.path(), options, out, errors), 0) << errors.str();
  if (err != nullptr) *err = errors.str();
  return out.str();
}

TEST_F(NestedImportTest, EveryPlayableWorldGetsAnAddressThatLeadsToIt) {
  const std::string deep = "worlds/The Big Collection of ZZT Worlds/Adventure Games by Many/Part 3";
  for (int i = 0; i < 30; ++i) {
    // Stored names shorter than 20, each its own, as the link names are compared below.
    world(deep + "/LONGWORLDNAME" + std::to_string(i) + ".ZZT", "Deep " + std::to_string(i));
  }
  world("worlds/short/TOWN.ZZT", "Town");
  world("worlds/short/a world with blanks.zzt", "Blanks");
  world("-leading dash.zzt", "Dash");
  world("%zlike an address.zzt", "Prefix");
  archive(deep + "/PACK ONE.ZIP", {{"GAMES/CAVES.ZZT", worldBytes("Caves")},
                                   {"GAMES/SUB/DEEP.ZZT", worldBytes("Deeper")},
                                   {"TOP.ZZT", worldBytes("Top")},
                                   {"README.TXT", "not a world"}});
  archive("worlds/short/FOLDERS.ZIP",
          {{"A/ONE.ZZT", worldBytes("One")}, {"B\\TWO.ZZT", worldBytes("Two")}});
  archive("worlds/Long Archive Names Are Common.zip", {{"ONLY.ZZT", worldBytes("Only")}});
  // Super ZZT worlds, by their extension or by their header alone.
  world(deep + "/SUPER.SZT", "Super", true);
  world("worlds/short/SUPER.ZZT", "Super too", true);
  // What is rightly left out, each once.
  writeFile(dir.pathOf("worlds/short/junk.zzt"), "not a world at all");
  writeFile(dir.pathOf("worlds/short/damaged.zip"), "PK\x03\x04 broken");
  writeZip(dir.pathOf("worlds/short/outer.zip"),
           {{"inner.zip", [] {
               CatalogueDir scratch;
               writeZip(scratch.pathOf("i.zip"), {{"IN.ZZT", worldBytes("In")}});
               return scratch.read("i.zip");
             }()}});
  writeFile(dir.pathOf("worlds/short/town.zzt"), worldBytes("Town again"));
  fs::create_symlink("TOWN.ZZT", dir.pathOf("worlds/short/again.zzt"));
  writeFile(dir.pathOf("TOP.ZZT"), worldBytes("Top"));  // what playing PACK ONE left
  const std::string skipped =
      "skipped 6 (1 copy left by playing, 1 damaged archive, 1 in a nested archive, 1 not a world, "
      "1 same address, 1 same file)";
  const std::size_t worlds = playable.size();

  const std::string dryRun = runImport(dir, true);
  EXPECT_NE(dryRun.find(".alias/LONGWO~1.ZZT"), std::string::npos) << dryRun;
  EXPECT_FALSE(fs::exists(dir.pathOf(".alias"))) << "a dry run makes no alias";

  std::string err;
  EXPECT_EQ(runImport(dir, false, &err), "Added " + std::to_string(worlds) +
                                             " worlds (2 of them Super ZZT) in 3 new categories; "
                                             "0 worlds already "
                                             "catalogued; " +
                                             skipped + "\n");
  EXPECT_EQ(reached(), playable) << err;
  // Each alias is a relative symbolic link, so that the catalogue directory can move whole.
  for (const auto& alias : fs::directory_iterator(dir.pathOf(".alias"))) {
    EXPECT_TRUE(alias.is_symlink()) << alias.path();
    EXPECT_TRUE(fs::read_symlink(alias.path()).string().starts_with("../")) << alias.path();
  }

  const std::size_t aliases = static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir.pathOf(".alias")), fs::directory_iterator()));
  EXPECT_EQ(runImport(dir, false), "Nothing to add: " + std::to_string(worlds) +
                                       " worlds already catalogued; " + skipped + "\n");
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.pathOf(".alias")),
                                                   fs::directory_iterator())),
            aliases)
      << "a second import makes no alias again";
}

// A world that no longer needs its alias, or a link made by hand through one, is the same world.
TEST_F(NestedImportTest, AWorldReachedThroughAnAliasIsCatalogued) {
  writeFile(dir.pathOf("games/TOWN.ZZT"), worldBytes("Town"));
  writeZip(dir.pathOf("games/PACK.ZIP"), {{"dir/CAVE.ZZT", worldBytes("Cave")}});
  fs::create_directory(dir.pathOf(".alias"));
  fs::create_symlink("../games/TOWN.ZZT", dir.pathOf(".alias/TOWN~1.ZZT"));
  fs::create_symlink("../games/PACK.ZIP", dir.pathOf(".alias/PACK~1.ZIP"));
  dir.write(CATEGORY_FILE, categoryRecord("Mine"));
  dir.write(LINK_FILE, linkRecord("Mine", 0, "%c1") + linkRecord("Town", 1, ".alias/TOWN~1.ZZT") +
                           linkRecord("Cave", 1, "%z.alias/PACK~1.ZIP DIR/cave.zzt"));
  EXPECT_EQ(runImport(dir, false), "Nothing to add: 2 worlds already catalogued\n");
}

TEST_F(NestedImportTest, ANewAliasTakesNoNameThatALinkNamesAlready) {
  writeFile(dir.pathOf("a b.zzt"), worldBytes("Blank"));
  dir.write(CATEGORY_FILE, categoryRecord("Old"));
  // Its alias was lost with the folder; another world must not take its address.
  dir.write(LINK_FILE, linkRecord("Old", 0, "%c1") + linkRecord("Gone", 1, ".alias/AB~1.ZZT"));
  EXPECT_EQ(runImport(dir, false),
            "Added 1 world in 1 new category; 0 worlds already catalogued; skipped 0\n");
  EXPECT_EQ(fs::read_symlink(dir.pathOf(".alias/AB~2.ZZT")), "../a b.zzt");
}

}  // namespace
}  // namespace kelvora::testing
