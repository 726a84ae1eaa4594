/*
 * Worlds of both games are turned into one DrawnBoard, so that the later steps need not know which
 * game a board came from. drawnBoard and everyDrawnBoard tell the game from the bytes, read the
 * world, decode its boards and have them drawn to cells, to which framed adds the names, numbers
 * and focus. viewOn then picks a rectangle around that focus, and headingLine and boardText must
 * be given the same view, or the heading would name other rows than those printed. The only state
 * kept between calls is two tables, of escapes and of glyphs, each built on first use and
 * unchanged afterwards.
 */
#include "tool/commands/shown_board.h"

#include <algorithm>
#include <array>
#include <memory>

#include "format/cp437.h"
#include "format/failure.h"
#include "world/board.h"
#include "world/super_board.h"
#include "world/super_board_draw.h"
#include "world/verdict.h"

namespace kelvora {

namespace {

// The terminal's colour numbers for the text-mode colours 0 to 7, whose order differs.
constexpr std::array<int, 8> TERMINAL_COLOR = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int FOREGROUND = 30;
constexpr int BRIGHT_FOREGROUND = 90;
constexpr int BACKGROUND = 40;
constexpr std::string_view RESET = "\x1b[0m";
// Each colour takes two digits, whether from 30, 40 or 90 up, so every escape in the table is
// exactly this long: 8 bytes. boardText sizes its buffer by it, so a longer form of escape must
// raise it too.
constexpr std::size_t LONGEST_ESCAPE = std::string_view("\x1b[97;47m").size();
constexpr std::size_t GLYPH_ROOM = 3;  // code page 437's glyphs all lie below U+10000
// The line below the board is the shell's, once show has ended.
constexpr int PROMPT_ROWS = 1;
constexpr int HEADING_ROWS = 1;

// The escape that sets each attribute's colours; blinking is never drawn, so 128 of them.
const std::array<std::string, 128>& colorEscapes() {
  static const std::array<std::string, 128> escapes = [] {
    std::array<std::string, 128> made;
    for (std::size_t attribute = 0; attribute < made.size(); ++attribute) {
      // The low four bits are the foreground, the next three the background. Attribute 0x1E gives
      // foreground 14, which is bright: 90 + TERMINAL_COLOR[6] = 93. Its background 1 gives 40 +
      // TERMINAL_COLOR[1] = 44, and the escape is "\x1b[93;44m".
      const std::size_t foreground = attribute & 0x0F;
      const std::size_t background = attribute >> 4 & 0x07;
      made[attribute] = "\x1b[" +
                        std::to_string((foreground > 7 ? BRIGHT_FOREGROUND : FOREGROUND) +
                                       TERMINAL_COLOR[foreground & 0x07]) +
                        ";" + std::to_string(BACKGROUND + TERMINAL_COLOR[background]) + "m";
    }
    return made;
  }();
  return escapes;
}

// A board's cells with what the heading and the view need: the player's place (stat 0 at `x`,
// `y`, counted from 1) when it lies on the board.
template <typename Stored, typename Stats>
DrawnBoard framed(int width, int height, std::vector<Cell> cells, const Stored& world,
                  const std::string& boardName, const Stats& stats, int number) {
  DrawnBoard drawn;
  drawn.width = width;
  drawn.height = height;
  drawn.cells = std::move(cells);
  // Without stats both coordinates are 0, which fails the test below as any place off the board
  // does, and the focus falls back to the middle: column 30 of a board 60 wide.
  const int x = stats.empty() ? 0 : stats[0].x;
  const int y = stats.empty() ? 0 : stats[0].y;
  const bool on = x >= 1 && x <= width && y >= 1 && y <= height;
  drawn.focusX = on ? x - 1 : width / 2;
  drawn.focusY = on ? y - 1 : height / 2;
  drawn.worldName = world.name;
  drawn.boardName = boardName;
  drawn.number = number;
  drawn.lastBoard = world.boardCount;
  return drawn;
}

// What show says of a board the game does not show as stored.
std::string zztNote(const World& world, const Board& board, int number, const std::string& label) {
  std::string said = boardDamage(world, static_cast<std::size_t>(number), board);
  if (hasElementsZzt32Lacks(board)) {
    said += std::string(said.empty() ? "" : "; ") + std::string(ANOTHER_ENGINE);
  }
  if (said.empty()) return {};
  return label + ": board " + std::to_string(number) + ": " + said + "; drawn as ZZT 3.2 draws it";
}

// `label` is needed only for the note. The note is made from the board as stored, not from the lit
// copy, so `lit` never changes what is said of a board.
DrawnBoard drawnZzt(const World& world, const Board& board, int number, bool lit,
                    const std::string& label) {
  BoardCells cells;
  if (lit && board.dark) {
    // The board is passed as const, so it is copied to clear its dark flag; a board that is not
    // dark is drawn without the copy.
    Board litBoard = board;
    litBoard.dark = false;
    cells = drawBoard(litBoard, number == 0, world.torchTicks);
  } else {
    cells = drawBoard(board, number == 0, world.torchTicks);
  }
  DrawnBoard drawn = framed(BOARD_WIDTH, BOARD_HEIGHT, {cells.begin(), cells.end()}, world,
                            board.name, board.stats, number);
  drawn.note = zztNote(world, board, number, label);
  return drawn;
}

// There is no `lit` here, so that option changes nothing for a Super ZZT board, and its note stays
// empty.
DrawnBoard drawnSuper(const SuperWorld& world, const SuperBoard& board, int number) {
  return framed(SUPER_BOARD_WIDTH, SUPER_BOARD_HEIGHT, drawSuperBoard(board, number == 0), world,
                board.name, board.stats, number);
}

// The first `most` characters of UTF-8 text.
std::string firstCharacters(const std::string& text, std::size_t most) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so a cut can fall only
    // where a character starts. With `most` 2, "aéb" is cut at byte 3, before the b, leaving "aé"
    // whole.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (characters++ == most) return text.substr(0, at);
  }
  return text;
}

// Takes `first` counted from 0 and writes it counted from 1, with the last one included: span(1,
// 23, 25) is "2-24 of 25".
std::string span(int first, int count, int of) {
  return std::to_string(first + 1) + "-" + std::to_string(first + count) + " of " +
         std::to_string(of);
}

}  // namespace

DrawnBoard drawnBoard(std::span<const unsigned char> bytes, const std::string& label, int number,
                      bool lit) {
  if (isSuperZzt(bytes)) {
    const SuperWorld world = readSuperWorld(bytes, label);
    return drawnSuper(world, decodeSuperBoard(superWorldBoard(world, number, label), number, label),
                      number);
  }
  const World world = readWorld(bytes, label);
  const auto bytesOfBoard = worldBoard(world, number, label);
  // The refusal is tested before decodeBoard runs, so a refused board is never decoded; board 0
  // passes whatever the refusal says.
  if (const auto refused = fullLoadRefusal(world); refused && number != 0) {
    throw Failure(label + ": the game shows only its title screen: " + *refused);
  }
  return drawnZzt(world, decodeBoard(bytesOfBoard), number, lit, label);
}

std::vector<DrawnBoard> everyDrawnBoard(std::span<const unsigned char> bytes,
                                        const std::string& label, bool lit,
                                        std::vector<std::string>* notDrawn) {
  std::vector<DrawnBoard> drawn;
  if (isSuperZzt(bytes)) {
    const SuperWorld world = readSuperWorld(bytes, label);
    // All boards are decoded before the first is drawn, so a Failure in any of them leaves the
    // caller with no boards at all.
    const std::vector<SuperBoard> boards = decodeEverySuperBoard(world, label);
    for (std::size_t number = 0; number < boards.size(); ++number) {
      drawn.push_back(drawnSuper(world, boards[number], static_cast<int>(number)));
    }
    return drawn;
  }
  const World world = readWorld(bytes, label);
  const auto refused = fullLoadRefusal(world);
  // One board decoded at a time: what is held stays within a board's size.
  for (std::size_t number = 0; number < world.boards.size(); ++number) {
    // A refused board is skipped, not thrown as in drawnBoard, so the title screen still comes
    // back. The result can thus be shorter than the world's list of boards: go by each
    // DrawnBoard's number, not its index.
    if (refused && number != 0) {
      if (notDrawn != nullptr) {
        notDrawn->push_back(label + ": board " + std::to_string(number) +
                            " is not drawn: the game shows only the title screen: " + *refused);
      }
      continue;
    }
    drawn.push_back(
        drawnZzt(world, decodeBoard(world.boards[number]), static_cast<int>(number), lit, label));
  }
  return drawn;
}

BoardView viewOn(const DrawnBoard& board, TerminalSize terminal) {
  BoardView view;
  view.columns = std::clamp(terminal.columns, 1, board.width);
  // In 25 terminal rows, 23 are left for the board. A terminal too small for even one, or
  // reporting 0, still gets one row. The board must be at least 1 by 1, as std::clamp needs its
  // lower bound not above its upper.
  view.rows = std::clamp(terminal.rows - HEADING_ROWS - PROMPT_ROWS, 1, board.height);
  // The focus is centred, then the view is pushed back inside the board. With 23 of 25 rows, a
  // focus on row 12 gives top 12 - 11 = 1, while one on row 24 gives 13, held to 2.
  view.left = std::clamp(board.focusX - view.columns / 2, 0, board.width - view.columns);
  view.top = std::clamp(board.focusY - view.rows / 2, 0, board.height - view.rows);
  return view;
}

std::string headingLine(const DrawnBoard& board, const std::string& label, const BoardView& view,
                        int columns) {
  // A world without a name goes by its label, which is then not repeated in brackets.
  const std::string world = board.worldName.empty() ? label : cp437ToUtf8(board.worldName);
  std::string heading = world + (world == label ? "" : " (" + label + ")") + ", board " +
                        std::to_string(board.number) + " of 0-" + std::to_string(board.lastBoard) +
                        ": " + cp437ToUtf8(board.boardName);
  std::vector<std::string> cuts;
  if (view.rows < board.height) cuts.push_back("rows " + span(view.top, view.rows, board.height));
  if (view.columns < board.width) {
    cuts.push_back("columns " + span(view.left, view.columns, board.width));
  }
  // One pair of square brackets holds both cuts, as in " [rows 2-24 of 25, columns 11-50 of 60]";
  // a board shown whole gets none.
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    heading += (i == 0 ? " [" : ", ") + cuts[i] + (i + 1 == cuts.size() ? "]" : "");
  }
  // Cutting comes last, so a narrow terminal loses the end of the line first. A negative width is
  // raised to 0, as it would otherwise convert to a huge count and cut nothing.
  return firstCharacters(heading, static_cast<std::size_t>(std::max(columns, 0)));
}

std::string boardText(std::span<const Cell> cells, int width, const BoardView& view, bool color) {
  const auto& escapes = colorEscapes();
  // Each glyph's UTF-8 bytes in a fixed room, copied whole and counted by its length.
  struct Glyph {
    std::array<char, GLYPH_ROOM> bytes{};
    std::size_t length = 0;
  };
  static const std::array<Glyph, 256> glyphs = [] {
    std::array<Glyph, 256> made;
    for (std::size_t byte = 0; byte < made.size(); ++byte) {
      const std::string_view utf8 = cp437Glyph(static_cast<unsigned char>(byte));
      utf8.copy(made[byte].bytes.data(), GLYPH_ROOM);
      made[byte].length = utf8.size();
    }
    return made;
  }();
  // Written through a pointer into room enough for the most the view can take, then copied.
  const auto rows = static_cast<std::size_t>(view.rows);
  const auto columns = static_cast<std::size_t>(view.columns);
  // Room for the worst case, an escape before every glyph: 23 rows of 60 take 23 * 60 * 11 + 23 *
  // 5 = 15295 bytes. The writes below are not bounds-checked, so anything added to a line must be
  // counted here.
  const auto room = std::make_unique_for_overwrite<char[]>(
      rows * columns * (LONGEST_ESCAPE + GLYPH_ROOM) + rows * (RESET.size() + 1));
  char* const start = room.get();
  char* at = start;
  for (int y = view.top; y < view.top + view.rows; ++y) {
    // No attribute equals -1, so each line's first cell sets its colours anew; it has to, since
    // the line before ended with a reset.
    int shown = -1;
    for (int x = view.left; x < view.left + view.columns; ++x) {
      // `width` is the whole board's, not the view's: it is the step from one row of cells to the
      // next.
      const Cell& cell = cells[static_cast<std::size_t>(y * width + x)];
      if (color && cell.attribute != shown) {
        // The blink bit is masked off to stay within the 128 escapes: 0x9E uses the entry of 0x1E.
        const std::string& escape = escapes[cell.attribute & 0x7F];
        at = std::copy(escape.begin(), escape.end(), at);
        shown = cell.attribute;
      }
      const Glyph& glyph = glyphs[cell.glyph];
      // Always copies three bytes but advances only by the glyph's length, so the next write
      // covers the spare ones. Those after the last glyph still fit, as each cell has room for
      // three, and are not counted in the result.
      std::copy(glyph.bytes.begin(), glyph.bytes.end(), at);
      at += glyph.length;
    }
    if (color) at = std::copy(RESET.begin(), RESET.end(), at);
    *at++ = '\n';
  }
  return {start, static_cast<std::size_t>(at - start)};
}

}  // namespace kelvora
