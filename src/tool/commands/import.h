// kelvora-catalogue import: adds the worlds of a collection that the catalogue does not reach
// yet, under one new category linked from the main category. An import cut short at any moment
// leaves the catalogue as the program shows it unchanged (planned_records.h), the next command
// that writes cuts what it left away (write_intent.h), and the next import adds every world
// again exactly once.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace kelvora {

struct ImportOptions {
  std::vector<std::string> paths;  // as the user gave them; none: the catalogue directory
  std::string name;                // UTF-8; empty: "Imported YYYY-MM-DD"
  bool dryRun = false;             // prints the whole tree it would add
  bool duplicates = false;         // adds copies of catalogued worlds too
  // False: no copy or moved world looked for and the index left as it is, to measure its cost.
  bool useIndex = true;
  bool quiet = false;              // after adding, no list of the categories added
  bool showProgress = false;       // a progress line on `err`, which must then be a terminal
  std::size_t summaryColumns = 0;  // the summary line fitted to a terminal this wide; 0: one line
};

// Returns the exit status: 0 done (also when there was nothing to add), 1 not carried out.
int runImport(const std::string& catalogueDirectory, const ImportOptions& options,
              std::ostream& out, std::ostream& err);

}  // namespace kelvora
