// Freeing links as the program's Delete Link frees one: the record's category becomes
// FREE_SLOT, its name and address stay, and the record may be used again. Used to take away
// what no category can reach any more, or a whole tree of categories.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/snapshot.h"

namespace kelvora {

// The categories the main category reaches through the links it lists, and so on, never
// through a link among `passedOver`; the main category is always among them.
std::set<int> reachedCategories(const CatalogueSnapshot& catalogue,
                                const std::set<std::int32_t>& passedOver = {});

// The records of the links listed in a category that is not reached (a negative category is
// none: the program lists no link there).
std::vector<std::int32_t> unreachedLinks(const CatalogueSnapshot& catalogue);

// The writes that free `records` in the order given, each its category field alone, then have
// them reach the disk. A write cut short leaves some freed and the rest as they were, each
// record whole: the caller puts first what must go first.
std::vector<PlannedWrite> freeingWrites(const std::vector<std::int32_t>& records);

}  // namespace kelvora
