/*
 * Builds Super ZZT test data in memory, from a draft board to a whole file. Tiles are set with
 * put, superBoardBytes turns the draft into a name, run-length coded tiles, a settings record and
 * stats, and superWorldFile joins such boards behind a header. Fields are appended in file order,
 * so moving a line shifts whatever follows it.
 */
#include "world/super_board_fixture.h"

#include <stdexcept>

namespace kelvora::testing {

namespace {

constexpr int WIDTH = 96;
constexpr int HEIGHT = 80;
constexpr std::size_t NAME_ROOM = 60;  // TSmallString
constexpr std::size_t INFO_SIZE = 28;  // TBoardInfo
constexpr std::size_t LONGEST_RUN = 255;

// Low byte first, in two's complement, so -1 becomes FF FF.
void integer(std::string& out, int value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void byte(std::string& out, int value) {
  out += static_cast<char>(value & 0xFF);
}

}  // namespace

SuperBoardDraft& SuperBoardDraft::put(int x, int y, int element, int color) {
  if (x < 1 || x > WIDTH || y < 1 || y > HEIGHT) throw std::invalid_argument("off the board");
  // Row by row from zero: (1, 1) is index 0 and (96, 80) is 7679.
  tiles.at(static_cast<std::size_t>((y - 1) * WIDTH + (x - 1))) = {
      static_cast<std::uint8_t>(element), static_cast<std::uint8_t>(color)};
  return *this;
}

std::string superBoardBytes(const SuperBoardDraft& board) {
  if (board.name.size() > NAME_ROOM) throw std::invalid_argument("longer than its string");
  std::string out;
  byte(out, static_cast<int>(board.name.size()));
  out += board.name;
  out.append(NAME_ROOM - board.name.size(), '\0');
  for (std::size_t at = 0; at < board.tiles.size();) {
    std::size_t count = 1;
    // The count must fit one byte, so 7680 equal tiles become 30 runs of 255 and one of 30.
    while (at + count < board.tiles.size() && count < LONGEST_RUN &&
           board.tiles[at + count] == board.tiles[at]) {
      ++count;
    }
    byte(out, static_cast<int>(count));
    byte(out, board.tiles[at].element);
    byte(out, board.tiles[at].color);
    at += count;
  }
  // TBoardInfo: no shot limit, no neighbours, the player's start, the view's corner at 1, 1.
  std::string info;
  byte(info, 255);
  info.append(4, '\0');
  byte(info, 0);
  byte(info, board.stats.empty() ? 0 : board.stats[0].x);
  byte(info, board.stats.empty() ? 0 : board.stats[0].y);
  integer(info, 1);
  integer(info, 1);
  integer(info, 0);
  // The fields above fill 14 bytes; zeros make up the rest.
  info.resize(INFO_SIZE, '\0');
  out += info;
  // Stat 0 is left out of the count, so a player alone gives 0.
  integer(out, static_cast<int>(board.stats.size()) - 1);
  for (const SuperStatDraft& stat : board.stats) {
    byte(out, stat.x);
    byte(out, stat.y);
    integer(out, stat.stepX);
    integer(out, stat.stepY);
    integer(out, 1);  // cycle
    byte(out, stat.p1);
    byte(out, 0);
    byte(out, 0);
    integer(out, -1);  // follower
    integer(out, -1);  // leader
    byte(out, stat.under.element);
    byte(out, stat.under.color);
    out.append(4, '\0');  // the program's pointer
    integer(out, 0);      // DataPos
    // A negative length names the stat whose program is shared, so boundTo 1 writes -1 and no text
    // follows.
    integer(out, stat.boundTo != 0 ? -stat.boundTo : static_cast<int>(stat.program.size()));
    if (stat.boundTo == 0) out += stat.program;
  }
  return out;
}

std::string superWorldFile(GameInfo info, const std::vector<std::string>& boards) {
  info.superZzt = true;
  info.lastBoard = static_cast<std::int16_t>(boards.size()) - 1;
  std::string after;
  for (const std::string& board : boards) {
    integer(after, static_cast<int>(board.size()));
    after += board;
  }
  return savedGameBytes(info, after);
}

}  // namespace kelvora::testing
