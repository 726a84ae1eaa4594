// Putting a world the game changed back where it came from, atomically: the old file is
// replaced by the new one only once the new one is whole, and only when it still holds what
// the play read.
#pragma once

#include <string>
#include <vector>

#include "tool/catalogue/file_bytes.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/world_source.h"

namespace kelvora {

// Where a world was read from, and as what.
struct WorldOrigin {
  std::string file;       // the real file (links followed): the archive, or the loose world
  std::string shown;      // as the address names it, for messages
  std::string entry;      // the archive's entry, as it holds it; empty for a loose world
  FileIdentity identity;  // of `file` when the world was read
  // The folder `file` was read from, held since then: the write-back renames into this folder,
  // whatever its path leads to by then.
  OwnedFd folder;
};

// Opens the folder of `origin.file`; false when it no longer names the file that was read
// (replaced meanwhile), and nothing is held.
bool holdFolderOf(WorldOrigin& origin);

// Puts `world` in place of `original`, which was read from `origin`, renaming into the folder
// it holds, and only while that folder is still inside the catalogue directory open as
// `catalogue`. Write-backs of one file take turns (a lock on the file itself, let go by the
// kernel when the process ends, however it ends) and each reads again the file it replaces:
// the change of a play of another world of the same archive is kept. A zipped world goes back
// as its entry, every other entry and any bytes before the first (a self-extractor's program)
// copied as they were; a loose one whole. Either through a flushed file beside it renamed over
// it, the folder flushed after, with the file's mode, owner and group.
// Returns what the user should know though the world went back (an owner that could not be
// kept). A Failure, with nothing written and no file left beside it, when the file no longer
// holds `original` (another play, or its user, changed or replaced it), when its mode does not
// let the user write it, when the folder left the catalogue directory, or when writing fails.
std::vector<std::string> writeBackWorld(const WorldOrigin& origin, int catalogue,
                                        const Bytes& original, const Bytes& world);

// Removes what a write-back of `origin` that was killed left beside it (unfinished files made
// for it), unless a write-back of it is running now or its folder left the catalogue directory
// open as `catalogue`; the names removed.
std::vector<std::string> removeUnfinishedBeside(const WorldOrigin& origin, int catalogue);
// The same for the file at `file` (a real path the caller found inside the catalogue directory),
// through its folder opened once.
std::vector<std::string> removeUnfinishedBeside(const std::string& file);

}  // namespace kelvora
