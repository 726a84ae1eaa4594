// Putting a world the game changed back where it came from, atomically: the old file is
// replaced by the new one only once the new one is whole, and only when it still holds what
// the play read.
#pragma once

#include <string>
#include <vector>

#include "tool/catalogue/file_bytes.h"
#include "tool/catalogue/world_source.h"

namespace kelvora {

// Where a world was read from, and as what.
struct WorldOrigin {
  std::string file;       // the real file (links followed): the archive, or the loose world
  std::string shown;      // as the address names it, for messages
  std::string entry;      // the archive's entry, as it holds it; empty for a loose world
  FileIdentity identity;  // of `file` when the world was read
};

// Puts `world` in place of `original`, which was read from `origin`. Write-backs of one file take
// turns (a lock on the file itself, let go by the kernel when the process ends, however it ends)
// and each reads again the file it replaces: the change of a play of another world of the same
// archive is kept. A zipped world goes back as its entry, every other entry copied as it was
// stored, through a flushed copy beside the archive renamed over it, the folder flushed after; a
// loose one through a flushed file renamed over it. Both keep the file's permissions.
// A Failure, with nothing written and no file left beside it, when the file no longer holds
// `original` (another play, or its user, changed or replaced it), when its mode does not let
// the user write it, or when writing fails.
void writeBackWorld(const WorldOrigin& origin, const Bytes& original, const Bytes& world);

// Removes what a write-back of `file` that was killed left beside it (unfinished files made for
// it), unless a write-back of it is running now; the names removed.
std::vector<std::string> removeUnfinishedBeside(const std::string& file);

}  // namespace kelvora
