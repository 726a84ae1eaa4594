// Where a world is played: a folder of its own in PLAY_FOLDER of the catalogue directory, kept
// between plays, so that the game's saved games (.SAV) and high scores (.HI), which it writes
// to its current directory, belong to that world alone.
//
// The folder is NAME-XXXXXXXX: NAME the world's file name without its extension (bytes outside
// [A-Za-z0-9_-] as "_", at most PLAY_NAME_WIDTH bytes), XXXXXXXX the 32-bit FNV-1a hash of the
// address (trailing blanks cut, ASCII letters in lower case) in lower-case hex. An address
// written in another case finds the same folder.
//
// PLAY_FOLDER and the world's folder are opened once, without following a symbolic link, and
// every later step of the play goes through those descriptors: a folder swapped for a link
// meanwhile changes nothing the play reads or writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/catalogue/locked_files.h"

namespace kelvora {

constexpr std::string_view PLAY_FOLDER = ".play";
constexpr std::size_t PLAY_NAME_WIDTH = 24;

std::uint32_t addressHash(std::string_view address);

// The folder's name (not its path) for `address`, whose world file is named `worldFile` (a path;
// only its last component counts).
std::string playDirectoryName(std::string_view address, std::string_view worldFile);

struct PlayDirectory {
  std::string path;      // absolute, for the tests: the play itself never opens it again
  std::string relative;  // to the catalogue directory, for messages: ".play/TOWN-1a2b3c4d"
  bool created = false;  // made by this call (and PLAY_FOLDER too when `createdParent`)
  bool createdParent = false;
  OwnedFd catalogue;  // the catalogue directory
  OwnedFd parent;     // PLAY_FOLDER
  OwnedFd folder;     // the world's folder; every file of the play is reached through it
};

// The play directory `name` stands for, an existing one equal to it but for case first; made
// when missing. Fails (a Failure) when it cannot be made or opened, or when PLAY_FOLDER or the
// folder is a symbolic link or no folder.
PlayDirectory openPlayDirectory(const std::string& catalogueDirectory, const std::string& name);

// The existing play directory `relative` (".play/TOWN-1a2b3c4d") of the catalogue directory,
// opened as openPlayDirectory opens it, never through a link; nothing when it is missing.
std::optional<OwnedFd> openExistingPlayDirectory(const std::string& catalogueDirectory,
                                                 const std::string& relative);

// Takes the folder's lock for the whole play (the kernel lets go of it when the process ends,
// however it ends): a second play of the same world is refused at once, with a Failure saying
// that `world` (as messages show it) is being played already.
void lockPlayDirectory(const PlayDirectory& directory, const std::string& world);

// Removes what openPlayDirectory made, when it is still empty: a play that could not start
// leaves nothing behind.
void removeIfMade(const PlayDirectory& directory);

// Removes the unfinished files (isUnfinishedName) a play cut short left in the folder, which
// only a play holding its lock can have begun; their names.
std::vector<std::string> removeUnfinished(const PlayDirectory& directory);

// Makes ZZT.EXE, ZZT.DAT and ZZT.CFG of the catalogue directory (found but for case) reachable
// from the play directory under their DOS names, as relative symbolic links: DOSBox and Zeta
// open them through the link. A file of that name the user put there is left as it is; a link
// that leads to another name (the catalogue's file renamed) is made again.
void linkGameFiles(const PlayDirectory& directory);

}  // namespace kelvora
