// ZZT worlds made byte by byte for the tests of the world library, show, info and pick: boards
// laid out tile by tile, encoded in runs as the game saves them or in runs given by hand, inside
// a world file. Every field is written through world/layout.h, the reader's own table, and the
// writer is checked once against real worlds' bytes (real_worlds_test), so the two agree with
// the game rather than only with each other.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "world/board.h"

namespace kelvora::testing {

struct StatDraft {
  int x = 0;
  int y = 0;
  int stepX = 0;
  int stepY = 0;
  int p1 = 0;
  std::string program{};
  int boundTo = 0;  // when not 0, the stat whose program this one shares
};

struct BoardDraft {
  std::string name = "Title screen";
  std::array<Tile, BOARD_TILES> tiles{};
  bool dark = false;
  std::vector<StatDraft> stats = {{30, 12}};  // the player's place

  // Places an element at (x, y), counted from 1 as the game does.
  BoardDraft& put(int x, int y, int element, int color);
  BoardDraft& stat(const StatDraft& stat);
};

// The board the draft describes, with the game's defaults (a cycle of 1, no leader or follower).
Board boardOf(const BoardDraft& draft);

// The board's bytes, without the length before them; runs as BoardClose writes them, unless
// `runs` gives its own (count, element, colour) triples.
std::string boardBytes(const Board& board);
std::string boardBytes(const Board& board, const std::vector<std::array<int, 3>>& runs);
std::string boardBytes(const BoardDraft& board);
std::string boardBytes(const BoardDraft& board, const std::vector<std::array<int, 3>>& runs);

// The 512 bytes of the world's header, as WorldSave writes them.
std::string headerBytes(const World& world);

struct WorldDraft {
  std::string name = "TEST";
  std::vector<std::string> boards;  // from boardBytes
  bool savedGame = false;
  int torchTicks = 0;
  int lastBoard = -1;  // the count the header states; -1: the boards given
};
std::string worldFile(const WorldDraft& world);
// A world of one title board.
std::string worldFile(const BoardDraft& title);

}  // namespace kelvora::testing
