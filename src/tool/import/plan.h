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

#include "tool/catalogue/files.h"
#include "tool/catalogue/snapshot.h"
#include "tool/import/collection_scan.h"

namespace kelvora {

struct ImportOptions {
  std::vector<std::string> paths;  // as the user gave them; none: the catalogue directory
  std::string name;                // UTF-8; empty: "Imported YYYY-MM-DD"
  bool dryRun = false;
  bool showProgress = false;       // a progress line on `err`, which must then be a terminal
  std::size_t summaryColumns = 0;  // the summary line fitted to a terminal this wide; 0: one line
};

// A category of the import, or one world link in it.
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

// Orders names (folded to lower case) as a reader does: runs of digits by their value, so that
// "Game 2" comes before "Game 10"; names alike but for leading zeros, by their bytes.
bool nameLess(std::string_view a, std::string_view b);

// The new category for `worlds`: archives with several worlds become categories of their own,
// and any category with more than LIST_CAPACITY entries is split into categories named for the
// ranges of the names they show, as often as it takes. Entries of one category that would
// share a name show the file or archive name each comes from too.
PlanEntry planImport(const std::vector<FoundWorld>& worlds, std::string_view name);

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

// Returns the exit status: 0 done (also when there was nothing to add), 1 not carried out.
int runImport(const std::string& catalogueDirectory, const ImportOptions& options,
              std::ostream& out, std::ostream& err);

}  // namespace kelvora
