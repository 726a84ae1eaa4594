// A board's cells as a PNG picture in the IBM PC's 8 by 16 text-mode font and VGA colours,
// through libansilove: 480 by 400 pixels, blinking shown as it looks while lit.
#pragma once

#include <string>
#include <vector>

#include "world/board_draw.h"

namespace kelvora {

constexpr int CELL_PIXEL_WIDTH = 8;
constexpr int CELL_PIXEL_HEIGHT = 16;

// The picture's bytes; a Failure when libansilove cannot draw it.
std::vector<unsigned char> boardPng(const BoardCells& cells);

// Throws Failure naming the file when it cannot be written.
void writeBoardPng(const BoardCells& cells, const std::string& path);

}  // namespace kelvora
