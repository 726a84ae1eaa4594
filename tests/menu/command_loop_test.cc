/*
 * Checks the menu's command loop: how a category number is read from text, and how keys move the
 * cursor, change category, launch a world or quit. The Browsing tests open a catalogue, queue keys
 * and run the loop directly, without the title screen. A run returns no value when its keys run
 * out, and otherwise says whether it ended by launch or quit. Browse state lives in the open
 * program, so successive presses continue from where the last one stopped. It consists of the
 * current category, one previous category and a cursor counted from 1.
 */
#include "menu/command_loop.h"

#include <gtest/gtest.h>

#include <cmath>

#include "format/failure.h"
#include "menu/session_fixture.h"

namespace kelvora {
namespace {

using namespace testing;

TEST(NumericValue, TheNumberATextBeginsWith) {
  struct Case {
    std::string text;
    double value;
  };
  // Leading blanks are skipped and reading stops at the first character that cannot continue a
  // plain decimal, so 1e3 gives 1 and 0x10 gives 0. Text with no number at its start gives 0.
  const Case cases[] = {
      {"3", 3},
      {"  12" + std::string(34, ' '), 12},
      {"12" + std::string(36, ' '), 12},
      {"", 0},
      {std::string(38, ' '), 0},
      {"abc", 0},
      {"-1", -1},
      {"+4", 4},
      {"3.1", 3.1},
      {"2.5x", 2.5},
      {"1e3", 1},
      {".5", 0.5},
      {"7.", 7},
      {"1.2.3", 1.2},
      {"-", 0},
      {"-0", 0},
      {"- 3", 0},
      {"0x10", 0},
      {"4 5", 4},
      {"00000000000000000000000000000000000003", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numericValue(c.text), c.value) << ::testing::PrintToString(c.text);
  }
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so the table cannot catch a negative zero.
  EXPECT_FALSE(std::signbit(numericValue("-0"))) << "-0 must enter the main category as 0";
}

// The command loop over a catalogue, driven until its keys run out.
class Browsing : public ::testing::Test {
 protected:
  void catalogue(const std::string& categories, const std::string& links) {
    open.emplace(categories, links);
  }
  // Can be called again after the keys run out, to check the state between steps. catalogue() must
  // come first, since open is empty until then.
  std::optional<RunEnd> press(const std::vector<Key>& keys) {
    for (const Key& key : keys) open->console.press(key);
    return open->runLoop();
  }
  void expectState(double current, double previous, double cursor, const char* what) const {
    const BrowseState& state = open->program.state;
    EXPECT_EQ(state.currentCategory, current) << what;
    EXPECT_EQ(state.previousCategory, previous) << what;
    EXPECT_EQ(state.cursor, cursor) << what;
  }
  std::optional<OpenCatalogue> open;
};

TEST_F(Browsing, CategoryLinkTargets) {
  struct Case {
    const char* what;
    std::string categories;
    std::string address;
    bool entered;
    double target;
  };
  // The highest number allowed is the size of categ.dat measured in categories, fractions
  // included. Three categories and 5 more bytes make 95, which is 30 bytes a category, and 95 / 30
  // is about 3.17: 3.1 is let in and 3.2 is not.
  const Case cases[] = {
      {"within three categories", categories(3), "%c3", true, 3},
      {"past the last category", categories(3), "%c4", false, 0},
      {"a fraction within 95 bytes", categories(3, 5), "%c3.1", true, 3.1},
      {"a fraction past 95 bytes", categories(3, 5), "%c3.2", false, 0},
      {"zero is the main category", categories(3), "%c0", true, 0},
      {"blanks give the main category", categories(3), "%c", true, 0},
      {"text gives the main category", categories(3), "%cabc", true, 0},
      {"negative numbers are refused", categories(3), "%c-1", false, 0},
      {"only 0 with no categories", "", "%c1", false, 0},
      {"0 with no categories", "", "%c0", true, 0},
      {"padded digits", categories(12), "%c  12", true, 12},
  };
  for (const Case& c : cases) {
    OpenCatalogue here(c.categories,
                       linkRecord("First", 0, "W.ZZT") + linkRecord("Link", 0, c.address));
    // The tested link is the second one, so the cursor stands at 2 when it is followed.
    here.console.press(KEY_DOWN).press(KEY_RIGHT);
    EXPECT_EQ(here.runLoop(), std::nullopt) << c.what;
    EXPECT_EQ(here.program.state.currentCategory, c.entered ? c.target : 0) << c.what;
    // The cursor tells entering category 0 from being refused, as the current category is 0 in
    // both cases. Entering puts it back to 1.
    EXPECT_EQ(here.program.state.cursor, c.entered ? 1 : 2) << c.what;
    // A refused link changes nothing, so the same screen is drawn again.
    if (!c.entered) {
      EXPECT_EQ(here.console.screens().back(), here.console.screenAtKey().back()) << c.what;
    }
  }
}

TEST_F(Browsing, AddressesThatAreNotCategoryLinksLaunch) {
  // Each misses the exact marker %c at the very start, by case, a leading blank, another letter or
  // a missing percent sign, so it is taken as a world to run.
  for (const std::string address : {"%C3", " %c3", "%z3", "c3"}) {
    OpenCatalogue here(categories(3), linkRecord("Link", 0, address));
    here.console.press(KEY_RIGHT);
    EXPECT_EQ(here.runLoop(), RunEnd::Launch) << address;
    EXPECT_NE(here.dir.read("rzp.bat"), "") << address;
    EXPECT_FALSE(here.program.categoryFile.isOpen()) << address;
    EXPECT_FALSE(here.program.linkFile.isOpen()) << address;
  }
}

// Main lists a link into 5; category 5 lists links into 3 and into itself; 3 lists one link.
std::string history() {
  return linkRecord("To five", 0, "%c5") + linkRecord("To three", 5, "%c3") +
         linkRecord("Itself", 5, "%c5") + linkRecord("In three", 3, "W.ZZT");
}

TEST_F(Browsing, OneStepOfHistory) {
  catalogue(categories(5), history());
  // The first right goes from main to 5, the second from 5 to 3. Back then swaps current and
  // previous, so it alternates between 3 and 5 and does not reach main again.
  press({KEY_RIGHT, KEY_RIGHT});
  expectState(3, 5, 1, "5 then 3");
  press({KEY_LEFT});
  expectState(5, 3, 1, "back to 5");
  press({KEY_LEFT});
  expectState(3, 5, 1, "back again is 3");
}

TEST_F(Browsing, MainThenBackReturns) {
  catalogue(categories(5), history());
  press({KEY_RIGHT, KEY_DOWN, "m"});
  expectState(0, 5, 1, "m from 5");
  EXPECT_EQ(open->program.state.linkCount, 1);
  press({KEY_LEFT});
  expectState(5, 0, 1, "back from main");
  // The first m leaves 5 as the previous category; the second records main itself, and the way
  // back to 5 is gone.
  press({"m", "m"});
  expectState(0, 0, 1, "m in the main category");
}

TEST_F(Browsing, ALinkToTheCurrentCategoryLeavesBackInPlace) {
  catalogue(categories(5), history());
  // Following the link to itself stores 5 as the previous category in place of main, so back has
  // nowhere else to go.
  press({KEY_RIGHT, KEY_DOWN, KEY_RIGHT});
  expectState(5, 5, 1, "itself");
  press({KEY_LEFT});
  expectState(5, 5, 1, "back stays");
}

TEST_F(Browsing, KeysThatAreNoCommandChangeNothing) {
  catalogue(categories(5), history() + linkRecord("Second", 0, "X.ZZT"));
  // Moves off the first row, so that a key which wrongly reset the cursor to 1 would be noticed.
  press({KEY_DOWN});
  const std::size_t drawn = open->console.screens().size();
  const std::vector<Key> keys{
      "Q",           "M",           Key(1, 13),    Key(1, 27),  "0",           "7",
      "8",           "9",           "a",           "z",         Key{'\0', 59}, Key{'\0', 71},
      Key{'\0', 79}, Key{'\0', 73}, Key{'\0', 81}, KEY_UNKNOWN, Key(1, '\0'),  "\x82"};
  press(keys);
  expectState(0, 0, 2, "after keys that match nothing");
  // The loop draws once before each key and once more before it finds the keys used up.
  ASSERT_EQ(open->console.screens().size(), drawn + keys.size() + 1);
  for (std::size_t i = drawn; i < open->console.screens().size(); ++i) {
    EXPECT_EQ(open->console.screens()[i], open->console.screens()[drawn - 1]) << "redraw " << i;
  }
}

TEST_F(Browsing, TheCursorStopsAtTheEndsOfTheList) {
  catalogue("", linkRecord("A", 0, "") + linkRecord("B", 0, "") + linkRecord("C", 0, ""));
  press({KEY_UP});
  expectState(0, 0, 1, "up on the first");
  // From 1 the cursor goes to 2 and 3, and the last two presses leave it there.
  press({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN});
  expectState(0, 0, 3, "down on the last");
  press({KEY_UP});
  expectState(0, 0, 2, "up from the last");
}

TEST_F(Browsing, InAnEmptyCategoryTheCursorWandersAndRightDoesNothing) {
  catalogue(categories(1), "");
  // With no links there is no last row to stop at, so three presses take the cursor from 1 to 4.
  press({KEY_DOWN, KEY_DOWN, KEY_DOWN});
  expectState(0, 0, 4, "down in an empty category");
  EXPECT_EQ(press({KEY_RIGHT}), std::nullopt);
  press({KEY_UP, KEY_UP});
  expectState(0, 0, 2, "coming back");
  EXPECT_FALSE(open->dir.exists("rzp.bat"));
}

TEST_F(Browsing, RightPastTheEndFollowsNothing) {
  // After the delete the cursor stands past the end, on a slot that still holds the deleted
  // link's address.
  catalogue(categories(1), linkRecord("To one", 0, "%c1") + linkRecord("Doomed", 0, "W.ZZT") +
                               linkRecord("W1", 1, "ONE.ZZT") + linkRecord("W2", 1, "TWO.ZZT") +
                               linkRecord("W3", 1, "%c0"));
  // Goes into category 1 and back by m, which makes 1 the previous category, then moves to Doomed
  // and deletes it. One link remains and the cursor stays at 2.
  press({KEY_RIGHT, "m", KEY_DOWN, "4"});
  expectState(0, 1, 2, "past the end of main");
  EXPECT_EQ(open->program.state.linkCount, 1);
  // Following the stale slot would launch W.ZZT, which would return a value here and create
  // rzp.bat.
  EXPECT_EQ(press({KEY_RIGHT}), std::nullopt);
  expectState(0, 1, 2, "nothing followed");
  EXPECT_FALSE(open->dir.exists("rzp.bat"));
}

TEST_F(Browsing, QuitClosesTheFilesAndLeavesTheScriptAlone) {
  catalogue("", "");
  EXPECT_EQ(press({"q"}), RunEnd::Quit);
  EXPECT_FALSE(open->program.categoryFile.isOpen());
  EXPECT_FALSE(open->program.linkFile.isOpen());
  EXPECT_FALSE(open->dir.exists("rzp.bat"));
}

}  // namespace
}  // namespace kelvora
