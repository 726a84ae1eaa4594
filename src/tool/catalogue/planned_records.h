// Categories and links planned in memory and appended to the catalogue, as an import and the
// first entry of "Recently played" both add them.
//
// Records are only ever appended, and the main category's link to the new top category is
// written last, after the rest has reached the disk: until then nothing new is reachable, so a
// write cut short at any moment leaves the catalogue as the program shows it unchanged. What it
// did write is cut away by the next command that takes the lock (CatalogueFiles).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/records.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/snapshot.h"

namespace kelvora {

// A planned category, or one world link in it.
struct PlanEntry {
  NameField name{};
  std::string address;  // a world's; empty for a category
  std::vector<PlanEntry> entries;
  // The names the entry's range runs from and to, for the name of a range around it.
  std::string firstName;
  std::string lastName;
  // What tells it from an entry of the same name, UTF-8: the path of its file, of its archive,
  // or of its entry in the archive its category stands for.
  std::string source;
  bool isCategory() const { return address.empty(); }
};

// What writing a plan takes: its categories in the order of their numbers, each with its
// links in list order.
struct Layout {
  std::vector<const PlanEntry*> categories;  // preorder: the top category first
  std::size_t links = 0;                     // below the top, without the main link
};
void layOut(const PlanEntry& category, Layout& layout);

// Where a plan's records go: after the last whole record of each file.
struct Room {
  std::int32_t firstCategory;
  std::int32_t firstRecord;
  // Where categ.dat's records end. When links already name categories past it that the new
  // ones would take, the new ones come after those, so that no old link is listed among the
  // new; the numbers between are filled with blank, unlinked categories.
  std::int32_t firstFreeCategory;
  // The records after the catalogue's own for a plan of `categoriesNeeded` categories.
  static Room after(const CatalogueSnapshot& catalogue, std::size_t categoriesNeeded);
  // False when a category or a link, the main category's link included, would lie past
  // LAST_LISTABLE_RECORD, where no list can show it.
  bool fits(const Layout& layout) const;
};

// Writes the plan's records where `room` says, then, once they have reached the disk, the main
// category's link to the plan's top category.
void writePlan(CatalogueFiles& files, const PlanEntry& plan, const Layout& layout,
               const Room& room);

}  // namespace kelvora
