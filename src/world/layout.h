// A ZZT world file laid out as the game's own records declare it, one table of offsets and
// widths with each field named as the Reconstruction of ZZT names it (SRC/GAMEVARS.PAS: TStat,
// TRleTile, TBoardInfo, TBoard, TWorldInfo). The game moves these records to and from the file
// whole (SRC/GAME.PAS: WorldLoad, WorldSave, BoardOpen, BoardClose), so the file holds them as
// Turbo Pascal packs them: a byte or boolean in 1 byte, an integer in 2 (signed, low byte first),
// a string[N] as a length byte and N bytes of room, a pointer in 4.
//
// Fields are read and written byte by byte through the functions below, never by copying a
// struct, so the layout holds whatever the compiler's own would be.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace kelvora::layout {

struct Field {
  std::size_t offset = 0;
  std::size_t width = 0;
  constexpr std::size_t end() const { return offset + width; }
};

// GAMEVARS.PAS's limits: the stats a board's array holds are 0 to MAX_STAT + 1, the boards of a
// world 0 to MAX_BOARD; elements are 0 to MAX_ELEMENT.
constexpr int MAX_STAT = 150;
constexpr int MAX_BOARD = 100;
constexpr int MAX_ELEMENT = 53;

// The first WORLD_FILE_HEADER_SIZE bytes of a world: WorldSave writes the version (-1), then
// TWorld.BoardCount (the last board's number), then TWorldInfo, and zeros to the end.
struct WorldFileHeader {
  static constexpr Field version{0x000, 2};  // -1 for ZZT; Super ZZT writes -2
  static constexpr Field BoardCount{0x002, 2};
  static constexpr Field Ammo{0x004, 2};
  static constexpr Field Gems{0x006, 2};
  static constexpr Field Keys{0x008, 7};  // array[1..7] of boolean
  static constexpr Field Health{0x00F, 2};
  static constexpr Field CurrentBoard{0x011, 2};
  static constexpr Field Torches{0x013, 2};
  static constexpr Field TorchTicks{0x015, 2};
  static constexpr Field EnergizerTicks{0x017, 2};
  static constexpr Field unk1{0x019, 2};
  static constexpr Field Score{0x01B, 2};
  static constexpr Field Name{0x01D, 21};    // string[20]
  static constexpr Field Flags{0x032, 210};  // array[1..MAX_FLAG] of string[20]
  static constexpr Field BoardTimeSec{0x104, 2};
  static constexpr Field BoardTimeHsec{0x106, 2};
  static constexpr Field IsSave{0x108, 1};
  static constexpr Field unkPad{0x109, 14};
  static constexpr std::size_t FLAG_COUNT = 10;  // MAX_FLAG
  static constexpr std::size_t FLAG_SIZE = 21;
  static constexpr std::size_t WORLD_FILE_HEADER_SIZE = 512;

  static constexpr Field flag(std::size_t index) {
    return {Flags.offset + index * FLAG_SIZE, FLAG_SIZE};
  }
};

// A board as BoardClose writes it: TBoard.Name, then its tiles as TRleTile runs filling 60 by 25
// row by row, then TBoard.Info (TBoardInfo), then TBoard.StatCount, then each TStat, its
// program's DataLen bytes after it when DataLen is positive.
struct TBoard {
  static constexpr Field Name{0, 51};  // TString50
  static constexpr std::size_t TILES_OFFSET = Name.end();
  static constexpr Field StatCount{0, 2};  // right after Info: the last stat's number
};

struct TRleTile {
  static constexpr Field Count{0, 1};  // 0 stands for 256: BoardOpen's byte counter wraps
  static constexpr Field Element{1, 1};
  static constexpr Field Color{2, 1};
  static constexpr std::size_t SIZE = 3;
};

struct TBoardInfo {
  static constexpr Field MaxShots{0, 1};
  static constexpr Field IsDark{1, 1};
  static constexpr Field NeighborBoards{2, 4};  // array[0..3] of byte: north, south, west, east
  static constexpr Field ReenterWhenZapped{6, 1};
  static constexpr Field Message{7, 59};  // string[58]
  static constexpr Field StartPlayerX{66, 1};
  static constexpr Field StartPlayerY{67, 1};
  static constexpr Field TimeLimitSec{68, 2};
  static constexpr Field unk1{70, 16};  // array[70..85] of byte
  static constexpr std::size_t SIZE = 86;
};

struct TStat {
  static constexpr Field X{0x00, 1};
  static constexpr Field Y{0x01, 1};
  static constexpr Field StepX{0x02, 2};
  static constexpr Field StepY{0x04, 2};
  static constexpr Field Cycle{0x06, 2};
  static constexpr Field P1{0x08, 1};
  static constexpr Field P2{0x09, 1};
  static constexpr Field P3{0x0A, 1};
  static constexpr Field Follower{0x0B, 2};
  static constexpr Field Leader{0x0D, 2};
  static constexpr Field UnderElement{0x0F, 1};  // Under: TTile
  static constexpr Field UnderColor{0x10, 1};
  static constexpr Field Data{0x11, 4};  // the program's address in the game's memory when saved
  static constexpr Field DataPos{0x15, 2};
  // Positive: the program's length, its bytes following the record. Negative: minus the number
  // of an earlier stat whose program this one shares (BoardClose writes it so for #BIND), with
  // no bytes following.
  static constexpr Field DataLen{0x17, 2};
  static constexpr Field unk1{0x19, 4};  // unk1, unk2: pointer
  static constexpr Field unk2{0x1D, 4};
  static constexpr std::size_t SIZE = 33;
};

// True when `fields` follow one another from 0 with no gap or overlap and end at `size`.
constexpr bool tiles(std::initializer_list<Field> fields, std::size_t size) {
  std::size_t at = 0;
  for (const Field& field : fields) {
    if (field.offset != at) return false;
    at = field.end();
  }
  return at == size;
}

static_assert(
    tiles({WorldFileHeader::version, WorldFileHeader::BoardCount, WorldFileHeader::Ammo,
           WorldFileHeader::Gems, WorldFileHeader::Keys, WorldFileHeader::Health,
           WorldFileHeader::CurrentBoard, WorldFileHeader::Torches, WorldFileHeader::TorchTicks,
           WorldFileHeader::EnergizerTicks, WorldFileHeader::unk1, WorldFileHeader::Score,
           WorldFileHeader::Name, WorldFileHeader::Flags, WorldFileHeader::BoardTimeSec,
           WorldFileHeader::BoardTimeHsec, WorldFileHeader::IsSave, WorldFileHeader::unkPad},
          WorldFileHeader::unkPad.end()));
static_assert(WorldFileHeader::Flags.width ==
              WorldFileHeader::FLAG_COUNT * WorldFileHeader::FLAG_SIZE);
static_assert(tiles({TRleTile::Count, TRleTile::Element, TRleTile::Color}, TRleTile::SIZE));
static_assert(tiles({TBoardInfo::MaxShots, TBoardInfo::IsDark, TBoardInfo::NeighborBoards,
                     TBoardInfo::ReenterWhenZapped, TBoardInfo::Message, TBoardInfo::StartPlayerX,
                     TBoardInfo::StartPlayerY, TBoardInfo::TimeLimitSec, TBoardInfo::unk1},
                    TBoardInfo::SIZE));
static_assert(tiles({TStat::X, TStat::Y, TStat::StepX, TStat::StepY, TStat::Cycle, TStat::P1,
                     TStat::P2, TStat::P3, TStat::Follower, TStat::Leader, TStat::UnderElement,
                     TStat::UnderColor, TStat::Data, TStat::DataPos, TStat::DataLen, TStat::unk1,
                     TStat::unk2},
                    TStat::SIZE));

// A byte or boolean field; the record must hold it.
template <Field F>
std::uint8_t byteAt(std::span<const unsigned char> record) {
  static_assert(F.width == 1);
  return record[F.offset];
}
template <Field F>
void putByte(std::span<unsigned char> record, std::uint8_t value) {
  static_assert(F.width == 1);
  record[F.offset] = value;
}

// An integer field: 16-bit signed, low byte first.
template <Field F>
std::int16_t integerAt(std::span<const unsigned char> record) {
  static_assert(F.width == 2);
  return static_cast<std::int16_t>(record[F.offset] | record[F.offset + 1] << 8);
}
template <Field F>
void putInteger(std::span<unsigned char> record, std::int16_t value) {
  static_assert(F.width == 2);
  const auto bits = static_cast<std::uint16_t>(value);
  record[F.offset] = static_cast<unsigned char>(bits & 0xFF);
  record[F.offset + 1] = static_cast<unsigned char>(bits >> 8);
}

// A string[N] field: its text, as long as the length byte says but no longer than its room.
inline std::string stringAt(std::span<const unsigned char> record, Field field) {
  const std::size_t length = std::min<std::size_t>(record[field.offset], field.width - 1);
  return {reinterpret_cast<const char*>(record.data() + field.offset + 1), length};
}
// Writes `text`, cut to the field's room, and zeros in the room it leaves.
inline void putString(std::span<unsigned char> record, Field field, std::string_view text) {
  const std::size_t length = std::min(text.size(), field.width - 1);
  record[field.offset] = static_cast<unsigned char>(length);
  for (std::size_t i = 1; i < field.width; ++i) {
    record[field.offset + i] = i <= length ? static_cast<unsigned char>(text[i - 1]) : 0;
  }
}

}  // namespace kelvora::layout
