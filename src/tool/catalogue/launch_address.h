// What the launch does with a world link's address, seen from outside: the archive and world
// that `kelvora-catalogue play` will look for, or why it will refuse the address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "format/records.h"

namespace kelvora {

// A byte that would be a control character on a terminal and that no name typed in a prompt
// holds.
constexpr bool isControlByte(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// `world` is a path relative to the catalogue directory for a loose world, or an entry of the
// archive (which may hold "/", a world in a folder of the archive) for a zipped one. No
// character is a pattern: "*", "?" and "[" stand for themselves.
struct WorldLaunch {
  std::string archive;  // empty for a loose world
  std::string world;    // empty for an archive-only link (the archive's one world)
  std::optional<std::string> refusal;
};
// An address of blanks alone names no world and is refused, as are control bytes, absolute
// paths, ".." components and names beginning with "-".
WorldLaunch worldLaunch(const AddressField& address);

// The file that `relative` (components separated by "/") names under `directory`, each
// component matched exactly, else by the one entry equal to it but for case, as DOS matched
// names; several such entries, none exact, name nothing (`ambiguous` then says so). It may be a
// directory or a symbolic link: the caller decides what it needs.
std::optional<std::string> resolveWorldPath(const std::string& directory,
                                            const std::string& relative, bool* ambiguous = nullptr);

// The real file (symbolic links followed, an alias among them) that the launch takes for
// `relative` in `catalogueDirectory` (a canonical path), or why it takes none: it is missing,
// is ambiguous, leads nowhere or outside the catalogue directory, or is a directory or no plain
// file.
// `what` is "world" or "archive", for the problem's words.
struct LaunchFile {
  std::string path;
  std::optional<std::string> problem;
};
LaunchFile launchFile(const std::string& catalogueDirectory, const std::string& relative,
                      const std::string& what);

// The link name a file's own name gives: its last component without the extension, in code
// page 437.
NameField nameFromFileName(std::string_view utf8Path);

}  // namespace kelvora
