// Freeing links as the program's Delete Link frees one: the record's category becomes
// FREE_SLOT, its name and address stay, and the record may be used again. remove takes a whole
// tree of categories away so; what reaches what is found here for it and for check.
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

// The writes that free `records` in the order given, each its category field alone, then have
// them reach the disk. A write cut short leaves some freed and the rest as they were, each
// record whole: the caller puts first what must go first.
std::vector<PlannedWrite> freeingWrites(const std::vector<std::int32_t>& records);

}  // namespace kelvora
