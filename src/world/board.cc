#include "world/board.h"

#include <algorithm>

#include "format/failure.h"
#include "world/header.h"

namespace kelvora {

namespace {

constexpr std::size_t HEADER_SIZE = 512;
constexpr std::size_t LAST_BOARD_OFFSET = 0x02;
constexpr std::size_t TORCH_TICKS_OFFSET = 0x15;
constexpr std::size_t SAVED_GAME_OFFSET = 0x108;
constexpr unsigned char ZZT_TYPE_BYTE = 0xFF;
constexpr unsigned char SUPER_ZZT_TYPE_BYTE = 0xFE;

constexpr std::size_t BOARD_NAME_ROOM = 50;
constexpr std::size_t RUN_SIZE = 3;
constexpr std::size_t RUN_COUNT_OF_ZERO = 256;
constexpr std::size_t SETTINGS_SIZE = 86;
constexpr std::size_t DARK_OFFSET = 1;
constexpr std::size_t STAT_SIZE = 33;
constexpr std::size_t STAT_DATA_LENGTH_OFFSET = 0x1F;

std::int16_t wordAt(std::span<const unsigned char> bytes, std::size_t offset) {
  return static_cast<std::int16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// A cursor over bytes that throws `damage` rather than go past their end.
class Reader {
 public:
  Reader(std::span<const unsigned char> bytes, std::string damage)
      : bytes_(bytes), damage_(std::move(damage)) {}

  std::span<const unsigned char> take(std::size_t count) {
    if (count > bytes_.size() - at_) throw Failure(damage_);
    const auto taken = bytes_.subspan(at_, count);
    at_ += count;
    return taken;
  }
  std::uint16_t length() {
    const auto bytes = take(2);
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
  }

 private:
  std::span<const unsigned char> bytes_;
  std::size_t at_ = 0;
  std::string damage_;
};

std::string pascalString(std::span<const unsigned char> field) {
  const std::size_t length = std::min<std::size_t>(field[0], field.size() - 1);
  return {reinterpret_cast<const char*>(field.data() + 1), length};
}

void readTiles(Reader& reader, Board& board, const std::string& overflow) {
  std::size_t filled = 0;
  while (filled < BOARD_TILES) {
    const auto run = reader.take(RUN_SIZE);
    const std::size_t count = run[0] == 0 ? RUN_COUNT_OF_ZERO : run[0];
    if (count > BOARD_TILES - filled) throw Failure(overflow);
    std::fill_n(board.tiles.begin() + static_cast<std::ptrdiff_t>(filled), count,
                Tile{run[1], run[2]});
    filled += count;
  }
}

Stat readStat(Reader& reader) {
  const auto bytes = reader.take(STAT_SIZE);
  Stat stat;
  stat.x = bytes[0];
  stat.y = bytes[1];
  stat.stepX = wordAt(bytes, 2);
  stat.stepY = wordAt(bytes, 4);
  stat.cycle = wordAt(bytes, 6);
  stat.p1 = bytes[8];
  // A negative length shares another stat's program and stores none here.
  const std::int16_t dataLength = wordAt(bytes, STAT_DATA_LENGTH_OFFSET);
  if (dataLength > 0) reader.take(static_cast<std::size_t>(dataLength));
  return stat;
}

std::string damaged(const std::string& label, const std::string& what) {
  return label + ": damaged world: " + what;
}

}  // namespace

World readWorld(std::span<const unsigned char> bytes, const std::string& label) {
  if (bytes.size() >= 2 && bytes[0] == SUPER_ZZT_TYPE_BYTE && bytes[1] == ZZT_TYPE_BYTE) {
    throw Failure(label + ": a Super ZZT world, which is not drawn");
  }
  if (bytes.size() < 2 || bytes[0] != ZZT_TYPE_BYTE || bytes[1] != ZZT_TYPE_BYTE) {
    throw Failure(label + ": not a ZZT world");
  }
  Reader reader(bytes, damaged(label, "its header is cut short"));
  const auto header = reader.take(HEADER_SIZE);
  World world;
  world.name = pascalString(header.subspan(WORLD_NAME_OFFSET, WORLD_NAME_FIELD_SIZE));
  world.savedGame = header[SAVED_GAME_OFFSET] != 0;
  world.torchTicks = wordAt(header, TORCH_TICKS_OFFSET);
  const int lastBoard = wordAt(header, LAST_BOARD_OFFSET);
  if (lastBoard < 0) throw Failure(damaged(label, "a negative board count"));
  std::span<const unsigned char> rest = bytes.subspan(HEADER_SIZE);
  for (int number = 0; number <= lastBoard; ++number) {
    const std::size_t length =
        rest.size() < 2 ? 0 : static_cast<std::size_t>(rest[0] | rest[1] << 8);
    if (rest.size() < 2 || rest.size() - 2 < length) {
      throw Failure(damaged(label, "the file ends in board " + std::to_string(number) + " of the " +
                                       std::to_string(lastBoard + 1) + " it counts"));
    }
    world.boards.push_back(rest.subspan(2, length));
    rest = rest.subspan(2 + length);
  }
  return world;
}

Board decodeBoard(std::span<const unsigned char> bytes, int number, const std::string& label) {
  const std::string board = "board " + std::to_string(number);
  Reader reader(bytes, damaged(label, board + " is cut short"));
  Board decoded;
  decoded.name = pascalString(reader.take(BOARD_NAME_ROOM + 1));
  readTiles(reader, decoded, damaged(label, board + "'s runs cover more than its 1500 tiles"));
  decoded.dark = reader.take(SETTINGS_SIZE)[DARK_OFFSET] != 0;
  const auto lastStat = static_cast<std::int16_t>(reader.length());
  for (int i = 0; i <= lastStat; ++i) decoded.stats.push_back(readStat(reader));
  return decoded;
}

}  // namespace kelvora
