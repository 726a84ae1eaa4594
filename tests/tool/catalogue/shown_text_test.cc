#include "tool/catalogue/shown_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The edges of what is shown as it is: the last C1 control and the first character after it,
// the shortest three-byte forms and the longer forms of characters that have a shorter one.
TEST(ShownPath, EscapesEveryControlAndEveryOverlongFormAtTheirEdges) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"U+0080, the first C1 control", "\xC2\x80", "\\xC2\\x80"},
      {"U+009F, the last C1 control", "\xC2\x9F", "\\xC2\\x9F"},
      {"U+00A0, past the controls", "\xC2\xA0", "\xC2\xA0"},
      {"U+007F", "\x7F", "\\x7F"},
      {"U+001F", "\x1F", "\\x1F"},
      {"U+0020", " ", " "},
      {"U+0800, the first of three bytes", "\xE0\xA0\x80", "\xE0\xA0\x80"},
      {"U+07FF in three bytes", "\xE0\x9F\xBF", "\\xE0\\x9F\\xBF"},
      {"U+001B in three bytes", "\xE0\x80\x9B", "\\xE0\\x80\\x9B"},
      {"U+009B in two bytes of an overlong form", "\xC1\x9B", "\\xC1\\x9B"},
      {"U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"},
      {"U+10000, the first of four bytes", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
      {"U+D7FF, before the surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"U+110000, past Unicode", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(shownPath("a" + c.bytes + "z"), "a" + c.shown + "z");
    EXPECT_EQ(shownExactly(c.bytes), c.bytes == c.shown);
  }
}

}  // namespace
}  // namespace kelvora
