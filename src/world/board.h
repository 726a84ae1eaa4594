// A ZZT world's header and boards read as the game reads them (WorldLoad and BoardOpen in the
// Reconstruction of ZZT's SRC/GAME.PAS), by the layout in world/layout.h.
//
// What the game can load is read, whatever its editor would never write: a run that goes past
// the board's last tile ends the tiles there (BoardOpen stops filling at the last tile and reads
// on after that run); a board name longer than its 50 characters of room is its first 50; a
// board's 16-bit length is unsigned, so a board may be up to 65535 bytes; a stat whose DataLen is
// negative shares the program of the stat it names and stores none of its own; stats past the
// ones the game's array holds (0 to MAX_STAT + 1) are left unread, as a board that counts more
// would have the game write them over its own settings.
//
// Nor is a board refused when its bytes end early. BoardOpen moves each part from the board's
// block in memory whatever its length, so past the block it reads memory that is not the board;
// that memory is taken as zeros (a run of count 0 fills 256 tiles with empties, a stat count of
// 0 keeps the player's stat alone), and the board says which part the game read there first. A
// program that runs past the board's end keeps only the board's bytes. A file that ends inside
// a board, or before it, leaves the rest of that board's block as memory the file never filled,
// read the same way (see world/verdict.h for what the game does with such a world).
//
// Refused, with a Failure naming the world (its label): a file that is no ZZT world or whose
// header is cut short, which the game does not load.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

constexpr int BOARD_WIDTH = 60;
constexpr int BOARD_HEIGHT = 25;
constexpr std::size_t BOARD_TILES = BOARD_WIDTH * BOARD_HEIGHT;

struct Tile {
  std::uint8_t element = 0;
  std::uint8_t color = 0;
  bool operator==(const Tile&) const = default;
};

// TStat, but the pointers it holds in the game's memory.
struct Stat {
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
  std::int16_t dataPos = 0;
  std::int16_t dataLen = 0;  // as stored: the program's length, or minus the stat it shares
  // Its own or the one it shares, held once for every stat that shares it; null for none.
  std::shared_ptr<const std::string> program;

  std::string_view programText() const { return program ? *program : std::string_view(); }
};

// TBoard and its TBoardInfo.
struct Board {
  std::string name;                       // code page 437
  std::array<Tile, BOARD_TILES> tiles{};  // row by row
  std::uint8_t maxShots = 255;
  bool dark = false;
  std::array<std::uint8_t, 4> neighborBoards{};  // north, south, west, east; 0 for none
  bool reenterWhenZapped = false;
  std::string message;
  std::uint8_t startPlayerX = 0;
  std::uint8_t startPlayerY = 0;
  std::int16_t timeLimitSec = 0;
  std::int16_t statCount = 0;  // as stored: the last stat's number
  std::vector<Stat> stats;     // the ones the game keeps; stat 0 is the player's place
  // The first part the game reads past the board's bytes ("its name", "its tiles", "its
  // settings", "stat 2", "the program of stat 2"); empty when it reads none.
  std::string readPast;
};

// The header's TWorldInfo and where each board lies.
struct World {
  std::int16_t boardCount = 0;  // as stored: the last board's number (0 is the title screen)
  std::int16_t ammo = 0;
  std::int16_t gems = 0;
  std::array<bool, 7> keys{};  // blue, green, cyan, red, purple, yellow, white
  std::int16_t health = 0;
  std::int16_t currentBoard = 0;
  std::int16_t torches = 0;
  std::int16_t torchTicks = 0;
  std::int16_t energizerTicks = 0;
  std::int16_t score = 0;
  std::string name;  // code page 437, empty for a world saved without one
  std::array<std::string, 10> flags;
  std::int16_t boardTimeSec = 0;
  std::int16_t boardTimeHsec = 0;
  bool savedGame = false;
  // Each board the header counts, its length cut off, as far as the file holds its bytes: one
  // the file ends inside is shorter than its length says, one it ends before is empty.
  std::vector<std::span<const unsigned char>> boards;
  // How many of them the file holds whole; fewer than `boards` when it ends early.
  std::size_t boardsWhole = 0;
};

// Why the game cannot load a file shorter than a world's header: WorldLoad's first BlockRead
// asks for all of it, and one that finds the file ended sets InOutRes, which it reports.
constexpr std::string_view HEADER_CUT_SHORT =
    "the file ends in its header (DOS error 100, a read past the end)";

// The world's header and where its boards lie, as WorldLoad reads them. Throws Failure, its
// message beginning with `label` (the world's address), when the file is no ZZT world or its
// header is cut short.
World readWorld(std::span<const unsigned char> bytes, const std::string& label);

// Board `number`'s bytes, as far as the file holds them. Throws Failure naming `label` when the
// world counts no such board.
std::span<const unsigned char> worldBoard(const World& world, int number, const std::string& label);

// Board `number`'s tiles, settings and stats from its bytes, as BoardOpen reads them.
Board decodeBoard(std::span<const unsigned char> bytes);
// Every board the header counts, as a full load reads them.
std::vector<Board> decodeEveryBoard(const World& world);

}  // namespace kelvora
