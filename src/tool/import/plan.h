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

// A range's name as an index shows it ("A-M", "Ca-Cy", "World 00 - World 49") for the names
// its first and last entries show, without their tags: each side as much of its name as tells
// it from the ranges beside (`before` ends the previous one, `after` begins the next, empty at
// the ends) and from the other side, both as long, so that they read alike; a run of digits
// whole. A side is cut only when both do not fit whole, and the shorter one then kept whole.
NameField rangeName(std::string_view first, std::string_view last, std::string_view before,
                    std::string_view after);

// The new category for `worlds`: archives with several worlds become categories of their own,
// and any category with more than LIST_CAPACITY entries is split into categories named for the
// ranges of the names they show, as often as it takes. Entries of one category whose names
// would be alike, but for case too, show the part of the path each comes from that tells them
// apart.
PlanEntry planImport(const std::vector<FoundWorld>& worlds, std::string_view name);

// How many of `worlds` (taken in name order) one import named `name` could still add to
// `catalogue`.
std::size_t worldsThatFit(std::vector<FoundWorld> worlds, std::string_view name,
                          const CatalogueSnapshot& catalogue);

}  // namespace kelvora
