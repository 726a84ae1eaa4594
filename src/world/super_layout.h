// A Super ZZT world file as its game's own records declare it, named as the Reconstruction of
// Super ZZT names them (SRC/GAMEVARS.PAS: TStat, TBoardInfo, TBoard, TWorldInfo; SRC/GAME.PAS:
// WorldLoad, WorldSave, BoardOpen, BoardClose). Packed as Turbo Pascal packs them, as in
// world/layout.h, whose Field, TRleTile and field accessors these share: the tile runs are the
// same three bytes, but a board is 96 by 80 tiles, its name has room for 60 characters, its
// settings carry the view's offset and no darkness, and a stat has no padding after DataLen.
#pragma once

#include <cstddef>

#include "world/layout.h"

namespace kelvora::layout::super {

// GAMEVARS.PAS's limits: the stats a board's array holds are 0 to MAX_STAT + 1, the boards of a
// world 0 to MAX_BOARD; elements are 0 to MAX_ELEMENT.
constexpr int MAX_STAT = 128;
constexpr int MAX_BOARD = 32;
constexpr int MAX_ELEMENT = 79;
constexpr int BOARD_WIDTH = 96;
constexpr int BOARD_HEIGHT = 80;

// WorldSave fills WORLD_FILE_HEADER_SIZE bytes with zeros, then writes the version (-2),
// TWorld.BoardCount and TWorldInfo over them.
struct WorldFileHeader {
  static constexpr Field version{0x000, 2};
  static constexpr Field BoardCount{0x002, 2};
  static constexpr Field Ammo{0x004, 2};
  static constexpr Field Gems{0x006, 2};
  static constexpr Field Keys{0x008, 7};  // array[1..7] of boolean
  static constexpr Field Health{0x00F, 2};
  static constexpr Field CurrentBoard{0x011, 2};
  static constexpr Field unk1{0x013, 2};
  static constexpr Field EnergizerTicks{0x015, 2};
  static constexpr Field unk2{0x017, 2};
  static constexpr Field Score{0x019, 2};
  static constexpr Field Name{0x01B, 21};    // string[20]
  static constexpr Field Flags{0x030, 336};  // array[1..MAX_FLAG] of string[20]
  static constexpr Field BoardTimeSec{0x180, 2};
  static constexpr Field BoardTimeHsec{0x182, 2};
  static constexpr Field IsSave{0x184, 1};
  static constexpr Field StonesOfPower{0x185, 2};
  static constexpr Field unk3{0x187, 12};        // array[387..398] of byte
  static constexpr std::size_t FLAG_COUNT = 16;  // MAX_FLAG
  static constexpr std::size_t FLAG_SIZE = 21;
  static constexpr std::size_t WORLD_FILE_HEADER_SIZE = 1024;
};

// A board as BoardClose writes it: TBoard.Name, the tiles as TRleTile runs filling 96 by 80 row
// by row, TBoard.Info, TBoard.StatCount, then each TStat with its program's DataLen bytes after
// it when DataLen is positive.
struct TBoard {
  static constexpr Field Name{0, 61};  // TSmallString: string[60]
  static constexpr std::size_t TILES_OFFSET = Name.end();
  static constexpr Field StatCount{0, 2};  // right after Info: the last stat's number
};

struct TBoardInfo {
  static constexpr Field MaxShots{0, 1};
  static constexpr Field NeighborBoards{1, 4};  // array[0..3] of byte: north, south, west, east
  static constexpr Field ReenterWhenZapped{5, 1};
  static constexpr Field StartPlayerX{6, 1};
  static constexpr Field StartPlayerY{7, 1};
  static constexpr Field DrawXOffset{8, 2};  // the view's top left corner, saved with the board
  static constexpr Field DrawYOffset{10, 2};
  static constexpr Field TimeLimitSec{12, 2};
  static constexpr Field unk1{14, 14};  // array[14..27] of byte
  static constexpr std::size_t SIZE = 28;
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
  static constexpr Field UnderElement{0x0F, 1};
  static constexpr Field UnderColor{0x10, 1};
  static constexpr Field Data{0x11, 4};  // the program's address in the game's memory when saved
  static constexpr Field DataPos{0x15, 2};
  // As in ZZT: positive, the program's length with its bytes following; negative, minus the
  // number of the stat whose program this one shares.
  static constexpr Field DataLen{0x17, 2};
  static constexpr std::size_t SIZE = 25;
};

static_assert(tiles({WorldFileHeader::version, WorldFileHeader::BoardCount, WorldFileHeader::Ammo,
                     WorldFileHeader::Gems, WorldFileHeader::Keys, WorldFileHeader::Health,
                     WorldFileHeader::CurrentBoard, WorldFileHeader::unk1,
                     WorldFileHeader::EnergizerTicks, WorldFileHeader::unk2, WorldFileHeader::Score,
                     WorldFileHeader::Name, WorldFileHeader::Flags, WorldFileHeader::BoardTimeSec,
                     WorldFileHeader::BoardTimeHsec, WorldFileHeader::IsSave,
                     WorldFileHeader::StonesOfPower, WorldFileHeader::unk3},
                    WorldFileHeader::unk3.end()));
static_assert(WorldFileHeader::Flags.width ==
              WorldFileHeader::FLAG_COUNT * WorldFileHeader::FLAG_SIZE);
static_assert(tiles({TBoardInfo::MaxShots, TBoardInfo::NeighborBoards,
                     TBoardInfo::ReenterWhenZapped, TBoardInfo::StartPlayerX,
                     TBoardInfo::StartPlayerY, TBoardInfo::DrawXOffset, TBoardInfo::DrawYOffset,
                     TBoardInfo::TimeLimitSec, TBoardInfo::unk1},
                    TBoardInfo::SIZE));
static_assert(tiles({TStat::X, TStat::Y, TStat::StepX, TStat::StepY, TStat::Cycle, TStat::P1,
                     TStat::P2, TStat::P3, TStat::Follower, TStat::Leader, TStat::UnderElement,
                     TStat::UnderColor, TStat::Data, TStat::DataPos, TStat::DataLen},
                    TStat::SIZE));

}  // namespace kelvora::layout::super
