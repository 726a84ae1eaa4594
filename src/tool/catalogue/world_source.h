// The bytes of the world a link's address names, read as the launch reads them: a world file,
// or an entry of a ZIP archive read through libzip straight into memory. The rules for names
// (exact, else the one equal but for case; aliases followed to files inside the catalogue
// directory; "%zARCHIVE" alone for the archive's one world) are worldLaunch's, launchFile's and
// findEntry's.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tool/catalogue/file_bytes.h"
#include "tool/catalogue/launch_address.h"

namespace kelvora {

// Which file was read, as it was then: another file put in its place, or the same one written
// meanwhile, has another.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = -1;
  std::int64_t modified = 0;  // nanoseconds since the epoch
  // The last change of its status, as modified: a rewrite that keeps the size and puts the time
  // back (cp -p, touch -r) changes nothing else of it.
  std::int64_t changed = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity identityOf(const struct stat& status);

struct WorldSource {
  std::string archive;    // the real file, links followed; empty for a loose world
  std::string entry;      // the archive's entry, as it holds it
  std::string world;      // the real file of a loose world
  FileIdentity identity;  // of the archive, or of the loose world
  Bytes bytes;
};

// The world `launch` names in `catalogueDirectory` (a canonical path); a Failure in the launch's
// own words when it is refused, missing or cannot be read. A loose world, like an entry, of more
// than MAX_WORLD_SIZE bytes is refused before it is read.
WorldSource readLaunchedWorld(const std::string& catalogueDirectory, const WorldLaunch& launch);

// The entry `entry` of the archive open as `fd` (which stays open), or a Failure.
Bytes readArchiveEntry(int fd, const std::string& shown, const std::string& entry);

// The same for `address` as stored (trailing blanks do not count), refused as play refuses it.
Bytes readWorldBytes(const std::string& catalogueDirectory, std::string_view address);

}  // namespace kelvora
