// Messages fitted to a terminal's width: broken at blanks, never inside a word, and passed through
// unchanged where they fit or where nothing is to be fitted.
#include "tool/catalogue/fitted_lines.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace kelvora::testing {
namespace {

TEST(FittedLines, BreaksLongLinesAtBlanksIndentingWhatFollows) {
  struct Case {
    const char* label;
    std::string line;
    std::size_t columns;
    std::string fitted;
  };
  const std::vector<Case> cases = {
      {"fits", "kelvora-catalogue: no such world: TOWN.ZZT", 80,
       "kelvora-catalogue: no such world: TOWN.ZZT"},
      {"exactly the width", "aaaa bbbb", 9, "aaaa bbbb"},
      {"one over", "aaaa bbbbb", 9, "aaaa\n  bbbbb"},
      {"several pieces", "one two three four five six", 10, "one two\n  three\n  four\n  five six"},
      {"a word longer than the width", "see /a/very/long/path/to/a/world.zzt now", 12,
       "see\n  /a/very/long/path/to/a/world.zzt\n  now"},
      {"characters, not bytes", "Niño Niño", 9, "Niño Niño"},
      {"not a terminal", std::string(200, 'x') + " y", 0, std::string(200, 'x') + " y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(fitted(c.line, c.columns), c.fitted);
  }
}

TEST(FittedLines, FitsEachLineWrittenThroughItAndPassesAProgressLineAtItsFlush) {
  std::ostringstream sink;
  {
    FittedLines lines(sink.rdbuf(), 10);
    std::ostream out(&lines);
    out << "\r\x1b[Kscanned 1 of 2" << std::flush;
    // A progress line is shown at once, before any line ends.
    EXPECT_EQ(sink.str(), "\r\x1b[Kscanned 1 of 2");
    out << "\r\x1b[K" << std::flush << "one two" << std::flush << " three\n"
        << "last words";
  }
  EXPECT_EQ(sink.str(), "\r\x1b[Kscanned 1 of 2\r\x1b[Kone two\n  three\nlast words");
}

// Columns as wide as their widest cell (characters, not bytes), two blanks between them; where
// the lines are too wide, the column given is cut, then a line still too wide is broken.
TEST(AlignedRows, AlignsColumnsAndCutsTheOneGivenToFit) {
  using Rows = std::vector<std::vector<std::string>>;
  struct Case {
    const char* label;
    Rows rows;
    std::size_t columns;
    std::size_t cut;
    std::string text;
  };
  const Rows names = {{"Name", "Address"}, {"Ni\xC3\xB1o", "A.ZZT"}, {"Town of ZZT", "TOWN.ZZT"}};
  const std::vector<Case> cases = {
      {"fits", names, 80, 0,
       "Name         Address\n"
       "Ni\xC3\xB1o         A.ZZT\n"
       "Town of ZZT  TOWN.ZZT\n"},
      {"the first column cut",
       {{"A long name of a world", "ADDRESS.ZZT"}, {"Short", "B.ZZT"}},
       30,
       0,
       "A long name of...  ADDRESS.ZZT\n"
       "Short              B.ZZT\n"},
      {"cut no shorter than twelve, then broken",
       {{"1", "Main Category > Caves > Deep"}},
       10,
       1,
       "1  Main\n  Cate...\n"},
      {"an empty last cell leaves no blanks",
       {{"never", ""}, {"2026", "1h"}},
       80,
       9,
       "never\n2026   1h\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(alignedRows(c.rows, c.columns, c.cut), c.text);
  }
}

}  // namespace
}  // namespace kelvora::testing
