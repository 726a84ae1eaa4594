/*
 * Reads a Super ZZT world into structs and writes it back. readSuperWorld copies the header and
 * cuts the file into one span per board without decoding them; superWorldBoard hands out a span
 * after checking that it is there, and decodeSuperBoard walks such a span with a Cursor in stored
 * order: name, tile runs, settings, stat count, stats, leftovers. Those spans point into the
 * caller's buffer, so it must outlive the SuperWorld. Encoding follows the same order, and takes
 * the header from its raw bytes, so a change to a parsed field such as boardCount does not reach
 * the output.
 */
#include "world/super_board.h"

#include <algorithm>

#include "format/failure.h"

namespace kelvora {

namespace {

namespace super = layout::super;
using Header = super::WorldFileHeader;
using layout::TRleTile;

constexpr std::int16_t SUPER_ZZT_VERSION = -2;
constexpr std::size_t BOARD_LENGTH_SIZE = 2;
// A stored count of 0 stands for 256 tiles. The reader accepts such a run, while appendTiles stops
// at 255 and so does not write one.
constexpr std::size_t RUN_COUNT_OF_ZERO = 256;
constexpr std::uint8_t LONGEST_RUN = 255;  // BoardClose's run counter stops there
// The array's indexes run from 0 to MAX_STAT + 1, which with MAX_STAT at 128 makes 130 stats.
constexpr std::size_t STATS_KEPT = super::MAX_STAT + 2;

std::string damaged(const std::string& label, const std::string& what) {
  return label + ": damaged world: " + what;
}

// The board's bytes from the front; a part cut short by the board's end is its damage.
class Cursor {
 public:
  // `damage` is the front of the message; each take() adds the part that was being read.
  Cursor(std::span<const unsigned char> bytes, std::string damage)
      : rest_(bytes), damage_(std::move(damage)) {}

  // The size is checked before slicing because first() past a span's end is undefined. On a throw
  // the cursor has not moved.
  std::span<const unsigned char> take(std::size_t count, const std::string& where) {
    if (count > rest_.size()) throw Failure(damage_ + where);
    const auto taken = rest_.first(count);
    rest_ = rest_.subspan(count);
    return taken;
  }
  // The count is clamped to what is left, so take() cannot throw here and the empty `where` is not
  // shown.
  std::span<const unsigned char> takeUpTo(std::size_t count) {
    return take(std::min(count, rest_.size()), "");
  }
  std::span<const unsigned char> rest() const { return rest_; }

 private:
  std::span<const unsigned char> rest_;
  std::string damage_;
};

// N comes from the destination array and not from field.width, so the two must agree. The same
// holds for putField below.
template <std::size_t N>
void copyField(std::span<const unsigned char> record, layout::Field field,
               std::array<unsigned char, N>& into) {
  std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(field.offset), N, into.begin());
}
template <std::size_t N>
void putField(std::span<unsigned char> record, layout::Field field,
              const std::array<unsigned char, N>& from) {
  std::copy(from.begin(), from.end(), record.begin() + static_cast<std::ptrdiff_t>(field.offset));
}

// Reads runs until the board is full, not until a stored total: the file holds no run count. Each
// run adds at least one tile, so the loop ends or the cursor throws.
void readTiles(Cursor& cursor, SuperBoard& board) {
  std::size_t filled = 0;
  while (filled < SUPER_BOARD_TILES) {
    const auto run = cursor.take(TRleTile::SIZE, " in its tiles");
    const std::uint8_t count = layout::byteAt<TRleTile::Count>(run);
    // Clamping keeps fill_n inside the vector. With 7600 of the 7680 tiles filled, a run of 100
    // gives its first 80 and the rest is dropped.
    const std::size_t tiles =
        std::min(count == 0 ? RUN_COUNT_OF_ZERO : count, SUPER_BOARD_TILES - filled);
    std::fill_n(board.tiles.begin() + static_cast<std::ptrdiff_t>(filled), tiles,
                Tile{layout::byteAt<TRleTile::Element>(run), layout::byteAt<TRleTile::Color>(run)});
    filled += tiles;
  }
}

void readInfo(std::span<const unsigned char> info, SuperBoard& board) {
  using Info = super::TBoardInfo;
  board.maxShots = layout::byteAt<Info::MaxShots>(info);
  copyField(info, Info::NeighborBoards, board.neighborBoards);
  board.reenterWhenZapped = layout::byteAt<Info::ReenterWhenZapped>(info) != 0;
  board.startPlayerX = layout::byteAt<Info::StartPlayerX>(info);
  board.startPlayerY = layout::byteAt<Info::StartPlayerY>(info);
  board.drawXOffset = layout::integerAt<Info::DrawXOffset>(info);
  board.drawYOffset = layout::integerAt<Info::DrawYOffset>(info);
  board.timeLimitSec = layout::integerAt<Info::TimeLimitSec>(info);
  copyField(info, Info::unk1, board.infoUnk1);
}

SuperStat statOf(std::span<const unsigned char> record) {
  using S = super::TStat;
  SuperStat stat;
  stat.x = layout::byteAt<S::X>(record);
  stat.y = layout::byteAt<S::Y>(record);
  stat.stepX = layout::integerAt<S::StepX>(record);
  stat.stepY = layout::integerAt<S::StepY>(record);
  stat.cycle = layout::integerAt<S::Cycle>(record);
  stat.p1 = layout::byteAt<S::P1>(record);
  stat.p2 = layout::byteAt<S::P2>(record);
  stat.p3 = layout::byteAt<S::P3>(record);
  stat.follower = layout::integerAt<S::Follower>(record);
  stat.leader = layout::integerAt<S::Leader>(record);
  stat.under = {layout::byteAt<S::UnderElement>(record), layout::byteAt<S::UnderColor>(record)};
  copyField(record, S::Data, stat.data);
  stat.dataPos = layout::integerAt<S::DataPos>(record);
  stat.dataLen = layout::integerAt<S::DataLen>(record);
  return stat;
}

void putStat(std::span<unsigned char> record, const SuperStat& stat) {
  using S = super::TStat;
  layout::putByte<S::X>(record, stat.x);
  layout::putByte<S::Y>(record, stat.y);
  layout::putInteger<S::StepX>(record, stat.stepX);
  layout::putInteger<S::StepY>(record, stat.stepY);
  layout::putInteger<S::Cycle>(record, stat.cycle);
  layout::putByte<S::P1>(record, stat.p1);
  layout::putByte<S::P2>(record, stat.p2);
  layout::putByte<S::P3>(record, stat.p3);
  layout::putInteger<S::Follower>(record, stat.follower);
  layout::putInteger<S::Leader>(record, stat.leader);
  layout::putByte<S::UnderElement>(record, stat.under.element);
  layout::putByte<S::UnderColor>(record, stat.under.color);
  putField(record, S::Data, stat.data);
  layout::putInteger<S::DataPos>(record, stat.dataPos);
  layout::putInteger<S::DataLen>(record, stat.dataLen);
}

void readStats(Cursor& cursor, SuperBoard& board) {
  // statCount is the last stat's number, hence the + 1: -1 gives no stats, 0 gives one, and 200 is
  // held to 130.
  const int kept = std::min<int>(board.statCount + 1, static_cast<int>(STATS_KEPT));
  for (int i = 0; i < kept; ++i) {
    SuperStat stat = statOf(cursor.take(super::TStat::SIZE, " in stat " + std::to_string(i)));
    // At zero or below no program bytes follow the record, so the next stat starts right here.
    if (stat.dataLen > 0) {
      // A program cut by the board's end keeps its stored dataLen, so program.size() can be
      // smaller than it. The cursor is then empty, and a further stat to read throws.
      const auto program = cursor.takeUpTo(static_cast<std::size_t>(stat.dataLen));
      stat.program.assign(reinterpret_cast<const char*>(program.data()), program.size());
    }
    board.stats.push_back(std::move(stat));
  }
}

void append(std::vector<unsigned char>& bytes, std::span<const unsigned char> more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
}

// Low byte first, whatever the host's byte order: 0x1234 goes out as 0x34, 0x12.
void appendInteger(std::vector<unsigned char>& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<unsigned char>(value & 0xFF));
  bytes.push_back(static_cast<unsigned char>(value >> 8));
}

// BoardClose's runs: as long as the tile repeats, up to 255.
void appendTiles(std::vector<unsigned char>& bytes, const std::vector<Tile>& tiles) {
  for (std::size_t at = 0; at < tiles.size();) {
    std::size_t count = 1;
    // Three hundred equal tiles become runs of 255 and 45. The bounds test comes first so that the
    // last tile is not compared with one past the end.
    while (at + count < tiles.size() && count < LONGEST_RUN && tiles[at + count] == tiles[at]) {
      ++count;
    }
    bytes.push_back(static_cast<unsigned char>(count));
    bytes.push_back(tiles[at].element);
    bytes.push_back(tiles[at].color);
    at += count;
  }
}

}  // namespace

// The width test must stay first: it keeps integerAt from reading a version out of a shorter
// buffer.
bool isSuperZzt(std::span<const unsigned char> bytes) {
  return bytes.size() >= Header::version.width &&
         layout::integerAt<Header::version>(bytes) == SUPER_ZZT_VERSION;
}

SuperWorld readSuperWorld(std::span<const unsigned char> bytes, const std::string& label) {
  if (!isSuperZzt(bytes)) throw Failure(label + ": not a Super ZZT world");
  if (bytes.size() < Header::WORLD_FILE_HEADER_SIZE) {
    throw Failure(damaged(label, "its header is cut short"));
  }
  SuperWorld world;
  std::copy_n(bytes.begin(), world.header.size(), world.header.begin());
  world.boardCount = layout::integerAt<Header::BoardCount>(bytes);
  world.currentBoard = layout::integerAt<Header::CurrentBoard>(bytes);
  world.name = layout::stringAt(bytes, Header::Name);
  world.savedGame = layout::byteAt<Header::IsSave>(bytes) != 0;

  // A negative count is treated as 0, so the title screen's board is still looked for.
  const int boards = std::max<int>(world.boardCount, 0) + 1;
  std::span<const unsigned char> rest = bytes.subspan(Header::WORLD_FILE_HEADER_SIZE);
  while (static_cast<int>(world.boards.size()) < boards && rest.size() >= BOARD_LENGTH_SIZE) {
    // The length is unsigned, so boards over 32767 bytes work; the bytes 0x2C, 0x01 give 300.
    const std::size_t length = static_cast<std::uint16_t>(rest[0] | rest[1] << 8);
    // The loop condition guarantees two bytes, so the subtraction cannot wrap. A board that is not
    // whole ends the loop without a throw; superWorldBoard reports it when that board is asked
    // for.
    if (rest.size() - BOARD_LENGTH_SIZE < length) break;
    world.boards.push_back(rest.subspan(BOARD_LENGTH_SIZE, length));
    rest = rest.subspan(BOARD_LENGTH_SIZE + length);
  }
  // Only when every counted board was found are the remaining bytes really trailing ones.
  // Otherwise they belong to a cut board, and `after` stays empty.
  if (static_cast<int>(world.boards.size()) == boards) world.after.assign(rest.begin(), rest.end());
  return world;
}

std::span<const unsigned char> superWorldBoard(const SuperWorld& world, int number,
                                               const std::string& label) {
  // Board 0 stays readable under a negative count, since readSuperWorld looks for it anyway; a
  // higher number is refused as damage.
  if (number > 0 && world.boardCount < 0) throw Failure(damaged(label, "a negative board count"));
  if (number < 0 || number > std::max<int>(world.boardCount, 0)) {
    throw Failure(label + ": no board " + std::to_string(number) + " (it has boards 0 to " +
                  std::to_string(world.boardCount) + ")");
  }
  // Boards are stored without gaps, so the number of whole ones is also the number of the first
  // cut one: with boards 0 to 2 whole, the message names board 3.
  if (static_cast<std::size_t>(number) >= world.boards.size()) {
    throw Failure(damaged(label, "the file ends in board " + std::to_string(world.boards.size()) +
                                     " of the " + std::to_string(world.boardCount + 1) +
                                     " it counts"));
  }
  return world.boards[static_cast<std::size_t>(number)];
}

SuperBoard decodeSuperBoard(std::span<const unsigned char> bytes, int number,
                            const std::string& label) {
  Cursor cursor(bytes, damaged(label, "board " + std::to_string(number) + " is cut short"));
  SuperBoard board;
  // The field is kept twice: raw in nameField, which is what encodeSuperBoard writes, and decoded
  // in `name`, which it ignores.
  const auto name = cursor.take(super::TBoard::Name.width, " in its name");
  std::copy(name.begin(), name.end(), board.nameField.begin());
  board.name = layout::stringAt(name, super::TBoard::Name);
  readTiles(cursor, board);
  readInfo(cursor.take(super::TBoardInfo::SIZE, " in its settings"), board);
  board.statCount = layout::integerAt<super::TBoard::StatCount>(
      cursor.take(super::TBoard::StatCount.width, " in its settings"));
  readStats(cursor, board);
  // Stats beyond the 130 kept end up here undecoded, along with any other trailing bytes, and go
  // back out behind the kept ones.
  board.after.assign(cursor.rest().begin(), cursor.rest().end());
  return board;
}

std::vector<SuperBoard> decodeEverySuperBoard(const SuperWorld& world, const std::string& label) {
  if (world.boardCount < 0) throw Failure(damaged(label, "a negative board count"));
  // Called for its checks alone. As boards are stored in order, finding the last one proves that
  // the loop can index all the earlier ones.
  superWorldBoard(world, world.boardCount, label);
  std::vector<SuperBoard> boards;
  for (int number = 0; number <= world.boardCount; ++number) {
    boards.push_back(
        decodeSuperBoard(world.boards[static_cast<std::size_t>(number)], number, label));
  }
  return boards;
}

std::vector<unsigned char> encodeSuperBoard(const SuperBoard& board) {
  using Info = super::TBoardInfo;
  std::vector<unsigned char> bytes(board.nameField.begin(), board.nameField.end());
  appendTiles(bytes, board.tiles);
  std::array<unsigned char, Info::SIZE> info{};
  layout::putByte<Info::MaxShots>(info, board.maxShots);
  putField(info, Info::NeighborBoards, board.neighborBoards);
  layout::putByte<Info::ReenterWhenZapped>(info, board.reenterWhenZapped ? 1 : 0);
  layout::putByte<Info::StartPlayerX>(info, board.startPlayerX);
  layout::putByte<Info::StartPlayerY>(info, board.startPlayerY);
  layout::putInteger<Info::DrawXOffset>(info, board.drawXOffset);
  layout::putInteger<Info::DrawYOffset>(info, board.drawYOffset);
  layout::putInteger<Info::TimeLimitSec>(info, board.timeLimitSec);
  putField(info, Info::unk1, board.infoUnk1);
  append(bytes, info);
  // Written as stored and not derived from stats.size(), because a count of 200 still covers the
  // stats held raw in `after`. Code that adds or removes stats must adjust statCount itself. The
  // cast keeps the bits: -1 becomes 0xFF, 0xFF.
  appendInteger(bytes, static_cast<std::uint16_t>(board.statCount));
  for (const SuperStat& stat : board.stats) {
    std::array<unsigned char, super::TStat::SIZE> record{};
    putStat(record, stat);
    append(bytes, record);
    // The bytes come from `program`, but the length in the record comes from dataLen; whoever
    // edits a program must update both, or the next stat is read from the wrong place.
    append(bytes, std::span(reinterpret_cast<const unsigned char*>(stat.program.data()),
                            stat.program.size()));
  }
  append(bytes, board.after);
  return bytes;
}

std::vector<unsigned char> encodeSuperWorld(const SuperWorld& world,
                                            const std::vector<SuperBoard>& boards) {
  std::vector<unsigned char> bytes(world.header.begin(), world.header.end());
  for (const SuperBoard& board : boards) {
    const std::vector<unsigned char> encoded = encodeSuperBoard(board);
    // The length counts the board's bytes only, not these two, which matches how readSuperWorld
    // steps over them.
    appendInteger(bytes, static_cast<std::uint16_t>(encoded.size()));
    append(bytes, encoded);
  }
  append(bytes, world.after);
  return bytes;
}

}  // namespace kelvora
