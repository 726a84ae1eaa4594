// The bytes of the world a link's address names, read as the launch reads them: a world file,
// or an entry of a ZIP archive read through libzip straight into memory. The rules for names
// (exact, else the one equal but for case; aliases followed to files inside the catalogue
// directory; "%zARCHIVE" alone for the archive's one world) are worldLaunch's, launchFile's and
// findEntry's.
#pragma once

#include <string>
#include <string_view>

#include "tool/catalogue/file_bytes.h"
#include "tool/catalogue/launch_address.h"

namespace kelvora {

struct WorldSource {
  std::string archive;  // the real file, links followed; empty for a loose world
  std::string entry;    // the archive's entry, as it holds it
  std::string world;    // the real file of a loose world
  Bytes bytes;
};

// The world `launch` names in `catalogueDirectory` (a canonical path); a Failure in the launch's
// own words when it is refused, missing or cannot be read.
WorldSource readLaunchedWorld(const std::string& catalogueDirectory, const WorldLaunch& launch);

// The same for `address` as stored (trailing blanks do not count), refused as play refuses it.
Bytes readWorldBytes(const std::string& catalogueDirectory, std::string_view address);

}  // namespace kelvora
