// kelvora-catalogue show and info: a world's board drawn in the terminal or as a picture, and
// what its header and boards say. Both return 0, or throw Failure (a world that cannot be read
// or is damaged), which main reports with status 1.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "tool/catalogue/snapshot.h"
#include "tool/commands/shown_board.h"
#include "world/board_draw.h"

namespace kelvora {

struct ShowOptions {
  std::string address;  // as stored, code page 437
  int board = 0;
  bool plain = false;              // glyphs only
  bool color = false;              // 16-colour escapes around the glyphs
  std::optional<std::string> png;  // the picture's file; with `all`, the folder of pictures
  bool all = false;                // every board, each a picture NN-NAME.png in `png`
  bool lit = false;                // a dark board drawn as if lit
  // The terminal the board is shown on, when it is one: a heading, and the board cut to fit.
  std::optional<TerminalSize> terminal;
};

// How messages name the world at `address`.
std::string worldLabel(const std::string& address);

// The cells a board of the world at `address` shows: board 0 as on the title screen, the others
// as in play.
BoardCells worldBoardCells(const std::string& catalogueDirectory, const std::string& address,
                           int board);

// The picture of board `number` named `name` (code page 437): its number in at least two
// digits, a dash and the name with every character but letters, digits, blanks and a few safe
// marks as "_".
std::string boardFileName(int number, std::string_view name);

// 25 lines of 60 glyphs in UTF-8, each cell's colours set by escapes when `color` is true.
std::string boardText(const BoardCells& cells, bool color);

// The address of link `record` when it leads to a world; throws Failure otherwise.
std::string linkedWorldAddress(const CatalogueSnapshot& catalogue, std::int32_t record);

// Draws as the game draws; a board not drawn as stored (the game reads past its bytes, or it
// holds another engine's elements) is said so on `err`, one line a board, as is each board of a
// world the game cannot load whole, which only its title screen shows.
int runShow(const std::string& catalogueDirectory, const ShowOptions& options, std::ostream& out,
            std::ostream& err);
int runShow(const std::string& catalogueDirectory, const ShowOptions& options, std::ostream& out);
int runInfo(const std::string& catalogueDirectory, const std::string& address, std::ostream& out);

}  // namespace kelvora
