/*
 * Parses a world in two steps. readWorld decodes the header and slices the rest into one span per
 * board without looking inside; decodeBoard later walks one slice through a Reader in stored
 * order, from name and tiles to settings and stats. The slices point into the caller's buffer,
 * which must outlive the World, while a decoded Board owns its data. readWorld quietly stops at a
 * board the file cuts off, and worldBoard raises the Failure when a missing board is asked for.
 */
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

std::string damaged(const std::string& label, const std::string& what) {
  return label + ": damaged world: " + what;
}

std::string boardName(int number) {
  return "board " + std::to_string(number);
}

// A cursor over a board's bytes that throws rather than go past their end.
class Reader {
 public:
  Reader(std::span<const unsigned char> bytes, std::string damage)
      : bytes_(bytes), damage_(std::move(damage)) {}

  std::span<const unsigned char> take(std::size_t count, const char* where) {
    // Comparing with what is left, not adding to at_, cannot overflow, and it keeps at_ within the
    // bytes so left() never wraps.
    if (count > left()) throw Failure(damage_ + where);
    const auto taken = bytes_.subspan(at_, count);
    at_ += count;
    return taken;
  }
  // Up to `count` bytes, fewer where the bytes end.
  std::span<const unsigned char> takeUpTo(std::size_t count) {
    // The count never exceeds what is left, so this take cannot throw and needs no place name.
    return take(std::min(count, left()), "");
  }
  std::size_t left() const { return bytes_.size() - at_; }

 private:
  std::span<const unsigned char> bytes_;
  std::size_t at_ = 0;
  // Start of each message; take appends the place, as in "is cut short in its tiles".
  std::string damage_;
};

void readTiles(Reader& reader, Board& board) {
  std::size_t filled = 0;
  // No total of runs is stored, so the loop ends by tiles filled; every run adds at least one.
  while (filled < BOARD_TILES) {
    const auto run = reader.take(TRleTile::SIZE, " in its tiles");
    const std::uint8_t count = layout::byteAt<TRleTile::Count>(run);
    // A stored count of 0 means 256 tiles. With 1400 tiles filled, a run of 200 is cut to the 100
    // that remain of 1500.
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
  // statCount is the last stat's number, hence the + 1: 0 still reads one stat, and -1 or less
  // reads none.
  const int kept = std::min<int>(board.statCount + 1, static_cast<int>(STATS_KEPT));
  for (int i = 0; i < kept; ++i) {
    const std::string where = " in stat " + std::to_string(i);
    Stat stat = statOf(reader.take(TStat::SIZE, where.c_str()));
    if (stat.dataLen > 0) {
      // The program follows its record directly, so it must be consumed before the next record can
      // be taken.
      const auto program = reader.takeUpTo(static_cast<std::size_t>(stat.dataLen));
      stat.program.assign(reinterpret_cast<const char*>(program.data()), program.size());
    } else if (stat.dataLen < 0) {
      // BoardOpen takes the program of the stat it names; one not read yet is memory left from
      // another board, which no game ever relies on, so it has none.
      const int shared = -static_cast<int>(stat.dataLen);
      // A dataLen of -1 in stat 3 copies stat 1's program. Stat 1 may itself have copied an
      // earlier one, so chains resolve, and no bytes are taken from the reader.
      if (shared < i) stat.program = board.stats[static_cast<std::size_t>(shared)].program;
    }
    board.stats.push_back(std::move(stat));
  }
}

}  // namespace

World readWorld(std::span<const unsigned char> bytes, const std::string& label) {
  // Too few bytes for a version give 0, which matches neither version and ends as "not a ZZT
  // world".
  const auto version = bytes.size() < Header::version.width
                           ? std::int16_t{0}
                           : layout::integerAt<Header::version>(bytes);
  // Versions are tested before the header's length, so a short file of another kind is not called
  // a damaged ZZT world.
  if (version == SUPER_ZZT_VERSION) {
    throw Failure(label + ": a Super ZZT world, which is not drawn");
  }
  if (version != ZZT_VERSION) throw Failure(label + ": not a ZZT world");
  if (bytes.size() < Header::WORLD_FILE_HEADER_SIZE) {
    throw Failure(damaged(label, "its header is cut short"));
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

  // Board 0 is read whatever the count says, as the title screen's load does.
  const int boards = std::max<int>(world.boardCount, 0) + 1;
  std::span<const unsigned char> rest = bytes.subspan(Header::WORLD_FILE_HEADER_SIZE);
  while (static_cast<int>(world.boards.size()) < boards && rest.size() >= BOARD_LENGTH_SIZE) {
    // The low byte comes first: 0x34 0x12 gives 0x1234, or 4660.
    const std::size_t length = static_cast<std::uint16_t>(rest[0] | rest[1] << 8);
    // Subtracting cannot wrap, as the loop condition guarantees the two length bytes. An
    // incomplete board is left out, for worldBoard to report.
    if (rest.size() - BOARD_LENGTH_SIZE < length) break;
    world.boards.push_back(rest.subspan(BOARD_LENGTH_SIZE, length));
    rest = rest.subspan(BOARD_LENGTH_SIZE + length);
  }
  return world;
}

std::span<const unsigned char> worldBoard(const World& world, int number,
                                          const std::string& label) {
  // Board 0 remains readable with a negative count, since readWorld slices it regardless.
  if (number > 0 && world.boardCount < 0) throw Failure(damaged(label, "a negative board count"));
  if (number < 0 || number > std::max<int>(world.boardCount, 0)) {
    throw Failure(label + ": no board " + std::to_string(number) + " (it has boards 0 to " +
                  std::to_string(world.boardCount) + ")");
  }
  // Boards are stored in order, so the size is the number of the first one missing: with
  // boardCount 3 and two boards held, asking for board 2 reports that the file ends in board 2 of
  // the 4.
  if (static_cast<std::size_t>(number) >= world.boards.size()) {
    throw Failure(damaged(label, "the file ends in board " + std::to_string(world.boards.size()) +
                                     " of the " + std::to_string(world.boardCount + 1) +
                                     " it counts"));
  }
  return world.boards[static_cast<std::size_t>(number)];
}

void requireEveryBoard(const World& world, const std::string& label) {
  if (world.boardCount < 0) throw Failure(damaged(label, "a negative board count"));
  // Checking the last board suffices, because readWorld stops at the first incomplete one and
  // leaves no gaps.
  worldBoard(world, world.boardCount, label);
}

Board decodeBoard(std::span<const unsigned char> bytes, int number, const std::string& label) {
  Reader reader(bytes, damaged(label, boardName(number) + " is cut short"));
  Board board;
  board.name = layout::stringAt(reader.take(TBoard::Name.width, " in its name"), TBoard::Name);
  readTiles(reader, board);
  readInfo(reader.take(TBoardInfo::SIZE, " in its settings"), board);
  board.statCount = layout::integerAt<TBoard::StatCount>(
      reader.take(TBoard::StatCount.width, " in its settings"));
  // Needs statCount set just above. Bytes left after the last stat read are ignored.
  readStats(reader, board);
  return board;
}

std::vector<Board> decodeEveryBoard(const World& world, const std::string& label) {
  // Runs first so that the indexing below stays within world.boards.
  requireEveryBoard(world, label);
  std::vector<Board> boards;
  for (int number = 0; number <= world.boardCount; ++number) {
    boards.push_back(decodeBoard(world.boards[static_cast<std::size_t>(number)], number, label));
  }
  return boards;
}

}  // namespace kelvora
