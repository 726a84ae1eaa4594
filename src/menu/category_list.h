// The links of the current category, in record order, as three parallel arrays with the slots 1
// to LIST_CAPACITY (slot 0 is never used, so a slot's index is its list position). The number of
// slots in use is BrowseState::linkCount; slots past it keep whatever an earlier build left.
#pragma once

#include <array>
#include <cstdint>

#include "format/listing.h"
#include "format/records.h"

namespace kelvora {

struct Program;

struct CategoryList {
  std::array<NameField, LIST_CAPACITY + 1> names{};
  std::array<AddressField, LIST_CAPACITY + 1> addresses{};
  std::array<std::int16_t, LIST_CAPACITY + 1> recordNumbers{};
};

// Lists the links whose category equals currentCategory exactly (so a category with a fraction
// lists nothing), reading every whole record of grec.dat twice through linkBuffer: once to
// count, once to fill. A category with more links than the list has slots lists its first
// LIST_CAPACITY. A listed link past record LAST_LISTABLE_RECORD fails.
void buildCategoryList(Program& program);

}  // namespace kelvora
