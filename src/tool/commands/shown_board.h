// A board of a ZZT or Super ZZT world as show draws it, whatever its size, and the part of it a
// terminal has room for: a heading line naming the world and the board, then the rows that
// remain below it (the shell's prompt takes the last line), cut around the player where the
// board is larger than the terminal.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "world/board_draw.h"

namespace kelvora {

struct DrawnBoard {
  int width = 0;
  int height = 0;
  std::vector<Cell> cells;  // row by row
  // Where the player (stat 0) stands, counted from 0; the board's middle when it stands nowhere
  // on the board.
  int focusX = 0;
  int focusY = 0;
  std::string worldName;  // code page 437, as stored
  std::string boardName;  // code page 437, as stored
  int number = 0;
  int lastBoard = 0;
  // What is to be said of a ZZT board not drawn as stored (where the game reads past its bytes,
  // or that it holds another engine's elements), naming the world and the board; empty otherwise.
  std::string note;
};

// Board `number` of the world in `bytes`, as the game shows it: board 0 on the title screen,
// the others in play; `lit` draws a dark board as if lit. Throws Failure as the world readers
// do, their messages beginning with `label`, and for a board other than the title screen of a
// ZZT world the game cannot load whole.
DrawnBoard drawnBoard(std::span<const unsigned char> bytes, const std::string& label, int number,
                      bool lit);
// Every board the world counts that the game can show, each as drawnBoard draws it; for each it
// cannot, a line in `notDrawn` saying why. Of a Super ZZT world, none when one of its boards
// cannot be read.
std::vector<DrawnBoard> everyDrawnBoard(std::span<const unsigned char> bytes,
                                        const std::string& label, bool lit,
                                        std::vector<std::string>* notDrawn = nullptr);

struct TerminalSize {
  int rows = 25;
  int columns = 80;
};

// The rectangle of the board shown, counted from 0.
struct BoardView {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;
};
BoardView viewOn(const DrawnBoard& board, TerminalSize terminal);

// The heading line, in UTF-8, at most `columns` characters: the world's name and address, the
// board's number and name, and which rows and columns of the board are shown when not all.
std::string headingLine(const DrawnBoard& board, const std::string& label, const BoardView& view,
                        int columns);

// The view's lines of glyphs in UTF-8, each cell's colours set by escapes when `color` is true.
std::string boardText(std::span<const Cell> cells, int width, const BoardView& view, bool color);

}  // namespace kelvora
