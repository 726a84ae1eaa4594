// info on a world's home: what stand-in games that save, score and fail left in its play
// directory, as info lists it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "format/catalogue_fixture.h"
#include "tool/commands/show.h"
#include "tool/commands/world_home_text.h"
#include "tool/play/play_folder.h"
#include "tool/play/play_record.h"
#include "tool/play/session.h"
#include "tool/tool_fixture.h"
#include "world/board_fixture.h"
#include "world/game_files_fixture.h"

namespace kelvora::testing {
namespace {

// Given to the copied save by setModified, so its listed time can be compared as fixed text. The
// time of the last play comes from the clock and has to be read back instead.
constexpr std::time_t SAVED_AT = 1767225600;  // 2026-01-01T00:00:00Z

// A world of one board, enough for info to list.
std::string town() {
  WorldDraft world;
  world.name = "TOWN";
  world.boards = {boardBytes(BoardDraft{})};
  return worldFile(world);
}

// What info prints after the boards' titles.
std::string homeLines(const std::string& directory, const std::string& address) {
  std::ostringstream out;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can't be used in a function that
  // returns a value.
  EXPECT_EQ(runInfo(directory, address, out), 0);
  const std::string text = out.str();
  const std::size_t at = text.find("Play folder:");
  // Without the marker the whole output is returned, so a failed comparison shows everything info
  // printed.
  return at == std::string::npos ? text : text.substr(at);
}

void setModified(const std::string& path, std::time_t time) {
  // The first entry is the access time and the second the modification time; both get whole
  // seconds.
  const struct timespec times[2] = {{time, 0}, {time, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

TEST(Info, ListsThePlayFolderItsPlaysSavedGamesAndHighScores) {
  CatalogueDir dir;
  writeZip(dir.pathOf("GAMES.ZIP"), {{"TOWN.ZZT", town()}});
  const std::string address = "%zGAMES.ZIP TOWN.ZZT";
  EXPECT_EQ(homeLines(dir.path(), address),
            "Play folder: none yet (it is made when the world is first played)\n"
            "Played: never\n");

  GameInfo info;
  info.name = "TOWN";
  info.currentBoard = 4;
  info.health = 60;
  info.ammo = 15;
  info.gems = 7;
  info.torches = 2;
  info.score = 340;
  info.keys = {true, false, false, true, false, false, false};
  // The save holds the boards, the one it was saved on named: info reaches it by their lengths.
  info.lastBoard = 4;
  std::string boards;
  for (const char* name : {"Title screen", "Town", "Inn", "Well", "Cave"}) {
    BoardDraft board;
    board.name = name;
    const std::string bytes = boardBytes(board);
    boards +=
        std::string{static_cast<char>(bytes.size() & 0xFF), static_cast<char>(bytes.size() >> 8)} +
        bytes;
  }
  writeFile(dir.pathOf("made/GAME1.SAV"), savedGameBytes(info, boards));
  // One cut in its boards names no board; the rest of what it holds is still listed.
  writeFile(
      dir.pathOf("made/GAME2.SAV"),
      savedGameBytes(info, boards.substr(0, boards.size() - boardBytes(BoardDraft{}).size() + 10)));
  writeFile(dir.pathOf("made/TOWN.HI"), highScoreBytes({{"Alice", 340}, {"Bob", 90}}));
  writeFile(dir.pathOf("made/other.hi"), "not a list");
  // Games that save and score, then one that fails.
  const std::string made = dir.pathOf("made");
  for (const std::string& script :
       {"cp " + made + "/GAME1.SAV " + made + "/GAME2.SAV " + made + "/TOWN.HI .\n",
        "cp " + made + "/other.hi .\n", std::string("exit 1\n")}) {
    std::ostringstream errors;
    playWithScript(dir.path(), address, script, errors);
  }
  const std::string folder = ".play/" + playDirectoryName(address, "TOWN.ZZT");
  setModified(dir.pathOf(folder + "/GAME1.SAV"), SAVED_AT);
  setModified(dir.pathOf(folder + "/GAME2.SAV"), SAVED_AT);
  const std::string lines = homeLines(dir.path(), address);
  // The last play's time and the seconds are the clock's: taken from the record itself; times
  // are the local zone's.
  const PlaySummary summary = readPlaySummary(dir.pathOf(folder));
  EXPECT_EQ(lines,
            "Play folder: " + folder + "\nPlayed: 3 times, last " + localTimeText(summary.last) +
                ", " + durationText(summary.seconds) +
                " in all\n"
                "Saved games: 2\n"
                "  GAME1.SAV  " +
                localTimeText(SAVED_AT) +
                "  world TOWN, board 4 (Cave), health 60, ammo 15, gems 7, torches 2, score 340, "
                "keys: blue red\n"
                "  GAME2.SAV  " +
                localTimeText(SAVED_AT) +
                "  world TOWN, board 4, health 60, ammo 15, gems 7, torches 2, score 340, keys: "
                "blue red\n"
                "High scores (TOWN.HI):\n"
                "  Score  Name\n"
                "    340  Alice\n"
                "     90  Bob\n"
                "  (places 3 to 30: no name, not shown by the game)\n"
                "High scores (other.hi): not a list the game reads (it starts an empty one)\n");

  // The copy in the play folder is that world's too: its home is the folder it lies in.
  const std::string copy = homeLines(dir.path(), folder + "/TOWN.ZZT");
  EXPECT_TRUE(copy.starts_with("Play folder: " + folder + " (this file lies in it")) << copy;
  EXPECT_NE(copy.find("\nPlayed: 3 times, last "), std::string::npos) << copy;
}

TEST(Info, AnEntryWithoutANameBetweenOthersIsMarkedInItsPlace) {
  CatalogueDir dir;
  writeFile(dir.pathOf("TOWN.ZZT"), town());
  const std::string folder = ".play/" + playDirectoryName("TOWN.ZZT", "TOWN.ZZT");
  // The list is put in the folder without a play, hence "Played: never" beside an existing folder.
  // The nameless entry at place 2 has a score of 200 and gets its own line between the named ones,
  // while the unused places after Carol, 4 to 30, share one.
  writeFile(dir.pathOf(folder + "/TOWN.HI"),
            highScoreBytes({{"Alice", 340}, {"", 200}, {"Carol", 10}}));
  EXPECT_EQ(homeLines(dir.path(), "TOWN.ZZT"),
            "Play folder: " + folder +
                "\n"
                "Played: never\n"
                "Saved games: 0\n"
                "High scores (TOWN.HI):\n"
                "  Score  Name\n"
                "    340  Alice\n"
                "  (place 2: no name, not shown by the game)\n"
                "     10  Carol\n"
                "  (places 4 to 30: no name, not shown by the game)\n");
}

}  // namespace
}  // namespace kelvora::testing
