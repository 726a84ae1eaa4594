// A board drawn as the game draws it (BoardDrawTile and the elements' draw procedures in the
// Reconstruction of ZZT): one code page 437 character and one text-mode attribute per tile, the
// attribute as the game writes it (background in the high nibble, its top bit the blink bit).
//
// The game puts its own element where stat 0 stands before it draws (GamePlayLoop): on the
// title screen its monitor, a blank in light grey; in play the player, in white on blue. Animated
// elements are drawn as on the game's first tick. On a dark board every tile but the player,
// torches and passages is drawn as the game's darkness, except within a lit torch's reach of
// the player. A tile's stat is the first one standing on it, as the game searches from stat 0.
// An object, bomb, duplicator, transporter or pusher that no stat stands on, which the game
// would draw from memory before the board's stats, is drawn as the Reconstruction's port draws
// it. Elements past white text are drawn as text, as BoardDrawTile does, with the background
// their number gives cut to the attribute's byte: how ZZT 3.2 draws a world made for another
// engine.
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
