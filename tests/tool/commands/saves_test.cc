// saves, saves --unplayed, and the play figures tree --json and pick's list carry: over a
// catalogue whose worlds stand-in games played, saved in and scored in, or never touched.
#include "tool/commands/saves.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "format/catalogue_fixture.h"
#include "tool/catalogue/history.h"
#include "tool/commands/commands.h"
#include "tool/commands/pick.h"
#include "tool/commands/world_home_text.h"
#include "tool/play/play_folder.h"
#include "tool/play/play_record.h"
#include "tool/play/session.h"
#include "tool/tool_fixture.h"
#include "world/game_files_fixture.h"

namespace kelvora::testing {
namespace {

// Runs real plays through scripted games in a small temporary catalogue, then checks how the
// listing of saves, the tree and the pick list report them. The fixture builds the catalogue and
// fixes the time zone. Its playThem() leaves one world with saves and a score, one with only a
// score, one played with nothing kept and one untouched. Each test calls it at the point where it
// wants those traces, so checks made before the call see a catalogue nobody has played. These two
// times are stamped on the saved games, since files copied during a play would carry the current
// time.
constexpr std::time_t SAVED_AT = 1767225600;  // 2026-01-01T00:00:00Z
constexpr std::time_t LATER = 1767312000;     // 2026-01-02T00:00:00Z

// Main category: Town, Caves (category 1: Deep, Mine, and Town again in other case), Quiet.
class SavesTest : public ::testing::Test {
 protected:
  // People read times in their own zone, 9 hours east here, where UTC would show otherwise.
  SavesTest() {
    // Copied into a string before setenv, which may invalidate the pointer getenv returned.
    if (const char* zone = ::getenv("TZ")) savedZone = zone;
    ::setenv("TZ", "XST-9", 1);
    ::tzset();
    dir.write(CATEGORY_FILE, categoryRecord("Caves"));
    // Records are numbered from 1 in this order across both categories, so Caves itself takes 2,
    // Deep is 3 and Quiet is 6. The tests expect these numbers.
    dir.write(LINK_FILE, linkRecord("Town", 0, "TOWN.ZZT") + linkRecord("Caves", 0, "%c1") +
                             linkRecord("Deep", 1, "%zCAVES.ZIP DEEP.ZZT") +
                             linkRecord("Mine", 1, "MINE.ZZT") +
                             linkRecord("Town again", 1, "town.zzt") +
                             linkRecord("Quiet", 0, "QUIET.ZZT"));
    writeFile(dir.pathOf("TOWN.ZZT"), worldBytes("TOWN"));
    writeZip(dir.pathOf("CAVES.ZIP"), {{"DEEP.ZZT", worldBytes("DEEP")}});
    writeFile(dir.pathOf("MINE.ZZT"), worldBytes("MINE"));
    writeFile(dir.pathOf("QUIET.ZZT"), worldBytes("QUIET"));
  }
  // Puts the zone back for later tests in the same process. A TZ that was unset is unset again
  // rather than set to an empty string, and tzset makes the C library take up the change.
  ~SavesTest() override {
    if (savedZone) {
      ::setenv("TZ", savedZone->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  // A play of `address` by a game that runs `script` in the play directory.
  void play(const std::string& address, const std::string& script) {
    // Collects the play's messages and drops them: a test notices a failed play only by the traces
    // missing afterwards.
    std::ostringstream errors;
    playWithScript(dir.path(), address, script, errors);
  }
  // The path is relative to the catalogue, the form the JSON prints as "folder"; pass it through
  // dir.pathOf before touching the file. For a world in an archive, `file` is the name of the
  // entry, such as DEEP.ZZT.
  std::string folder(const std::string& address, const std::string& file) const {
    return ".play/" + playDirectoryName(address, file);
  }
  void setModified(const std::string& path, std::time_t time) const {
    // The first entry is the access time, the second the modification time.
    const struct timespec times[2] = {{time, 0}, {time, 0}};
    ::utimensat(AT_FDCWD, dir.pathOf(path).c_str(), times, 0);
  }
  // Town: two saved games and a score; Deep: only a score; Mine: played, nothing kept.
  void playThem() {
    GameInfo info;
    info.name = "TOWN";
    writeFile(dir.pathOf("made/A.SAV"), savedGameBytes(info));
    writeFile(dir.pathOf("made/TOWN.HI"), highScoreBytes({{"Al", 90}, {"Bo", 340}}));
    writeFile(dir.pathOf("made/DEEP.HI"), highScoreBytes({{"Cy", 12}}));
    const std::string made = dir.pathOf("made");
    play("TOWN.ZZT", "cp " + made + "/A.SAV " + made + "/TOWN.HI .; cp A.SAV B.SAV\n");
    // The game exits with 1 here, yet its score must still be listed and the world must count as
    // played.
    play("%zCAVES.ZIP DEEP.ZZT", "cp " + made + "/DEEP.HI .; exit 1\n");
    play("MINE.ZZT", "exit 0\n");
    // Stamped only after the plays, because the script's cp creates both files anew. B.SAV is the
    // later one, so the newest save is LATER.
    setModified(folder("TOWN.ZZT", "TOWN.ZZT") + "/A.SAV", SAVED_AT);
    setModified(folder("TOWN.ZZT", "TOWN.ZZT") + "/B.SAV", LATER);
  }
  // `status` is the exit status expected: 0 when something is listed, 1 when the list is empty.
  // The catalogue is read afresh on each call.
  std::string saves(bool json, bool unplayed, int status = 0, bool tsv = false) const {
    std::ostringstream out;
    EXPECT_EQ(runSaves(dir.path(), readCatalogue(dir.fd()), {json, unplayed, tsv}, out), status);
    return out.str();
  }

  // Empty when TZ was not set at all, which the destructor must tell from a TZ set to nothing.
  std::optional<std::string> savedZone;
  CatalogueDir dir;
};

TEST_F(SavesTest, ListsEachWorldWithSavedGamesOrScoresOnceWithItsNewestSaveAndBestScore) {
  // With nothing to list, even the heading is left out.
  EXPECT_EQ(saves(false, false, 1), "");
  playThem();
  // "Town again" leads to the same file as Town, so it adds no second row. Midnight UTC shows as
  // 09:00 in the fixture's zone, and 340 is the higher of Town's scores, 90 and 340.
  EXPECT_EQ(saves(false, false),
            "Name  Address               Saves  Newest save       Best score\n"
            "Town  TOWN.ZZT              2      2026-01-02 09:00  340\n"
            "Deep  %zCAVES.ZIP DEEP.ZZT  0      none              12\n");
  // The tab-separated form has no heading, gives times in UTC and leaves a missing value as an
  // empty field.
  EXPECT_EQ(saves(false, false, 0, true),
            "Town\tTOWN.ZZT\t2\t2026-01-02T00:00:00Z\t340\n"
            "Deep\t%zCAVES.ZIP DEEP.ZZT\t0\t\t12\n");
  const nlohmann::json list = nlohmann::json::parse(saves(true, false));
  EXPECT_EQ(list, (nlohmann::json{{{"record", 1},
                                   {"name", "Town"},
                                   {"address", "TOWN.ZZT"},
                                   {"folder", folder("TOWN.ZZT", "TOWN.ZZT")},
                                   {"saves", 2},
                                   {"newestSave", "2026-01-02T00:00:00Z"},
                                   {"bestScore", 340}},
                                  {{"record", 3},
                                   {"name", "Deep"},
                                   {"address", "%zCAVES.ZIP DEEP.ZZT"},
                                   {"folder", folder("%zCAVES.ZIP DEEP.ZZT", "DEEP.ZZT")},
                                   {"saves", 0},
                                   {"newestSave", nullptr},
                                   {"bestScore", 12}}}));
}

// A world with saved games and no high-score list has no best score in any form: not a score
// of 0, which a list can hold.
TEST_F(SavesTest, NoHighScoreIsNoneInEveryForm) {
  playThem();
  const std::string mine = folder("MINE.ZZT", "MINE.ZZT");
  writeFile(dir.pathOf(mine + "/M.SAV"), savedGameBytes(GameInfo{}));
  setModified(mine + "/M.SAV", SAVED_AT);
  EXPECT_NE(
      saves(false, false).find("\nMine  MINE.ZZT              1      2026-01-01 09:00  none\n"),
      std::string::npos)
      << saves(false, false);
  EXPECT_NE(saves(false, false, 0, true).find("\nMine\tMINE.ZZT\t1\t2026-01-01T00:00:00Z\t\n"),
            std::string::npos);
  const nlohmann::json list = nlohmann::json::parse(saves(true, false));
  // Stops the test here if a row is missing, since indexing a const array past its end is
  // undefined.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2]["name"], "Mine");
  EXPECT_EQ(list[2]["saves"], 1);
  EXPECT_TRUE(list[2]["bestScore"].is_null()) << list[2];
}

TEST_F(SavesTest, UnplayedListsTheWorldsWithNoPlayRecordNoSaveAndNoHistoryEntry) {
  EXPECT_EQ(saves(false, true, 0, true),
            "Town\tTOWN.ZZT\nDeep\t%zCAVES.ZIP DEEP.ZZT\nMine\tMINE.ZZT\nQuiet\tQUIET.ZZT\n");
  playThem();
  // Mine left neither save nor score, so its play record alone takes it off this list.
  EXPECT_EQ(saves(false, true), "Name   Address\nQuiet  QUIET.ZZT\n");
  // A world played before the record was kept: its saved game, or its history entry, tells.
  const std::string quiet = folder("QUIET.ZZT", "QUIET.ZZT");
  writeFile(dir.pathOf(quiet + "/OLD.SAV"), savedGameBytes(GameInfo{}));
  EXPECT_EQ(saves(false, true, 1), "");
  ::unlink(dir.pathOf(quiet + "/OLD.SAV").c_str());
  std::ostringstream messages;
  // OLD.SAV is gone by now, so only the history entry can mark Quiet as played. It is written in
  // lower case to show that it matches QUIET.ZZT regardless of case.
  ASSERT_EQ(recordPlayed(dir.path(), "quiet.zzt", DEFAULT_KEPT, messages), 0) << messages.str();
  // Unlike the text form, empty JSON still prints an array, but the status is 1 in both.
  EXPECT_EQ(saves(true, true, 1), "[]\n");
}

TEST_F(SavesTest, TreeJsonAndPicksListSayHowOftenAndWhenEachWorldWasPlayed) {
  playThem();
  // A second play of Town, which brings its count to 2.
  play("TOWN.ZZT", ": >C.SAV\n");
  const PlayFolders folders(dir.path());
  const CatalogueSnapshot catalogue = readCatalogue(dir.fd());
  std::ostringstream out;
  runTree(catalogue, true, out, &folders);
  const nlohmann::json root = nlohmann::json::parse(out.str());
  // The last time and the seconds come from the real clock, so the expected values are read back
  // from the play folder.
  const PlaySummary town = readPlaySummary(dir.pathOf(folder("TOWN.ZZT", "TOWN.ZZT")));
  ASSERT_EQ(town.times, 2);
  const nlohmann::json townPlayed = {{"times", 2}, {"last", town.last}, {"seconds", town.seconds}};
  EXPECT_EQ(root["links"][0]["played"], townPlayed);
  // value() supplies a default for an absent key, where indexing a const object by it would be
  // undefined.
  EXPECT_EQ(root["links"][1].value("played", nlohmann::json("none")), "none");  // a category
  EXPECT_EQ(root["links"][1]["category"]["links"][1]["played"]["times"], 1);
  EXPECT_EQ(root["links"][1]["category"]["links"][2]["played"], townPlayed);  // in other case
  EXPECT_EQ(root["links"][2].value("played", nlohmann::json("never")), "never");

  const std::string list = pickList(catalogue, &folders);
  // The list shows only the day, the first ten characters of the local time.
  EXPECT_NE(list.find("1\tTown  \t    2 plays, last " + localTimeText(town.last).substr(0, 10) +
                      "  Main Category  TOWN.ZZT\n"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("6\tQuiet \tnever played                  Main Category  QUIET.ZZT\n"),
            std::string::npos)
      << list;
}

TEST_F(SavesTest, TheCommandLineReachesEachForm) {
  playThem();
  const ToolRun saves = runTool(dir.path(), {"saves"});
  const ToolRun json = runTool(dir.path(), {"saves", "--json"});
  const ToolRun unplayed = runTool(dir.path(), {"saves", "--unplayed", "--json"});
  EXPECT_EQ(saves.status, 0) << saves.err;
  // Under a heading.
  EXPECT_EQ(std::count(saves.out.begin(), saves.out.end(), '\n'), 3) << saves.out;
  EXPECT_EQ(nlohmann::json::parse(json.out).size(), 2u);
  // Quiet keeps its record number 6 although it is the only world listed.
  EXPECT_EQ(nlohmann::json::parse(unplayed.out),
            (nlohmann::json{{{"record", 6}, {"name", "Quiet"}, {"address", "QUIET.ZZT"}}}));
}

}  // namespace
}  // namespace kelvora::testing
