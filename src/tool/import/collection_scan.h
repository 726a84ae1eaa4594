// Finding the worlds of a collection: loose world files and worlds inside ZIP archives, in
// directories searched recursively, each given the address and the name its link would have.
// The catalogue's own folders (the play directories and the aliases) are never part of it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/records.h"
#include "tool/catalogue/world_load.h"
#include "tool/import/alias.h"

namespace kelvora {

struct FoundWorld {
  std::string address;  // the bytes of the link's address, at most ADDRESS_WIDTH
  NameField name;       // code page 437
  std::string archive;  // the archive's path, empty for a loose world
  std::string file;     // for messages: "PATH" or "ARCHIVE:ENTRY"
  std::string path;     // the loose world's or the archive's path
  std::string entry;    // the world's entry in its archive, as stored
  // Where `path` leads: the absolute path with every symbolic link followed.
  std::string realPath;
  std::string alias;      // the alias the address names in place of `path`, if any
  bool superZzt = false;  // played with SUPERZ.EXE
  // What the game makes of it when that is worth a word (tool/catalogue/world_load.h): that it
  // cannot load it, reads past a board's bytes, or that it was made for another engine.
  std::string loadProblem;
  // What lists say of it (tool/catalogue/world_load.h), when its bytes were read.
  std::optional<SaidOfWorld> said;
  // The file `said` was judged from, measured before its bytes were read (verdictKeyOf); empty
  // when it could not be measured, and then nothing is kept of it.
  std::string judgedKey;
};

enum class SkipReason {
  SuperZzt,
  NotAWorld,
  AddressTooLong,
  Blank,
  ControlByte,
  LeadingDash,
  InNestedArchive,
  DamagedArchive,
  UnreadableMethod,
  Unreadable,
  SameAddress,
  SameFile,
  ExtractedCopy,
  UnsafeEntry,
  CatalogueFolder,
  OutsideCatalogue,
};
// How a reason is told to the user, in a skip line and in the summary (for `count` files).
std::string_view skipReasonText(SkipReason reason);
std::string_view skipReasonLabel(SkipReason reason, std::size_t count = 1);

struct Skip {
  std::string file;
  SkipReason reason;
  std::string detail;  // what the system said, for a damaged archive or an unreadable file
};

struct ScanReport {
  std::vector<FoundWorld> worlds;  // in path order, archive entries in archive order
  std::vector<Skip> skips;
  std::size_t archives = 0;
};

// Called after each archive or world file; at most every few milliseconds is the caller's to
// decide.
using ScanProgress =
    std::function<void(std::size_t scanned, std::size_t total, std::size_t worlds)>;

// Given each world found that the scan read whole, with its bytes, as it finds it: what else
// needs the bytes need not read them again.
using ScannedWorld =
    std::function<void(const FoundWorld& world, std::span<const unsigned char> bytes)>;

// Scans `roots`, paths relative to `catalogueDirectory` ("" for the directory itself), which
// must be inside it and the path that realpath gives. Addresses are relative to that
// directory, with "/" between components. Symbolic links to directories are not followed, so a
// loop of them cannot trap the scan. A world whose path (or archive's path) cannot stand in an
// address gets one through `aliases`, which makes none.
ScanReport scanCollection(const std::string& catalogueDirectory,
                          const std::vector<std::string>& roots, const ScanProgress& progress,
                          AliasFolder& aliases, const ScannedWorld& onWorld = {});

// True for names ending in `extension` (".zzt", ".zip"), in any case.
bool hasExtension(std::string_view name, std::string_view extension);

}  // namespace kelvora
