// Where a world is played: a folder of its own in PLAY_FOLDER of the catalogue directory, kept
// between plays, so that the game's saved games (.SAV) and high scores (.HI), which it writes
// to its current directory, belong to that world alone.
//
// The folder is NAME-XXXXXXXX: NAME the world's file name without its extension (bytes outside
// [A-Za-z0-9_-] as "_", at most PLAY_NAME_WIDTH bytes), XXXXXXXX the 32-bit FNV-1a hash of the
// address (trailing blanks cut, ASCII letters in lower case) in lower-case hex. An address
// written in another case finds the same folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvora {

constexpr std::string_view PLAY_FOLDER = ".play";
constexpr std::size_t PLAY_NAME_WIDTH = 24;

std::uint32_t addressHash(std::string_view address);

// The folder's name (not its path) for `address`, whose world file is named `worldFile` (a path;
// only its last component counts).
std::string playDirectoryName(std::string_view address, std::string_view worldFile);

struct PlayDirectory {
  std::string path;      // absolute
  std::string relative;  // to the catalogue directory, for messages: ".play/TOWN-1a2b3c4d"
  bool created = false;  // made by this call (and PLAY_FOLDER too when `createdParent`)
  bool createdParent = false;
};

// The play directory `name` stands for, an existing one equal to it but for case first; made
// when missing. Fails (a Failure) when it cannot be made.
PlayDirectory openPlayDirectory(const std::string& catalogueDirectory, const std::string& name);

// Removes what openPlayDirectory made, when it is still empty: a play that could not start
// leaves nothing behind.
void removeIfMade(const PlayDirectory& directory);

// Makes ZZT.EXE, ZZT.DAT and ZZT.CFG of the catalogue directory (found but for case) reachable
// from the play directory under their DOS names, as relative symbolic links: DOSBox and Zeta
// open them through the link. A file of that name the user put there is left as it is.
void linkGameFiles(const std::string& catalogueDirectory, const PlayDirectory& directory);

}  // namespace kelvora
