// ZZT worlds made byte by byte for the tests of show, info and pick: boards laid out tile by
// tile, encoded in runs as the game saves them or in runs given by hand, inside a world file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "world/board.h"

namespace kelvora::testing {

struct StatSpec {
  int x = 0;
  int y = 0;
  int stepX = 0;
  int stepY = 0;
  int p1 = 0;
  std::string program{};
};

struct BoardSpec {
  std::string name = "Title screen";
  std::array<Tile, BOARD_TILES> tiles{};
  bool dark = false;
  std::vector<StatSpec> stats = {{30, 12}};  // the player's place

  // Places an element at (x, y), counted from 1 as the game does.
  BoardSpec& put(int x, int y, int element, int color);
  BoardSpec& stat(const StatSpec& stat);
};

// The board's bytes, without the length before them; runs as the game writes them, unless
// `runs` gives its own (count, element, colour) triples.
std::string boardBytes(const BoardSpec& board);
std::string boardBytes(const BoardSpec& board, const std::vector<std::array<int, 3>>& runs);

struct WorldSpec {
  std::string name = "TEST";
  std::vector<std::string> boards;  // from boardBytes
  bool savedGame = false;
  int torchTicks = 0;
  int lastBoard = -1;  // the count the header states; -1: the boards given
};
std::string worldFile(const WorldSpec& world);
// A world of one title board.
std::string worldFile(const BoardSpec& title);

}  // namespace kelvora::testing
