// A world's play record: its lines read back whatever a crash left of the last one, a line per
// play written by play itself with the game's status and what became of the world, and a play
// killed while the game runs leaving the lines before it whole.
#include "tool/play/play_record.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "format/catalogue_fixture.h"
#include "tool/play/play_folder.h"
#include "tool/play/session.h"
#include "tool/tool_fixture.h"

namespace kelvora::testing {
namespace {

// A record line is four words split by single blanks: the start in UTC, the seconds played, the
// game's exit status and the outcome. The cases below rely on the two adding up to 60 + 5 = 65
// seconds and on LINE_B being the later one.
constexpr std::string_view LINE_A = "2026-01-02T03:04:05Z 60 0 back\n";
constexpr std::string_view LINE_B = "2026-03-01T00:00:00Z 5 1 kept\n";

TEST(PlayRecord, CountsTheWholeLinesAndSkipsWhatACrashOrDamageLeft) {
  struct Case {
    std::string what;
    std::string record;
    int times;
    std::string last;
    std::int64_t seconds;
  };
  const std::string a(LINE_A);
  const std::string b(LINE_B);
  const std::vector<Case> cases = {
      {"empty", "", 0, "", 0},
      {"two lines", a + b, 2, "2026-03-01T00:00:00Z", 65},
      {"newest first in time, not in place", b + a, 2, "2026-03-01T00:00:00Z", 65},
      {"a last line cut short", a + b.substr(0, 12), 1, "2026-01-02T03:04:05Z", 60},
      {"a cut line ended by the next play", a + b.substr(0, 12) + "\n" + b, 2,
       "2026-03-01T00:00:00Z", 65},
      {"no outcome", a + "2026-05-01T00:00:00Z 5 0\n", 1, "2026-01-02T03:04:05Z", 60},
      {"negative seconds", "2026-05-01T00:00:00Z -5 0 back\n" + a, 1, "2026-01-02T03:04:05Z", 60},
      {"an unknown outcome", "2026-05-01T00:00:00Z 5 0 lost\n", 0, "", 0},
      {"no time", "yesterday 5 0 back\n" + a, 1, "2026-01-02T03:04:05Z", 60},
      {"a word too many", "2026-05-01T00:00:00Z 5 0 back x\n", 0, "", 0},
      // Dates no calendar has are no play's.
      {"a thirteenth month", a + "2026-13-01T00:00:00Z 5 0 back\n", 1, "2026-01-02T03:04:05Z", 60},
      {"a thirtieth of February", a + "2026-02-30T00:00:00Z 5 0 back\n", 1, "2026-01-02T03:04:05Z",
       60},
      {"the 29th of February of no leap year", a + "2100-02-29T00:00:00Z 5 0 back\n", 1,
       "2026-01-02T03:04:05Z", 60},
      {"the 29th of February of a leap year", a + "2028-02-29T00:00:00Z 5 0 back\n", 2,
       "2028-02-29T00:00:00Z", 65},
      {"hour 24", a + "2026-05-01T24:00:00Z 5 0 back\n", 1, "2026-01-02T03:04:05Z", 60},
      {"minute 60", a + "2026-05-01T23:60:00Z 5 0 back\n", 1, "2026-01-02T03:04:05Z", 60},
      {"a day 0", a + "2026-05-00T00:00:00Z 5 0 back\n", 1, "2026-01-02T03:04:05Z", 60},
      {"a sign in a field", a + "2026-05-+1T00:00:00Z 5 0 back\n", 1, "2026-01-02T03:04:05Z", 60},
      // A clock set far ahead writes all the year's digits, and that play is the newest.
      {"a year past 9999", a + "10000-01-01T00:00:00Z 5 0 back\n" + b, 3, "10000-01-01T00:00:00Z",
       70},
      // Added up, these would overflow: no play lasts a lifetime.
      {"seconds past any play",
       a + "2026-05-01T00:00:00Z 9223372036854775807 0 back\n" +
           "2026-05-02T00:00:00Z 9223372036854775807 0 back\n",
       1, "2026-01-02T03:04:05Z", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PlaySummary summary = summarisePlays(c.record);
    EXPECT_EQ(summary.times, c.times);
    EXPECT_EQ(summary.last, c.last);
    EXPECT_EQ(summary.seconds, c.seconds);
  }
}

TEST(PlayRecord, TimesAreWrittenWholeInUtc) {
  struct Case {
    std::time_t time;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, "1970-01-01T00:00:00Z"},
      {1798223070, "2026-12-25T18:24:30Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isoTime(c.time), c.text);
    PlayLine line;
    line.start = c.time;
    EXPECT_EQ(summarisePlays(playLineText(line)).last, c.text);
  }
}

TEST(PlayRecord, ALineAppendedAfterOneACrashCutStartsALineOfItsOwn) {
  CatalogueDir dir;
  // The record ends in 16 bytes with no newline, as a write that stopped halfway leaves it. Were
  // the new line simply added there, the two would run together into one damaged line.
  dir.write(std::string(PLAY_RECORD_FILE), std::string(LINE_A) + "2026-02-02T00:00");
  PlayLine line;
  line.start = 1767225600;  // 2026-01-01T00:00:00Z
  line.seconds = 3725;
  line.status = 137;
  line.outcome = WorldOutcome::Unchanged;
  EXPECT_EQ(appendPlayLine(dir.fd(), line), std::nullopt);
  // The fragment is ended with a newline, not removed: the bytes already in the file stay as they
  // were.
  EXPECT_EQ(dir.read(std::string(PLAY_RECORD_FILE)),
            std::string(LINE_A) + "2026-02-02T00:00\n2026-01-01T00:00:00Z 3725 137 unchanged\n");
  const PlaySummary summary = readPlaySummary(dir.path());
  // LINE_A and the new line count, the fragment does not: 60 + 3725 = 3785 seconds, which is 3600
  // + 3 * 60 + 5.
  EXPECT_EQ(summary.times, 2);
  EXPECT_EQ(summary.seconds, 3785);
  EXPECT_EQ(durationText(summary.seconds), "1h 03m 05s");
}

// One catalogue directory that is played in several times, so that the record grows from play to
// play. `errors` gathers the messages of those plays until a test clears it.
struct RecordedPlay {
  CatalogueDir dir;
  std::ostringstream errors;

  int play(std::string_view script) {
    return playWithScript(dir.path(), "TOWN.ZZT", std::string(script), errors);
  }
  std::string folder() const { return ".play/" + playDirectoryName("TOWN.ZZT", "TOWN.ZZT"); }
  std::string record() const { return dir.read(folder() + "/" + std::string(PLAY_RECORD_FILE)); }
};

// Each line's words after the time: the seconds are the clock's, the rest is the play's.
std::vector<std::string> linesWithoutTimes(const std::string& record) {
  std::vector<std::string> lines;
  std::istringstream in(record);
  for (std::string line; std::getline(in, line);) {
    // A time like 2026-01-02T03:04:05Z is 20 characters, so the blank after it sits at index 20; a
    // line too short fails here with '?' instead of being read past its end.
    EXPECT_EQ(line.size() > 21 ? line[20] : '?', ' ') << line;
    // Where the second word starts. The cut comes after the blank that ends that word, so
    // "2026-01-02T03:04:05Z 60 0 back" becomes "0 back".
    const std::size_t seconds = line.find(' ') + 1;
    lines.push_back(line.substr(line.find(' ', seconds) + 1));
  }
  return lines;
}

TEST(PlayRecord, EachPlayAddsALineWithTheGamesStatusAndWhatBecameOfTheWorld) {
  RecordedPlay f;
  writeFile(f.dir.pathOf("TOWN.ZZT"), worldBytes("TOWN"));
  EXPECT_EQ(f.play(": >SAVED.SAV\n"), PLAY_DONE) << f.errors.str();
  EXPECT_EQ(f.play("echo played >>\"$1\"\n"), PLAY_DONE) << f.errors.str();
  EXPECT_EQ(f.play("echo again >>\"$1\"; exit 3\n"), PLAY_NOT_WRITTEN);
  EXPECT_EQ(f.play("exit 2\n"), PLAY_GAME_FAILED);
  // The status in a line is the game's own: 3 for the third play, though play itself returned
  // PLAY_NOT_WRITTEN. That game changed the world but failed, hence "kept" and not "back".
  EXPECT_EQ(linesWithoutTimes(f.record()),
            (std::vector<std::string>{"0 unchanged", "0 back", "3 kept", "2 unchanged"}));
  const PlaySummary summary = readPlaySummary(f.dir.pathOf(f.folder()));
  EXPECT_EQ(summary.times, 4);
}

// A record that is no file play may append to is never written through, nor waited on: the play
// says so and ends with its own status.
TEST(PlayRecord, APlayThatCannotWriteItsLineSaysSoAndEndsWithItsOwnStatus) {
  struct Case {
    std::string what;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"a directory", "Is a directory"},
      {"a link to a file outside", "Too many levels of symbolic links"},
      {"a FIFO", "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordedPlay f;
    CatalogueDir outside;
    writeFile(f.dir.pathOf("TOWN.ZZT"), worldBytes("TOWN"));
    writeFile(outside.pathOf("file"), "the user's\n");
    ASSERT_EQ(f.play(": >SAVED.SAV\n"), PLAY_DONE);
    const std::string record = f.dir.pathOf(f.folder() + "/" + std::string(PLAY_RECORD_FILE));
    ::unlink(record.c_str());
    if (c.what == "a directory") ::mkdir(record.c_str(), 0755);
    if (c.what == "a FIFO") ::mkfifo(record.c_str(), 0644);
    if (c.what.starts_with("a link")) ::symlink(outside.pathOf("file").c_str(), record.c_str());
    const int status = runWatched([&] {
      f.errors.str("");
      const int played = f.play(": >SAVED.SAV\n");
      std::ofstream(f.dir.pathOf("errors")) << f.errors.str();
      return played;
    });
    EXPECT_EQ(status, PLAY_NOT_RECORDED);
    EXPECT_EQ(f.dir.read("errors"), "kelvora-catalogue: warning: this play is not in " +
                                        f.folder() + "/" + std::string(PLAY_RECORD_FILE) + ": " +
                                        c.why + "\n");
    EXPECT_EQ(outside.read("file"), "the user's\n");
  }
}

// What reads the record (played, tree --json, info, pick) reads a FIFO or a link in its place as
// no plays, at once, and never the file a link leads to.
TEST(PlayRecord, ARecordThatIsAFifoOrALinkReadsAsNoPlays) {
  for (const std::string what : {"a FIFO", "a link"}) {
    SCOPED_TRACE(what);
    RecordedPlay f;
    writeFile(f.dir.pathOf("TOWN.ZZT"), worldBytes("TOWN"));
    ASSERT_EQ(f.play(": >SAVED.SAV\n"), PLAY_DONE);
    const std::string record = f.dir.pathOf(f.folder() + "/" + std::string(PLAY_RECORD_FILE));
    ::rename(record.c_str(), f.dir.pathOf("elsewhere.log").c_str());
    if (what == "a FIFO") {
      ::mkfifo(record.c_str(), 0644);
    } else {
      ::symlink(f.dir.pathOf("elsewhere.log").c_str(), record.c_str());
    }
    const int status = runWatched([&] {
      const PlaySummary summary = readPlaySummary(f.dir.pathOf(f.folder()));
      return summary.times == 0 && summary.last.empty() ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
  }
}

// The record keeps every earlier play whatever moment play is killed at: its own line is the
// only one it can lose.
TEST(PlayRecord, APlayKilledWhileTheGameRunsLeavesTheEarlierLinesWhole) {
  CatalogueDir dir;
  writeFile(dir.pathOf("TOWN.ZZT"), worldBytes("TOWN"));
  writeFile(dir.pathOf("good.sh"), ": >SAVED.SAV\n");
  writeFile(dir.pathOf("killed.sh"), "echo played >>\"$1\"; kill -KILL $PPID\n");
  ::setenv("KELVORA_HISTORY", "0", 1);
  linkAddress(dir.path(), "TOWN.ZZT");
  const auto play = [&](const char* game) {
    ::setenv("KELVORA_GAME", ("sh " + dir.pathOf(game)).c_str(), 1);
    const ToolRun run = runTool(dir.path(), {"play", "TOWN.ZZT"});
    ::unsetenv("KELVORA_GAME");
    return run.status;
  };
  EXPECT_EQ(play("good.sh"), PLAY_DONE);
  EXPECT_EQ(play("good.sh"), PLAY_DONE);
  const std::string path =
      ".play/" + playDirectoryName("TOWN.ZZT", "TOWN.ZZT") + "/" + std::string(PLAY_RECORD_FILE);
  const std::string before = dir.read(path);
  EXPECT_EQ(play("killed.sh"), 128 + SIGKILL);
  awaitUnlocked(dir.pathOf(".play/" + playDirectoryName("TOWN.ZZT", "TOWN.ZZT")));
  EXPECT_EQ(dir.read(path), before);
  play("good.sh");  // the killed play's changes are set aside, and said so
  ::unsetenv("KELVORA_HISTORY");
  const std::string after = dir.read(path);
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_EQ(summarisePlays(after).times, 3);
}

}  // namespace
}  // namespace kelvora::testing
