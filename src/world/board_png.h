// A board's cells as a PNG picture in the IBM PC's 8 by 16 text-mode font and VGA colours,
// through libansilove: 8 by 16 pixels a cell (480 by 400 for a ZZT board), blinking shown as it
// looks while lit. The library is loaded when the first picture is drawn (picture_library.h).
//
// The picture is written into a temporary file made in the target's folder (never one that
// exists, never through a link) and renamed over the target only once it is whole on the disk:
// a link planted under the target's name is replaced, not written through, and a write that
// fails (a full disk) leaves what was there before and no partial picture.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "world/board_draw.h"

namespace kelvora {

constexpr int CELL_PIXEL_WIDTH = 8;
constexpr int CELL_PIXEL_HEIGHT = 16;

// `cells`, row by row, `columns` to a row, as a picture's bytes; a Failure when libansilove
// cannot be loaded or cannot draw it.
std::vector<unsigned char> boardPng(std::span<const Cell> cells, int columns);
inline std::vector<unsigned char> boardPng(const BoardCells& cells) {
  return boardPng(cells, BOARD_WIDTH);
}

// The same as the picture `path`. Throws Failure naming the file
// when it cannot be written.
void writeBoardPng(std::span<const Cell> cells, int columns, const std::string& path);
inline void writeBoardPng(const BoardCells& cells, const std::string& path) {
  writeBoardPng(cells, BOARD_WIDTH, path);
}

// As writeBoardPng, as the file `name` in the open folder `directory`, named `shown` in messages.
void writeBoardPngAt(int directory, const std::string& name, const std::string& shown,
                     std::span<const Cell> cells, int columns);

}  // namespace kelvora
