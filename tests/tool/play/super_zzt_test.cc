// Super ZZT worlds played with SUPERZ.EXE of the catalogue directory: placed under the name
// Super ZZT reloads them by, their saved games and .HGS high scores listed by info, a missing
// SUPERZ.EXE said in one line, and show drawing their boards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <sstream>

#include "format/catalogue_fixture.h"
#include "format/failure.h"
#include "tool/catalogue/archive_entry.h"
#include "tool/commands/engine.h"
#include "tool/commands/show.h"
#include "tool/play/play_folder.h"
#include "tool/play/session.h"
#include "tool/tool_fixture.h"
#include "world/game_files_fixture.h"
#include "world/super_board_fixture.h"

namespace kelvora::testing {
namespace {

constexpr const char* ADDRESS = "%zSUPER.ZIP LOST.SZT";

// Googletest makes a new fixture for each test, so a test may overwrite the archive or the script
// without affecting the others.
class SuperZztPlay : public ::testing::Test {
 protected:
  // The world is archived with four boards, 0 to 3. The save and scores wait in made/, outside any
  // play folder, until the script copies them in, so info can find them only after a play.
  SuperZztPlay() {
    GameInfo world;
    world.superZzt = true;
    world.isSave = false;
    world.name = "LOST";
    SuperBoardDraft title;
    // One placed tile splits a run in the run-length coded board, which costs three bytes: info
    // shows 212 for this board and 209 for the others.
    title.put(1, 1, 21, 0x0E);
    SuperBoardDraft cave;
    cave.name = "Cave";
    writeZip(dir.pathOf("SUPER.ZIP"),
             {{"LOST.SZT", superWorldFile(world, {superBoardBytes(title), superBoardBytes(cave),
                                                  superBoardBytes(cave), superBoardBytes(cave)})}});
    world.lastBoard = 3;
    GameInfo save = world;
    save.isSave = true;
    save.currentBoard = 2;
    save.health = 80;
    save.gems = 9;
    save.stonesOfPower = 3;
    save.score = 500;
    // Index 6, the last of the seven keys, is the one info prints as white.
    save.keys[6] = true;
    writeFile(dir.pathOf("made/GAME1.SAV"), savedGameBytes(save));
    writeFile(dir.pathOf("made/LOST.HGS"), highScoreBytes({{"Dee", 500}}, true));
    // DOSBox's stand-in: it says what it was given and saves and scores as Super ZZT does.
    writeFile(dir.pathOf("bin/dosbox"),
              "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done >../../dosbox.seen\nls >>"
              "../../dosbox.seen\ncp ../../made/GAME1.SAV ../../made/LOST.HGS .\n");
    ::chmod(dir.pathOf("bin/dosbox").c_str(), 0755);
  }
  // Errors are cleared first, so a test that plays repeatedly sees only the latest message.
  int play() {
    PlayOptions options;
    options.address = ADDRESS;
    // The command false does nothing but fail, so a Super ZZT world started with it would leave no
    // dosbox.seen.
    options.game = "false";  // for ZZT worlds only
    options.path = dir.pathOf("bin");
    options.history = false;
    errors.str("");
    linkAddress(dir.path(), options.address);
    return runPlay(dir.path(), options, errors);
  }

  CatalogueDir dir;
  std::ostringstream errors;
};

// The program is stored as superz.exe but listed in the play folder as SUPERZ.EXE, so the lookup
// must ignore case and the copy take the upper-case name. The script lists before it copies, which
// keeps the save and scores out of the listing.
TEST_F(SuperZztPlay, IsPlayedWithSuperzExeAndItsSavesAndScoresListed) {
  writeFile(dir.pathOf("superz.exe"), "MZ");
  writeFile(dir.pathOf("SUPERZ.DAT"), "help");
  ASSERT_EQ(play(), PLAY_DONE) << errors.str();
  EXPECT_EQ(dir.read("dosbox.seen"),
            "[-conf]\n[dosbox.conf]\n[-noautoexec]\n[-c]\n[mount c .]\n[-c]\n[c:]\n[-c]\n"
            "[SUPERZ.EXE LOST.SZT]\n[-c]\n[exit]\nLOST.SZT\nSUPERZ.DAT\nSUPERZ.EXE\ndosbox.conf\n"
            "dosbox.log\n");
  std::ostringstream out;
  ASSERT_EQ(runInfo(dir.path(), ADDRESS, out), 0);
  const std::string text = out.str();
  const std::string folder = ".play/" + playDirectoryName(ADDRESS, "LOST.SZT");
  EXPECT_EQ(text.substr(0, text.find("Played:")),
            "Name: LOST\nSuper ZZT world\nSaved game: no\nBoards: 4\n"
            "board    bytes  stats  dark  name\n"
            "    0      212      1        Title screen\n"
            "    1      209      1        Cave\n"
            "    2      209      1        Cave\n"
            "    3      209      1        Cave\n"
            "Play folder: " +
                folder + "\n");
  EXPECT_NE(text.find("board 2, health 80, ammo 0, gems 9, stones 3, score 500, keys: white\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("High scores (LOST.HGS):\n  Score  Name\n    500  Dee\n"), std::string::npos)
      << text;
}

// The archive's own SUPERZ.EXE is no stand-in for the catalogue's: a world's archive could bring
// any program under that name.
TEST_F(SuperZztPlay, AMissingSuperzExeIsSaidInOneLineAndTheRefusedPlayLeavesNothing) {
  // ZZT's own program is present, so the refusal also shows that it is not used in place of
  // SUPERZ.EXE.
  writeFile(dir.pathOf("ZZT.EXE"), "MZ");
  writeFile(dir.pathOf("ZZT.DAT"), "help");
  // Both passes share one directory; the second adds a SUPERZ.EXE to the archive and must get the
  // same refusal.
  for (const bool archiveHasOne : {false, true}) {
    SCOPED_TRACE(archiveHasOne);
    if (archiveHasOne) {
      writeZip(dir.pathOf("SUPER.ZIP"),
               {{"LOST.SZT", worldBytes("LOST", true)}, {"SUPERZ.EXE", "MZ planted"}});
    }
    EXPECT_EQ(play(), PLAY_NOT_STARTED);
    EXPECT_EQ(errors.str(),
              "kelvora-catalogue: a Super ZZT world needs SUPERZ.EXE, which the catalogue "
              "directory does not have\n");
    EXPECT_FALSE(dir.exists("dosbox.seen"));
    EXPECT_FALSE(dir.exists(".play"));
  }
}

TEST_F(SuperZztPlay, IsPlayedWithTheCatalogueDirectorysSuperzExeOrTheWorldsOwnEngine) {
  writeZip(dir.pathOf("SUPER.ZIP"),
           {{"LOST.SZT", worldBytes("LOST", true)}, {"SUPERZ.EXE", "MZ planted"}});
  writeFile(dir.pathOf("SUPERZ.EXE"), "MZ catalogue");
  writeFile(dir.pathOf("MYSZT.EXE"), "MZ own");
  // Printing the placed SUPERZ.EXE tells the two copies apart by content: "MZ catalogue" must win
  // over "MZ planted".
  writeFile(dir.pathOf("bin/dosbox"),
            "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done >../../dosbox.seen\n"
            "cat SUPERZ.EXE >>../../dosbox.seen\n");
  ASSERT_EQ(play(), PLAY_DONE) << errors.str();
  EXPECT_EQ(dir.read("dosbox.seen"),
            "[-conf]\n[dosbox.conf]\n[-noautoexec]\n[-c]\n[mount c .]\n[-c]\n[c:]\n[-c]\n"
            "[SUPERZ.EXE LOST.SZT]\n[-c]\n[exit]\nMZ catalogue");

  // The engine is set by a separate command and play() passes the same options as before, so the
  // choice has to be kept in the catalogue directory.
  EngineOptions own;
  own.address = ADDRESS;
  own.dos = "MYSZT.EXE";
  own.path = dir.pathOf("bin");
  std::ostringstream said;
  ASSERT_EQ(runEngineCommand(dir.path(), own, said, said), 0) << said.str();
  ASSERT_EQ(play(), PLAY_DONE) << errors.str();
  // The script's first redirection truncates dosbox.seen, so this holds the second play alone. It
  // is cut at [exit] because only the launch arguments matter here.
  const std::string seen = dir.read("dosbox.seen");
  EXPECT_EQ(seen.substr(0, seen.find("[exit]")),
            "[-conf]\n[dosbox.conf]\n[-noautoexec]\n[-c]\n[mount c .]\n[-c]\n[c:]\n[-c]\n"
            "[MYSZT.EXE LOST.SZT]\n[-c]\n");
}

// The script overwrites the played world with text that is no world; the play must report this and
// leave the archive identical byte for byte.
TEST_F(SuperZztPlay, WhatTheGameLeftIsWrittenBackOnlyWhenItIsStillASuperZztWorld) {
  writeFile(dir.pathOf("SUPERZ.EXE"), "MZ");
  writeFile(dir.pathOf("bin/dosbox"), "#!/bin/sh\necho garbage >LOST.SZT\n");
  const std::string before = dir.read("SUPER.ZIP");
  EXPECT_EQ(play(), PLAY_NOT_WRITTEN);
  EXPECT_EQ(dir.read("SUPER.ZIP"), before);
}

// Board 1 is a Cave with no tiles placed. All 80 rows must come out, the first as 96 blanks, so
// the drawing covers the full board and not just a window of it.
TEST_F(SuperZztPlay, ShowDrawsItsBoardsWhole) {
  ShowOptions options;
  options.address = ADDRESS;
  options.board = 1;
  std::ostringstream out;
  ASSERT_EQ(runShow(dir.path(), options, out), 0);
  const std::string text = out.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 80);
  EXPECT_TRUE(text.starts_with(std::string(96, ' ') + "\n")) << text.substr(0, 200);
}

}  // namespace
}  // namespace kelvora::testing
