// What ZZT 3.2 makes of a world, in one set of words that every command prints: it loads it as
// stored; it loads it but reads past the end of a board's bytes (memory that is not the file,
// taken as zeros); or it cannot load it, and why, as the game fails. A world whose boards hold
// elements the game does not have was made for another engine, which is said alongside.
//
// The model is the game's own load (the Reconstruction of ZZT, SRC/GAME.PAS: WorldLoad, then
// BoardOpen of the current board when play starts) under Turbo Pascal's {$I-}: a BlockRead that
// finds the file ended sets InOutRes, which WorldLoad never reads back after the header, so
// every later read of that load does nothing and the load still succeeds. The boards are read
// as world/board.h reads them. What the game's heap holds past a board's block (another board's
// block, or memory never written) depends on the order of its GetMem and FreeMem calls over the
// whole session, so it is taken as zeros rather than guessed.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// How a world with elements past ZZT 3.2's last is named everywhere.
constexpr std::string_view ANOTHER_ENGINE = "made for another engine: elements ZZT 3.2 lacks";

enum class LoadVerdict {
  AsStored,   // every board the game reads lies whole in the file
  ReadsPast,  // the game loads it, but some board reads bytes that are not that board's
  CannotLoad  // the game refuses it or stops while loading it
};

struct BoardVerdict {
  int number = 0;
  // What the game reads past the board's bytes, first: "its name", "its tiles", "its settings",
  // "stat 2", "the program of stat 2".
  std::string damage;
};

struct WorldVerdict {
  LoadVerdict load = LoadVerdict::AsStored;
  std::string reason;                // for CannotLoad: why, as the game fails
  std::vector<BoardVerdict> boards;  // for ReadsPast: each board that reads past its bytes
  bool anotherEngine = false;        // elements past ZZT 3.2's last on some board
  bool fileEndsEarly = false;        // the file ends before the last board it counts

  // One line, empty for a world the game loads as stored and that is ZZT 3.2's own.
  std::string words() const;
};

// The verdict on the ZZT world `bytes` hold (whole, as play would place them); nothing when they
// are no ZZT world at all (Super ZZT's, or another file), which is not ZZT 3.2's to judge.
std::optional<WorldVerdict> worldVerdict(std::span<const unsigned char> bytes);

struct Board;
struct World;

// What board `number` of `world`, decoded as `board`, is marked with where boards are listed or
// drawn: where the game reads zeros past its bytes; empty for a board read as stored.
std::string boardDamage(const World& world, std::size_t number, const Board& board);
// Why the game's full load of `world` fails, as the title screen's load of board 0 alone does
// not; nothing when it loads.
std::optional<std::string> fullLoadRefusal(const World& world);
// True when the board holds an element past those ZZT 3.2 draws as text.
bool hasElementsZzt32Lacks(const Board& board);

// True when some board of the ZZT world `bytes` hold has an element past 61, the last ZZT 3.2
// draws as text (elements 54 to 61 are its own worlds' text on bright backgrounds), so that ZZT
// 3.2 is not the engine it was made for.
bool madeForAnotherEngine(std::span<const unsigned char> bytes);

}  // namespace kelvora
