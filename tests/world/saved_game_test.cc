// A world's header and its high-score list read as the game wrote them: from files made field by
// field in the game's own order, and from the real worlds in the shared collection.
#include "world/saved_game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "world/game_files_fixture.h"
#include "world/high_scores.h"

namespace kelvora::testing {
namespace {

std::span<const unsigned char> bytesOf(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(SavedGame, ReadsEveryFieldOfTheHeaderTheGameWrites) {
  for (const bool superZzt : {false, true}) {
    SCOPED_TRACE(superZzt ? "Super ZZT" : "ZZT");
    GameInfo info;
    info.superZzt = superZzt;
    info.lastBoard = 12;
    info.ammo = 23;
    info.gems = -4;  // a world may take more gems than the player holds
    info.keys = {true, false, false, true, false, false, true};
    info.health = 70;
    info.currentBoard = 7;
    info.torches = 3;
    info.torchTicks = 150;
    info.energizerTicks = 9;
    info.score = 31000;
    info.name = "TOWN";
    info.boardTimeSec = 42;
    info.stonesOfPower = 5;
    const auto state = readWorldState(bytesOf(savedGameBytes(info, "boards")));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->kind, superZzt ? WorldKind::SuperZzt : WorldKind::Zzt);
    EXPECT_EQ(state->lastBoard, 12);
    EXPECT_EQ(state->ammo, 23);
    EXPECT_EQ(state->gems, -4);
    EXPECT_EQ(state->keys, info.keys);
    EXPECT_EQ(state->health, 70);
    EXPECT_EQ(state->currentBoard, 7);
    EXPECT_EQ(state->torches, superZzt ? std::nullopt : std::optional<std::int16_t>(3));
    EXPECT_EQ(state->energizerTicks, 9);
    EXPECT_EQ(state->score, 31000);
    EXPECT_EQ(state->name, "TOWN");
    EXPECT_TRUE(state->savedGame);
    EXPECT_EQ(state->stonesOfPower, superZzt ? std::optional<std::int16_t>(5) : std::nullopt);
  }
}

TEST(SavedGame, AFileCutInItsHeaderOrNoWorldHasNone) {
  GameInfo zzt;
  GameInfo super;
  super.superZzt = true;
  const std::string whole = savedGameBytes(zzt);
  const std::string superWhole = savedGameBytes(super);
  EXPECT_TRUE(readWorldState(bytesOf(whole)));
  EXPECT_FALSE(readWorldState(bytesOf(whole.substr(0, whole.size() - 1))));
  // A Super ZZT header is twice as long; one cut where a ZZT header would end is cut.
  EXPECT_FALSE(readWorldState(bytesOf(superWhole.substr(0, whole.size()))));
  EXPECT_FALSE(readWorldState(bytesOf(std::string(1024, '\0'))));
}

// The worlds of the shared collection, as their makers' tools wrote them: the board play starts
// on and a full health, which the reader must find where the game does.
TEST(SavedGame, ReadsTheHeadersOfRealWorlds) {
  const std::filesystem::path worlds = KELVORA_ZZT_WORLDS;
  if (!std::filesystem::exists(worlds)) GTEST_SKIP() << "no " << worlds;
  struct Case {
    std::string file;
    std::string name;
    int lastBoard;
    int currentBoard;
  };
  const std::vector<Case> cases = {
      {"kr_BRDSKIP/B0.zzt", "brdskip", 2, 2},
      {"ruzzt_FSLIME/B0.zzt", "FSLIME", 2, 1},
      {"mmo_ORCLPASS/B0.zzt", "ORCLPASS", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(worlds / c.file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const auto state = readWorldState(bytesOf(bytes.str()));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->name, c.name);
    EXPECT_EQ(state->lastBoard, c.lastBoard);
    EXPECT_EQ(state->currentBoard, c.currentBoard);
    EXPECT_EQ(state->health, 100);
    EXPECT_FALSE(state->savedGame);
  }
}

TEST(HighScores, ReadsTheListTheGameWritesAndOnlyAWholeOne) {
  for (const bool superZzt : {false, true}) {
    SCOPED_TRACE(superZzt ? "Super ZZT" : "ZZT");
    const WorldKind kind = superZzt ? WorldKind::SuperZzt : WorldKind::Zzt;
    const std::string longName(superZzt ? 60 : 50, 'n');
    const std::string file =
        highScoreBytes({{"Alice", 340}, {longName, 1200}, {"", 999}, {"Bob", -20}}, superZzt);
    const auto list = readHighScores(bytesOf(file), kind);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), HIGH_SCORE_COUNT);
    EXPECT_EQ((*list)[0].name, "Alice");
    EXPECT_EQ((*list)[0].score, 340);
    EXPECT_EQ((*list)[1].name, longName);
    EXPECT_EQ((*list)[1].score, 1200);
    EXPECT_EQ((*list)[3].score, -20);
    EXPECT_EQ((*list)[29].name, "");
    EXPECT_EQ((*list)[29].score, -1);
    // The entry without a name is one the game does not show: its score is no one's best.
    EXPECT_EQ(bestScore(*list), 1200);
    EXPECT_FALSE(readHighScores(bytesOf(file.substr(1)), kind));
    EXPECT_FALSE(readHighScores(bytesOf(file + "x"), kind));
  }
  EXPECT_FALSE(readHighScores(bytesOf(highScoreBytes({}, false)), WorldKind::SuperZzt));
  EXPECT_EQ(bestScore(*readHighScores(bytesOf(highScoreBytes({})), WorldKind::Zzt)), std::nullopt);
}

}  // namespace
}  // namespace kelvora::testing
