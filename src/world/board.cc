#include "world/board.h"

#include <algorithm>

#include "format/failure.h"
#include "world/layout.h"

namespace kelvora {

namespace {

using layout::TBoard;
using layout::TBoardInfo;
using layout::TRleTile;
using layout::TStat;
using layout::WorldFileHeader;
using Header = WorldFileHeader;

constexpr std::int16_t ZZT_VERSION = -1;
constexpr std::int16_t SUPER_ZZT_VERSION = -2;
constexpr std::size_t BOARD_LENGTH_SIZE = 2;
constexpr std::size_t RUN_COUNT_OF_ZERO = 256;
constexpr std::size_t STATS_KEPT = layout::MAX_STAT + 2;
constexpr std::size_t BOARDS_HELD = layout::MAX_BOARD + 1;

std::string damaged(const std::string& label, const std::string& what) {
  return label + ": the game cannot load it: " + what;
}

// A cursor over a board's block as BoardOpen moves from it: past the board's bytes it gives
// zeros, for memory that is not the board, and notes the first part read there.
class Reader {
 public:
  Reader(std::span<const unsigned char> bytes, std::string& readPast)
      : bytes_(bytes), readPast_(readPast) {}

  std::span<const unsigned char> take(std::size_t count, std::string_view part) {
    if (count <= left()) {
      const auto taken = bytes_.subspan(at_, count);
      at_ += count;
      return taken;
    }
    if (readPast_.empty()) readPast_ = part;
    past_.assign(count, 0);
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), bytes_.end(), past_.begin());
    at_ = bytes_.size();
    return past_;
  }
  // Up to `count` bytes of the board, fewer where its bytes end.
  std::span<const unsigned char> takeUpTo(std::size_t count, std::string_view part) {
    if (count > left() && readPast_.empty()) readPast_ = part;
    const auto taken = bytes_.subspan(at_, std::min(count, left()));
    at_ += taken.size();
    return taken;
  }
  std::size_t left() const { return bytes_.size() - at_; }

 private:
  std::span<const unsigned char> bytes_;
  std::size_t at_ = 0;
  std::string& readPast_;
  std::vector<unsigned char> past_;
};

void readTiles(Reader& reader, Board& board) {
  std::size_t filled = 0;
  while (filled < BOARD_TILES) {
    const auto run = reader.take(TRleTile::SIZE, "its tiles");
    const std::uint8_t count = layout::byteAt<TRleTile::Count>(run);
    const std::size_t tiles =
        std::min(count == 0 ? RUN_COUNT_OF_ZERO : count, BOARD_TILES - filled);
    std::fill_n(board.tiles.begin() + static_cast<std::ptrdiff_t>(filled), tiles,
                Tile{layout::byteAt<TRleTile::Element>(run), layout::byteAt<TRleTile::Color>(run)});
    filled += tiles;
  }
}

// Expects at least TBoardInfo::SIZE bytes; decodeBoard takes exactly that many before calling.
void readInfo(std::span<const unsigned char> info, Board& board) {
  board.maxShots = layout::byteAt<TBoardInfo::MaxShots>(info);
  board.dark = layout::byteAt<TBoardInfo::IsDark>(info) != 0;
  std::copy_n(info.begin() + TBoardInfo::NeighborBoards.offset, board.neighborBoards.size(),
              board.neighborBoards.begin());
  board.reenterWhenZapped = layout::byteAt<TBoardInfo::ReenterWhenZapped>(info) != 0;
  board.message = layout::stringAt(info, TBoardInfo::Message);
  board.startPlayerX = layout::byteAt<TBoardInfo::StartPlayerX>(info);
  board.startPlayerY = layout::byteAt<TBoardInfo::StartPlayerY>(info);
  board.timeLimitSec = layout::integerAt<TBoardInfo::TimeLimitSec>(info);
}

Stat statOf(std::span<const unsigned char> record) {
  Stat stat;
  stat.x = layout::byteAt<TStat::X>(record);
  stat.y = layout::byteAt<TStat::Y>(record);
  stat.stepX = layout::integerAt<TStat::StepX>(record);
  stat.stepY = layout::integerAt<TStat::StepY>(record);
  stat.cycle = layout::integerAt<TStat::Cycle>(record);
  stat.p1 = layout::byteAt<TStat::P1>(record);
  stat.p2 = layout::byteAt<TStat::P2>(record);
  stat.p3 = layout::byteAt<TStat::P3>(record);
  stat.follower = layout::integerAt<TStat::Follower>(record);
  stat.leader = layout::integerAt<TStat::Leader>(record);
  stat.under = {layout::byteAt<TStat::UnderElement>(record),
                layout::byteAt<TStat::UnderColor>(record)};
  stat.dataPos = layout::integerAt<TStat::DataPos>(record);
  stat.dataLen = layout::integerAt<TStat::DataLen>(record);
  return stat;
}

void readStats(Reader& reader, Board& board) {
  const int kept = std::min<int>(board.statCount + 1, static_cast<int>(STATS_KEPT));
  for (int i = 0; i < kept; ++i) {
    const std::string number = std::to_string(i);
    Stat stat = statOf(reader.take(TStat::SIZE, "stat " + number));
    if (stat.dataLen > 0) {
      const auto program =
          reader.takeUpTo(static_cast<std::size_t>(stat.dataLen), "the program of stat " + number);
      stat.program = std::make_shared<const std::string>(
          reinterpret_cast<const char*>(program.data()), program.size());
    } else if (stat.dataLen < 0) {
      // BoardOpen takes the program of the stat it names, held once for all that share it; one
      // not read yet is memory left from another board, which no game ever relies on, so it has
      // none.
      const int shared = -static_cast<int>(stat.dataLen);
      if (shared < i) stat.program = board.stats[static_cast<std::size_t>(shared)].program;
    }
    board.stats.push_back(std::move(stat));
  }
}

}  // namespace

World readWorld(std::span<const unsigned char> bytes, const std::string& label) {
  const auto version = bytes.size() < Header::version.width
                           ? std::int16_t{0}
                           : layout::integerAt<Header::version>(bytes);
  if (version == SUPER_ZZT_VERSION) {
    throw Failure(label + ": a Super ZZT world, which is not drawn");
  }
  if (version != ZZT_VERSION) throw Failure(label + ": not a ZZT world");
  if (bytes.size() < Header::WORLD_FILE_HEADER_SIZE) {
    throw Failure(damaged(label, std::string(HEADER_CUT_SHORT)));
  }
  const auto header = bytes.first(Header::WORLD_FILE_HEADER_SIZE);
  World world;
  world.boardCount = layout::integerAt<Header::BoardCount>(header);
  world.ammo = layout::integerAt<Header::Ammo>(header);
  world.gems = layout::integerAt<Header::Gems>(header);
  for (std::size_t i = 0; i < world.keys.size(); ++i) {
    world.keys[i] = header[Header::Keys.offset + i] != 0;
  }
  world.health = layout::integerAt<Header::Health>(header);
  world.currentBoard = layout::integerAt<Header::CurrentBoard>(header);
  world.torches = layout::integerAt<Header::Torches>(header);
  world.torchTicks = layout::integerAt<Header::TorchTicks>(header);
  world.energizerTicks = layout::integerAt<Header::EnergizerTicks>(header);
  world.score = layout::integerAt<Header::Score>(header);
  world.name = layout::stringAt(header, Header::Name);
  for (std::size_t i = 0; i < world.flags.size(); ++i) {
    world.flags[i] = layout::stringAt(header, Header::flag(i));
  }
  world.boardTimeSec = layout::integerAt<Header::BoardTimeSec>(header);
  world.boardTimeHsec = layout::integerAt<Header::BoardTimeHsec>(header);
  world.savedGame = layout::byteAt<Header::IsSave>(header) != 0;

  // WorldLoad reads a length and then the board for each board counted. Once the file has
  // ended, each BlockRead only sets InOutRes and reads nothing, which the load never looks at:
  // the boards it did not reach keep the length 0 a fresh game holds, and their blocks hold
  // nothing of the file. Board 0 is read whatever the count says, as the title screen's load
  // does.
  const std::size_t counted = static_cast<std::size_t>(std::max<int>(world.boardCount, 0)) + 1;
  std::span<const unsigned char> rest = bytes.subspan(Header::WORLD_FILE_HEADER_SIZE);
  while (world.boards.size() < counted && !rest.empty()) {
    if (rest.size() < BOARD_LENGTH_SIZE) {
      // A lone byte of a length is its low byte over a fresh game's 0: a length short of 256.
      world.boards.push_back(rest.subspan(rest.size()));
      rest = {};
      break;
    }
    const std::size_t length = static_cast<std::uint16_t>(rest[0] | rest[1] << 8);
    const std::size_t held = std::min(length, rest.size() - BOARD_LENGTH_SIZE);
    world.boards.push_back(rest.subspan(BOARD_LENGTH_SIZE, held));
    if (held == length) ++world.boardsWhole;
    rest = rest.subspan(BOARD_LENGTH_SIZE + held);
    if (held < length) break;
  }
  // Boards past the file's end are all alike, so no more of them are kept than the game's
  // table holds, however many the header counts.
  const std::size_t listed = std::max(world.boards.size(), std::min(counted, BOARDS_HELD));
  while (world.boards.size() < listed) world.boards.push_back(bytes.last(0));
  return world;
}

std::span<const unsigned char> worldBoard(const World& world, int number,
                                          const std::string& label) {
  if (number < 0 || static_cast<std::size_t>(number) >= world.boards.size()) {
    throw Failure(label + ": no board " + std::to_string(number) + " (it has boards 0 to " +
                  std::to_string(world.boards.size() - 1) + ")");
  }
  return world.boards[static_cast<std::size_t>(number)];
}

Board decodeBoard(std::span<const unsigned char> bytes) {
  Board board;
  Reader reader(bytes, board.readPast);
  board.name = layout::stringAt(reader.take(TBoard::Name.width, "its name"), TBoard::Name);
  readTiles(reader, board);
  readInfo(reader.take(TBoardInfo::SIZE, "its settings"), board);
  board.statCount =
      layout::integerAt<TBoard::StatCount>(reader.take(TBoard::StatCount.width, "its settings"));
  readStats(reader, board);
  return board;
}

std::vector<Board> decodeEveryBoard(const World& world) {
  std::vector<Board> boards;
  for (const auto& bytes : world.boards) boards.push_back(decodeBoard(bytes));
  return boards;
}

}  // namespace kelvora
