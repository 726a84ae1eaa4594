// kelvora-catalogue saves: the catalogued worlds that have saved games or high scores, one line
// each, or (--unplayed) those never played.
#pragma once

#include <iosfwd>
#include <string>

#include "tool/catalogue/snapshot.h"

namespace kelvora {

struct SavesOptions {
  bool json = false;
  bool unplayed = false;
  bool tsv = false;
};

// One line per world, in the order the catalogue reaches them, under a heading in aligned
// columns: name, address, saved games, the newest one's time (local) and the best score, "none"
// where there is none; --unplayed, name and address. With `tsv`, no heading and fields
// separated by tabs, the time in UTC and empty where there is none:
//   NAME <tab> ADDRESS <tab> 2 <tab> 2026-12-25T18:24:30Z <tab> 340
// Returns 0, or 1 when no world is listed (nothing printed, but JSON's empty list).
int runSaves(const std::string& catalogueDirectory, const CatalogueSnapshot& catalogue,
             const SavesOptions& options, std::ostream& out);

}  // namespace kelvora
