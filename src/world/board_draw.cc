#include "world/board_draw.h"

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
  TRANSPORTER = 30,
  LINE = 31,
  OBJECT = 36,
  PUSHER = 40,
  TEXT_BLUE = 47,
  TEXT_WHITE = 53,
};

// Each element's character, as the game's element table gives it (animated ones as on the first
// tick), for elements 0 to 53; text elements draw their colour byte instead.
constexpr std::array<std::uint8_t, TEXT_WHITE + 1> ELEMENT_GLYPHS = {
    ' ',  ' ',  ' ',  ' ',  0x02, 0x84, 0x9D, 0x04, 0x0C, 0x0A,  // 0 empty .. 9 door
    0xE8, 0xF0, 0xFA, 0x0B, 0x7F, 0xB3, 0xB3, '\\', 0xF8, 0xB0,  // 10 scroll .. 19 water
    0xB0, 0xDB, 0xB2, 0xB1, 0xFE, 0x12, 0x1D, 0xB2, ' ',  0xCE,  // 20 forest .. 29 blink wall
    0xC5, 0xCE, '*',  0xCD, 0x99, 0x05, 0x02, '*',  '^',  0x18,  // 30 transporter .. 39 gun
    0x10, 0xEA, 0xE3, 0xBA, 0xE9, 'O',  ' ',  ' ',  ' ',  ' ',   // 40 pusher .. 49 text
    ' ',  ' ',  ' ',  ' ',
};

constexpr std::uint8_t EMPTY_ATTRIBUTE = 0x0F;
constexpr std::uint8_t MONITOR_ATTRIBUTE = 0x07;
constexpr std::uint8_t PLAYER_ATTRIBUTE = 0x1F;
constexpr std::uint8_t STAR_FIRST_COLOR = 0x09;
constexpr std::uint8_t STAR_LAST_COLOR = 0x0F;
constexpr std::uint8_t DARKNESS_GLYPH = 0xB0;
constexpr std::uint8_t DARKNESS_ATTRIBUTE = 0x07;
constexpr std::uint8_t UNKNOWN_GLYPH = '?';
constexpr std::uint8_t STATLESS_OBJECT_GLYPH = 0x01;
constexpr std::uint8_t PUSHER_SOUTH_GLYPH = 0x1F;
constexpr std::uint8_t WHITE_ON = 0x0F;  // text: bright white on the element's background

// The game lights a tile when dx² + 2·dy² from the player is below this.
constexpr int TORCH_REACH = 50;

// Line walls by which neighbours (north 1, south 2, west 4, east 8) are lines or the edge.
constexpr std::array<std::uint8_t, 16> LINE_GLYPHS = {
    0xF9, 0xD0, 0xD2, 0xBA, 0xB5, 0xBC, 0xBB, 0xB9, 0xC6, 0xC8, 0xC9, 0xCC, 0xCD, 0xCA, 0xCB, 0xCE};
constexpr std::array<std::uint8_t, 6> DUPLICATOR_GLYPHS = {0xFA, 0xFA, 0xF9, 0xF8, 'o', 'O'};
// A transporter's animation; at the first tick it shows glyph 2 * step + 2.
constexpr std::string_view TRANSPORTER_NS_GLYPHS = "^~^-v_v-";
constexpr std::string_view TRANSPORTER_EW_GLYPHS = "(<(\xB3)>)\xB3";

// How a tile of an element looks, as bit masks so that most tiles need no branch: the glyph is
// the element's own or (for text) the tile's colour byte; the attribute is the tile's colour,
// masked, with fixed bits added. Elements whose look depends on their neighbours or their stat
// are drawn one by one.
struct Look {
  std::uint8_t glyph = UNKNOWN_GLYPH;
  std::uint8_t colorAsGlyph = 0;  // 0xFF where the colour byte is the glyph
  std::uint8_t colorMask = 0xFF;
  std::uint8_t addedAttribute = 0;
  bool oneByOne = false;
};

constexpr std::array<Look, 256> LOOKS = [] {
  std::array<Look, 256> looks{};
  for (std::size_t element = 0; element < ELEMENT_GLYPHS.size(); ++element) {
    looks[element].glyph = ELEMENT_GLYPHS[element];
  }
  looks[EMPTY] = {' ', 0, 0, EMPTY_ATTRIBUTE, false};
  // BoardDrawTile draws every element from blue text up as text: white text on black, the
  // others white on the background their number gives, numbers past white text too. Past the
  // last whose background fits, the game's integer attribute is cut to its low byte when
  // VideoWriteText takes it, so the backgrounds begin again from black.
  for (int text = TEXT_BLUE; text < static_cast<int>(looks.size()); ++text) {
    const int background = text == TEXT_WHITE ? 0 : text - TEXT_BLUE + 1;
    looks[static_cast<std::size_t>(text)] = {
        0, 0xFF, 0, static_cast<std::uint8_t>((background << 4 | WHITE_ON) & 0xFF), false};
  }
  for (const Element drawn : {DUPLICATOR, BOMB, STAR, TRANSPORTER, LINE, OBJECT, PUSHER}) {
    looks[drawn].oneByOne = true;
  }
  return looks;
}();

class Drawing {
 public:
  Drawing(const Board& board, bool titleScreen) : tiles_(board.tiles), stats_(board.stats) {
    statAt_.fill(NO_STAT);
    // The game finds a tile's stat by searching from stat 0, so the first one there counts.
    for (std::size_t i = stats_.size(); i-- > 0;) {
      if (const auto at = index(stats_[i].x, stats_[i].y)) {
        statAt_[*at] = static_cast<std::int16_t>(i);
      }
    }
    if (!stats_.empty()) {
      if (const auto at = index(stats_[0].x, stats_[0].y)) {
        tiles_[*at] =
            titleScreen ? Tile{MONITOR, MONITOR_ATTRIBUTE} : Tile{PLAYER, PLAYER_ATTRIBUTE};
      }
    }
  }

  // The cell at (x, y), which lies at `at` among the tiles.
  Cell cell(int x, int y, std::size_t at) const {
    const Tile tile = tiles_[at];
    const Look& look = LOOKS[tile.element];
    if (look.oneByOne) [[unlikely]] {
      std::uint8_t color = tile.color;
      const std::uint8_t glyph = drawnGlyph(tile, x, y, at, color);
      return {glyph, color};
    }
    return {static_cast<std::uint8_t>((look.glyph & ~look.colorAsGlyph) |
                                      (tile.color & look.colorAsGlyph)),
            static_cast<std::uint8_t>((tile.color & look.colorMask) | look.addedAttribute)};
  }

  bool visibleInDark(int x, int y, std::size_t at, std::int16_t torchTicks) const {
    const std::uint8_t element = tiles_[at].element;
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

  // Outside the board lies the game's ring of board edges, which lines join too.
  bool joinsLine(int x, int y) const {
    const auto at = index(x, y);
    if (!at) return true;
    return tiles_[*at].element == LINE || tiles_[*at].element == BOARD_EDGE;
  }

  std::uint8_t drawnGlyph(const Tile& tile, int x, int y, std::size_t at,
                          std::uint8_t& color) const {
    if (tile.element == LINE) {
      return LINE_GLYPHS[(joinsLine(x, y - 1) ? 1 : 0) | (joinsLine(x, y + 1) ? 2 : 0) |
                         (joinsLine(x - 1, y) ? 4 : 0) | (joinsLine(x + 1, y) ? 8 : 0)];
    }
    if (tile.element == STAR) {
      // The game's star steps its colour byte each time it is drawn, wrapping past white.
      color = static_cast<std::uint8_t>(color + 1);
      if (color > STAR_LAST_COLOR) color = STAR_FIRST_COLOR;
      return ELEMENT_GLYPHS[STAR];
    }
    const std::uint8_t own = ELEMENT_GLYPHS[tile.element];
    const int found = statAt_[at];
    if (found == NO_STAT) return withoutStat(tile.element, own);
    const Stat& stat = stats_[static_cast<std::size_t>(found)];
    switch (tile.element) {
      case OBJECT:
        return stat.p1;
      case BOMB:
        return stat.p1 <= 1 ? own : static_cast<std::uint8_t>('0' + stat.p1);
      case DUPLICATOR:
        return stat.p1 < DUPLICATOR_GLYPHS.size() ? DUPLICATOR_GLYPHS[stat.p1] : own;
      case PUSHER:
        if (stat.stepX == 1) return 0x10;
        if (stat.stepX == -1) return 0x11;
        return stat.stepY == -1 ? 0x1E : PUSHER_SOUTH_GLYPH;
      case TRANSPORTER:
        return transporterGlyph(stat, own);
      default:
        return own;
    }
  }

  // With no stat on its tile the game reads one from memory before the board's stats; drawn as
  // the Reconstruction's port draws it: an object as a smiley, a pusher pointing south, a
  // transporter as a blank, a bomb or duplicator at rest.
  static std::uint8_t withoutStat(std::uint8_t element, std::uint8_t own) {
    switch (element) {
      case OBJECT:
        return STATLESS_OBJECT_GLYPH;
      case PUSHER:
        return PUSHER_SOUTH_GLYPH;
      case TRANSPORTER:
        return ' ';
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

  // A board holds at most as many stats as its bytes have room for: far fewer than 32767.
  static constexpr std::int16_t NO_STAT = -1;

  std::array<Tile, BOARD_TILES> tiles_;
  const std::vector<Stat>& stats_;
  std::array<std::int16_t, BOARD_TILES> statAt_;
};

}  // namespace

BoardCells drawBoard(const Board& board, bool titleScreen, std::int16_t torchTicks) {
  const Drawing drawing(board, titleScreen);
  BoardCells cells;
  std::size_t at = 0;
  for (int y = 1; y <= BOARD_HEIGHT; ++y) {
    for (int x = 1; x <= BOARD_WIDTH; ++x, ++at) {
      cells[at] = board.dark && !drawing.visibleInDark(x, y, at, torchTicks)
                      ? Cell{DARKNESS_GLYPH, DARKNESS_ATTRIBUTE}
                      : drawing.cell(x, y, at);
    }
  }
  return cells;
}

}  // namespace kelvora
