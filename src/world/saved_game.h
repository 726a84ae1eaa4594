// What a world's header says of the game in it: the player's health, ammo, gems, torches, score
// and keys and the board play goes on from. A saved game (.SAV) is a world file written by the
// game with "is a save" set, so the same reader serves both.
//
// The header is the game's TWorldInfo, written right after the world type and the number of the
// last board (the Reconstruction of ZZT, SRC/GAMEVARS.PAS, and WorldSave in GAME.PAS; for ZZT the
// offsets are world/layout.h's), every number 16-bit signed, low byte first:
//
//   ZZT (type -1)                          Super ZZT (type -2)
//   0x000  world type                       0x000  world type
//   0x002  number of the last board         0x002  number of the last board
//   0x004  ammo     0x006  gems             0x004  ammo     0x006  gems
//   0x008  keys, 7 booleans                 0x008  keys, 7 booleans
//   0x00F  health   0x011  current board    0x00F  health   0x011  current board
//   0x013  torches  0x015  torch ticks      0x015  energizer ticks (no torches)
//   0x017  energizer ticks                  0x019  score
//   0x01B  score                            0x01B  name, string[20]
//   0x01D  name, string[20]                 0x030  16 flags, string[20] each
//   0x032  10 flags, string[20] each        0x180  board time (seconds, hundredths)
//   0x104  board time (seconds, hundredths) 0x184  is a save
//   0x108  is a save                        0x185  stones of power
//   the boards at 0x200                     the boards at 0x400
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "world/header.h"

namespace kelvora {

constexpr std::size_t KEY_COUNT = 7;
// The game's names of the keys' colours, key 1 first (GAME.PAS, ColorNames).
constexpr std::array<const char*, KEY_COUNT> KEY_COLOURS = {"blue",   "green",  "cyan", "red",
                                                            "purple", "yellow", "white"};

struct WorldState {
  WorldKind kind = WorldKind::NotAWorld;
  std::int16_t lastBoard = 0;
  std::int16_t ammo = 0;
  std::int16_t gems = 0;
  std::array<bool, KEY_COUNT> keys{};
  std::int16_t health = 0;
  std::int16_t currentBoard = 0;
  std::optional<std::int16_t> torches;  // ZZT only
  std::int16_t energizerTicks = 0;
  std::int16_t score = 0;
  std::string name;  // code page 437; empty for none
  bool savedGame = false;
  std::optional<std::int16_t> stonesOfPower;  // Super ZZT only
};

// The header of a ZZT or Super ZZT world or saved game; nothing when `bytes` are no world or too
// short to hold the whole header of their kind.
std::optional<WorldState> readWorldState(std::span<const unsigned char> bytes);

// The name (code page 437) of the board a ZZT save was saved on, its header's current board, as
// the boards of the open file `fd` hold it: each board's length is read in turn to reach it, so
// no more than the lengths and the name are read. Nothing when the file ends first or `state` is
// no ZZT world's.
std::optional<std::string> savedBoardName(int fd, const WorldState& state);

}  // namespace kelvora
