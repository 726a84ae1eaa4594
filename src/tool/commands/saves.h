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
};

// One line per world, in the order the catalogue reaches them:
//   NAME <tab> ADDRESS <tab> 2 saved games, newest 2026-12-25T18:24:30Z, best score 340
// or, --unplayed, NAME <tab> ADDRESS. Returns 0, or 1 when no world is listed.
int runSaves(const std::string& catalogueDirectory, const CatalogueSnapshot& catalogue,
             const SavesOptions& options, std::ostream& out);

}  // namespace kelvora
