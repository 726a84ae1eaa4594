/*
 * Checks the batch script written when a world is launched: its exact bytes for different forms of
 * address, its part in a whole session, and what is left after a launch fails. The text test calls
 * handoffScriptText directly, while the Launching tests run the program from the title screen and
 * read rzp.bat afterwards. A launch ends the run; a failed one shows the error, waits for a key
 * and returns to the menu. The last test calls writeHandoffScript itself on an open catalogue, to
 * make the closing of a file fail.
 */
#include "menu/handoff_script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "format/failure.h"
#include "menu/browse_state.h"
#include "menu/session_fixture.h"

namespace kelvora {
namespace {

using namespace testing;

// Stands for the blanks that pad the fixed-width address, which the script copies untrimmed.
std::string blanks(std::size_t n) {
  return std::string(n, ' ');
}

TEST(HandoffScript, BytesForEachFormOfAddress) {
  struct Case {
    const char* what;
    std::string address;
    std::vector<std::string> lines;
  };
  // These 38 characters fill the 40-byte field exactly after the two-character marker.
  const std::string noBlank = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789AB";
  // After the marker 38 characters remain, and both archive commands get them all; zzt.exe gets
  // what follows the first blank, or all 38 if there is none. For GAMES.ZIP MAZE.ZZT that is 38 -
  // 10 = 28: the 8 of MAZE.ZZT and 20 blanks. Without a marker zzt.exe gets the full 40.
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
  // With their line ends the four lines take 48 + 38 + 54 + 11 bytes; the plain form takes 50 +
  // 11.
  EXPECT_EQ(handoffScriptText(fixedField<ADDRESS_WIDTH>("%zGAMES.ZIP MAZE.ZZT")).size(), 151u);
  EXPECT_EQ(handoffScriptText(fixedField<ADDRESS_WIDTH>("MAZE.ZZT")).size(), 61u);
}

class Launching : public ::testing::Test {
 protected:
  // An empty categ.dat is enough, as these tests stay in the main category, whose heading needs no
  // record.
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
  // The q must stay unread. It would end the run with status 0 as well, so the count of keys left
  // tells a launch from a quit.
  console.press(TITLE_KEY).press(KEY_RIGHT).press("q");
  const Outcome outcome = run();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(console.keysLeft(), 1u) << "the run ended at the launch";
  EXPECT_EQ(dir.read("rzp.bat"),
            "pkunzip GAMES.ZIP MAZE.ZZT                    \r\n"
            "zzt.exe MAZE.ZZT                    \r\n"
            "pkzip -u -exx GAMES.ZIP MAZE.ZZT                    \r\n"
            "tovka.bat\r\n");
  // Nothing but the script is left behind.
  EXPECT_EQ(dir.entries(), 3u);
}

TEST_F(Launching, ARenameJustBeforeTheLaunchIsInTheFile) {
  catalogue(linkRecord("Maze", 0, "MAZE.ZZT"));
  // No other key comes between the rename's answer and the launch, so the new name must be in the
  // file by the time the run ends.
  console.press(TITLE_KEY).press("2").answer("Renamed").press(KEY_RIGHT);
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(dir.read("grec.dat"), linkRecord("Renamed", 0, "MAZE.ZZT"));
}

// Takes the script's name with a directory after start-up has emptied it, just before the right
// arrow is read.
struct ScriptNameTaken : ScriptedConsole {
  const CatalogueDir* dir = nullptr;
  // Starting this as true switches the swap off, and `dir` may then be null.
  bool taken = false;
  Key pollKey() override {
    // Of the four keys queued by the test, three are left once the title key is taken. The flag
    // keeps a later poll at the same count from repeating the swap.
    if (!taken && keysLeft() == 3) {
      std::filesystem::remove(dir->pathOf("rzp.bat"));
      std::filesystem::create_directory(dir->pathOf("rzp.bat"));
      taken = true;
    }
    return ScriptedConsole::pollKey();
  }
};

TEST_F(Launching, AFailedLaunchRecoversAndLeavesNoScriptBehind) {
  struct Case {
    const char* what;
    std::string address;
    bool nameTaken;    // rzp.bat becomes a directory, so the finished script cannot replace it
    rlim_t sizeLimit;  // 0: none; else no script fits, while grec.dat (72 bytes) is only read
  };
  // The plain script takes 61 bytes, so a limit of 40 stops it partway.
  const Case cases[] = {
      {"rzp.bat cannot be replaced", "MAZE.ZZT", true, 0},
      {"the script does not fit", "MAZE.ZZT", false, 40},
      // Only a damaged or foreign grec.dat holds such bytes; typed text never does.
      {"an address holding a line break", "W.ZZT\r\ndel *.*", false, 0},
  };
  for (const Case& c : cases) {
    CatalogueDir here;
    here.write("categ.dat", "");
    here.write("grec.dat", linkRecord("Maze", 0, c.address));
    ScriptNameTaken screen;
    screen.dir = c.nameTaken ? &here : nullptr;
    screen.taken = !c.nameTaken;
    screen.press(TITLE_KEY).press(KEY_RIGHT).press("k").press("q");
    // The limit lives only inside the lambda, so it spans the session and not the checks after it.
    const Outcome outcome = [&] {
      std::optional<FileSizeLimit> limit;
      if (c.sizeLimit != 0) limit.emplace(c.sizeLimit);
      return runSession(here, screen);
    }();
    EXPECT_EQ(outcome.status, 0) << c.what;
    EXPECT_EQ(screen.keysLeft(), 0u) << c.what << ": the launch failed, so q quit";
    ASSERT_EQ(screen.screenAtKey().size(), 4u) << c.what;
    // Key 2 is the k that ends the recovery; the error line stands above the return line and the
    // cursor's empty line.
    EXPECT_EQ(screen.screenAtKey()[2].end()[-3], "Error") << c.what;
    EXPECT_EQ(screen.screenAtKey()[3],
              menuScreen("Main Category", {fillerRow(), fillerRow(), entryRow("Maze", true),
                                           fillerRow(), fillerRow()}))
        << c.what;
    if (c.nameTaken) {
      EXPECT_TRUE(std::filesystem::is_directory(here.pathOf("rzp.bat"))) << c.what;
    } else {
      // Start-up left the script empty, and a failed launch must not leave part of one there.
      EXPECT_EQ(here.read("rzp.bat"), "") << c.what;
    }
    EXPECT_EQ(here.read("grec.dat"), linkRecord("Maze", 0, c.address)) << c.what;
    EXPECT_EQ(here.entries(), 3u) << c.what << ": no temporary script is left behind";
  }
}

// The descriptor this process holds open on `path`, or -1.
int descriptorOf(const std::string& path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored) == path) {
      return std::stoi(entry.path().filename().string());
    }
  }
  return -1;
}

TEST(ClosingTheCatalogue, AFailedCloseOfCategDatStillClosesGrecDatAndKeepsNoWorldToLaunch) {
  OpenCatalogue open("", linkRecord("Maze", 0, "MAZE.ZZT"));
  // Closed behind the record file's back, so its own close fails.
  const int categories = descriptorOf(open.dir.pathOf("categ.dat"));
  // With -1 the close below would have no effect on the catalogue, and the test would prove
  // nothing.
  ASSERT_GE(categories, 0);
  ::close(categories);
  try {
    // The launch closes the catalogue files; this descriptor is already gone, so the system
    // answers with EBADF.
    writeHandoffScript(open.program, fixedField<ADDRESS_WIDTH>("MAZE.ZZT"));
    FAIL() << "the launch went ahead on a catalogue that failed to close";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "cannot close categ.dat: Bad file descriptor");
  }
  // The error from categ.dat must not keep grec.dat from being closed.
  EXPECT_FALSE(open.program.linkFile.isOpen());
  EXPECT_EQ(open.dir.read("rzp.bat"), "");
  EXPECT_EQ(open.dir.entries(), 3u) << "no temporary script is left behind";
}

}  // namespace
}  // namespace kelvora
