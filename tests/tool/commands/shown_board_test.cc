// show on a terminal: a heading naming the world and the board, then as many of the board's
// rows and columns as fit above the prompt, cut around the player; a dark board drawn lit.
#include "tool/commands/shown_board.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "format/catalogue_fixture.h"
#include "tool/commands/show.h"
#include "world/board_fixture.h"
#include "world/super_board.h"

namespace kelvora::testing {
namespace {

const std::filesystem::path MONSTER =
    std::filesystem::path(KELVORA_ZZT_WORLDS) / "whole" / "szt_MONSTER.SZT";

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t characters(const std::string& utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::vector<std::string> shown(const std::string& directory, const std::string& address, int board,
                               TerminalSize terminal, bool lit = false) {
  ShowOptions options;
  options.address = address;
  options.board = board;
  options.terminal = terminal;
  options.lit = lit;
  std::ostringstream out;
  EXPECT_EQ(runShow(directory, options, out), 0);
  return linesOf(out.str());
}

const std::string SMILEY = "\xE2\x98\xBB";  // the player, white on blue: U+263B

TEST(ShowOnATerminal, AZztBoardLeavesTheTopRowForItsHeadingAndTheLastForThePrompt) {
  CatalogueDir dir;
  WorldDraft world;
  world.name = "CAVES";
  BoardDraft low;
  low.name = "Low room";
  low.stats = {{5, 25}};
  world.boards = {boardBytes(BoardDraft{}), boardBytes(low)};
  dir.write("CAVES.ZZT", worldFile(world));
  const std::vector<std::string> title = shown(dir.path(), "CAVES.ZZT", 0, {25, 80});
  ASSERT_EQ(title.size(), 24u);
  EXPECT_EQ(title[0], "CAVES (CAVES.ZZT), board 0 of 0-1: Title screen [rows 1-23 of 25]");
  // The player at the bottom: the view is the board's last 23 rows, the player in its last.
  const std::vector<std::string> play = shown(dir.path(), "CAVES.ZZT", 1, {25, 80});
  ASSERT_EQ(play.size(), 24u);
  EXPECT_EQ(play[0], "CAVES (CAVES.ZZT), board 1 of 0-1: Low room [rows 3-25 of 25]");
  EXPECT_EQ(play[23], "    " + SMILEY + std::string(55, ' '));
  // A terminal wide and tall enough shows the whole board with a heading that says no more.
  const std::vector<std::string> whole = shown(dir.path(), "CAVES.ZZT", 1, {50, 100});
  ASSERT_EQ(whole.size(), 26u);
  EXPECT_EQ(whole[0], "CAVES (CAVES.ZZT), board 1 of 0-1: Low room");
  // A narrow terminal cuts the heading and the columns.
  for (const std::string& line : shown(dir.path(), "CAVES.ZZT", 1, {10, 20})) {
    EXPECT_LE(characters(line), 20u) << line;
  }
}

TEST(ShowOnATerminal, ASuperZztBoardIsCutAroundThePlayerToFitEightyByTwentyFive) {
  if (!std::filesystem::exists(MONSTER)) GTEST_SKIP() << "no " << MONSTER;
  CatalogueDir dir;
  std::filesystem::copy_file(MONSTER, dir.pathOf("MONSTER.SZT"));
  const std::string file = dir.read("MONSTER.SZT");
  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(file.data()),
                                             file.size());
  const SuperWorld world = readSuperWorld(bytes, "MONSTER.SZT");
  for (int number = 1; number <= world.boardCount; ++number) {
    SCOPED_TRACE("board " + std::to_string(number));
    const SuperBoard board =
        decodeSuperBoard(world.boards.at(static_cast<std::size_t>(number)), number, "MONSTER.SZT");
    const std::vector<std::string> lines = shown(dir.path(), "MONSTER.SZT", number, {25, 80});
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_TRUE(lines[0].starts_with("MONSTER (MONSTER.SZT), board " + std::to_string(number) +
                                     " of 0-7: " + board.name + " [rows "))
        << lines[0];
    EXPECT_LE(characters(lines[0]), 80u);
    // The player stands where the view's cut puts it: at its middle, or nearer an edge of the
    // view where the board's own edge is near.
    const int left = std::clamp(board.stats[0].x - 1 - 40, 0, 96 - 80);
    const int top = std::clamp(board.stats[0].y - 1 - 11, 0, 80 - 23);
    for (std::size_t row = 1; row < lines.size(); ++row) {
      EXPECT_EQ(characters(lines[row]), 80u);
    }
    const std::string& playerRow = lines.at(static_cast<std::size_t>(board.stats[0].y - top));
    std::size_t column = 0;
    std::size_t at = 0;
    while (column < static_cast<std::size_t>(board.stats[0].x - 1 - left)) {
      at += (static_cast<unsigned char>(playerRow[at]) & 0xC0) == 0xC0
                ? ((static_cast<unsigned char>(playerRow[at]) & 0xF0) == 0xE0 ? 3 : 2)
                : 1;
      ++column;
    }
    EXPECT_EQ(playerRow.substr(at, SMILEY.size()), SMILEY) << playerRow;
  }
}

TEST(ShowOnATerminal, LitDrawsADarkBoardsTilesInsteadOfTheDarkness) {
  CatalogueDir dir;
  WorldDraft world;
  BoardDraft dark;
  dark.dark = true;
  dark.put(50, 20, 21, 0x0E);
  world.boards = {boardBytes(BoardDraft{}), boardBytes(dark)};
  dir.write("DARK.ZZT", worldFile(world));
  const std::string wall = "\xE2\x96\x88";
  const std::string darkness = "\xE2\x96\x91";
  const auto rowOf = [&](bool lit) { return shown(dir.path(), "DARK.ZZT", 1, {40, 80}, lit)[20]; };
  EXPECT_EQ(rowOf(false), [&] {
    std::string all;
    for (int i = 0; i < 60; ++i) all += darkness;
    return all;
  }());
  EXPECT_EQ(rowOf(true), std::string(49, ' ') + wall + std::string(10, ' '));
}

}  // namespace
}  // namespace kelvora::testing
