#include "tool/index/world_text.h"

#include <string_view>

#include "format/cp437.h"
#include "format/failure.h"
#include "world/board.h"
#include "world/header.h"

namespace kelvora {

namespace {

constexpr std::uint8_t SCROLL_ELEMENT = 10;
// Text tiles (blue to white text) hold their character where others hold a colour.
constexpr std::uint8_t FIRST_TEXT_ELEMENT = 47;
constexpr std::uint8_t LAST_TEXT_ELEMENT = 53;
// ZZT ends a program's lines with a carriage return.
constexpr char LINE_END = '\r';
constexpr char NAME_MARK = '@';

std::uint8_t elementAt(const Board& board, const Stat& stat) {
  if (stat.x < 1 || stat.x > BOARD_WIDTH || stat.y < 1 || stat.y > BOARD_HEIGHT) return 0;
  return board.tiles[static_cast<std::size_t>((stat.y - 1) * BOARD_WIDTH + (stat.x - 1))].element;
}

std::vector<std::string_view> programLines(std::string_view program) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < program.size()) {
    const std::size_t end = std::min(program.find(LINE_END, start), program.size());
    lines.push_back(program.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A program's own lines; one bound to another's ("#bind") shares them and adds none.
void addProgram(WorldText& text, const Board& board, int number, const Stat& stat) {
  if (stat.dataLen <= 0 || stat.programText().empty()) return;
  const bool scroll = elementAt(board, stat) == SCROLL_ELEMENT;
  const std::vector<std::string_view> lines = programLines(stat.programText());
  std::string object;
  if (!scroll && !lines.empty() && lines.front().starts_with(NAME_MARK)) {
    object = cp437ToUtf8(lines.front().substr(1));
  }
  const auto add = [&](TextPlace place, int line, std::string_view body) {
    text.lines.push_back({place, number, stat.x, stat.y, line, object, cp437ToUtf8(body)});
  };
  if (!object.empty()) add(TextPlace::ObjectName, 1, lines.front().substr(1));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    add(scroll ? TextPlace::Scroll : TextPlace::Code, static_cast<int>(i + 1), lines[i]);
  }
}

bool isText(const Tile& tile) {
  return tile.element >= FIRST_TEXT_ELEMENT && tile.element <= LAST_TEXT_ELEMENT;
}

// Each row's runs of text tiles, the blanks at their ends left out.
void addBoardText(WorldText& text, const Board& board, int number) {
  for (int y = 0; y < BOARD_HEIGHT; ++y) {
    int x = 0;
    while (x < BOARD_WIDTH) {
      const auto at = [&](int column) {
        return board.tiles[static_cast<std::size_t>(y * BOARD_WIDTH + column)];
      };
      if (!isText(at(x))) {
        ++x;
        continue;
      }
      std::string run;
      const int start = x;
      for (; x < BOARD_WIDTH && isText(at(x)); ++x) run += static_cast<char>(at(x).color);
      const std::size_t first = run.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      run = run.substr(first, run.find_last_not_of(' ') - first + 1);
      const int column = start + static_cast<int>(first) + 1;
      text.lines.push_back(
          {TextPlace::BoardText, number, column, y + 1, y + 1, {}, cp437ToUtf8(run)});
    }
  }
}

void addBoard(WorldText& text, const Board& board, int number) {
  if (!board.name.empty()) {
    text.lines.push_back({TextPlace::BoardName, number, 0, 0, 0, {}, cp437ToUtf8(board.name)});
  }
  if (!board.message.empty()) {
    text.lines.push_back({TextPlace::Message, number, 0, 0, 0, {}, cp437ToUtf8(board.message)});
  }
  addBoardText(text, board, number);
  for (const Stat& stat : board.stats) addProgram(text, board, number, stat);
}

// Each board the file holds bytes of, decoded as the game reads it, in order, to `visit`.
template <typename Visit>
int eachBoard(std::span<const unsigned char> bytes, Visit visit) {
  const World world = readWorld(bytes, "");
  int decoded = 0;
  for (int number = 0; number < static_cast<int>(world.boards.size()); ++number) {
    const auto board = world.boards[static_cast<std::size_t>(number)];
    // A board the file ends before holds nothing of the world's own.
    if (board.empty()) break;
    visit(decodeBoard(board), number);
    ++decoded;
  }
  return decoded;
}

}  // namespace

const char* textPlaceName(TextPlace place) {
  switch (place) {
    case TextPlace::BoardName:
      return "board";
    case TextPlace::Message:
      return "message";
    case TextPlace::BoardText:
      return "text";
    case TextPlace::ObjectName:
      return "object";
    case TextPlace::Code:
      return "code";
    case TextPlace::Scroll:
      return "scroll";
  }
  return "";
}

WorldText worldText(std::span<const unsigned char> bytes) {
  WorldText text;
  const WorldHeader header = readWorldHeader(bytes);
  if (header.kind == WorldKind::NotAWorld) return text;
  text.kind = header.kind == WorldKind::SuperZzt ? IndexedKind::SuperZzt : IndexedKind::Zzt;
  if (header.name) text.name = cp437ToUtf8(*header.name);
  if (text.kind != IndexedKind::Zzt) return text;
  try {
    text.boards = readWorld(bytes, "").boardCount + 1;
    eachBoard(bytes, [&](const Board& board, int number) { addBoard(text, board, number); });
    text.decoded = true;
  } catch (const Failure&) {
    // Its header cut short: known by its kind and name.
  }
  return text;
}

int decodeOnly(std::span<const unsigned char> bytes) {
  if (readWorldHeader(bytes).kind != WorldKind::Zzt) return 0;
  try {
    return eachBoard(bytes, [](const Board&, int) {});
  } catch (const Failure&) {
    return 0;
  }
}

}  // namespace kelvora
