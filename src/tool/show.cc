/*
 * Shows one board of a world as terminal text or as a PNG, and resolves a catalogue link record to
 * the world address it holds. runShow has worldBoardCells read the world and draw the board into
 * cells, then hands these to the PNG writer or to boardText. A bad board number or link record
 * ends in a Failure.
 */
#include "tool/show.h"

#include <array>
#include <ostream>

#include "format/cp437.h"
#include "format/failure.h"
#include "tool/board_png.h"
#include "tool/world_bytes.h"

namespace kelvora {

namespace {

// The terminal's colour numbers for the text-mode colours 0 to 7, whose order differs.
constexpr std::array<int, 8> TERMINAL_COLOR = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int FOREGROUND = 30;
constexpr int BRIGHT_FOREGROUND = 90;
constexpr int BACKGROUND = 40;
constexpr std::string_view RESET = "\x1b[0m";

// The low four bits are the foreground, the next three the background; the top bit is dropped.
// 0x1E has foreground 14, bright with 14 & 7 = 6 mapped to 3, so 93, and background 1 mapped to 4,
// so 44: the sequence is ESC[93;44m.
void appendColor(std::string& text, std::uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = attribute >> 4 & 0x07;
  text += "\x1b[";
  text += std::to_string((foreground > 7 ? BRIGHT_FOREGROUND : FOREGROUND) +
                         TERMINAL_COLOR[static_cast<std::size_t>(foreground & 0x07)]);
  text += ';';
  text += std::to_string(BACKGROUND + TERMINAL_COLOR[static_cast<std::size_t>(background)]);
  text += 'm';
}

}  // namespace

BoardCells worldBoardCells(const std::string& catalogueDirectory, const std::string& address,
                           int board) {
  const std::vector<unsigned char> bytes = readWorldBytes(catalogueDirectory, address);
  const std::string label = cp437ToUtf8(withoutTrailingBlanks(address));
  const World world = readWorld(bytes, label);
  // The negative case is tested first, since the cast would turn it into a huge number. A world of
  // 3 boards takes 0 to 2.
  if (board < 0 || static_cast<std::size_t>(board) >= world.boards.size()) {
    throw Failure(label + ": no board " + std::to_string(board) + " (it has boards 0 to " +
                  std::to_string(world.boards.size() - 1) + ")");
  }
  const Board decoded =
      decodeBoard(world.boards[static_cast<std::size_t>(board)], board, label);
  return drawBoard(decoded, board == 0, world.torchTicks);
}

std::string boardText(const BoardCells& cells, bool color) {
  std::string text;
  // Only an estimate of bytes per cell to spare regrowth; the string still grows when many colour
  // changes need more.
  text.reserve(cells.size() * (color ? 12 : 3));
  for (int y = 0; y < BOARD_HEIGHT; ++y) {
    // No attribute equals -1, so each row sets its colour at its first cell, which it must after
    // the reset ending the row before. Further on, a run of equal attributes costs one sequence.
    int shown = -1;
    for (int x = 0; x < BOARD_WIDTH; ++x) {
      const Cell& cell = cells[static_cast<std::size_t>(y * BOARD_WIDTH + x)];
      if (color && cell.attribute != shown) {
        appendColor(text, cell.attribute);
        shown = cell.attribute;
      }
      text += cp437Glyph(cell.glyph);
    }
    // Resetting before the newline keeps the last cell's background from spilling past the board's
    // edge.
    if (color) text += RESET;
    text += '\n';
  }
  return text;
}

std::string linkedWorldAddress(const CatalogueSnapshot& catalogue, std::int32_t record) {
  if (record < 1 || static_cast<std::size_t>(record) > catalogue.links.size()) {
    throw Failure("no link record " + std::to_string(record));
  }
  const LinkRecord& link = catalogue.link(record);
  const std::string_view address = trimmedText(link.address);
  // A free slot is refused whatever its address still says.
  if (link.category == FREE_SLOT ||
      linkTarget(address, catalogue.categoryCount()).kind != LinkKind::World) {
    throw Failure("link record " + std::to_string(record) + " leads to no world");
  }
  return std::string(address);
}

int runShow(const std::string& catalogueDirectory, const ShowOptions& options, std::ostream& out) {
  const BoardCells cells = worldBoardCells(catalogueDirectory, options.address, options.board);
  // With a PNG asked for, nothing goes to `out` and the colour options have no effect; otherwise
  // plain overrides color.
  if (options.png) {
    writeBoardPng(cells, *options.png);
    return 0;
  }
  out << boardText(cells, options.color && !options.plain);
  return 0;
}

}  // namespace kelvora
