// The bytes of the world a link's address names, read from the catalogue directory: a world
// file, or an entry of a ZIP archive read through libzip straight into memory.
//
// Each component of a path, and an archive's entry, is found by its exact bytes, else as the one
// equal to it but for ASCII case, as DOS finds names; symbolic links are followed, but the file
// must lie inside the catalogue directory. "%zARCHIVE" alone names the archive's one world.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// `address` as stored, code page 437; trailing blanks do not count. Throws Failure naming what
// is missing or refused.
std::vector<unsigned char> readWorldBytes(const std::string& catalogueDirectory,
                                          std::string_view address);

}  // namespace kelvora
