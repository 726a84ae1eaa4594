// Worlds the catalogue knows already by their bytes: a copy of a catalogued world whose original
// is still there, and a world whose link no longer finds it because it was moved. For import,
// which leaves copies out and re-points moved links, and for check, which tells of both.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/snapshot.h"
#include "tool/import/collection_scan.h"
#include "tool/index/collection_index.h"

namespace kelvora {

struct WorldCopy {
  std::string file;      // the copy, for messages
  std::string address;   // the copy's address
  std::string original;  // the catalogued world's address
  std::string name;      // its link's name, UTF-8
};

struct WorldMove {
  std::string from;    // the link's address, which finds nothing now
  std::string to;      // where the same bytes lie now
  std::string name;    // the link's name, UTF-8
  std::string toFile;  // the world's file name at `to`, which names its play folder
};

struct Recognised {
  std::vector<WorldCopy> copies;
  std::vector<WorldMove> moves;
};

// Takes out of `fresh` the worlds the catalogue knows: copies (kept when `keepCopies`) and moved
// ones. With `index` writable (`record`), what stays is added to it in one transaction.
Recognised recogniseFound(const std::string& catalogueDirectory, const CatalogueSnapshot& catalogue,
                          std::vector<FoundWorld>& fresh, CollectionIndex& index, bool keepCopies,
                          bool record);

// The copies and the moves among the catalogued worlds themselves, as the index knows them.
Recognised recogniseCatalogued(const CatalogueSnapshot& catalogue, const CollectionIndex& index);

// Re-points every link of each move to its new place and renames its play folder, saves,
// scores and play record with it; one line on `out` for each. The catalogue is locked in `files`.
void applyMoves(CatalogueFiles& files, const std::string& catalogueDirectory,
                const std::vector<WorldMove>& moves, std::ostream& out, std::ostream& err);

std::string copyLine(const WorldCopy& copy);

}  // namespace kelvora
