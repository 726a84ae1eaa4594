/*
 * Runs whole sessions against a CatalogueDir and a ScriptedConsole, then compares the Outcome, the
 * files left behind and the recorded screens. Files are written and keys queued before the run,
 * because a queue that runs dry counts as a closed keyboard. Index i of screenAtKey() and
 * timeAtKey() belongs to the i-th key taken, counting from 0, so the expected indexes follow from
 * the order of the press calls. A failure while browsing still ends in status 0; a file that
 * cannot be prepared, or closed input, gives status 1 and a report.
 */
#include "core/startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fixture.h"

namespace kelvora {
namespace {

using namespace testing;

// The last, empty line is where the text cursor stands, so whatever is written after the title
// lands there, as Error does when a catalogue file cannot be opened.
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
  // The file starts with content, so finding it empty afterwards shows that the session emptied
  // it.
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
  // These keys act at the menu, where q quits and 5 asks for a new category. If the title passed q
  // on, the session would end after one key instead of two.
  for (const Key& key : {Key("q"), KEY_RIGHT, Key("5")}) {
    ScriptedConsole fresh;
    fresh.press(key).press("q");
    EXPECT_EQ(runSession(dir, fresh).status, 0);
    EXPECT_EQ(fresh.screenAtKey().size(), 2u) << "the second key quit";
    EXPECT_EQ(fresh.screenAtKey()[1], menuScreen("Main Category"));
  }
}

TEST_F(StartupTest, AFailureWhileBrowsingRecoversToTheMainCategory) {
  // A category of 0.3 rounds to record 0, whose read for the heading fails.
  dir.write("categ.dat", categoryRecord("Puzzles"));
  dir.write("grec.dat", linkRecord("Odd", 0, "%c0.3") + linkRecord("Puzzles", 0, "%c1"));
  // By index: 0 leaves the title, 1 follows Odd and fails, 2 ends the recovery wait, 3 is Down, 4
  // is Left and 5 quits.
  console.press(TITLE_KEY).press(KEY_RIGHT).press("k").press(KEY_DOWN).press(KEY_LEFT).press("q");
  const Outcome outcome = run();
  EXPECT_EQ(outcome.status, 0);

  const auto& screens = console.screenAtKey();
  ASSERT_EQ(screens.size(), 6u);
  // The heading read fails right after the clear: the two lines stand on an otherwise empty screen.
  EXPECT_EQ(screens[2], (Screen{ERROR_LINE, RETURN_LINE, ""}));
  // Scripted time passes only in sleepSeconds, so this gap is what the recovery itself slept.
  EXPECT_GE(console.timeAtKey()[2] - console.timeAtKey()[1], 2.0);
  const std::vector<std::string> cursorOnFirst{fillerRow(), fillerRow(), entryRow("Odd", true),
                                               entryRow("Puzzles"), fillerRow()};
  EXPECT_EQ(screens[3], menuScreen("Main Category", cursorOnFirst));
  // Back stays in the main category: the recovery left no previous category behind.
  EXPECT_EQ(screens[5], menuScreen("Main Category", cursorOnFirst));
}

TEST_F(StartupTest, EveryFailureRecoversAgain) {
  dir.write("categ.dat", categoryRecord("Puzzles"));
  dir.write("grec.dat", linkRecord("Odd", 0, "%c0.3"));
  console.press(TITLE_KEY);
  for (int i = 0; i < 3; ++i) console.press(KEY_RIGHT).press("k");
  console.press("q");
  EXPECT_EQ(run().status, 0);
  // Key 0 is the title's. Each round then takes two keys, Right at 1, 3 and 5 and k at 2, 4 and 6,
  // so these indexes hold the recovery screens.
  for (const std::size_t i : {2u, 4u, 6u}) {
    EXPECT_EQ(console.screenAtKey()[i], (Screen{ERROR_LINE, RETURN_LINE, ""}));
  }
}

TEST_F(StartupTest, ACatalogueFileThatCannotBeOpenedEndsTheRunWithAReport) {
  for (const char* name : {"categ.dat", "grec.dat"}) {
    CatalogueDir here;
    // A directory under the file's name makes opening it fail whatever rights the user running the
    // test has.
    std::filesystem::create_directory(here.pathOf(name));
    ScriptedConsole screen;
    screen.press(TITLE_KEY).press("q");
    const double start = screen.now();
    const Outcome outcome = runSession(here, screen);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.report, "kelvora: cannot open " + std::string(name) + ": Is a directory");
    // The title screen stays, the recovery lines below it; the one key ends the recovery wait.
    ASSERT_EQ(screen.screenAtKey().size(), 1u) << name;
    EXPECT_EQ(screen.screenAtKey()[0],
              (Screen{"Kelvora 2.0", "Press any key to open the catalogue.", "", ERROR_LINE,
                      RETURN_LINE, ""}));
    EXPECT_GE(screen.timeAtKey()[0] - start, 2.0);
    EXPECT_EQ(screen.keysLeft(), 1u);
  }
}

TEST_F(StartupTest, AnRzpBatThatCannotBeEmptiedEndsTheRunBeforeAnythingElse) {
  std::filesystem::create_directory(dir.pathOf("rzp.bat"));
  console.press(TITLE_KEY).press("q");
  const Outcome outcome = run();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.report, "kelvora: cannot empty rzp.bat: Is a directory");
  // The console begins with one blank screen and a clear adds another, so a single blank one means
  // that nothing was cleared or written.
  EXPECT_EQ(console.screens(), std::vector<Screen>{Screen{""}});
  EXPECT_FALSE(dir.exists("categ.dat"));
}

TEST_F(StartupTest, AClosedKeyboardEndsTheRunWhereverItWaits) {
  struct Case {
    const char* where;
    std::vector<Key> keys;
    std::string typed;     // after the keys
    std::string lastLine;  // the last line shown, which tells where the run was waiting
  };
  // Only the last case may end on RETURN_LINE: in the others the closed keyboard must end the run
  // without the recovery lines. The new category is number 2 because the catalogue starts with one
  // record.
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
    // A finished line leaves the cursor on a new empty one, so empty lines at the end are dropped
    // to reach the last text shown.
    Screen shown = screen.screen();
    while (!shown.empty() && shown.back().empty()) shown.pop_back();
    ASSERT_FALSE(shown.empty()) << c.where;
    EXPECT_EQ(shown.back(), c.lastLine) << c.where;
    EXPECT_EQ(here.read("rzp.bat"), "") << c.where;
  }
}

}  // namespace
}  // namespace kelvora
