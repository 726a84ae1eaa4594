/*
 * Draws the menu over small catalogues and compares the whole screen with the one menuScreen()
 * builds. The tests set the category and cursor directly and call drawMenuScreen() without the
 * command loop, so they can reach positions past the end of a list without any keys. They cover
 * the window of links around the cursor, the heading for whole and fractional categories, and the
 * reading of the heading from categ.dat at each draw.
 */
#include "menu/menu_screen.h"

#include <gtest/gtest.h>

#include "format/failure.h"
#include "menu/browse_state.h"
#include "menu/session_fixture.h"

namespace kelvora {
namespace {

using namespace testing;

std::string links(std::initializer_list<const char*> names, std::int16_t category = 0) {
  std::string bytes;
  for (const char* name : names) bytes += linkRecord(name, category, "W.ZZT");
  return bytes;
}

TEST(MenuScreen, LayoutsOfTheWindow) {
  struct Case {
    const char* what;
    std::string links;
    double cursor;
    std::vector<std::string> rows;  // none: the empty category
  };
  const std::string thirty(30, 'N');
  // The window shows the entries from two before the cursor to two after it, with fillers where
  // there is none. With two links and the cursor at 3 it spans 1 to 5 and shows A, B and three
  // fillers; at 5 it spans 3 to 7 and shows fillers alone. An empty list has no window, wherever
  // the cursor is.
  const Case cases[] = {
      {"empty main category", "", 1, {}},
      {"empty, cursor moved down", "", 4, {}},
      {"two links, cursor on the first",
       links({"Adventures", "Swamp Trek"}),
       1,
       {fillerRow(), fillerRow(), entryRow("Adventures", true), entryRow("Swamp Trek"),
        fillerRow()}},
      {"two links after one down arrow",
       links({"Adventures", "Swamp Trek"}),
       2,
       {fillerRow(), entryRow("Adventures"), entryRow("Swamp Trek", true), fillerRow(),
        fillerRow()}},
      {"one link",
       links({"Only"}),
       1,
       {fillerRow(), fillerRow(), entryRow("Only", true), fillerRow(), fillerRow()}},
      {"cursor on the last of three",
       links({"A", "B", "C"}),
       3,
       {entryRow("A"), entryRow("B"), entryRow("C", true), fillerRow(), fillerRow()}},
      {"five links, cursor on 3",
       links({"A", "B", "C", "D", "E", "F"}),
       3,
       {entryRow("A"), entryRow("B"), entryRow("C", true), entryRow("D"), entryRow("E")}},
      {"a name of the full width",
       links({thirty.c_str()}),
       1,
       {fillerRow(), fillerRow(), "\xBA\xAF" + thirty + " \xBA", fillerRow(), fillerRow()}},
      {"cursor just past the end",
       links({"A", "B"}),
       3,
       {entryRow("A"), entryRow("B"), fillerRow(), fillerRow(), fillerRow()}},
      {"cursor three past the end",
       links({"A", "B"}),
       5,
       {fillerRow(), fillerRow(), fillerRow(), fillerRow(), fillerRow()}},
  };
  for (const Case& c : cases) {
    OpenCatalogue drawn("", c.links);
    drawn.program.state.cursor = c.cursor;
    drawMenuScreen(drawn.program);
    EXPECT_EQ(drawn.console.screen(), menuScreen("Main Category", c.rows)) << c.what;
    // A window takes seven lines with its borders, against five for the empty notice, hence 21 and
    // 19.
    const std::size_t lines = c.rows.empty() ? 19 : 21;
    // All lines drawn, and the text cursor waits on the line after them.
    EXPECT_EQ(drawn.console.screen().size(), lines + 1) << c.what;
    EXPECT_EQ(drawn.console.screen().back(), "") << c.what;
  }
}

TEST(MenuScreen, HeadingsOutsideTheMainCategory) {
  struct Case {
    const char* what;
    std::string categories;
    double category;
    std::string heading;
  };
  // Eleven named records put the blank one at number 12.
  const std::string twelve = [] {
    std::string bytes;
    for (int i = 1; i <= 11; ++i) bytes += categoryRecord("Cat " + std::to_string(i));
    return bytes + categoryRecord("");
  }();
  const std::string four = categoryRecord("One") + categoryRecord("Puzzles") +
                           categoryRecord("Three") + categoryRecord("Four");
  // The record is chosen by rounding, with halves going to the even number, but the heading shows
  // the number unrounded. 4.6 goes to record 5, of which the file holds 20 bytes; the other 10
  // read as blanks.
  const Case cases[] = {
      {"category 2", four, 2, categoryHeading("Puzzles", "2")},
      {"a name of blanks", twelve, 12, std::string(30, ' ') + " (Category 12)"},
      {"2.5 reads record 2", four, 2.5, categoryHeading("Puzzles", "2.5")},
      {"3.5 reads record 4", four, 3.5, categoryHeading("Four", "3.5")},
      {"a trailing partial record reads as blanks after its bytes", four + padded("Half", 20), 4.6,
       "Half" + std::string(26, ' ') + " (Category 4.6)"},
  };
  for (const Case& c : cases) {
    // The link belongs to the main category, so the window is empty in these categories.
    OpenCatalogue drawn(c.categories, links({"Main link"}), c.category);
    drawMenuScreen(drawn.program);
    EXPECT_EQ(drawn.console.screen(), menuScreen(c.heading)) << c.what;
  }
}

TEST(MenuScreen, ACategoryRoundingToRecordZeroFailsRightAfterTheClear) {
  // Records are numbered from 1, so 0.3, which rounds to 0, has none to read. Building the list
  // still works; the draw is what fails.
  OpenCatalogue drawn(categoryRecord("One"), "", 0.3);
  EXPECT_THROW(drawMenuScreen(drawn.program), Failure);
  EXPECT_EQ(drawn.console.screen(), Screen{""});
}

TEST(MenuScreen, TheHeadingIsReadAfreshAtEveryDraw) {
  OpenCatalogue drawn(categoryRecord("Old"), "", 1);
  drawMenuScreen(drawn.program);
  // Rewritten while the program holds the file open: a name kept from the first draw would still
  // show Old.
  drawn.dir.write("categ.dat", categoryRecord("New"));
  drawMenuScreen(drawn.program);
  EXPECT_EQ(drawn.console.screen().front(), categoryHeading("New", "1"));
}

}  // namespace
}  // namespace kelvora
