// Plays that overlap, sources that change while a game runs, plays killed halfway and files the
// user may not write: the real binary, with games the test holds until it lets them end.
#include "tool/play/write_back.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "tool/catalogue/file_bytes.h"
#include "tool/play/play_fixture.h"

// The address sanitizer reserves more address space than any bound would leave.
#if defined(__SANITIZE_ADDRESS__)
#define KELVORA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// __has_feature is tested in an #if of its own, since a compiler that lacks it could not parse a
// line that both asks for it and uses it.
#define KELVORA_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef KELVORA_ADDRESS_SANITIZER
// Defined on every path, as 0 or 1, because the fork test below uses its value in an #if.
#define KELVORA_ADDRESS_SANITIZER 0
#endif

namespace kelvora::testing {
namespace {

namespace fs = std::filesystem;

// Every unfinished file under `directory`, at any depth.
std::vector<std::string> unfinishedFiles(const std::string& directory) {
  std::vector<std::string> found;
  // Goes down into .play as well, so a file left in a play directory is found as surely as one
  // beside the source.
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (isUnfinishedName(name)) found.push_back(entry.path().string());
  }
  return found;
}

std::string folderOf(const std::string& address, const std::string& file) {
  return ".play/" + playDirectoryName(address, file);
}

unsigned modeOf(const std::string& path) {
  // Cleared first, so a path that cannot be read gives 0, which is none of the modes the tests
  // expect.
  struct stat status {};
  ::stat(path.c_str(), &status);
  // Drops the file type and keeps the permission bits, so the result can be compared with a value
  // such as 0644.
  return status.st_mode & 07777;
}

// An archive whose copying takes long enough for two write-backs to overlap without a lock.
void writeSlowArchive(const std::string& path, const std::vector<ZipEntry>& worlds) {
  std::vector<ZipEntry> entries = worlds;
  // A fixed seed gives the same bytes on each run.
  std::mt19937 random(5);
  // 24 MiB of random bytes, which hardly compress, so the archive stays large and copying it stays
  // slow.
  std::string noise(24 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  entries.push_back({"NOISE", noise});
  writeZip(path, entries);
}

TEST(OverlappingPlays, ASecondPlayOfTheSameWorldIsRefusedAndTheFirstChangeKept) {
  CatalogueDir dir;
  writeFile(dir.pathOf("TOWN.ZZT"), world("TOWN"));
  HeldGames games({"TOWN.ZZT"});
  const StartedPlay first = startPlay(dir.path(), "TOWN.ZZT");
  // Without this wait the second play might start before the first has its game running, and which
  // of them is refused would be left to chance.
  games.awaitRunning(1);
  // The name differs in case, yet the refusal names the folder of TOWN.ZZT: both spellings lead to
  // one play directory. This play can be finished before any release because it ends without
  // starting a game.
  const ToolRun second = finish(startPlay(dir.path(), "town.zzt"));
  games.release("TOWN.ZZT");
  const ToolRun firstRun = finish(first);
  EXPECT_EQ(second.status, PLAY_NOT_STARTED);
  EXPECT_EQ(second.err, messages("town.zzt is being played already (in " +
                                 folderOf("TOWN.ZZT", "TOWN.ZZT") + ")\n"));
  EXPECT_EQ(firstRun.status, PLAY_DONE) << firstRun.err;
  const std::string held = dir.read("TOWN.ZZT");
  EXPECT_TRUE(held.starts_with(world("TOWN") + "played by ")) << "the first play's change is lost";
  // The first "played by" starts right after the world, at the offset world("TOWN").size();
  // searching from one further finds only a second one.
  EXPECT_EQ(held.find("played by", world("TOWN").size() + 1), std::string::npos)
      << "a second play's change went back too";
}

TEST(OverlappingPlays, TwoWorldsOfOneArchiveEndingTogetherBothGoBack) {
  CatalogueDir dir;
  writeSlowArchive(dir.pathOf("PACK.ZIP"), {{"A.ZZT", world("A")}, {"B.ZZT", world("B")}});
  HeldGames games({"A.ZZT", "B.ZZT"});
  const StartedPlay a = startPlay(dir.path(), "%zPACK.ZIP A.ZZT");
  const StartedPlay b = startPlay(dir.path(), "%zPACK.ZIP B.ZZT");
  // Both games run before either is released, so both worlds were taken from the archive as it was
  // at first. The later write-back must build on the earlier one, or one of the two changes below
  // would be gone.
  games.awaitRunning(2);
  games.release("A.ZZT");
  games.release("B.ZZT");
  const ToolRun aRun = finish(a);
  const ToolRun bRun = finish(b);
  EXPECT_EQ(aRun.status, PLAY_DONE) << aRun.err;
  EXPECT_EQ(bRun.status, PLAY_DONE) << bRun.err;
  EXPECT_TRUE(entryOf(dir.pathOf("PACK.ZIP"), "A.ZZT").starts_with(world("A") + "played by "));
  EXPECT_TRUE(entryOf(dir.pathOf("PACK.ZIP"), "B.ZZT").starts_with(world("B") + "played by "));
  EXPECT_EQ(unfinishedFiles(dir.path()), std::vector<std::string>{});
}

// Another play, or the user, put a newer version in place while the game ran: it is not lost.
TEST(OverlappingPlays, ASourceChangedWhileTheGameRunsIsNotOverwritten) {
  struct Case {
    std::string what;
    std::string address;
    std::string source;
    std::function<void(const CatalogueDir&)> setUp;
    std::function<void(const CatalogueDir&)> change;
    std::function<std::string(const CatalogueDir&)> held;  // the world the source holds
  };
  // Still a good world, differing only in content, so the play cannot turn it down for being
  // damaged.
  const std::string newer = world("TOWN", "newer");
  const std::vector<Case> cases = {
      {"a loose world replaced", "TOWN.ZZT", "TOWN.ZZT",
       [](const CatalogueDir& dir) { writeFile(dir.pathOf("TOWN.ZZT"), world("TOWN")); },
       [&](const CatalogueDir& dir) {
         // A rename puts a different file under the name, while the next case writes to the name
         // directly; a change has to be noticed in both.
         writeFile(dir.pathOf("new"), newer);
         fs::rename(dir.pathOf("new"), dir.pathOf("TOWN.ZZT"));
       },
       [](const CatalogueDir& dir) { return dir.read("TOWN.ZZT"); }},
      {"a loose world written over", "TOWN.ZZT", "TOWN.ZZT",
       [](const CatalogueDir& dir) { writeFile(dir.pathOf("TOWN.ZZT"), world("TOWN")); },
       [&](const CatalogueDir& dir) { writeFile(dir.pathOf("TOWN.ZZT"), newer); },
       [](const CatalogueDir& dir) { return dir.read("TOWN.ZZT"); }},
      {"an archive replaced", "%zGAMES.ZIP TOWN.ZZT", "GAMES.ZIP",
       [](const CatalogueDir& dir) {
         writeZip(dir.pathOf("GAMES.ZIP"), {{"TOWN.ZZT", world("TOWN")}, {"B.ZZT", "b"}});
       },
       [&](const CatalogueDir& dir) {
         // The new archive also lacks B.ZZT, so it differs from the old one in more than the world
         // played.
         writeZip(dir.pathOf("new.zip"), {{"TOWN.ZZT", newer}});
         fs::rename(dir.pathOf("new.zip"), dir.pathOf("GAMES.ZIP"));
       },
       [](const CatalogueDir& dir) { return entryOf(dir.pathOf("GAMES.ZIP"), "TOWN.ZZT"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CatalogueDir dir;
    c.setUp(dir);
    HeldGames games({"TOWN.ZZT"});
    const StartedPlay play = startPlay(dir.path(), c.address);
    games.awaitRunning(1);
    // Made after the game has started and before it may end, so the source is certain to differ
    // from what the play placed.
    c.change(dir);
    games.release("TOWN.ZZT");
    const ToolRun run = finish(play);
    const std::string folder = folderOf(c.address, "TOWN.ZZT");
    EXPECT_EQ(run.status, PLAY_NOT_WRITTEN);
    EXPECT_EQ(run.err, messages("the changed world was not written back: " + c.source +
                                " changed while the game ran (another play, or a new version "
                                "of it): it is not replaced\nit is kept in " +
                                folder + "/TOWN.ZZT.unsaved\n"));
    // Neither version is lost: the newer one stays in the source, and the one the game changed is
    // kept as TOWN.ZZT.unsaved.
    EXPECT_EQ(c.held(dir), newer);
    EXPECT_TRUE(dir.read(folder + "/TOWN.ZZT.unsaved").starts_with(world("TOWN") + "played by "));
  }
}

// A write past `killedAt` bytes ends play as a kill would at that moment; the next play leaves
// no unfinished file anywhere and takes none of them for changes.
TEST(KilledPlays, TheNextPlayRemovesWhatTheyLeftAndTakesItForNoChange) {
  struct Case {
    std::string what;
    std::string address;
    std::string placed;
    std::function<void(const CatalogueDir&)> setUp;
    std::string more;  // the game's shell after its change
    rlim_t killedAt;
    bool changesLeft;  // the killed play's change waits in its folder
  };
  const std::vector<Case> cases = {
      {"while placing a large world", "%zPACK.ZIP BIG.ZZT", "BIG.ZZT",
       [](const CatalogueDir& dir) {
         // The repeated letter compresses to very little, so making the archive proves nothing
         // about size; it is placing the 300000 bytes that crosses the limit of 100000.
         writeZip(dir.pathOf("PACK.ZIP"), {{"BIG.ZZT", world("BIG", std::string(300000, 'x'))}});
       },
       "", 100000, false},
      {"while writing back an archive", "%zPACK.ZIP A.ZZT", "A.ZZT",
       [](const CatalogueDir& dir) {
         // Random bytes keep the archive above 100000 bytes even when compressed. A.ZZT itself is
         // small, so it is placed and played without trouble and the limit is met only when the
         // archive is copied.
         std::mt19937 random(3);
         std::string noise(300000, '\0');
         for (char& c : noise) c = static_cast<char>(random());
         writeZip(dir.pathOf("PACK.ZIP"), {{"A.ZZT", world("A")}, {"NOISE", noise}});
       },
       "", 100000, true},
      {"while writing back a loose world", "TOWN.ZZT", "TOWN.ZZT",
       [](const CatalogueDir& dir) { writeFile(dir.pathOf("TOWN.ZZT"), world("TOWN")); },
       "ulimit -f unlimited; head -c 300000 /dev/zero >>\"$1\"\n", 100000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CatalogueDir dir;
    c.setUp(dir);
    const std::string before =
        c.address.starts_with("%z") ? dir.read("PACK.ZIP") : dir.read("TOWN.ZZT");
    ToolRun killed;
    {
      // The block ends this set of games before the next play gets its own.
      HeldGames games({}, c.more);
      killed = finish(startPlay(dir.path(), c.address, c.killedAt));
    }
    // A write past the file size limit raises SIGXFSZ; a status of 128 plus the signal's number
    // says the play was ended by it and did not fail in an orderly way.
    ASSERT_EQ(killed.status, 128 + SIGXFSZ) << killed.err;
    // If nothing was left behind, the cleaning checked below would have nothing to do and would
    // pass for no reason.
    ASSERT_NE(unfinishedFiles(dir.path()), std::vector<std::string>{}) << "killed too early";
    EXPECT_EQ(c.address.starts_with("%z") ? dir.read("PACK.ZIP") : dir.read("TOWN.ZZT"), before);

    HeldGames unchanging({}, "");
    // An empty script as the game ends at once and changes nothing, so a change reported by the
    // next play can only come from the killed one.
    writeFile(dir.pathOf("quiet.sh"), "");
    ::setenv("KELVORA_GAME", ("sh " + dir.pathOf("quiet.sh")).c_str(), 1);
    const ToolRun next = finish(startPlay(dir.path(), c.address));
    EXPECT_EQ(unfinishedFiles(dir.path()), std::vector<std::string>{});
    EXPECT_NE(next.err.find("left unfinished by a play that was cut short"), std::string::npos)
        << next.err;
    // Compared as a yes or no, so the case killed while placing must not report changes: its game
    // never ran, and half a world is not a change.
    EXPECT_EQ(next.err.find("an earlier play left changes") != std::string::npos, c.changesLeft)
        << next.err;
    EXPECT_EQ(next.status, PLAY_DONE) << next.err;
  }
}

// What the user may not write is not replaced, whoever plays (root too): its mode says so.
// What may be written keeps its mode.
TEST(WriteBack, KeepsTheModeAndReplacesNothingTheModeForbids) {
  struct Case {
    std::string address;
    std::string source;
    unsigned mode;
    bool replaced;
  };
  const std::vector<Case> cases = {
      // Neither is the mode a new file would get.
      {"%zGAMES.ZIP TOWN.ZZT", "GAMES.ZIP", 0644, true},
      {"TOWN.ZZT", "TOWN.ZZT", 0600, true},
      {"%zGAMES.ZIP TOWN.ZZT", "GAMES.ZIP", 0444, false},
      {"TOWN.ZZT", "TOWN.ZZT", 0444, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + " " + std::to_string(c.mode));
    PlayFixture f;
    f.game("echo played >>\"$1\"\n");
    if (c.source == "GAMES.ZIP") {
      writeZip(f.dir.pathOf("GAMES.ZIP"), {{"TOWN.ZZT", world("TOWN")}});
    } else {
      writeFile(f.dir.pathOf("TOWN.ZZT"), world("TOWN"));
    }
    ::chmod(f.dir.pathOf(c.source).c_str(), c.mode);
    // Taken after the source is made and before the play, as the reference for both outcomes.
    const std::string before = f.dir.read(c.source);
    const std::string folder = folderOf(c.address, "TOWN.ZZT");
    if (c.replaced) {
      EXPECT_EQ(f.play(c.address), PLAY_DONE) << f.errors.str();
      EXPECT_NE(f.dir.read(c.source), before);
    } else {
      EXPECT_EQ(f.play(c.address), PLAY_NOT_WRITTEN);
      EXPECT_EQ(f.errors.str(),
                messages("the changed world was not written back: " + c.source +
                         " is read-only (mode 0444): it is not replaced\nit is kept in " + folder +
                         "/TOWN.ZZT.unsaved\n"));
      EXPECT_EQ(f.dir.read(c.source), before);
      // The refused change is kept whole: the world as placed plus the line the game added.
      EXPECT_EQ(f.dir.read(folder + "/TOWN.ZZT.unsaved"), world("TOWN") + "played\n");
    }
    // Checked in both outcomes, since replacing a file by a new one would otherwise give it the
    // mode of a new file.
    EXPECT_EQ(modeOf(f.dir.pathOf(c.source)), c.mode);
  }
}

TEST(WriteBack, ALooseWorldIsFlushedBeforeItIsRenamedIntoPlace) {
  CatalogueDir dir;
  writeFile(dir.pathOf("TOWN.ZZT"), world("TOWN"));
  const std::string log = dir.pathOf("calls.log");
  // No world is named as held, so the game ends by itself and the play can be finished directly.
  HeldGames games({});
  ::setenv("LD_PRELOAD", KELVORA_SYNC_PRELOAD, 1);
  ::setenv("KELVORA_SYNC_LOG", log.c_str(), 1);
  ::setenv("KELVORA_SYNC_RENAMES", "1", 1);
  // The preload settings have to be in place before this start, as the child takes its environment
  // from the test. They are removed before the status is asserted, so a failed assertion cannot
  // leave them set for later tests.
  const ToolRun run = finish(startPlay(dir.path(), "TOWN.ZZT"));
  ::unsetenv("KELVORA_SYNC_RENAMES");
  ::unsetenv("LD_PRELOAD");
  ::unsetenv("KELVORA_SYNC_LOG");
  ASSERT_EQ(run.status, PLAY_DONE) << run.err;
  std::ifstream in(log);
  std::string line;
  std::string flushed;  // the unfinished file of TOWN.ZZT last flushed
  bool renamedFlushed = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string call, from, to;
    // A flush names one file, so `to` stays empty there; only a rename fills all three.
    words >> call >> from >> to;
    if ((call == "fsync" || call == "fdatasync") && isUnfinishedName(from, "TOWN.ZZT")) {
      flushed = from;
    }
    if (call == "rename" && to == "TOWN.ZZT" && isUnfinishedName(from, "TOWN.ZZT")) {
      // Set by each rename into place, so the last one decides. A flush of the same unfinished
      // file followed by its rename gives true; a rename of a file that was not the last one
      // flushed gives false.
      renamedFlushed = from == flushed;
    }
  }
  EXPECT_TRUE(renamedFlushed) << "the world was renamed into place unflushed";
  EXPECT_TRUE(dir.read("TOWN.ZZT").starts_with(world("TOWN") + "played by "));
}

TEST(WriteBack, AFailedWriteBackLeavesTheWorldAndNoUnfinishedFile) {
  PlayFixture f;
  writeFile(f.dir.pathOf("TOWN.ZZT"), world("TOWN"));
  // The limit is lifted inside the game's shell only, so the game can make a world that the play
  // itself is then unable to copy.
  f.game("ulimit -f unlimited; head -c 300000 /dev/zero >>\"$1\"\n");
  int status = 0;
  {
    // Bounds this process, in which the play runs, and only for the block, so that the checks
    // after it are not limited. The play must outlive the failed write to report it as "File too
    // large".
    const FileSizeLimit limit(100000);
    status = f.play("TOWN.ZZT");
  }
  const std::string folder = folderOf("TOWN.ZZT", "TOWN.ZZT");
  EXPECT_EQ(status, PLAY_NOT_WRITTEN);
  // Here the change stays in the play directory under the world's own name, unlike the .unsaved
  // copy kept when the source is read-only or was changed.
  EXPECT_EQ(f.errors.str(), messages("the changed world was not written back: cannot write "
                                     "TOWN.ZZT: File too large\nit is kept in " +
                                     folder + "/TOWN.ZZT\n"));
  EXPECT_EQ(f.dir.read("TOWN.ZZT"), world("TOWN"));
  EXPECT_EQ(unfinishedFiles(f.dir.path()), std::vector<std::string>{});
}

// A loose world larger than any is refused before it is read, in little memory: a 4 GiB file
// that holds almost nothing on the disk.
TEST(WorldSize, ALooseWorldOverTheCapIsRefusedUnread) {
  PlayFixture f;
  f.game("echo started >started\n");
  const std::string path = f.dir.pathOf("HUGE.ZZT");
  writeFile(path, world("HUGE"));
  // Extends the file to 4 << 30 bytes without writing any, which gives the 4294967296 in the
  // message.
  ASSERT_EQ(::truncate(path.c_str(), off_t{4} << 30), 0);
  // The play runs in a child so that the memory bound falls on it alone and its peak use can be
  // measured apart from the tests before it.
  const pid_t child = ::fork();
  if (child == 0) {
#if !KELVORA_ADDRESS_SANITIZER
    // Bounded so that reading it whole fails rather than takes the machine's memory.
    const rlimit space{rlim_t{1} << 30, rlim_t{1} << 30};
    ::setrlimit(RLIMIT_AS, &space);
#endif
    const int status = f.play("HUGE.ZZT");
    // The child's memory is not shared with the test, so the messages go through a file. The
    // stream is a temporary, closed at the end of this statement; that matters because _exit runs
    // no destructors and would lose unwritten text.
    std::ofstream(f.dir.pathOf("errors")) << f.errors.str();
    ::_exit(status);
  }
  int status = 0;
  rusage usage{};
  // wait4 gives the resource use of this one child along with its status.
  ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), PLAY_NOT_STARTED);
  EXPECT_EQ(f.dir.read("errors"),
            messages("cannot read HUGE.ZZT: 4294967296 bytes, more than any world\n"));
  // Linux counts ru_maxrss in kilobytes, so this is 256 MiB, a sixteenth of the file's size:
  // reading it whole could not stay below.
  constexpr long MOST_KILOBYTES = 256 * 1024;
  EXPECT_LT(usage.ru_maxrss, MOST_KILOBYTES);
  // The refusal comes before a play directory is made, so nothing is left behind.
  EXPECT_FALSE(f.dir.exists(".play"));
}

}  // namespace
}  // namespace kelvora::testing
