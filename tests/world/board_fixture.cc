#include "world/board_fixture.h"

namespace kelvora::testing {

namespace {

constexpr std::size_t HEADER_SIZE = 512;
constexpr std::size_t SETTINGS_SIZE = 86;
constexpr std::size_t STAT_SIZE = 33;
constexpr int LONGEST_RUN = 255;

void putWord(std::string& bytes, int value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>((value >> 8) & 0xFF);
}

void putWordAt(std::string& bytes, std::size_t offset, int value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

std::string pascal(const std::string& text, std::size_t room) {
  std::string field(room + 1, '\0');
  field[0] = static_cast<char>(text.size());
  field.replace(1, text.size(), text);
  return field;
}

}  // namespace

BoardSpec& BoardSpec::put(int x, int y, int element, int color) {
  tiles[static_cast<std::size_t>((y - 1) * BOARD_WIDTH + (x - 1))] = {
      static_cast<std::uint8_t>(element), static_cast<std::uint8_t>(color)};
  return *this;
}

BoardSpec& BoardSpec::stat(const StatSpec& added) {
  stats.push_back(added);
  return *this;
}

std::string boardBytes(const BoardSpec& board) {
  std::vector<std::array<int, 3>> runs;
  for (const Tile& tile : board.tiles) {
    if (!runs.empty() && runs.back()[0] < LONGEST_RUN && runs.back()[1] == tile.element &&
        runs.back()[2] == tile.color) {
      ++runs.back()[0];
    } else {
      runs.push_back({1, tile.element, tile.color});
    }
  }
  return boardBytes(board, runs);
}

std::string boardBytes(const BoardSpec& board, const std::vector<std::array<int, 3>>& runs) {
  std::string bytes = pascal(board.name, 50);
  for (const auto& run : runs) {
    for (const int value : run) bytes += static_cast<char>(value);
  }
  std::string settings(SETTINGS_SIZE, '\0');
  settings[0] = static_cast<char>(255);  // shots
  settings[1] = board.dark ? 1 : 0;
  bytes += settings;
  putWord(bytes, static_cast<int>(board.stats.size()) - 1);
  for (const StatSpec& stat : board.stats) {
    std::string record(STAT_SIZE, '\0');
    record[0] = static_cast<char>(stat.x);
    record[1] = static_cast<char>(stat.y);
    putWordAt(record, 2, stat.stepX);
    putWordAt(record, 4, stat.stepY);
    putWordAt(record, 6, 1);  // cycle
    record[8] = static_cast<char>(stat.p1);
    putWordAt(record, 0x1F, static_cast<int>(stat.program.size()));
    bytes += record + stat.program;
  }
  return bytes;
}

std::string worldFile(const WorldSpec& world) {
  std::string header(HEADER_SIZE, '\0');
  putWordAt(header, 0, -1);
  putWordAt(header, 2,
            world.lastBoard >= 0 ? world.lastBoard : static_cast<int>(world.boards.size()) - 1);
  putWordAt(header, 0x15, world.torchTicks);
  header.replace(0x1D, 21, pascal(world.name, 20));
  header[0x108] = world.savedGame ? 1 : 0;
  std::string bytes = header;
  for (const std::string& board : world.boards) {
    putWord(bytes, static_cast<int>(board.size()));
    bytes += board;
  }
  return bytes;
}

std::string worldFile(const BoardSpec& title) {
  WorldSpec world;
  world.boards = {boardBytes(title)};
  return worldFile(world);
}

}  // namespace kelvora::testing
