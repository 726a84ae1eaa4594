// A Super ZZT board drawn whole as its game draws each tile (BoardDrawTile and the elements'
// draw procedures in the Reconstruction of Super ZZT's SRC/GAME.PAS and SRC/ELEMENTS.PAS): one
// code page 437 character and one text-mode attribute per tile, 96 by 80, row by row.
//
// The game shows a window of 24 by 20 tiles that follows the player; this is the whole board,
// for a picture or a view cut to the terminal. As in ZZT the game puts its own element where
// stat 0 stands (GamePlayLoop): the monitor on the title screen, the player in play, both a
// smiley in white on blue. Animated elements are drawn as on tick 0; a stone of power, whose
// letter is random on every draw, as its element's own "Z". Super ZZT has no darkness. Elements
// past white text are drawn as text, as BoardDrawTile does, up to the last whose background
// fits the attribute; a higher number is drawn as "?".
#pragma once

#include <vector>

#include "world/board_draw.h"
#include "world/super_board.h"

namespace kelvora {

std::vector<Cell> drawSuperBoard(const SuperBoard& board, bool titleScreen);

}  // namespace kelvora
