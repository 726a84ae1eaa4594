// Putting a world where the game will find it again. ZZT, given a world on its command line,
// loads only its title board; P then loads "<stored name>.ZZT" from the current directory. So
// the copy in the play directory is named after the name stored in the world when that makes a
// DOS 8.3 file name; otherwise it is named after its file name and the copy's stored name is set
// to match. That change is undone before the copy is compared or written back, so the rename
// alone never counts as a change the game made.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/catalogue/file_bytes.h"
#include "world/header.h"

namespace kelvora {

// A base name DOS opens as it is: 1 to 8 bytes of letters, digits and _~!#@$&(){}-, not
// beginning with "-" (the game would take it for an option), and no device (CON, NUL, COM1,
// ...). DOSBox's shell reads other symbols as its own syntax.
bool isDosBaseName(std::string_view name);

// A base name made from `fileName` (a path; its last component without the extension): upper
// case, the bytes isDosBaseName refuses and leading dashes left out, cut to 8; "WORLD" when
// nothing is left.
std::string dosBaseFromFileName(std::string_view fileName);

// The stored name's length byte and its bytes.
using StoredNameField = std::array<unsigned char, WORLD_NAME_FIELD_SIZE>;

struct Placement {
  std::string fileName;  // in the play directory, "CAVES.ZZT"
  // When the copy's stored name is set: the field as the copy holds it, and as the world did.
  std::optional<StoredNameField> copyName;
  std::optional<StoredNameField> originalName;
};

// How `world` (its bytes, from a file named `fileName`) is placed. A file that is no ZZT world
// is placed under the name from its file name, unchanged: the game says what it makes of it.
Placement planPlacement(const Bytes& world, std::string_view fileName);

// The copy's bytes: the world with the copy's stored name.
Bytes placedBytes(const Bytes& world, const Placement& placement);

// The folders below are descriptors of open folders (play_folder.h), never paths.

// The first of NAME.unsaved, NAME.unsaved2, NAME.unsaved3, ... that `directory` does not hold,
// for the copy named `fileName`.
std::string unsavedName(int directory, const std::string& fileName);

// Writes the copy into `directory` through an unfinished file renamed into place, so the world
// there is whole or as before, even when the play is killed meanwhile; a failure (a full disk)
// names `shown` and leaves no unfinished file. A copy already there with the same bytes (the world
// played before, unchanged since) is left as it is. One holding other changes (a play killed, or
// whose write-back failed, before they went back) is never overwritten: it is moved aside, under
// unsavedName, and that name is returned.
std::optional<std::string> writePlacement(int directory, const std::string& shown,
                                          const Bytes& world, const Placement& placement);

// Moves a copy the game grew past MAX_WORLD_SIZE aside, unread, under unsavedName: no later play
// could read it, and it must not block them. Its new name, or nothing when the copy is no such
// file; a Failure naming `shown` when it cannot be moved.
std::optional<std::string> setAsideOversized(int directory, const std::string& shown,
                                             const Placement& placement);

// The world as the game left it, with the stored name put back when the copy still holds the
// one the placement set; nothing when the game left no file of that name (a symbolic link is
// none). A Failure for one that cannot be read or is larger than any world.
std::optional<Bytes> playedWorld(int directory, const Placement& placement);

}  // namespace kelvora
