// A board drawn as the game draws it: one code page 437 character and one text-mode attribute
// (background in the high nibble, foreground in the low) per tile.
//
// Animated elements are drawn as on the game's first tick. Blinking is not shown: the blink bit
// of every attribute is cleared, as a board looks while blinking text is lit. On a dark board
// every tile but the player, torches and passages is drawn as the game's darkness, except
// within a lit torch's reach of the player. On the title screen the player's place holds the
// game's title-screen monitor, a blank. An object, bomb, duplicator, transporter or pusher that
// no stat stands on, which the game would draw from memory outside the board, is drawn with its
// element's own character; an element number the game does not know is drawn as "?".
#pragma once

#include <array>
#include <cstdint>

#include "world/board.h"

namespace kelvora {

struct Cell {
  std::uint8_t glyph = 0;
  std::uint8_t attribute = 0;
  bool operator==(const Cell&) const = default;
};
using BoardCells = std::array<Cell, BOARD_TILES>;

BoardCells drawBoard(const Board& board, bool titleScreen, std::int16_t torchTicks);

}  // namespace kelvora
