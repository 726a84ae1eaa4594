// The flushes that only a power cut would show, seen through a preloaded fdatasync that the
// real kelvora-catalogue calls: every write is on the disk before the write that depends on it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "format/catalogue_fixture.h"
#include "tool/catalogue/snapshot.h"
#include "tool/catalogue/write_intent.h"
#include "tool/play/play_record.h"
#include "tool/tool_fixture.h"

namespace kelvora::testing {
namespace {

// While it lives, kelvora-catalogue started from here runs with the preloaded library.
class Preloaded {
 public:
  explicit Preloaded(const std::string& log, bool failing = false) {
    ::setenv("LD_PRELOAD", KELVORA_SYNC_PRELOAD, 1);
    ::setenv("KELVORA_SYNC_LOG", log.c_str(), 1);
    ::setenv("KELVORA_SYNC_BYTES", "1", 1);
    if (failing) ::setenv("KELVORA_SYNC_FAIL", "1", 1);
  }
  ~Preloaded() {
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("KELVORA_SYNC_LOG");
    ::unsetenv("KELVORA_SYNC_BYTES");
    ::unsetenv("KELVORA_SYNC_FAIL");
  }
  Preloaded(const Preloaded&) = delete;
  Preloaded& operator=(const Preloaded&) = delete;
};

struct Call {
  std::string function;  // "pwrite" or "fdatasync"
  std::string file;
  long long offset = 0;
  std::string bytes;  // a pwrite's
};

std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::vector<Call> calls(const std::string& log) {
  std::ifstream in(log);
  std::vector<Call> found;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    Call call;
    std::size_t count = 0;
    std::string hex;
    words >> call.function >> call.file >> call.offset >> count >> hex;
    call.bytes = fromHex(hex);
    found.push_back(call);
  }
  return found;
}

// The files written to before call `end` and not flushed since.
std::set<std::string> unflushed(const std::vector<Call>& log, std::size_t end) {
  std::set<std::string> files;
  for (std::size_t i = 0; i < end; ++i) {
    if (log[i].function == "pwrite") files.insert(log[i].file);
    if (log[i].function == "fdatasync") files.erase(log[i].file);
  }
  return files;
}

class FlushTest : public ::testing::Test {
 protected:
  FlushTest() { writeFile(dir.pathOf("A.ZZT"), worldBytes("Alpha")); }
  std::vector<Call> logged(const std::vector<std::string>& args) {
    const std::string log = logs.pathOf("calls");
    std::remove(log.c_str());
    {
      const Preloaded preloaded(log);
      const ToolRun run = runTool(dir.path(), args);
      EXPECT_EQ(run.status, 0) << run.err;
    }
    return calls(log);
  }
  void importFlushesBeforeTheMainLink(long long mainLink);

  CatalogueDir dir;
  CatalogueDir logs;
};

TEST_F(FlushTest, ImportHasEveryRecordOnTheDiskBeforeItWritesTheMainLink) {
  writeZip(dir.pathOf("multi.zip"), {{"B.ZZT", worldBytes("B")}, {"C.ZZT", worldBytes("C")}});
  std::string freed;
  for (int i = 0; i < 5; ++i) freed += linkRecord("Gone", FREE_SLOT, "GONE.ZZT");
  struct Case {
    std::string what;
    std::string links;
    long long mainLink;  // the offset of its last write
  };
  // The main category's link is the fifth record: 3 worlds, the archive's category link, itself.
  // In a freed record, it is its category field that is written last.
  const std::vector<Case> cases = {
      {"appended", "", 4 * 72},
      {"in freed records", freed, 4 * 72 + LinkRecord::CATEGORY_OFFSET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write(CATEGORY_FILE, "");
    dir.write(LINK_FILE, c.links);
    importFlushesBeforeTheMainLink(c.mainLink);
  }
}

// The first write after which the main category lists the import's link, found by replaying
// every write over grec.dat's bytes: it is the last, with all before it on the disk.
void FlushTest::importFlushesBeforeTheMainLink(long long mainLink) {
  std::string links = dir.read(LINK_FILE);
  const std::vector<Call> log = logged({"import", "--name", "Batch"});
  std::size_t main = log.size();
  std::size_t lastRecord = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].function != "pwrite" || (log[i].file != LINK_FILE && log[i].file != CATEGORY_FILE)) {
      continue;
    }
    lastRecord = i;
    if (log[i].file != LINK_FILE || main < log.size()) continue;
    const auto offset = static_cast<std::size_t>(log[i].offset);
    if (links.size() < offset + log[i].bytes.size()) links.resize(offset + log[i].bytes.size());
    links.replace(offset, log[i].bytes.size(), log[i].bytes);
    for (std::size_t at = 0; at + LinkRecord::SIZE <= links.size(); at += LinkRecord::SIZE) {
      const std::string record = links.substr(at, LinkRecord::SIZE);
      if (record.starts_with("Batch ") && record[LinkRecord::CATEGORY_OFFSET] == 0 &&
          record[LinkRecord::CATEGORY_OFFSET + 1] == 0) {
        main = i;
      }
    }
  }
  ASSERT_LT(main, log.size()) << "the main category never lists the import";
  ASSERT_GT(main, 0u);
  EXPECT_EQ(log[main].offset, mainLink);
  EXPECT_EQ(main, lastRecord) << "a record written after the import became reachable";
  EXPECT_EQ(unflushed(log, main), std::set<std::string>{});
  EXPECT_EQ(unflushed(log, log.size()), std::set<std::string>{});

  // The note of the files' old ends, and its name in the directory, reach the disk before the
  // first record: a kill after that record must find the note.
  const auto firstRecord = std::find_if(log.begin(), log.end(), [](const Call& call) {
    return call.function == "pwrite" && (call.file == CATEGORY_FILE || call.file == LINK_FILE);
  });
  const auto note = std::find_if(log.begin(), log.end(), [](const Call& call) {
    return call.function == "pwrite" && call.file == INTENT_FILE;
  });
  ASSERT_LT(note, firstRecord) << "no note written first";
  const std::string directory = std::filesystem::path(dir.path()).filename().string();
  EXPECT_EQ(unflushed(log, static_cast<std::size_t>(firstRecord - log.begin())),
            std::set<std::string>{});
  EXPECT_NE(std::find_if(note, firstRecord,
                         [&](const Call& call) {
                           return call.function == "fsync" && call.file == directory;
                         }),
            firstRecord)
      << "the directory is not flushed with the note in it";
  EXPECT_FALSE(dir.exists(INTENT_FILE));
}

// The link names the alias: were the alias lost with a power cut, the link would lead nowhere.
TEST_F(FlushTest, ImportHasItsAliasesOnTheDiskBeforeItWritesALinkNamingThem) {
  writeFile(dir.pathOf("with blank/B.ZZT"), worldBytes("B"));
  const std::vector<Call> log = logged({"import", "--name", "Batch"});
  const auto first = [&](const std::string& function, const std::string& file) {
    return std::find_if(log.begin(), log.end(), [&](const Call& call) {
      return call.function == function && call.file == file;
    });
  };
  ASSERT_TRUE(dir.exists(".alias/B~1.ZZT")) << "no alias was made";
  const auto aliasFlush = first("fsync", ".alias");
  ASSERT_NE(first("pwrite", LINK_FILE), log.end());
  EXPECT_LT(aliasFlush, first("pwrite", LINK_FILE)) << "the alias folder is not flushed first";
}

// played records only worlds the catalogue has.
std::string worldLinks(const std::vector<std::string>& worlds) {
  std::string links;
  for (const std::string& world : worlds) links += linkRecord(world, 0, world);
  return links;
}

TEST_F(FlushTest, PlayedHasEachHistoryWriteOnTheDiskBeforeTheNext) {
  dir.write(LINK_FILE, worldLinks({"A.ZZT", "B.ZZT", "C.ZZT", "D.ZZT"}));
  for (const char* world : {"A.ZZT", "B.ZZT", "C.ZZT"}) {
    ASSERT_EQ(runTool(dir.path(), {"played", world}).status, 0);
  }
  // Three entries move down one record each, after the note that lets a kill be undone.
  const std::vector<Call> log = logged({"played", "D.ZZT"});
  std::size_t writes = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].function != "pwrite") continue;
    ++writes;
    EXPECT_EQ(unflushed(log, i), std::set<std::string>{}) << "before write " << writes;
  }
  EXPECT_EQ(writes, 5u);
  EXPECT_EQ(unflushed(log, log.size()), std::set<std::string>{});
}

// libzip would rename its new archive over the file it changed unflushed; play writes the new
// archive itself, and renames it over the old one only once it is on the disk.
TEST_F(FlushTest, PlayHasTheNewArchiveOnTheDiskBeforeItReplacesTheOldAndTheNameAfter) {
  writeZip(dir.pathOf("PACK.ZIP"), {{"A.ZZT", worldBytes("Alpha")}});
  const std::string before = dir.read("PACK.ZIP");
  writeFile(dir.pathOf("game.sh"), "echo played >>\"$1\"\n");
  ::setenv("KELVORA_GAME", ("sh " + dir.pathOf("game.sh")).c_str(), 1);
  ::setenv("KELVORA_HISTORY", "0", 1);
  linkAddress(dir.path(), "%zPACK.ZIP A.ZZT");
  const std::vector<Call> log = logged({"play", "--", "%zPACK.ZIP A.ZZT"});
  ::unsetenv("KELVORA_GAME");
  ::unsetenv("KELVORA_HISTORY");
  // The new archive, PACK.ZIP.kelvora-XXXXXX: flushed once libzip wrote it, before its rename.
  std::vector<std::string> flushes;
  for (const Call& call : log) {
    if (call.file.starts_with("PACK.ZIP.")) flushes.push_back(call.function);
  }
  ASSERT_FALSE(flushes.empty()) << "no copy was written";
  EXPECT_EQ(flushes.back(), "fdatasync");
  EXPECT_EQ(unflushed(log, log.size()), std::set<std::string>{});
  // Only the play's line in its record comes after the write-back.
  const auto record = std::find_if(log.begin(), log.end(),
                                   [](const Call& call) { return call.file == PLAY_RECORD_FILE; });
  ASSERT_NE(record, log.begin());
  EXPECT_EQ(std::prev(record)->function, "fsync");
  EXPECT_EQ(std::prev(record)->file, std::filesystem::path(dir.path()).filename().string());
  EXPECT_NE(dir.read("PACK.ZIP"), before) << "not written back";
}

TEST_F(FlushTest, AFlushThatFailsIsReportedAndLeavesTheCatalogueAsItWas) {
  dir.write(LINK_FILE, worldLinks({"A.ZZT", "B.ZZT"}));
  ASSERT_EQ(runTool(dir.path(), {"played", "A.ZZT"}).status, 0);
  writeFile(dir.pathOf("NEW.ZZT"), worldBytes("New"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"import"}, std::vector<std::string>{"played", "B.ZZT"}}) {
    SCOPED_TRACE(args.front());
    const std::string categories = dir.read(CATEGORY_FILE);
    const std::string links = dir.read(LINK_FILE);
    ToolRun run;
    {
      const Preloaded preloaded(logs.pathOf("calls"), true);
      run = runTool(dir.path(), args);
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Input/output error"), std::string::npos) << run.err;
    EXPECT_EQ(dir.read(CATEGORY_FILE), categories);
    // The history's writes are not taken back: a failed one leaves what a crash would.
    if (args.front() == "import") {
      EXPECT_EQ(dir.read(LINK_FILE), links);
    }
  }
}

}  // namespace
}  // namespace kelvora::testing
