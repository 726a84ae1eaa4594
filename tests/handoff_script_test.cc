/*
 * Checks the batch script that hands a chosen world over to ZZT, first as text and then as a file
 * on disk. The text cases call handoffScriptText directly and compare whole byte strings. The
 * Launching cases write categ.dat and grec.dat, queue keys on a scripted console, run a complete
 * session, and then look at rzp.bat, the screens and the keys left over. Data files and keys must
 * be in place before the run starts. When a launch fails, the session is expected to carry on
 * until q ends it.
 */
#include "launch/handoff_script.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/browse_state.h"
#include "core/failure.h"
#include "fixture.h"

namespace kelvora {
namespace {

using namespace testing;

std::string blanks(std::size_t n) {
  return std::string(n, ' ');
}

// Addresses are blank-padded to 40 characters and the padding reaches the script, so it is spelt
// out: MAZE.ZZT has 8 characters and leaves 32 blanks. After %z, 38 characters remain for both
// archive lines, and zzt.exe gets what follows the first blank among them.
TEST(HandoffScript, BytesForEachFormOfAddress) {
  struct Case {
    const char* what;
    std::string address;
    std::vector<std::string> lines;
  };
  // These 38 characters and the %z marker fill the field exactly, so there is no blank to split at
  // and the whole text serves as the world too.
  const std::string noBlank = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789AB";
  const Case cases[] = {
      {"zipped",
       "%zGAMES.ZIP MAZE.ZZT",
       {"pkunzip GAMES.ZIP MAZE.ZZT" + blanks(20), "zzt.exe MAZE.ZZT" + blanks(20),
        "pkzip -u -exx GAMES.ZIP MAZE.ZZT" + blanks(20), "tovka.bat"}},
      {"plain", "MAZE.ZZT", {"zzt.exe MAZE.ZZT" + blanks(32), "tovka.bat"}},
      {"archive name only",
       "%zGAMES.ZIP",
       {"pkunzip GAMES.ZIP" + blanks(29), "zzt.exe " + blanks(28),
        "pkzip -u -exx GAMES.ZIP" + blanks(29), "tovka.bat"}},
      {"no blank after the archive",
       "%z" + noBlank,
       {"pkunzip " + noBlank, "zzt.exe " + noBlank, "pkzip -u -exx " + noBlank, "tovka.bat"}},
      {"only the first blank separates",
       "%zA.ZIP B.ZZT C",
       {"pkunzip A.ZIP B.ZZT C" + blanks(25), "zzt.exe B.ZZT C" + blanks(25),
        "pkzip -u -exx A.ZIP B.ZZT C" + blanks(25), "tovka.bat"}},
      {"a blank right after the marker",
       "%z GAMES.ZIP",
       {"pkunzip  GAMES.ZIP" + blanks(28), "zzt.exe GAMES.ZIP" + blanks(28),
        "pkzip -u -exx  GAMES.ZIP" + blanks(28), "tovka.bat"}},
      {"the marker and blanks",
       "%z",
       {"pkunzip " + blanks(38), "zzt.exe " + blanks(37), "pkzip -u -exx " + blanks(38),
        "tovka.bat"}},
      {"upper-case marker is a plain world",
       "%ZGAMES.ZIP MAZE.ZZT",
       {"zzt.exe %ZGAMES.ZIP MAZE.ZZT" + blanks(20), "tovka.bat"}},
      {"all blanks", "", {"zzt.exe " + blanks(40), "tovka.bat"}},
  };
  for (const Case& c : cases) {
    std::string expected;
    for (const std::string& line : c.lines) expected += line + "\r\n";
    EXPECT_EQ(handoffScriptText(fixedField<ADDRESS_WIDTH>(c.address)), expected) << c.what;
  }
  // The four lines with their line ends take 48 + 38 + 54 + 11 bytes. The plain form below takes
  // 50 + 11.
  EXPECT_EQ(handoffScriptText(fixedField<ADDRESS_WIDTH>("%zGAMES.ZIP MAZE.ZZT")).size(), 151u);
  EXPECT_EQ(handoffScriptText(fixedField<ADDRESS_WIDTH>("MAZE.ZZT")).size(), 61u);
}

class Launching : public ::testing::Test {
 protected:
  // With categ.dat empty there is just the main category, so links meant to be on the menu need
  // category 0.
  void catalogue(const std::string& links) {
    dir.write("categ.dat", "");
    dir.write("grec.dat", links);
  }
  Outcome run() { return runSession(dir, console); }
  CatalogueDir dir;
  ScriptedConsole console;
};

TEST_F(Launching, TheRightArrowOnAWorldWritesTheScriptAndEndsTheRun) {
  catalogue(linkRecord("Maze", 0, "%zGAMES.ZIP MAZE.ZZT"));
  // The q is a spare: a session that went on after the launch would consume it.
  console.press(TITLE_KEY).press(KEY_RIGHT).press("q");
  const Outcome outcome = run();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(console.keysLeft(), 1u) << "the run ended at the launch";
  EXPECT_EQ(dir.read("rzp.bat"),
            handoffScriptText(fixedField<ADDRESS_WIDTH>("%zGAMES.ZIP MAZE.ZZT")));
  // Nothing but the script is left behind.
  EXPECT_EQ(dir.entries(), 3u);
}

TEST_F(Launching, ARenameJustBeforeTheLaunchIsInTheFile) {
  catalogue(linkRecord("Maze", 0, "MAZE.ZZT"));
  console.press(TITLE_KEY).press("2").answer("Renamed").press(KEY_RIGHT);
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(dir.read("grec.dat"), linkRecord("Renamed", 0, "MAZE.ZZT"));
}

TEST_F(Launching, AScriptThatCannotBeWrittenRecoversAndLeavesNothingPartial) {
  catalogue(linkRecord("Maze", 0, "MAZE.ZZT"));
  // The script's name is taken by a directory after start-up has emptied it, just before the
  // right arrow is read.
  struct Blocker : ScriptedConsole {
    const CatalogueDir* dir = nullptr;
    Key pollKey() override {
      // Four keys are queued, so three are left once the title key is taken and the right arrow is
      // next.
      if (!blocked && keysLeft() == 3) {
        std::filesystem::remove(dir->pathOf("rzp.bat"));
        std::filesystem::create_directory(dir->pathOf("rzp.bat"));
        blocked = true;
      }
      return ScriptedConsole::pollKey();
    }
    bool blocked = false;
  } blocker;
  blocker.dir = &dir;
  blocker.press(TITLE_KEY).press(KEY_RIGHT).press("k").press("q");
  EXPECT_EQ(runSession(dir, blocker).status, 0);
  // One screen for each key: title, menu, error, menu. Index 2 is the screen that k dismisses.
  ASSERT_EQ(blocker.screenAtKey().size(), 4u);
  EXPECT_EQ(blocker.screenAtKey()[2].end()[-3], "Error");
  EXPECT_EQ(blocker.screenAtKey()[3],
            menuScreen("Main Category", {fillerRow(), fillerRow(), entryRow("Maze", true),
                                         fillerRow(), fillerRow()}));
  EXPECT_TRUE(std::filesystem::is_directory(dir.pathOf("rzp.bat")));
  EXPECT_EQ(dir.entries(), 3u) << "no temporary script is left behind";
}

TEST_F(Launching, AScriptThatDoesNotFitKeepsRzpBatEmpty) {
  // 40 bytes: no script fits, while grec.dat (72 bytes) is only read, and the limit binds
  // only writes.
  catalogue(linkRecord("Maze", 0, "MAZE.ZZT"));
  console.press(TITLE_KEY).press(KEY_RIGHT).press("k").press("q");
  const Outcome outcome = [&] {
    // Even the shortest script takes 61 bytes. The lambda confines the limit's scope to the run,
    // so the checks below are outside it.
    const FileSizeLimit limit(40);
    return run();
  }();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(console.keysLeft(), 0u) << "the launch failed, so q quit";
  EXPECT_EQ(dir.read("rzp.bat"), "");
  EXPECT_EQ(dir.read("grec.dat"), linkRecord("Maze", 0, "MAZE.ZZT"));
}

TEST_F(Launching, AnAddressWithALineBreakIsNeverWritten) {
  // Only a damaged or foreign grec.dat holds such bytes; typed text never does.
  catalogue(linkRecord("Trap", 0, "W.ZZT\r\ndel *.*"));
  console.press(TITLE_KEY).press(KEY_RIGHT).press("k").press("q");
  EXPECT_EQ(run().status, 0);
  // Written out, the address would put del *.* on a batch line of its own. The launch is refused
  // and the script stays empty.
  EXPECT_EQ(dir.read("rzp.bat"), "");
  ASSERT_EQ(console.screenAtKey().size(), 4u);
  EXPECT_EQ(console.screenAtKey()[2].end()[-3], "Error");
}

}  // namespace
}  // namespace kelvora
