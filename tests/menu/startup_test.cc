#include "menu/startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "menu/session_fixture.h"

namespace kelvora {
namespace {

using namespace testing;

const Screen TITLE{"Kelvora 2.0", "Press any key to open the catalogue.", "", ""};
const std::string ERROR_LINE = "Error";
const std::string RETURN_LINE = "Program will return to main menu";

class StartupTest : public ::testing::Test {
 protected:
  Outcome run() { return runSession(dir, console); }
  CatalogueDir dir;
  ScriptedConsole console;
};

TEST_F(StartupTest, StartsWithTheTitleInGreenAndEmptyFilesAndQuitsCleanly) {
  dir.write("rzp.bat", "zzt.exe MAZE.ZZT\r\ntovka.bat\r\n");
  console.press(TITLE_KEY).press("q");
  const Outcome outcome = run();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.report, "");
  EXPECT_EQ(console.colour(), 2);
  EXPECT_EQ(console.screenAtKey()[0], TITLE);
  EXPECT_EQ(console.screenAtKey()[1], menuScreen("Main Category"));
  EXPECT_EQ(dir.read("rzp.bat"), "");
  EXPECT_EQ(dir.read("categ.dat"), "");
  EXPECT_EQ(dir.read("grec.dat"), "");
}

TEST_F(StartupTest, TheTitleKeyIsDiscardedWhateverItIs) {
  for (const Key& key : {Key("q"), KEY_RIGHT, Key("5")}) {
    ScriptedConsole fresh;
    fresh.press(key).press("q");
    EXPECT_EQ(runSession(dir, fresh).status, 0);
    EXPECT_EQ(fresh.screenAtKey().size(), 2u) << "the second key quit";
    EXPECT_EQ(fresh.screenAtKey()[1], menuScreen("Main Category"));
  }
}

TEST_F(StartupTest, EveryFailureWhileBrowsingRecoversToTheStartOfTheMainCategory) {
  struct Case {
    const char* what;
    std::string categories;
    std::string links;
    std::vector<Key> toFailure;  // from the main category's first draw
    int failures;                // toFailure, then the key that ends the recovery, this often
    Screen failed;               // the screen when the recovery's key is read
    std::vector<std::string> mainRows;
  };
  // A category of 0.3 rounds to record 0, whose read for the heading fails right after the clear:
  // the two lines stand on an otherwise empty screen.
  const std::string odd = linkRecord("Odd", 0, "%c0.3") + linkRecord("Puzzles", 0, "%c1");
  const Screen emptyBut{ERROR_LINE, RETURN_LINE, ""};
  // Category 2 entered by way of category 1, the cursor on its second link, whose launch is
  // refused: the recovery must reset the cursor and the previous category too.
  const std::string deep = linkRecord("To one", 0, "%c1") + linkRecord("Second", 0, "S.ZZT") +
                           linkRecord("To two", 1, "%c2") + linkRecord("World", 2, "W.ZZT") +
                           linkRecord("Broken", 2, "B.ZZT\r\nX");
  Screen deepFailed = menuScreen(
      categoryHeading("Category 2", "2"),
      {fillerRow(), entryRow("World"), entryRow("Broken", true), fillerRow(), fillerRow()});
  deepFailed.back() = ERROR_LINE;
  deepFailed.insert(deepFailed.end(), {RETURN_LINE, ""});
  const Case cases[] = {
      {"a heading that cannot be read",
       categoryRecord("Puzzles"),
       odd,
       {KEY_RIGHT},
       1,
       emptyBut,
       {fillerRow(), fillerRow(), entryRow("Odd", true), entryRow("Puzzles"), fillerRow()}},
      {"the same failure three times",
       categoryRecord("Puzzles"),
       odd,
       {KEY_RIGHT},
       3,
       emptyBut,
       {fillerRow(), fillerRow(), entryRow("Odd", true), entryRow("Puzzles"), fillerRow()}},
      {"a refused launch deep in the catalogue",
       categories(2),
       deep,
       {KEY_RIGHT, KEY_RIGHT, KEY_DOWN, KEY_RIGHT},
       1,
       deepFailed,
       {fillerRow(), fillerRow(), entryRow("To one", true), entryRow("Second"), fillerRow()}},
  };
  for (const Case& c : cases) {
    CatalogueDir here;
    here.write("categ.dat", c.categories);
    here.write("grec.dat", c.links);
    ScriptedConsole screen;
    screen.press(TITLE_KEY);
    std::vector<std::size_t> recoveryKeys;
    for (int i = 0; i < c.failures; ++i) {
      for (const Key& key : c.toFailure) screen.press(key);
      recoveryKeys.push_back(1 + (c.toFailure.size() + 1) * static_cast<std::size_t>(i) +
                             c.toFailure.size());
      screen.press("k");
    }
    // Back stays in the main category: the recovery left no previous category behind.
    screen.press(KEY_LEFT).press("q");
    EXPECT_EQ(runSession(here, screen).status, 0) << c.what;

    const auto& screens = screen.screenAtKey();
    ASSERT_EQ(screens.size(), recoveryKeys.back() + 3) << c.what;
    for (const std::size_t k : recoveryKeys) {
      EXPECT_EQ(screens[k], c.failed) << c.what << ", key " << k;
      EXPECT_GE(screen.timeAtKey()[k] - screen.timeAtKey()[k - 1], 2.0) << c.what;
    }
    const Screen main = menuScreen("Main Category", c.mainRows);
    EXPECT_EQ(screens.end()[-2], main) << c.what << ": after the recovery";
    EXPECT_EQ(screens.end()[-1], main) << c.what << ": after Left";
  }
}

TEST_F(StartupTest, AFileThatCannotBeOpenedEndsTheRunWithAReport) {
  struct Case {
    const char* name;
    bool recovers;  // the recovery lines under the title and one key, or nothing shown at all
  };
  for (const Case& c : {Case{"categ.dat", true}, Case{"grec.dat", true}, Case{"rzp.bat", false}}) {
    CatalogueDir here;
    std::filesystem::create_directory(here.pathOf(c.name));
    ScriptedConsole screen;
    screen.press(TITLE_KEY).press("q");
    const double start = screen.now();
    const Outcome outcome = runSession(here, screen);
    EXPECT_EQ(outcome.status, 1) << c.name;
    const std::string verb = c.recovers ? "open " : "empty ";
    EXPECT_EQ(outcome.report, "kelvora: cannot " + verb + c.name + ": Is a directory");
    if (!c.recovers) {
      EXPECT_EQ(screen.screens(), std::vector<Screen>{Screen{""}}) << c.name;
      EXPECT_FALSE(here.exists("categ.dat")) << c.name << ": nothing else was begun";
      continue;
    }
    // The title screen stays, the recovery lines below it; the one key ends the recovery wait.
    ASSERT_EQ(screen.screenAtKey().size(), 1u) << c.name;
    EXPECT_EQ(screen.screenAtKey()[0],
              (Screen{"Kelvora 2.0", "Press any key to open the catalogue.", "", ERROR_LINE,
                      RETURN_LINE, ""}));
    EXPECT_GE(screen.timeAtKey()[0] - start, 2.0);
    EXPECT_EQ(screen.keysLeft(), 1u);
  }
}

TEST_F(StartupTest, AClosedKeyboardEndsTheRunWhereverItWaits) {
  struct Case {
    const char* where;
    std::vector<Key> keys;
    std::string typed;     // after the keys
    std::string lastLine;  // the last line shown, which tells where the run was waiting
  };
  const Case cases[] = {
      {"title", {}, "", "Press any key to open the catalogue."},
      {"menu", {TITLE_KEY}, "", "Right arrow key to go into a category, Left for back one"},
      {"prompt", {TITLE_KEY, "5"}, "half a na", "New Category Name : half a na"},
      {"new category's key wait", {TITLE_KEY, "5"}, "Name\r", "Created as category number 2 "},
      {"recovery wait", {TITLE_KEY, KEY_RIGHT}, "", RETURN_LINE},
  };
  for (const Case& c : cases) {
    CatalogueDir here;
    // The link's category rounds to record 0, so following it fails.
    here.write("categ.dat", categoryRecord("Puzzles"));
    here.write("grec.dat", linkRecord("Odd", 0, "%c0.3"));
    ScriptedConsole screen;
    for (const Key& key : c.keys) screen.press(key);
    screen.type(c.typed);
    const Outcome outcome = runSession(here, screen);
    EXPECT_EQ(outcome.status, 1) << c.where;
    EXPECT_EQ(outcome.report, "kelvora: keyboard input closed") << c.where;
    Screen shown = screen.screen();
    while (!shown.empty() && shown.back().empty()) shown.pop_back();
    ASSERT_FALSE(shown.empty()) << c.where;
    EXPECT_EQ(shown.back(), c.lastLine) << c.where;
    EXPECT_EQ(here.read("rzp.bat"), "") << c.where;
  }
}

}  // namespace
}  // namespace kelvora
