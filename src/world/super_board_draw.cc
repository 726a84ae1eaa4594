/*
 * Turns a decoded board into one character and attribute per tile. drawSuperBoard builds a
 * Drawing, which copies the tiles, indexes the stats by the tile they stand on and puts the
 * monitor or player under stat 0; it then asks cell() for each tile, row by row. Most characters
 * come straight from a table, lines and webs depend on their four neighbours, and a few elements
 * on the stat standing on them. Drawing refers to the board's stats without copying them, so the
 * board must outlive it.
 */
#include "world/super_board_draw.h"

#include <array>
#include <optional>
#include <string_view>

namespace kelvora {

namespace {

// Only elements that the drawing code treats by name are listed. TEXT_MIN also sizes the tables
// below, so an element at or above it must not index them.
enum Element : std::uint8_t {
  EMPTY = 0,
  BOARD_EDGE = 1,
  MONITOR = 3,
  PLAYER = 4,
  DUPLICATOR = 12,
  BOMB = 13,
  CONVEYOR_CW = 16,
  CONVEYOR_CCW = 17,
  TRANSPORTER = 30,
  LINE = 31,
  OBJECT = 36,
  SPINNING_GUN = 39,
  PUSHER = 40,
  DRAGON_PUP = 60,
  WEB = 63,
  STAR = 72,
  TEXT_MIN = 73,
  TEXT_WHITE = 79,
  LAST_AS_TEXT = 87,  // (87 - 73 + 1) * 16 + 15 is the last attribute a byte holds
};

// Each element's Character from InitElementDefs (ELEMENTS.PAS), 0 to 72; the ones it leaves
// alone keep its blank. Elements drawn by a procedure get theirs on tick 0 below.
constexpr std::array<std::uint8_t, TEXT_MIN> CHARACTERS = [] {
  std::array<std::uint8_t, TEXT_MIN> c{};
  c.fill(' ');
  c[MONITOR] = 0x02, c[PLAYER] = 0x02, c[5] = 0x84, c[7] = 0x04, c[8] = 0x0C, c[9] = 0x0A;
  c[10] = 0xE8, c[11] = 0xF0, c[DUPLICATOR] = 0xFA, c[BOMB] = 0x0B, c[14] = 0x7F;
  c[CONVEYOR_CW] = 0xB3, c[CONVEYOR_CCW] = '\\', c[19] = 'o', c[20] = 0xB0, c[21] = 0xDB;
  c[22] = 0xB2, c[23] = 0xB1, c[24] = 0xFE, c[25] = 0x12, c[26] = 0x1D, c[27] = 0xB2;
  c[29] = 0xCE, c[TRANSPORTER] = 0xC5, c[LINE] = 0xCE, c[32] = '*', c[34] = 0xEB, c[35] = 0x05;
  c[OBJECT] = 0x02, c[37] = '*', c[SPINNING_GUN] = 0x18, c[PUSHER] = 0x10, c[41] = 0xEA;
  c[42] = 0xE3, c[44] = 0xE9, c[45] = 'O', c[47] = 0xB0, c[48] = 0x1E, c[49] = 0x1F;
  c[50] = 0x11, c[51] = 0x10, c[59] = 0x94, c[DRAGON_PUP] = 0x94, c[61] = 0xE5, c[62] = 0x0F;
  c[WEB] = 0xC5, c[64] = 'Z', c[69] = 0xF8, c[70] = 0xCD, c[71] = 0xBA, c[STAR] = 0xB3;
  return c;
}();

// The elements whose definition gives them a cycle, so that a stat stands on them: a line or
// web next to one joins what that stat stands on (ElementConnectedDraw).
constexpr std::array<bool, TEXT_MIN> HAS_CYCLE = [] {
  std::array<bool, TEXT_MIN> has{};
  for (const int element : {3,  4,  10, 11, 12, 13, 16, 17, 29, 30, 34, 35, 36, 37,
                            39, 40, 41, 42, 44, 45, 59, 60, 61, 62, 64, 69, 72}) {
    has[static_cast<std::size_t>(element)] = true;
  }
  return has;
}();

constexpr std::uint8_t EMPTY_ATTRIBUTE = 0x0F;
constexpr std::uint8_t PLAYER_ATTRIBUTE = 0x1F;  // the monitor's too
constexpr std::uint8_t STAR_FIRST_COLOR = 0x09;
constexpr std::uint8_t STAR_LAST_COLOR = 0x0F;
constexpr std::uint8_t WHITE_ON = 0x0F;
constexpr std::uint8_t UNKNOWN_GLYPH = '?';
constexpr std::uint8_t STATLESS_OBJECT_GLYPH = 0x01;
constexpr std::uint8_t PUSHER_SOUTH_GLYPH = 0x1F;

// By which neighbours (north 1, south 2, west 4, east 8) are of the kind or the edge.
constexpr std::string_view LINE_GLYPHS =
    "\xF9\xD0\xD2\xBA\xB5\xBC\xBB\xB9\xC6\xC8\xC9\xCC\xCD\xCA\xCB\xCE";
constexpr std::string_view WEB_GLYPHS =
    "\xFA\xB3\xB3\xB3\xC4\xD9\xBF\xB4\xC4\xC0\xDA\xC3\xC4\xC1\xC2\xC5";
constexpr std::array<std::uint8_t, 6> DUPLICATOR_GLYPHS = {0xFA, 0xFA, 0xF9, 0xF8, 'o', 'O'};
// Both strings are indexed by 2 * step + 2: a step of -1 reads position 0 and a step of 1 reads
// position 4.
constexpr std::string_view TRANSPORTER_NS_GLYPHS = "^~^-v_v-";
constexpr std::string_view TRANSPORTER_EW_GLYPHS = "(<(\xB3)>)\xB3";

// The order north, south, west, east sets the bit each neighbour gets in connected(), so it must
// match the glyph strings above.
constexpr std::array<int, 4> NEIGHBOR_DX = {0, 0, -1, 1};
constexpr std::array<int, 4> NEIGHBOR_DY = {-1, 1, 0, 0};

constexpr std::int16_t NO_STAT = -1;

class Drawing {
 public:
  // The tiles are copied because stat 0's tile is overwritten below, and the caller's board is
  // const.
  Drawing(const SuperBoard& board, bool titleScreen) : tiles_(board.tiles), stats_(board.stats) {
    statAt_.assign(SUPER_BOARD_TILES, NO_STAT);
    // Walking from the last stat to the first lets the lowest number win a shared tile: with stats
    // 3 and 7 on one tile, 3 is kept. Stats placed off the board are skipped.
    for (std::size_t i = stats_.size(); i-- > 0;) {
      if (const auto at = index(stats_[i].x, stats_[i].y)) {
        statAt_[*at] = static_cast<std::int16_t>(i);
      }
    }
    if (!stats_.empty()) {
      if (const auto at = index(stats_[0].x, stats_[0].y)) {
        // Only the tile changes, not the stat's `under`. Both elements are in HAS_CYCLE, so
        // neighbour() still looks through them to what lies beneath.
        tiles_[*at] = {titleScreen ? MONITOR : PLAYER, PLAYER_ATTRIBUTE};
      }
    }
  }

  // `at` must be the index of (x, y), where x and y count from 1. It is passed in so that it need
  // not be worked out again.
  Cell cell(int x, int y, std::size_t at) const {
    const Tile tile = tiles_[at];
    // The stored color of an empty tile is ignored.
    if (tile.element == EMPTY) return {' ', EMPTY_ATTRIBUTE};
    // For text the two bytes swap roles: color holds the character and the element picks the
    // background. Element 75 gives 75 - 73 + 1 = 3, so the attribute is 0x3F; white text, 79, gets
    // a black background and 0x0F.
    if (tile.element >= TEXT_MIN) {
      if (tile.element > LAST_AS_TEXT) return {UNKNOWN_GLYPH, tile.color};
      const int background = tile.element == TEXT_WHITE ? 0 : tile.element - TEXT_MIN + 1;
      return {tile.color, static_cast<std::uint8_t>(background << 4 | WHITE_ON)};
    }
    std::uint8_t color = tile.color;
    // drawnGlyph may change `color` through its reference, so it has to run before the cell is
    // built.
    const std::uint8_t glyph = drawnGlyph(tile, x, y, at, color);
    return {glyph, color};
  }

 private:
  // Turns coordinates counted from 1 into an index from 0: (1, 2) gives 96 and (96, 80) gives
  // 7679. Stat coordinates are raw bytes and neighbours may lie one step outside, so both rely on
  // the empty result.
  static std::optional<std::size_t> index(int x, int y) {
    if (x < 1 || x > SUPER_BOARD_WIDTH || y < 1 || y > SUPER_BOARD_HEIGHT) return std::nullopt;
    return static_cast<std::size_t>((y - 1) * SUPER_BOARD_WIDTH + (x - 1));
  }

  const SuperStat* statOn(std::size_t at) const {
    const int found = statAt_[at];
    return found == NO_STAT ? nullptr : &stats_[static_cast<std::size_t>(found)];
  }

  // The board's ring of edges lies outside it; a neighbour a stat stands on counts as what the
  // stat stands on.
  std::uint8_t neighbour(int x, int y) const {
    const auto at = index(x, y);
    if (!at) return BOARD_EDGE;
    const std::uint8_t element = tiles_[*at].element;
    // The size test keeps text elements, 73 and up, from reading past the table. A tile with a
    // cycle but no stat counts as itself.
    if (element < HAS_CYCLE.size() && HAS_CYCLE[element]) {
      if (const SuperStat* stat = statOn(*at)) return stat->under.element;
    }
    return element;
  }

  // Sets one bit per joined neighbour and uses the sum, 0 to 15, as the glyph's position. A line
  // joined to the north and east has 1 + 8 = 9, which picks 0xC8, a corner opening up and right.
  // The board's edge counts as joined.
  std::uint8_t connected(int x, int y, std::uint8_t kind, std::string_view glyphs) const {
    std::size_t bits = 0;
    for (std::size_t i = 0; i < NEIGHBOR_DX.size(); ++i) {
      const std::uint8_t element = neighbour(x + NEIGHBOR_DX[i], y + NEIGHBOR_DY[i]);
      if (element == BOARD_EDGE || element == kind) bits |= std::size_t{1} << i;
    }
    return static_cast<std::uint8_t>(glyphs[bits]);
  }

  std::uint8_t drawnGlyph(const Tile& tile, int x, int y, std::size_t at,
                          std::uint8_t& color) const {
    const std::uint8_t own = CHARACTERS[tile.element];
    switch (tile.element) {
      case LINE:
        return connected(x, y, LINE, LINE_GLYPHS);
      case WEB:
        return connected(x, y, WEB, WEB_GLYPHS);
      case STAR:
        // Tick 0 already advances the color once: 0x09 becomes 0x0A, and 0x0F wraps to 0x09.
        color = static_cast<std::uint8_t>(color + 1);
        if (color > STAR_LAST_COLOR) color = STAR_FIRST_COLOR;
        return own;
      case OBJECT:
      case BOMB:
      case DUPLICATOR:
      case PUSHER:
      case TRANSPORTER:
        return withStat(tile.element, statOn(at), own);
      default:
        return own;
    }
  }

  // Drawn from the stat on the tile; with none the game reads the one before the board's
  // stats, drawn as ZZT's are (world/board_draw.h).
  static std::uint8_t withStat(std::uint8_t element, const SuperStat* stat, std::uint8_t own) {
    if (stat == nullptr) {
      if (element == OBJECT) return STATLESS_OBJECT_GLYPH;
      if (element == PUSHER) return PUSHER_SOUTH_GLYPH;
      if (element == TRANSPORTER) return ' ';
      return own;
    }
    switch (element) {
      case OBJECT:
        return stat->p1;
      case BOMB:
        // A p1 of 5 shows the digit 5, while 0 and 1 keep the plain bomb.
        return stat->p1 <= 1 ? own : static_cast<std::uint8_t>('0' + stat->p1);
      case DUPLICATOR:
        // p1 is an unchecked byte from the file and there are six glyphs, so 6 and up fall back to
        // the element's own character.
        return stat->p1 < DUPLICATOR_GLYPHS.size() ? DUPLICATOR_GLYPHS[stat->p1] : own;
      case PUSHER:
        // A horizontal step is tested first and wins over a vertical one. Whatever is neither
        // east, west nor north, a standing pusher included, is drawn pointing south.
        if (stat->stepX == 1) return 0x10;
        if (stat->stepX == -1) return 0x11;
        return stat->stepY == -1 ? 0x1E : PUSHER_SOUTH_GLYPH;
      // Only the transporter gets here: drawnGlyph sends five elements to this method and the
      // other four have cases above.
      default:
        return transporterGlyph(*stat, own);
    }
  }

  static std::uint8_t transporterGlyph(const SuperStat& stat, std::uint8_t own) {
    const bool northSouth = stat.stepX == 0;
    const std::string_view glyphs = northSouth ? TRANSPORTER_NS_GLYPHS : TRANSPORTER_EW_GLYPHS;
    // With stepX at 0 and stepY at -1 the position is 0, '^'; a stepX of 1 gives 4, ')'. Steps
    // come from the file as they are, so one of 3 gives 8, past the string, and the element's own
    // character is used.
    const int at = 2 * (northSouth ? stat.stepY : stat.stepX) + 2;
    if (at < 0 || at >= static_cast<int>(glyphs.size())) return own;
    return static_cast<std::uint8_t>(glyphs[static_cast<std::size_t>(at)]);
  }

  std::vector<Tile> tiles_;
  const std::vector<SuperStat>& stats_;
  std::vector<std::int16_t> statAt_;
};

}  // namespace

// Expects board.tiles to hold all SUPER_BOARD_TILES entries, as decodeSuperBoard and the struct's
// default provide.
std::vector<Cell> drawSuperBoard(const SuperBoard& board, bool titleScreen) {
  const Drawing drawing(board, titleScreen);
  std::vector<Cell> cells(SUPER_BOARD_TILES);
  std::size_t at = 0;
  for (int y = 1; y <= SUPER_BOARD_HEIGHT; ++y) {
    // `at` moves along with x across row ends, which keeps it equal to the index of (x, y) that
    // cell() needs.
    for (int x = 1; x <= SUPER_BOARD_WIDTH; ++x, ++at) cells[at] = drawing.cell(x, y, at);
  }
  return cells;
}

}  // namespace kelvora
