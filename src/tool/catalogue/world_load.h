// Whether the game can load a world, in the words every command uses (world/verdict.h).
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "world/verdict.h"

struct stat;

namespace kelvora {

// Why the game refuses the ZZT world `bytes` hold, beginning with `label`; nothing when the game
// loads it (even reading past a board's bytes), or when the bytes are no ZZT world at all, which
// is for whoever read them to say.
std::optional<std::string> worldLoadProblem(std::span<const unsigned char> bytes,
                                            const std::string& label);

// What lists say of a world in a few words of one width, for pick's column: "" for a world the
// game loads as stored, else "loads, damaged", "will not load" or "other engine" (made for
// another engine, which says more than the rest).
std::string verdictMark(const std::optional<WorldVerdict>& verdict);

// A world's verdict as lists give it.
struct SaidOfWorld {
  std::string mark;   // verdictMark's
  std::string words;  // WorldVerdict::words, "" for a world loaded as stored
};

// The verdicts import and check --fix gave, kept in VERDICTS_FILE in the catalogue directory, so
// that tree --json and pick give them without reading thousands of worlds. It is derived data: a
// verdict counts only while the world's file (the archive, or the loose world) is the one that
// was judged, by its device, inode, size and time; for any other world the world is read and
// judged again when asked, and a lost or damaged file costs only that time.
constexpr const char* VERDICTS_FILE = "kelvora.verdicts";

// What a verdict is kept under: the file's identity (world_source.h) as `status` measured it.
std::string verdictKeyOf(const struct stat& status);

class KeptVerdicts {
 public:
  // Those kept in `catalogueDirectory` (a canonical path); none when there are none.
  explicit KeptVerdicts(std::string catalogueDirectory);

  // What is said of the world at `address` (as stored): as kept for its file as it is now, else
  // read and judged now (and held for this run, never written); nothing when it cannot be read,
  // which check reports.
  std::optional<SaidOfWorld> said(std::string_view address);
  // Keeps what is said of the world at `address`, judged from the file `judged` (verdictKeyOf,
  // measured before its bytes were read); nothing is kept when the file is no longer that one,
  // as what was said may no longer be true of it.
  void keep(std::string_view address, SaidOfWorld said, const std::string& judged);
  // Replaces the file whole with what is kept; false when it could not be written, which costs
  // no more than verdicts read again.
  bool save() const;

  // The key of the file `address` names, as it is now; nothing when it cannot be measured.
  std::optional<std::string> identity(std::string_view address) const;

 private:
  std::string directory_;
  struct Kept {
    std::string identity;
    SaidOfWorld said;
  };
  std::map<std::string, Kept, std::less<>> kept_;
};

}  // namespace kelvora
