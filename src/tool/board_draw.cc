#include "tool/board_draw.h"

#include <optional>
#include <string_view>
#include <vector>

namespace kelvora {

namespace {

enum Element : std::uint8_t {
  EMPTY = 0,
  BOARD_EDGE = 1,
  MONITOR = 3,
  PLAYER = 4,
  TORCH = 6,
  PASSAGE = 11,
  DUPLICATOR = 12,
  BOMB = 13,
  STAR = 15,
  CONVEYOR_CW = 16,
  CONVEYOR_CCW = 17,
  BLINK_WALL = 29,
  TRANSPORTER = 30,
  LINE = 31,
  OBJECT = 36,
  SPINNING_GUN = 39,
  PUSHER = 40,
  TEXT_BLUE = 47,
  TEXT_WHITE = 53,
};

// Each element's character, as the game's element table gives it, for elements 0 to 53; text
// elements draw their colour byte instead.
constexpr std::array<std::uint8_t, TEXT_WHITE + 1> ELEMENT_GLYPHS = {
    ' ',  ' ',  ' ',  ' ',  0x02, 0x84, 0x9D, 0x04, 0x0C, 0x0A,  // 0 empty .. 9 door
    0xE8, 0xF0, 0xFA, 0x0B, 0x7F, 'S',  '/',  '\\', 0xF8, 0xB0,  // 10 scroll .. 19 water
    0xB0, 0xDB, 0xB2, 0xB1, 0xFE, 0x12, 0x1D, 0xB2, ' ',  0xCE,  // 20 forest .. 29 blink wall
    0xC5, 0xCE, '*',  0xCD, 0x99, 0x05, 0x02, '*',  '^',  0x18,  // 30 transporter .. 39 gun
    0x10, 0xEA, 0xE3, 0xBA, 0xE9, 'O',  ' ',  ' ',  ' ',  ' ',   // 40 pusher .. 49 text
    ' ',  ' ',  ' ',  ' ',
};

constexpr std::uint8_t EMPTY_ATTRIBUTE = 0x0F;
constexpr std::uint8_t MONITOR_ATTRIBUTE = 0x07;
constexpr std::uint8_t DARKNESS_GLYPH = 0xB0;
constexpr std::uint8_t DARKNESS_ATTRIBUTE = 0x07;
constexpr std::uint8_t UNKNOWN_GLYPH = '?';
constexpr std::uint8_t BLINK_BIT = 0x80;
constexpr std::uint8_t BRIGHT_WHITE = 0x0F;

// The game lights a tile when dx² + 2·dy² from the player is below this.
constexpr int TORCH_REACH = 50;

// Line walls by which neighbours (north 1, south 2, west 4, east 8) are lines or the edge.
constexpr std::array<std::uint8_t, 16> LINE_GLYPHS = {0xF9, 0xD0, 0xD2, 0xBA, 0xB5, 0xBC,
                                                      0xBB, 0xB9, 0xC6, 0xC8, 0xC9, 0xCC,
                                                      0xCD, 0xCA, 0xCB, 0xCE};
constexpr std::array<std::uint8_t, 6> DUPLICATOR_GLYPHS = {0xFA, 0xFA, 0xF9, 0xF8, 'o', 'O'};
// A transporter's animation; at the first tick it shows glyph 2 * step + 2.
constexpr std::string_view TRANSPORTER_NS_GLYPHS = "^~^-v_v-";
constexpr std::string_view TRANSPORTER_EW_GLYPHS = "(<(\xB3)>)\xB3";

class Drawing {
 public:
  Drawing(const Board& board, bool titleScreen) : tiles_(board.tiles), stats_(board.stats) {
    // The game finds a tile's stat by searching from stat 0, so the first one there counts.
    for (std::size_t i = stats_.size(); i-- > 0;) {
      if (const auto at = index(stats_[i].x, stats_[i].y)) statAt_[*at] = static_cast<int>(i);
    }
    if (titleScreen && !stats_.empty()) {
      if (const auto at = index(stats_[0].x, stats_[0].y)) tiles_[*at] = {MONITOR, MONITOR_ATTRIBUTE};
    }
  }

  Cell cell(int x, int y) const {
    const Tile tile = tiles_[*index(x, y)];
    if (tile.element == EMPTY) return {' ', EMPTY_ATTRIBUTE};
    if (tile.element >= TEXT_BLUE && tile.element <= TEXT_WHITE) {
      if (tile.element == TEXT_WHITE) return {tile.color, BRIGHT_WHITE};
      return {tile.color, static_cast<std::uint8_t>((tile.element - TEXT_BLUE + 1) << 4 | 0x0F)};
    }
    if (tile.element > TEXT_WHITE) return {UNKNOWN_GLYPH, tile.color};
    std::uint8_t color = tile.color;
    const std::uint8_t glyph = glyphOf(tile, x, y, color);
    return {glyph, color};
  }

  bool visibleInDark(int x, int y, std::int16_t torchTicks) const {
    const std::uint8_t element = tiles_[*index(x, y)].element;
    if (element == PLAYER || element == TORCH || element == PASSAGE) return true;
    if (torchTicks <= 0 || stats_.empty()) return false;
    const int dx = stats_[0].x - x;
    const int dy = stats_[0].y - y;
    return dx * dx + dy * dy * 2 < TORCH_REACH;
  }

 private:
  // Where board position (x, y), counted from 1 as the game does, lies among the tiles.
  static std::optional<std::size_t> index(int x, int y) {
    if (x < 1 || x > BOARD_WIDTH || y < 1 || y > BOARD_HEIGHT) return std::nullopt;
    return static_cast<std::size_t>((y - 1) * BOARD_WIDTH + (x - 1));
  }

  const Stat* statOn(int x, int y) const {
    const int found = statAt_[*index(x, y)];
    return found < 0 ? nullptr : &stats_[static_cast<std::size_t>(found)];
  }

  // Outside the board lies the game's ring of board edges, which lines join too.
  bool joinsLine(int x, int y) const {
    const auto at = index(x, y);
    if (!at) return true;
    return tiles_[*at].element == LINE || tiles_[*at].element == BOARD_EDGE;
  }

  std::uint8_t glyphOf(const Tile& tile, int x, int y, std::uint8_t& color) const {
    const std::uint8_t own = ELEMENT_GLYPHS[tile.element];
    switch (tile.element) {
      case LINE:
        return LINE_GLYPHS[(joinsLine(x, y - 1) ? 1 : 0) | (joinsLine(x, y + 1) ? 2 : 0) |
                           (joinsLine(x - 1, y) ? 4 : 0) | (joinsLine(x + 1, y) ? 8 : 0)];
      case STAR:
        // The game's star steps its colour each time it is drawn.
        color = color >= 0x0F ? 0x09 : static_cast<std::uint8_t>(color + 1);
        return 0xB3;
      case CONVEYOR_CW:
        return 0xB3;
      case SPINNING_GUN:
        return 0x18;
      default:
        break;
    }
    const Stat* stat = statOn(x, y);
    if (stat == nullptr) return own;
    switch (tile.element) {
      case OBJECT:
        return stat->p1;
      case BOMB:
        return stat->p1 <= 1 ? 0x0B : static_cast<std::uint8_t>('0' + stat->p1);
      case DUPLICATOR:
        return stat->p1 < DUPLICATOR_GLYPHS.size() ? DUPLICATOR_GLYPHS[stat->p1] : 0xFA;
      case PUSHER:
        if (stat->stepX == 1) return 0x10;
        if (stat->stepX == -1) return 0x11;
        return stat->stepY == -1 ? 0x1E : 0x1F;
      case TRANSPORTER:
        return transporterGlyph(*stat, own);
      default:
        return own;
    }
  }

  // A step that would have the game read outside its animation gives the element's own glyph.
  static std::uint8_t transporterGlyph(const Stat& stat, std::uint8_t own) {
    const bool northSouth = stat.stepX == 0;
    const std::string_view glyphs = northSouth ? TRANSPORTER_NS_GLYPHS : TRANSPORTER_EW_GLYPHS;
    const int at = 2 * (northSouth ? stat.stepY : stat.stepX) + 2;
    if (at < 0 || at >= static_cast<int>(glyphs.size())) return own;
    return static_cast<std::uint8_t>(glyphs[static_cast<std::size_t>(at)]);
  }

  std::array<Tile, BOARD_TILES> tiles_;
  const std::vector<Stat>& stats_;
  std::array<int, BOARD_TILES> statAt_ = [] {
    std::array<int, BOARD_TILES> none{};
    none.fill(-1);
    return none;
  }();
};

}  // namespace

BoardCells drawBoard(const Board& board, bool titleScreen, std::int16_t torchTicks) {
  const Drawing drawing(board, titleScreen);
  BoardCells cells;
  for (int y = 1; y <= BOARD_HEIGHT; ++y) {
    for (int x = 1; x <= BOARD_WIDTH; ++x) {
      Cell cell = board.dark && !drawing.visibleInDark(x, y, torchTicks)
                      ? Cell{DARKNESS_GLYPH, DARKNESS_ATTRIBUTE}
                      : drawing.cell(x, y);
      cell.attribute &= static_cast<std::uint8_t>(~BLINK_BIT);
      cells[static_cast<std::size_t>((y - 1) * BOARD_WIDTH + (x - 1))] = cell;
    }
  }
  return cells;
}

}  // namespace kelvora
