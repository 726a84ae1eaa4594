// play --random: the world chosen is one of those asked for (below a category link, never
// played), a choice with none to choose from is said, and the one chosen is said and played.
#include "tool/commands/random_play.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "format/catalogue_fixture.h"
#include "format/failure.h"
#include "tool/play/play_folder.h"
#include "tool/play/play_record.h"
#include "tool/tool_fixture.h"

namespace kelvora::testing {
namespace {

// Main category: Town, Caves (category 1: Deep, Mine), Towns (category 2: Village, and Town
// again).
class RandomPlayTest : public ::testing::Test {
 protected:
  RandomPlayTest() {
    // Only the two record files are written, no world file: a draw in the tests below works from
    // records alone. Both Town links hold the same address, so one play record counts for both.
    dir.write(CATEGORY_FILE, categoryRecord("Caves") + categoryRecord("Towns"));
    dir.write(LINK_FILE, linkRecord("Town", 0, "TOWN.ZZT") + linkRecord("Caves", 0, "%c1") +
                             linkRecord("Deep", 1, "%zCAVES.ZIP DEEP.ZZT") +
                             linkRecord("Mine", 1, "MINE.ZZT") + linkRecord("Towns", 0, "%c2") +
                             linkRecord("Village", 2, "VILLAGE.ZZT") +
                             linkRecord("Town", 2, "TOWN.ZZT"));
  }
  // As a play leaves it: a line in the world's play record.
  void played(const std::string& address, const std::string& file) const {
    // The folder's name is made from the address and the file together; for a world that is not in
    // a zip the tests pass the same name twice.
    const std::string folder = dir.pathOf(".play/" + playDirectoryName(address, file));
    writeFile(folder + "/" + std::string(PLAY_RECORD_FILE), "2026-01-01T00:00:00Z 5 0 back\n");
  }
  // The names chosen over many draws.
  std::set<std::string> chosen(const RandomOptions& options) const {
    // The catalogue and the folders are opened on each call, so played() has to come before
    // chosen(). A Failure from the choice passes through to the caller.
    const CatalogueSnapshot catalogue = readCatalogue(dir.fd());
    const PlayFolders folders(dir.path());
    std::set<std::string> names;
    // Fixed seeds make the outcome repeatable. With four worlds and even draws, the chance that 64
    // of them miss one is about 4 in 100 million.
    for (std::uint32_t seed = 0; seed < 64; ++seed) {
      std::mt19937 random(seed);
      names.emplace(chooseRandomWorld(catalogue, folders, options, random).name);
    }
    return names;
  }

  CatalogueDir dir;
};

TEST_F(RandomPlayTest, ChoosesOnlyAmongTheWorldsAskedFor) {
  played("MINE.ZZT", "MINE.ZZT");
  struct Case {
    std::optional<std::string> category;
    bool unplayed;
    std::set<std::string> names;
  };
  // With Mine alone played, "Caves" unplayed goes from {Deep, Mine} to {Deep}. "caves" finds the
  // link named "Caves", so case does not matter.
  const std::vector<Case> cases = {
      {std::nullopt, false, {"Town", "Deep", "Mine", "Village"}},
      {"caves", false, {"Deep", "Mine"}},
      {"Caves", true, {"Deep"}},
      {"Towns", false, {"Village", "Town"}},
      {std::nullopt, true, {"Town", "Deep", "Village"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category.value_or("(all)") + (c.unplayed ? " unplayed" : ""));
    // Equal sets check both ways: no world from outside the choice turns up, and each one inside
    // it does.
    EXPECT_EQ(chosen({c.category, c.unplayed}), c.names);
  }
}

TEST_F(RandomPlayTest, SaysWhenThereIsNoneToChooseFrom) {
  // These two are all that category 2 lists, so "Towns" has worlds but none unplayed.
  played("VILLAGE.ZZT", "VILLAGE.ZZT");
  played("TOWN.ZZT", "TOWN.ZZT");
  struct Case {
    RandomOptions options;
    std::string message;
  };
  // "Village" is a link's name, but its link leads to a world, so it gets the same message as a
  // name found nowhere.
  const std::vector<Case> cases = {
      {{"Nowhere", false}, "no category link is named \"Nowhere\""},
      {{"Village", false}, "no category link is named \"Village\""},
      {{"Towns", true}, "every world below \"Towns\" has been played"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      // The throw is expected at the first seed; the line after is reached only if all 64 draws
      // return.
      chosen(c.options);
      ADD_FAILURE() << "a world was chosen";
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), c.message);
    }
  }
  // With no world at all, none is said to have been played.
  CatalogueDir empty;
  for (const bool unplayed : {false, true}) {
    std::mt19937 random(1);
    try {
      chooseRandomWorld(readCatalogue(empty.fd()), PlayFolders(empty.path()),
                        {std::nullopt, unplayed}, random);
      ADD_FAILURE() << "a world was chosen";
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), "no world of the catalogue to choose from");
    }
  }
}

TEST_F(RandomPlayTest, TheCommandSaysWhichWorldItChoseAndPlaysIt) {
  // Mine played leaves Deep as the one unplayed world below Caves, so the output is certain
  // whatever the command draws.
  played("MINE.ZZT", "MINE.ZZT");
  writeZip(dir.pathOf("CAVES.ZIP"), {{"DEEP.ZZT", worldBytes("DEEP")}});
  // Stands in for the game: it writes its first argument two levels above the directory it runs
  // in, which from .play/<folder> is the catalogue's own.
  writeFile(dir.pathOf("game.sh"), "echo \"$1\" >../../game.args\n");
  ::setenv("KELVORA_GAME", ("sh " + dir.pathOf("game.sh")).c_str(), 1);
  ::setenv("KELVORA_HISTORY", "0", 1);
  const ToolRun run = runTool(dir.path(), {"play", "--random", "--unplayed", "Caves"});
  const ToolRun none = runTool(dir.path(), {"play", "--random", "--unplayed", "Nowhere"});
  const ToolRun bare = runTool(dir.path(), {"play"});
  const ToolRun alone = runTool(dir.path(), {"play", "--unplayed", "TOWN.ZZT"});
  ::unsetenv("KELVORA_GAME");
  ::unsetenv("KELVORA_HISTORY");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Playing \"Deep\" (%zCAVES.ZIP DEEP.ZZT)\n");
  // Read after all four runs: had a later one started the game, its argument would have replaced
  // this one.
  EXPECT_EQ(dir.read("game.args"), "DEEP.ZZT\n");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "kelvora-catalogue: no category link is named \"Nowhere\"\n");
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(
      bare.err,
      "kelvora-catalogue: play needs an ADDRESS or --random (see kelvora-catalogue play --help)\n");
  // Status 2, as for play with no argument: --unplayed is refused without --random, whereas a
  // choice that fails gives 1.
  EXPECT_EQ(alone.status, 2);
}

}  // namespace
}  // namespace kelvora::testing
