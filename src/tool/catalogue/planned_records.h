// Categories and links planned in memory and written to the catalogue, as an import and the
// first entry of "Recently played" both add them.
//
// Categories are appended. Links go into the freed link records first, lowest first, as the
// program's New Link uses them, and are appended when those run out; each new category's links
// take ascending records in list order, so that it lists them in that order. The main
// category's link to the new top category is written last, after the rest has reached the
// disk: until then nothing new is reachable, so a write cut short at any moment leaves the
// catalogue as the program shows it unchanged. What it did write is cut away, and the freed
// records it used are freed again, by the next command that takes the lock (CatalogueFiles).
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

// Where each of a plan's links goes: in the order layOut lists them, then the main link.
struct LinkPlaces {
  std::vector<std::int32_t> links;  // ascending
  std::int32_t main = 0;
  bool mainReused = false;  // the main link goes into a freed record rather than after the end
};

// Where a plan's records go: categories after the last whole record of categ.dat, links into
// the freed records and then after the last whole record of grec.dat.
struct Room {
  std::int32_t firstCategory = 0;
  std::int32_t firstRecord = 0;
  // Where categ.dat's records end. When links already name categories past it that the new
  // ones would take, the new ones come after those, so that no old link is listed among the
  // new; the numbers between are filled with blank, unlinked categories.
  std::int32_t firstFreeCategory = 0;
  // The freed link records a list can show, ascending. A new category is listed by no old
  // link, so one of these given its number is listed there alone.
  std::vector<std::int32_t> freeRecords;
  // The last record the main category lists, 0 for none. The main link takes a freed record
  // only past it, so that it is listed last, where an appended one would be.
  std::int32_t lastMainRecord = 0;
  // The records the catalogue leaves for a plan of `categoriesNeeded` categories.
  static Room after(const CatalogueSnapshot& catalogue, std::size_t categoriesNeeded);
  LinkPlaces places(const Layout& layout) const;
  // False when a category or a link, the main category's link included, would lie past
  // LAST_LISTABLE_RECORD, where no list can show it.
  bool fits(const Layout& layout) const;
};

// Writes the plan's records where `room` says, then, once they have reached the disk, the main
// category's link to the plan's top category, with both files' ends and the freed records it
// uses noted for the rollback (CatalogueFiles::writeOrRollBack). The records go in one write for
// each run of consecutive ones.
void writePlan(CatalogueFiles& files, const PlanEntry& plan, const Layout& layout,
               const Room& room);

}  // namespace kelvora
