// Super ZZT worlds made byte by byte for the tests: boards laid out tile by tile and written as
// BoardClose writes them, with the record sizes written out here as numbers rather than taken
// from world/super_layout.h, so that a slip in the reader's table is not repeated by the writer.
#pragma once

#include <string>
#include <vector>

#include "world/board.h"
#include "world/game_files_fixture.h"

namespace kelvora::testing {

struct SuperStatDraft {
  int x = 0;
  int y = 0;
  int stepX = 0;
  int stepY = 0;
  int p1 = 0;
  std::string program{};
  int boundTo = 0;  // when not 0, the stat whose program this one shares
  Tile under{};
};

struct SuperBoardDraft {
  std::string name = "Title screen";
  std::vector<Tile> tiles = std::vector<Tile>(96 * 80);
  std::vector<SuperStatDraft> stats = {{48, 40}};  // the player's place

  // Places an element at (x, y), counted from 1 as the game does.
  SuperBoardDraft& put(int x, int y, int element, int color);
};

// The board's bytes, without the length before them.
std::string superBoardBytes(const SuperBoardDraft& board);
// A world file: `info`'s header, then each board with its length before it.
std::string superWorldFile(GameInfo info, const std::vector<std::string>& boards);

}  // namespace kelvora::testing
