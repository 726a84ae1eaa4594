// stats over a catalogue of a ZZT world played and scored, one never played, a Super ZZT world
// and a link that finds nothing: each figure counted once, from the index and the play folders.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "format/catalogue_fixture.h"
#include "tool/catalogue/snapshot.h"
#include "tool/tool_fixture.h"
#include "world/game_files_fixture.h"

namespace kelvora::testing {
namespace {

// Builds a small catalogue on disk, plays one of its worlds twice with scripts in place of the
// game, then runs stats as JSON and as text. The plays must come first, since the play, save and
// score figures rest on what they leave behind.
TEST(Stats, CountsEachWorldByKindPlaysSavesAndScores) {
  CatalogueDir dir;
  dir.write(CATEGORY_FILE, categoryRecord("More"));
  // Six links come to four worlds: "%c1" leads to a category, and the two spellings of Town are
  // one.
  dir.write(LINK_FILE, linkRecord("Town", 0, "TOWN.ZZT") + linkRecord("More", 0, "%c1") +
                           linkRecord("Quiet", 1, "QUIET.ZZT") + linkRecord("Lost", 1, "LOST.SZT") +
                           linkRecord("Gone", 1, "GONE.ZZT") +
                           // Town again, in other case: one world.
                           linkRecord("Town again", 1, "town.zzt"));
  // The 2000 extra bytes make this the biggest file, which settles who comes first in "largest".
  writeFile(dir.pathOf("TOWN.ZZT"), worldBytes("TOWN") + std::string(2000, '\0'));
  writeFile(dir.pathOf("QUIET.ZZT"), worldBytes("QUIET"));
  writeFile(dir.pathOf("LOST.SZT"), worldBytes("LOST", true));
  writeFile(dir.pathOf("made/TOWN.HI"), highScoreBytes({{"Alice", 340}, {"Bob", 90}}));
  const std::string made = dir.pathOf("made");
  // Two plays of one world: the first leaves a save, the second a score table.
  for (const std::string& script :
       {std::string("echo saved > GAME.SAV\n"), "cp " + made + "/TOWN.HI .\n"}) {
    std::ostringstream errors;
    ASSERT_EQ(playWithScript(dir.path(), "TOWN.ZZT", script, errors), 0) << errors.str();
  }
  const ToolRun run = runTool(dir.path(), {"stats", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json stats = nlohmann::json::parse(run.out);
  EXPECT_EQ(stats["worlds"], 4);
  EXPECT_EQ(stats["zzt"], 2);
  EXPECT_EQ(stats["super_zzt"], 1);
  EXPECT_EQ(stats["not_found"], 1);
  EXPECT_EQ(stats["played"], 1);
  // The link without a file counts here too: 4 worlds less 1 played.
  EXPECT_EQ(stats["never_played"], 3);
  EXPECT_EQ(stats["plays"], 2);
  EXPECT_EQ(stats["with_saves"], 1);
  ASSERT_EQ(stats["best_scores"].size(), 1u);
  EXPECT_EQ(stats["best_scores"][0]["address"], "TOWN.ZZT");
  // Only the higher of 340 and 90 is listed.
  EXPECT_EQ(stats["best_scores"][0]["score"], 340);
  // Three, not four, as GONE.ZZT has no file to measure.
  ASSERT_EQ(stats["largest"].size(), 3u);
  EXPECT_EQ(stats["largest"][0]["address"], "TOWN.ZZT");
  ASSERT_EQ(stats["oldest_saves"].size(), 1u);
  // The comparison stops before the time played, which differs between runs.
  const ToolRun text = runTool(dir.path(), {"stats"});
  EXPECT_TRUE(
      text.out.starts_with("Worlds: 4 (2 ZZT, 1 Super ZZT, 0 for another engine, 1 not "
                           "found)\nPlayed: 1, never played: 3\nPlays: 2, time played:"))
      << text.out;
}

}  // namespace
}  // namespace kelvora::testing
