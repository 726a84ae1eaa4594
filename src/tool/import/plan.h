// Planning an import: the worlds a scan found, arranged into the categories an import adds.
#pragma once

#include <string_view>
#include <vector>

#include "tool/catalogue/planned_records.h"
#include "tool/catalogue/snapshot.h"
#include "tool/import/collection_scan.h"

namespace kelvora {

// Orders names (folded to lower case) as a reader does: runs of digits by their value, so that
// "Game 2" comes before "Game 10"; names alike but for leading zeros, by their bytes.
bool nameLess(std::string_view a, std::string_view b);

// The new category for `worlds`: archives with several worlds become categories of their own,
// and any category with more than LIST_CAPACITY entries is split into categories named for the
// ranges of the names they show, as often as it takes. Entries of one category that would
// share a name show the file or archive name each comes from too.
PlanEntry planImport(const std::vector<FoundWorld>& worlds, std::string_view name);

// How many of `worlds` (taken in name order) one import named `name` could still add to
// `catalogue`.
std::size_t worldsThatFit(std::vector<FoundWorld> worlds, std::string_view name,
                          const CatalogueSnapshot& catalogue);

}  // namespace kelvora
