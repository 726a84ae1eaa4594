// The whole catalogue read into memory at once, for the commands that look at all of it, and
// the walk over what the program can reach from the main category.
//
// The walk follows category links as the program does: "%c" and a number from 0 to the number
// of categories enters that category, which lists its links in record order, at most
// LIST_CAPACITY of them and none past LAST_LISTABLE_RECORD. Each category is opened once, so a
// cycle ends where it closes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "format/address.h"
#include "format/records.h"

namespace kelvora {

constexpr std::string_view MAIN_CATEGORY_NAME = "Main Category";
constexpr const char* CATEGORY_FILE = "categ.dat";
constexpr const char* LINK_FILE = "grec.dat";

struct CatalogueSnapshot {
  std::vector<CategoryRecord> categories;  // category n at n - 1
  std::vector<LinkRecord> links;           // record n at n - 1
  std::size_t categoryTailBytes = 0;       // of a trailing partial record, if any
  std::size_t linkTailBytes = 0;
  // Record numbers of the links of each category 0 to 32767, in record order.
  std::vector<std::vector<std::int32_t>> linksByCategory;

  // As the program counts them: a trailing partial record counts as its fraction.
  double categoryCount() const;
  // "Main Category" for 0, else the category's record, trailing blanks cut.
  std::string_view categoryName(int number) const;
  // The links the program shows for `category`, in order.
  std::span<const std::int32_t> listedLinks(int category) const;
  const LinkRecord& link(std::int32_t record) const {
    return links[static_cast<std::size_t>(record - 1)];
  }
};

// Reads both files through descriptors opened for reading; a missing file reads as empty.
CatalogueSnapshot readCatalogue(int directoryFd);
// The same from descriptors already open.
CatalogueSnapshot readCatalogue(int categoryFd, int linkFd);

// True when the directory holds a grec.dat, whatever it is: reading it says what is wrong.
bool hasCatalogue(int directoryFd);
// Why a command that reads a catalogue refuses `directory` (as the user should see it), which
// holds none: run elsewhere by mistake, it would report an empty catalogue as a sound one.
std::string noCatalogueMessage(const std::string& directory);
// Says on std::cerr that a catalogue was started in `directory` (or, `wouldStart`, would be),
// where there was none.
void sayNewCatalogue(const std::string& directory, bool wouldStart);

struct WalkStep {
  std::int32_t record = 0;
  const LinkRecord* link = nullptr;
  LinkTarget target;
  // Names of the category links that lead here from the main category, outermost first.
  const std::vector<std::string_view>* path = nullptr;
  // For a link into a category: false the first time the walk meets that category (it is
  // opened below this step), true when it was opened before (a reference, not opened again).
  bool shownBefore = false;
};
// Visits every link reachable from the main category, depth first in list order, each
// category's links right after the link that first leads into it.
void walkCatalogue(const CatalogueSnapshot& catalogue,
                   const std::function<void(const WalkStep&)>& visit);

// The text of a field without its trailing blanks.
template <std::size_t WIDTH>
std::string_view trimmedText(const std::array<char, WIDTH>& field) {
  return withoutTrailingBlanks(fieldText(field));
}

// ASCII letters folded to lower case, as DOS compared names.
std::string foldCase(std::string_view text);

}  // namespace kelvora
