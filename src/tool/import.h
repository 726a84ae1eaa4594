// kelvora-catalogue import: adds the worlds of a collection that the catalogue does not reach
// yet, under one new category linked from the main category.
//
// Records are only ever appended, and the main category's link to the new category is written
// last, after the rest has reached the disk: until then nothing new is reachable, so an import
// cut short at any moment leaves the catalogue as the program shows it unchanged, and the next
// import adds every world again exactly once.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tool/collection_scan.h"

namespace kelvora {

struct ImportOptions {
  std::vector<std::string> paths;  // as the user gave them; none: the catalogue directory
  std::string name;                // UTF-8; empty: "Imported YYYY-MM-DD"
  bool dryRun = false;
  bool showProgress = false;  // a progress line on `err`, which must then be a terminal
};

// A category of the import, or one world link in it.
struct PlanEntry {
  NameField name{};
  std::string address;  // a world's; empty for a category
  std::vector<PlanEntry> entries;
  // The names the entry's range runs from and to, for the name of a range around it.
  std::string firstName;
  std::string lastName;
  bool isCategory() const { return address.empty(); }
};

// The new category for `worlds`: archives with several worlds become categories of their own,
// and any category with more than LIST_CAPACITY entries is split into categories named for the
// ranges they hold, as often as it takes.
PlanEntry planImport(const std::vector<FoundWorld>& worlds, std::string_view name);

// Returns the exit status: 0 done (also when there was nothing to add), 1 not carried out.
int runImport(const std::string& catalogueDirectory, const ImportOptions& options,
              std::ostream& out, std::ostream& err);

}  // namespace kelvora
