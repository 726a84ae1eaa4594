// The collection index through the real binary: search over the real shared worlds, copies and
// moves at import, and an index that a kill, damage or a second command at once leaves usable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "format/catalogue_fixture.h"
#include "tool/catalogue/snapshot.h"
#include "tool/commands/import.h"
#include "tool/commands/indexed_worlds.h"
#include "tool/index/collection_index.h"
#include "tool/play/play_folder.h"
#include "tool/play/play_record.h"
#include "tool/tool_fixture.h"
#include "world/board_fixture.h"

namespace kelvora::testing {
namespace {

namespace fs = std::filesystem;

// g++ says it runs under a sanitizer by a macro, clang by a feature.
#if defined(__has_feature)
#define SANITIZER_BY_FEATURE __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#else
#define SANITIZER_BY_FEATURE 0
#endif

const std::string WORLDS = std::string(KELVORA_ZZT_WORLDS) + "/whole";

// A catalogue of every real shared world, imported.
class RealWorldsIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(WORLDS)) GTEST_SKIP() << "no real worlds at " << WORLDS;
    fs::copy(WORLDS, dir.pathOf("worlds"));
    const ToolRun imported = runTool(dir.path(), {"import", "--quiet", "worlds"});
    ASSERT_EQ(imported.status, 0) << imported.err;
  }
  nlohmann::json search(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"search", "--json"};
    all.insert(all.end(), args.begin(), args.end());
    const ToolRun run = runTool(dir.path(), all);
    EXPECT_LE(run.status, 1) << run.err;
    return nlohmann::json::parse(run.out);
  }
  CatalogueDir dir;
};

// The first match in `address`'s world of `place` whose text holds `text`.
nlohmann::json matchIn(const nlohmann::json& worlds, const std::string& address,
                       const std::string& place, const std::string& text) {
  for (const auto& world : worlds) {
    if (world["address"] != address) continue;
    for (const auto& match : world["matches"]) {
      if (match["place"] == place &&
          match["text"].get<std::string>().find(text) != std::string::npos) {
        return match;
      }
    }
  }
  return nullptr;
}

TEST_F(RealWorldsIndex, SearchFindsEachKindOfTextWithItsBoardPlaceAndLine) {
  struct Case {
    std::vector<std::string> args;
    std::string address, place, text, boardName;
    int board, x, y, line;
  };
  const Case cases[] = {
      {{"--board", "dark"},
       "worlds/mmo_ORCLDARK.ZZT",
       "board",
       "Dark Room",
       "Dark Room",
       0,
       0,
       0,
       0},
      {{"--board", "5"}, "worlds/kr_hang_ZAPVOID.ZZT", "message", "5", "", 1, 0, 0, 0},
      // The object's "@Rescuer" line is line 1 of its program.
      {{"--code", "become"},
       "worlds/weave_WDEMO.zzt",
       "code",
       "#become dkpurple slime",
       "Label Functions",
       57,
       11,
       20,
       4},
      // Written in text tiles, as a title screen spells its title.
      {{"--board", "\"intended effect\""},
       "worlds/kr_delayed_crash_BORDER.ZZT",
       "text",
       "Intended effect:",
       "",
       0,
       5,
       4,
       0},
      {{"dragon"},
       "worlds/weave_WEAVEDMO.ZZT",
       "scroll",
       "Dragon Scroll",
       "Default Values Advanced",
       76,
       24,
       9,
       1},
      {{"\"two lines\""}, "worlds/mmo_ORCLROOM.ZZT", "code", "It has two lines", "", 0, 30, 9, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const nlohmann::json match = matchIn(search(c.args), c.address, c.place, c.text);
    ASSERT_FALSE(match.is_null());
    EXPECT_EQ(match["board"], c.board);
    if (!c.boardName.empty()) {
      EXPECT_EQ(match["board_name"], c.boardName);
    }
    EXPECT_EQ(match.value("x", 0), c.x);
    EXPECT_EQ(match.value("y", 0), c.y);
    EXPECT_EQ(match.value("line", 0), c.line);
  }
}

TEST_F(RealWorldsIndex, ScopeNarrowsAndTheTerminalAloneSeesBold) {
  // "sign" is both an object's name and a word of its program.
  const nlohmann::json objects = search({"--object", "sign"});
  ASSERT_FALSE(matchIn(objects, "worlds/mmo_ORCLROOM.ZZT", "object", "sign").is_null());
  for (const auto& world : objects) {
    for (const auto& match : world["matches"]) EXPECT_EQ(match["place"], "object");
  }
  const ToolRun piped = runTool(dir.path(), {"search", "oracle"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.out.find("object \"sign\" at 30,9 line 4: \"This is the oracle sign.\""),
            std::string::npos)
      << piped.out;
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(runTool(dir.path(), {"search", "nosuchwordanywhere"}).status, 1);
}

TEST_F(RealWorldsIndex, DamagedIndexIsMadeAgainWithAWord) {
  writeFile(dir.pathOf("kelvora.db"), std::string(8192, 'x'));
  ::unlink(dir.pathOf("kelvora.db-wal").c_str());
  const ToolRun run = runTool(dir.path(), {"search", "--json", "dragon"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("kelvora.db"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("making it again"), std::string::npos) << run.err;
  EXPECT_FALSE(
      matchIn(nlohmann::json::parse(run.out), "worlds/weave_WEAVEDMO.ZZT", "scroll", "Dragon")
          .is_null());
}

TEST_F(RealWorldsIndex, AnUnchangedWorldIsNotReadAgainAndOneRewrittenInPlaceIs) {
  const ToolRun again = runTool(dir.path(), {"index"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find(" 0 read,"), std::string::npos) << again.out;
  // The same size and its time put back, as cp -p leaves a world: only the change of its status
  // tells.
  const std::string world = dir.pathOf("worlds/mmo_ORCLROOM.ZZT");
  struct stat before {};
  ASSERT_EQ(::stat(world.c_str(), &before), 0);
  std::string bytes = dir.read("worlds/mmo_ORCLROOM.ZZT");
  bytes[bytes.size() - 1] = static_cast<char>(bytes.back() ^ 1);
  writeFile(world, bytes);
  const std::array<timespec, 2> times = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, world.c_str(), times.data(), 0), 0);
  const ToolRun changed = runTool(dir.path(), {"index"});
  ASSERT_EQ(changed.status, 0) << changed.err;
  EXPECT_NE(changed.out.find(" 1 read,"), std::string::npos) << changed.out;
}

TEST_F(RealWorldsIndex, WorldsOfOneTextAreEachFoundAndOneChangedLeavesTheOther) {
  // Another version of a world, its stored name alone changed: other bytes, the same text.
  std::string twin = dir.read("worlds/weave_WEAVEDMO.ZZT");
  twin[0x1E] = static_cast<char>(twin[0x1E] ^ 0x20);
  writeFile(dir.pathOf("worlds/TWIN.ZZT"), twin);
  ASSERT_EQ(runTool(dir.path(), {"import", "--quiet", "worlds"}).status, 0);
  const auto found = [&](const std::string& address) {
    return !matchIn(search({"dragon"}), address, "scroll", "Dragon").is_null();
  };
  EXPECT_TRUE(found("worlds/weave_WEAVEDMO.ZZT"));
  EXPECT_TRUE(found("worlds/TWIN.ZZT"));
  writeFile(dir.pathOf("worlds/TWIN.ZZT"), worldBytes("TWIN"));
  EXPECT_FALSE(found("worlds/TWIN.ZZT"));
  EXPECT_TRUE(found("worlds/weave_WEAVEDMO.ZZT"));
}

TEST_F(RealWorldsIndex, ReadersAndRefreshesAtOnceAllSucceed) {
  // Every world changes, so each refresh writes all of them again while the others read.
  for (const auto& entry : fs::directory_iterator(dir.pathOf("worlds"))) {
    std::ofstream(entry.path(), std::ios::app) << '\0';
  }
  std::vector<pid_t> running;
  for (int i = 0; i < 3; ++i) {
    running.push_back(startTool(dir.path(), {"index", "--rebuild"}));
    running.push_back(startTool(dir.path(), {"search", "dragon"}));
  }
  for (const pid_t pid : running) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// Two imports of one small collection in an empty catalogue directory.
class Identity : public ::testing::Test {
 protected:
  CatalogueDir dir;
};

TEST_F(Identity, CopyIsNamedAndLeftOutUnlessAsked) {
  writeZip(dir.pathOf("worlds/zips/TOWN.ZIP"), {{"TOWN.ZZT", worldBytes("TOWN")}});
  ASSERT_EQ(runTool(dir.path(), {"import", "--quiet", "worlds/zips"}).status, 0);
  fs::create_directories(dir.pathOf("worlds/more"));
  fs::copy(dir.pathOf("worlds/zips/TOWN.ZIP"), dir.pathOf("worlds/more/COPY.ZIP"));
  writeFile(dir.pathOf("worlds/more/OTHER.ZZT"), worldBytes("OTHER"));
  const ToolRun second = runTool(dir.path(), {"import", "--quiet", "worlds/more"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.err.find("worlds/more/COPY.ZIP:TOWN.ZZT: same bytes as TOWN, "
                            "%zworlds/zips/TOWN.ZIP TOWN.ZZT"),
            std::string::npos)
      << second.err;
  auto reached = reachableWorlds(dir.path());
  EXPECT_EQ(reached.count("%zworlds/more/COPY.ZIP TOWN.ZZT"), 0u);
  EXPECT_EQ(reached.count("worlds/more/OTHER.ZZT"), 1u);
  ASSERT_EQ(runTool(dir.path(), {"import", "--quiet", "--duplicates", "worlds/more"}).status, 0);
  reached = reachableWorlds(dir.path());
  EXPECT_EQ(reached.count("%zworlds/more/COPY.ZIP TOWN.ZZT"), 1u);
  const ToolRun check = runTool(dir.path(), {"check"});
  EXPECT_NE(check.out.find("note: %zworlds/more/COPY.ZIP TOWN.ZZT: same bytes as TOWN"),
            std::string::npos)
      << check.out;
}

TEST_F(Identity, MovedFolderKeepsItsPlayFolderUnderTheMovedLink) {
  const std::string before = "%zworlds/zips/TOWN.ZIP TOWN.ZZT";
  const std::string after = "%zworlds/zips2/TOWN.ZIP TOWN.ZZT";
  writeZip(dir.pathOf("worlds/zips/TOWN.ZIP"), {{"TOWN.ZZT", worldBytes("TOWN")}});
  ASSERT_EQ(runTool(dir.path(), {"import", "--quiet", "worlds"}).status, 0);
  std::ostringstream errors;
  ASSERT_EQ(playWithScript(dir.path(), before, "echo saved > GAME.SAV\n", errors), 0)
      << errors.str();
  fs::rename(dir.pathOf("worlds/zips"), dir.pathOf("worlds/zips2"));
  const ToolRun moved = runTool(dir.path(), {"import", "--quiet", "worlds"});
  ASSERT_EQ(moved.status, 0) << moved.err;
  EXPECT_NE(moved.out.find("is now " + after), std::string::npos) << moved.out;
  const auto reached = reachableWorlds(dir.path());
  EXPECT_EQ(reached.count(before), 0u);
  EXPECT_EQ(reached.count(after), 1u);
  const std::string folder = dir.pathOf(".play/" + playDirectoryName(after, "TOWN.ZZT"));
  EXPECT_TRUE(fs::exists(folder + "/GAME.SAV"));
  EXPECT_EQ(readPlaySummary(folder).times, 1);
  EXPECT_FALSE(fs::exists(dir.pathOf(".play/" + playDirectoryName(before, "TOWN.ZZT"))));
  const ToolRun info = runTool(dir.path(), {"info", after});
  EXPECT_NE(info.out.find("GAME.SAV"), std::string::npos) << info.out;
}

// A world whose title board's name is `name`, which search finds.
std::string titled(const std::string& name) {
  BoardDraft title;
  title.name = name;
  return worldFile(title);
}

// Each of the refresh's writes in turn is where it dies; what it leaves is searched, and holds
// the worlds as they were or as they became.
TEST(KilledRefresh, LeavesAUsableIndexAtEveryWrite) {
  CatalogueDir dir;
  writeFile(dir.pathOf("worlds/A.ZZT"), titled("ALPHA"));
  writeFile(dir.pathOf("worlds/B.ZZT"), titled("BRAVO"));
  ASSERT_EQ(runTool(dir.path(), {"import", "--quiet", "worlds"}).status, 0);
  const std::string log = dir.pathOf("writes.log");
  ::setenv("LD_PRELOAD", KELVORA_SYNC_PRELOAD, 1);
  ::setenv("KELVORA_SYNC_INDEX_LOG", log.c_str(), 1);
  writeFile(dir.pathOf("worlds/B.ZZT"), titled("CHARLIE"));
  const ToolRun counted = runTool(dir.path(), {"index", "--rebuild"});
  ::unsetenv("KELVORA_SYNC_INDEX_LOG");
  ASSERT_EQ(counted.status, 0) << counted.err;
  std::ifstream lines(log);
  int writes = 0;
  for (std::string line; std::getline(lines, line);) {
    writes += line.starts_with("pwrite") ? 1 : 0;
  }
  ASSERT_GT(writes, 0);
  for (int at = 1; at <= writes; ++at) {
    for (const char* when : {"before", "inside", "after"}) {
      SCOPED_TRACE(std::to_string(at) + " " + when);
      writeFile(dir.pathOf("worlds/B.ZZT"), titled(at % 2 == 0 ? "CHARLIE" : "DELTA"));
      ::setenv("KELVORA_KILL_INDEX_AT", (std::to_string(at) + " " + when).c_str(), 1);
      const ToolRun killed = runTool(dir.path(), {"index", "--rebuild"});
      ::unsetenv("KELVORA_KILL_INDEX_AT");
      ASSERT_TRUE(killed.status == 128 + SIGKILL || killed.status == 0) << killed.err;
      ::unsetenv("LD_PRELOAD");
      const ToolRun found = runTool(dir.path(), {"search", "--json", "alpha OR charlie OR delta"});
      ::setenv("LD_PRELOAD", KELVORA_SYNC_PRELOAD, 1);
      ASSERT_EQ(found.status, 0) << found.err;
      EXPECT_EQ(found.err.find("making it again"), std::string::npos) << found.err;
      const nlohmann::json worlds = nlohmann::json::parse(found.out);
      ASSERT_EQ(worlds.size(), 2u) << found.out;
    }
  }
  ::unsetenv("LD_PRELOAD");
}

}  // namespace
}  // namespace kelvora::testing

namespace kelvora::testing {
namespace {

// A system that gives no thread (here a limit on memory leaves no room for a thread's stack;
// elsewhere a limit on threads) leaves the work to the command itself: the import and the index
// are made whole all the same.
TEST(RefusedThreads, LeaveTheImportAndTheIndexWhole) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || SANITIZER_BY_FEATURE
  GTEST_SKIP() << "skipped: a sanitizer reserves more memory than any limit leaves";
#else
  CatalogueDir dir;
  // Enough worlds that reading them would be spread over threads.
  constexpr int MANY = 64;
  fs::create_directories(dir.pathOf("worlds"));
  for (int i = 0; i < MANY; ++i) {
    const std::string name = "W" + std::to_string(i);
    writeFile(dir.pathOf("worlds/" + name + ".ZZT"), worldBytes(name));
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A few megabytes more: less than a thread's stack.
    limitMemoryToHeldAnd(6 << 20);
    try {
      // The paths an import is given are the user's, from where the command runs.
      if (::chdir(dir.path().c_str()) != 0) ::_exit(5);
      ImportOptions options;
      options.paths = {"worlds"};
      options.quiet = true;
      std::ostringstream out;
      std::ostringstream err;
      if (runImport(dir.path(), options, out, err) != 0 || !err.str().empty()) ::_exit(2);
      IndexRefresh refresh = catalogueRefresh(readCatalogue(openDirectory(dir.path()).get()));
      refresh.everything = true;
      RefreshCounts counts;
      refresh.counts = &counts;
      refreshedIndex(dir.path(), err, refresh);
      ::_exit(counts.read == MANY && err.str().empty() ? 0 : 3);
    } catch (...) {
      ::_exit(4);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(reachableWorlds(dir.path()).size(), static_cast<std::size_t>(MANY));
#endif
}

}  // namespace
}  // namespace kelvora::testing
