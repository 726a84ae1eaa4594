// What the launch does with a world link's address, seen from outside: the archive and world
// that the wrapper will look for, or why it will refuse the address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "format/records.h"

namespace kelvora {

// unzip reads an archive's name as a pattern, with no way to escape it.
constexpr std::string_view ARCHIVE_PATTERN_CHARACTERS = "*?[]";

// A byte that would be a control character on a terminal and that no name typed in a prompt
// holds.
constexpr bool isControlByte(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

struct WorldLaunch {
  std::string archive;  // empty for a plain world
  std::string world;    // empty for an archive-only link, or an empty address
  std::optional<std::string> refusal;
};
WorldLaunch worldLaunch(const AddressField& address);

// The file that `relative` (components separated by "/") names under `directory`, each
// component matched exactly, else equal but for case, as the wrapper matches DOS names.
std::optional<std::string> resolveWorldPath(const std::string& directory,
                                            const std::string& relative);

}  // namespace kelvora
