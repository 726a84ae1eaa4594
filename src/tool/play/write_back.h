// Putting a world the game changed back where it came from, atomically: the old file is
// replaced by the new one only once the new one is whole.
#pragma once

#include <string>

#include "tool/catalogue/file_bytes.h"

namespace kelvora {

// Replaces the entry `entry` of the archive at `archive` (the real file, not a link to it) with
// `world`. libzip changes a flushed copy beside the archive, which is flushed again and renamed
// over it, the directory flushed after; every other entry is copied as it was stored. A Failure,
// with the old archive whole and no copy left, when that fails.
// Messages name the archive as `shown`.
void writeBackEntry(const std::string& archive, const std::string& shown, const std::string& entry,
                    const Bytes& world);

// Replaces the loose world at `path` (the real file) with `world`, keeping its permissions.
void writeBackFile(const std::string& path, const std::string& shown, const Bytes& world);

}  // namespace kelvora
