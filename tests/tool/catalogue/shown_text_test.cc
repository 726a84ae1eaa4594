#include "tool/catalogue/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvora {
namespace {

TEST(ShownCut, EscapesFirstThenCutsWholeCharactersWithAnEllipsis) {
  struct Case {
    std::string bytes;
    std::size_t most;
    std::string shown;
  };
  const Case cases[] = {
      {"TOWN.ZZT", 8, "TOWN.ZZT"},
      {"TOWN.ZZT!", 8, "TOWN...."},
      // A C1 control (CSI) in UTF-8 and as a lone byte: never raw, and counted as escaped.
      {"A\xC2\x9B"
       "B",
       20, "A\\xC2\\x9BB"},
      {"\x9B[2J", 20, "\\x9B[2J"},
      {"\x9B[2J", 5, "\\x..."},
      // A character of several bytes is never cut in two.
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 4, "\xC3\xA9..."},
      {std::string(10'000'000, 'x'), 10, "xxxxxxx..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shownCut(c.bytes, c.most), c.shown) << c.bytes.substr(0, 20);
  }
}

}  // namespace
}  // namespace kelvora
