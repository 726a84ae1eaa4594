// A ZZT world's boards as the game stores them, read from the file's bytes without ever reading
// past them. Every multi-byte number is little-endian; a string is a length byte and its room.
//
//   0x000    2  world type, FF FF for ZZT
//   0x002    2  number of the last board (the boards are 0 to it; 0 is the title screen)
//   0x015    2  torch ticks left          0x01D  21  the world's name
//   0x108    1  saved game (non-zero)     0x200      the boards, each its 16-bit length first
//
// A board: its name (51 bytes), the tiles as runs of (count, element, colour) filling 60 by 25
// row by row (a count of 0 stands for 256, as the game's byte counter wraps), 86 bytes of
// settings (the second is "dark"), the number of the last stat, then 33 bytes for each stat
// with its program after it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelvora {

constexpr int BOARD_WIDTH = 60;
constexpr int BOARD_HEIGHT = 25;
constexpr std::size_t BOARD_TILES = BOARD_WIDTH * BOARD_HEIGHT;

struct Tile {
  std::uint8_t element = 0;
  std::uint8_t color = 0;
};

// What drawing needs of a stat: where it is and the parameters some elements draw by.
struct Stat {
  std::uint8_t x = 0;
  std::uint8_t y = 0;
  std::int16_t stepX = 0;
  std::int16_t stepY = 0;
  std::int16_t cycle = 0;
  std::uint8_t p1 = 0;
};

struct Board {
  std::string name;                       // code page 437
  std::array<Tile, BOARD_TILES> tiles{};  // row by row
  bool dark = false;
  std::vector<Stat> stats;  // stat 0 is the player's place
};

struct World {
  std::string name;  // code page 437, empty for a world saved without one
  bool savedGame = false;
  std::int16_t torchTicks = 0;
  std::vector<std::span<const unsigned char>> boards;  // each board's bytes, its length cut off
};

// The world's header and where each board lies. Throws Failure, its message beginning with
// `label` (the world's address), naming what is damaged: not a ZZT world, a header cut short, a
// board count past the file.
World readWorld(std::span<const unsigned char> bytes, const std::string& label);

// Board `number`'s tiles, settings and stats. Throws Failure as readWorld does when the board is
// cut short or its runs cover more than the 1500 tiles.
Board decodeBoard(std::span<const unsigned char> bytes, int number, const std::string& label);

}  // namespace kelvora
