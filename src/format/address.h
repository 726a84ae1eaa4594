// What a link's address says. "%c" and a number leads to a category; "%z", an archive, a blank
// and a world names a world inside a ZIP archive; anything else names a world file.
#pragma once

#include <string_view>

namespace kelvora {

constexpr std::string_view CATEGORY_LINK = "%c";
constexpr std::string_view ZIPPED_WORLD = "%z";

// The number a text begins with: blanks skipped, an optional sign, digits with an optional
// decimal point; it ends at the first character that cannot continue it ("2.5x" and "1e3" give
// 2.5 and 1). 0 when the text does not begin with a number.
double numericValue(std::string_view text);
// True when numericValue finds a number in `text` at all (it gives 0 for none).
bool beginsWithNumber(std::string_view text);

// Where a link leads, as the right arrow follows it.
enum class LinkKind {
  World,       // not a category link: a world to play
  Category,    // a category the program enters
  NotANumber,  // "%c" and no number: the program enters the main category
  Negative,    // refused by the program
  PastLast,    // refused by the program
  Fractional,  // entered, but lists nothing: no link's category has a fraction
};
struct LinkTarget {
  LinkKind kind = LinkKind::World;
  int category = 0;  // for Category and NotANumber
  double value = 0;  // the number as read
};
// What the program does with `address` (a link's whole address field) when the catalogue has
// `categoryCount` categories.
LinkTarget linkTarget(std::string_view address, double categoryCount);

}  // namespace kelvora
