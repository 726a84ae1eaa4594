// A Super ZZT world's header and boards read as its game reads them (WorldLoad and BoardOpen in
// the Reconstruction of Super ZZT's SRC/GAME.PAS), by the layout in world/super_layout.h, never
// past the file's bytes; and written back as WorldSave and BoardClose write them.
//
// What is read is what the game reads: a run past the board's last tile ends the tiles there; a
// stat whose DataLen is negative shares the program of the stat it names and holds no copy of
// it; stats past the ones the game's array holds (0 to MAX_STAT + 1) are left unread; a program
// that runs past the board's end is cut there. The bytes the game keeps but never looks at (the
// rest of the header, the name's room past its length, the settings' unknown bytes, a stat's
// saved pointer, anything after the last stat) are kept as they are, so that a world written
// back from what was read is the file it was read from, when the game wrote its tile runs.
//
// Refused, with a Failure naming the world (its label), the board and the damage, worded as for
// a ZZT world: a header cut short; a board the file ends inside of; a board whose tiles,
// settings or a stat record are cut short by its own length.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "world/board.h"
#include "world/super_layout.h"

namespace kelvora {

constexpr int SUPER_BOARD_WIDTH = layout::super::BOARD_WIDTH;
constexpr int SUPER_BOARD_HEIGHT = layout::super::BOARD_HEIGHT;
constexpr std::size_t SUPER_BOARD_TILES = SUPER_BOARD_WIDTH * SUPER_BOARD_HEIGHT;

// TStat as stored.
struct SuperStat {
  std::uint8_t x = 0;  // counted from 1, as the game does
  std::uint8_t y = 0;
  std::int16_t stepX = 0;
  std::int16_t stepY = 0;
  std::int16_t cycle = 0;
  std::uint8_t p1 = 0;
  std::uint8_t p2 = 0;
  std::uint8_t p3 = 0;
  std::int16_t follower = -1;
  std::int16_t leader = -1;
  Tile under;
  std::array<unsigned char, layout::super::TStat::Data.width> data{};  // a pointer, as saved
  std::int16_t dataPos = 0;
  std::int16_t dataLen = 0;  // as stored: the program's length, or minus the stat it shares
  std::string program;       // its own program's bytes; empty when it shares one or has none
};

// TBoard and its TBoardInfo.
struct SuperBoard {
  std::array<unsigned char, layout::super::TBoard::Name.width> nameField{};  // as stored
  std::string name;                                                          // code page 437
  std::vector<Tile> tiles = std::vector<Tile>(SUPER_BOARD_TILES);            // row by row
  std::uint8_t maxShots = 255;
  std::array<std::uint8_t, 4> neighborBoards{};  // north, south, west, east; 0 for none
  bool reenterWhenZapped = false;
  std::uint8_t startPlayerX = 0;
  std::uint8_t startPlayerY = 0;
  std::int16_t drawXOffset = 1;
  std::int16_t drawYOffset = 1;
  std::int16_t timeLimitSec = 0;
  std::array<unsigned char, layout::super::TBoardInfo::unk1.width> infoUnk1{};
  std::int16_t statCount = 0;        // as stored: the last stat's number
  std::vector<SuperStat> stats;      // the ones the game keeps; stat 0 is the player's place
  std::vector<unsigned char> after;  // bytes past the last stat the game reads
};

struct SuperWorld {
  std::array<unsigned char, layout::super::WorldFileHeader::WORLD_FILE_HEADER_SIZE> header{};
  std::int16_t boardCount = 0;  // as stored: the last board's number (0 is the title screen)
  std::int16_t currentBoard = 0;
  std::string name;  // code page 437, empty for a world saved without one
  bool savedGame = false;
  // Each board's bytes, its length cut off, as far as the file holds them whole.
  std::vector<std::span<const unsigned char>> boards;
  std::vector<unsigned char> after;  // bytes past the last board the header counts
};

// True when the file begins as a Super ZZT world does.
bool isSuperZzt(std::span<const unsigned char> bytes);

// The header and where each board lies. Throws Failure, its message beginning with `label`,
// when the file is no Super ZZT world or its header is cut short.
SuperWorld readSuperWorld(std::span<const unsigned char> bytes, const std::string& label);

// Board `number`'s bytes; throws Failure when the world has no such board or the file ends
// inside it.
std::span<const unsigned char> superWorldBoard(const SuperWorld& world, int number,
                                               const std::string& label);

// Board `number` from its bytes; throws Failure when its tiles, settings or stats are cut short.
SuperBoard decodeSuperBoard(std::span<const unsigned char> bytes, int number,
                            const std::string& label);
// Every board the header counts; throws as superWorldBoard and decodeSuperBoard do.
std::vector<SuperBoard> decodeEverySuperBoard(const SuperWorld& world, const std::string& label);

// The board's bytes as BoardClose writes them (without the length WorldSave puts first).
std::vector<unsigned char> encodeSuperBoard(const SuperBoard& board);
// The whole file as WorldSave writes it: `world`'s header, then each board, its length first.
std::vector<unsigned char> encodeSuperWorld(const SuperWorld& world,
                                            const std::vector<SuperBoard>& boards);

}  // namespace kelvora
