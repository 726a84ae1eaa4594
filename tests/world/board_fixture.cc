/*
 * Builds the bytes of ZZT boards and world files from drafts. boardOf turns a BoardDraft into a
 * Board, boardBytes encodes that as name, tile runs, settings, stat count and stat records, and
 * worldFile puts a header before the finished boards and a two-byte length before each. Fixed
 * fields are written through the layout table into strings made at full size and filled with
 * zeros, so a byte nothing writes stays 0. Nothing is kept between calls, so a test may change a
 * Board before encoding it, or the bytes afterwards.
 */
#include "world/board_fixture.h"

#include <span>

#include "world/layout.h"

namespace kelvora::testing {

namespace {

using layout::TBoard;
using layout::TBoardInfo;
using layout::TRleTile;
using layout::TStat;
using layout::WorldFileHeader;

constexpr int LONGEST_RUN = 255;
// Written as a 16-bit integer, -1 is the bytes FF FF that open a ZZT world.
constexpr std::int16_t ZZT_VERSION = -1;

// The span points into `text`, which must outlive it and must not grow while the span is in use.
std::span<unsigned char> bytesOf(std::string& text) {
  return {reinterpret_cast<unsigned char*>(text.data()), text.size()};
}

std::string integerBytes(std::int16_t value) {
  std::string bytes(TBoard::StatCount.width, '\0');
  layout::putInteger<TBoard::StatCount>(bytesOf(bytes), value);
  return bytes;
}

std::string infoBytes(const Board& board) {
  std::string bytes(TBoardInfo::SIZE, '\0');
  const auto info = bytesOf(bytes);
  layout::putByte<TBoardInfo::MaxShots>(info, board.maxShots);
  layout::putByte<TBoardInfo::IsDark>(info, board.dark ? 1 : 0);
  // The neighbours are an array of single bytes, so each goes at the field's offset plus its
  // index.
  for (std::size_t i = 0; i < board.neighborBoards.size(); ++i) {
    info[TBoardInfo::NeighborBoards.offset + i] = board.neighborBoards[i];
  }
  layout::putByte<TBoardInfo::ReenterWhenZapped>(info, board.reenterWhenZapped ? 1 : 0);
  layout::putString(info, TBoardInfo::Message, board.message);
  layout::putByte<TBoardInfo::StartPlayerX>(info, board.startPlayerX);
  layout::putByte<TBoardInfo::StartPlayerY>(info, board.startPlayerY);
  layout::putInteger<TBoardInfo::TimeLimitSec>(info, board.timeLimitSec);
  return bytes;
}

std::string statBytes(const Stat& stat) {
  std::string bytes(TStat::SIZE, '\0');
  const auto record = bytesOf(bytes);
  layout::putByte<TStat::X>(record, stat.x);
  layout::putByte<TStat::Y>(record, stat.y);
  layout::putInteger<TStat::StepX>(record, stat.stepX);
  layout::putInteger<TStat::StepY>(record, stat.stepY);
  layout::putInteger<TStat::Cycle>(record, stat.cycle);
  layout::putByte<TStat::P1>(record, stat.p1);
  layout::putByte<TStat::P2>(record, stat.p2);
  layout::putByte<TStat::P3>(record, stat.p3);
  layout::putInteger<TStat::Follower>(record, stat.follower);
  layout::putInteger<TStat::Leader>(record, stat.leader);
  layout::putByte<TStat::UnderElement>(record, stat.under.element);
  layout::putByte<TStat::UnderColor>(record, stat.under.color);
  layout::putInteger<TStat::DataPos>(record, stat.dataPos);
  layout::putInteger<TStat::DataLen>(record, stat.dataLen);
  // Only a positive length has text after its record. A bound stat (-1, say) and a stat without a
  // program (0) end with the record, and the next one starts right there.
  return stat.dataLen > 0 ? bytes + std::string(stat.programText()) : bytes;
}

}  // namespace

// Tiles lie row by row from index 0, so (10, 7) is 6 * 60 + 9 = 369. The index is used as it
// comes: x must be 1 to 60 and y 1 to 25.
BoardDraft& BoardDraft::put(int x, int y, int element, int color) {
  tiles[static_cast<std::size_t>((y - 1) * BOARD_WIDTH + (x - 1))] = {
      static_cast<std::uint8_t>(element), static_cast<std::uint8_t>(color)};
  return *this;
}

// Stats are numbered in the order they are added. The player's place is stat 0 by default, so the
// first one added is stat 1, the number that `boundTo` refers to.
BoardDraft& BoardDraft::stat(const StatDraft& added) {
  stats.push_back(added);
  return *this;
}

Board boardOf(const BoardDraft& draft) {
  Board board;
  board.name = draft.name;
  board.tiles = draft.tiles;
  board.dark = draft.dark;
  // The count stored is the number of the last stat: 0 for the player alone, 1 with one more.
  board.statCount = static_cast<std::int16_t>(draft.stats.size() - 1);
  for (const StatDraft& made : draft.stats) {
    Stat stat;
    stat.x = static_cast<std::uint8_t>(made.x);
    stat.y = static_cast<std::uint8_t>(made.y);
    stat.stepX = static_cast<std::int16_t>(made.stepX);
    stat.stepY = static_cast<std::int16_t>(made.stepY);
    stat.cycle = 1;
    stat.p1 = static_cast<std::uint8_t>(made.p1);
    if (!made.program.empty()) stat.program = std::make_shared<const std::string>(made.program);
    // Binding wins over a program of the stat's own: `boundTo` 1 gives -1, while an unbound
    // program of 12 characters gives 12.
    stat.dataLen = static_cast<std::int16_t>(
        made.boundTo != 0 ? -made.boundTo : static_cast<int>(made.program.size()));
    board.stats.push_back(stat);
  }
  return board;
}

std::string boardBytes(const Board& board) {
  // As BoardClose: a run goes on while the tile repeats, up to 255.
  std::vector<std::array<int, 3>> runs;
  // The tiles are one list, so a run may cross from the end of a row into the next. The 1500 equal
  // tiles of an untouched draft make six runs: five of 255 and one of 225.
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

// The runs are written as given, with no check that they add up to 1500, so a test can overshoot
// the board or use a count of 0.
std::string boardBytes(const Board& board, const std::vector<std::array<int, 3>>& runs) {
  std::string bytes(TBoard::Name.width, '\0');
  layout::putString(bytesOf(bytes), TBoard::Name, board.name);
  for (const auto& [count, element, color] : runs) {
    std::string run(TRleTile::SIZE, '\0');
    layout::putByte<TRleTile::Count>(bytesOf(run), static_cast<std::uint8_t>(count));
    layout::putByte<TRleTile::Element>(bytesOf(run), static_cast<std::uint8_t>(element));
    layout::putByte<TRleTile::Color>(bytesOf(run), static_cast<std::uint8_t>(color));
    bytes += run;
  }
  bytes += infoBytes(board) + integerBytes(board.statCount);
  // The records follow the stats held, not `statCount`, so a test can state a count that the
  // records do not match.
  for (const Stat& stat : board.stats) bytes += statBytes(stat);
  return bytes;
}

std::string boardBytes(const BoardDraft& board) {
  return boardBytes(boardOf(board));
}

std::string boardBytes(const BoardDraft& board, const std::vector<std::array<int, 3>>& runs) {
  return boardBytes(boardOf(board), runs);
}

std::string headerBytes(const World& world) {
  using Header = WorldFileHeader;
  std::string bytes(Header::WORLD_FILE_HEADER_SIZE, '\0');
  const auto header = bytesOf(bytes);
  layout::putInteger<Header::version>(header, ZZT_VERSION);
  layout::putInteger<Header::BoardCount>(header, world.boardCount);
  layout::putInteger<Header::Ammo>(header, world.ammo);
  layout::putInteger<Header::Gems>(header, world.gems);
  for (std::size_t i = 0; i < world.keys.size(); ++i) {
    header[Header::Keys.offset + i] = world.keys[i] ? 1 : 0;
  }
  layout::putInteger<Header::Health>(header, world.health);
  layout::putInteger<Header::CurrentBoard>(header, world.currentBoard);
  layout::putInteger<Header::Torches>(header, world.torches);
  layout::putInteger<Header::TorchTicks>(header, world.torchTicks);
  layout::putInteger<Header::EnergizerTicks>(header, world.energizerTicks);
  layout::putInteger<Header::Score>(header, world.score);
  layout::putString(header, Header::Name, world.name);
  for (std::size_t i = 0; i < world.flags.size(); ++i) {
    layout::putString(header, Header::flag(i), world.flags[i]);
  }
  layout::putInteger<Header::BoardTimeSec>(header, world.boardTimeSec);
  layout::putInteger<Header::BoardTimeHsec>(header, world.boardTimeHsec);
  layout::putByte<Header::IsSave>(header, world.savedGame ? 1 : 0);
  return bytes;
}

std::string worldFile(const WorldDraft& draft) {
  World world;
  // The header holds the number of the last board, so two boards give 1. A `lastBoard` of 0 or
  // more replaces it, whatever boards follow.
  world.boardCount = static_cast<std::int16_t>(
      draft.lastBoard >= 0 ? draft.lastBoard : static_cast<int>(draft.boards.size()) - 1);
  world.name = draft.name;
  world.savedGame = draft.savedGame;
  world.torchTicks = static_cast<std::int16_t>(draft.torchTicks);
  std::string bytes = headerBytes(world);
  for (const std::string& board : draft.boards) {
    // The length goes low byte first and leaves out its own two bytes: 40000 is 0x9C40, written 40
    // 9C.
    std::string length(2, '\0');
    length[0] = static_cast<char>(board.size() & 0xFF);
    length[1] = static_cast<char>((board.size() >> 8) & 0xFF);
    bytes += length + board;
  }
  return bytes;
}

std::string worldFile(const BoardDraft& title) {
  WorldDraft world;
  world.boards = {boardBytes(title)};
  return worldFile(world);
}

}  // namespace kelvora::testing
