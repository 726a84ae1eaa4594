// An import cut short: refused writes at chosen points (a file size limit, which the record layer
// meets by refusing the write) and a real SIGKILL while the files grow.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "format/catalogue_fixture.h"
#include "tool/catalogue/snapshot.h"
#include "tool/catalogue/write_intent.h"
#include "tool/tool_fixture.h"

namespace kelvora::testing {
namespace {

// Two categories and three links, one of them a world, then 20 bytes of a partial link record.
const std::string CATEGORIES = categoryRecord("Arcade") + categoryRecord("Puzzles");
const std::string LINKS = linkRecord("Arcade", 0, "%c1") + linkRecord("Town", 1, "TOWN.ZZT") +
                          linkRecord("Puzzles", 0, "%c2") + std::string(20, 'p');
const std::size_t WHOLE_LINKS = 3 * LinkRecord::SIZE;

void writeCatalogue(const CatalogueDir& dir) {
  dir.write(CATEGORY_FILE, CATEGORIES);
  dir.write(LINK_FILE, LINKS);
  writeFile(dir.pathOf("TOWN.ZZT"), worldBytes("Town"));
}

std::map<std::string, int> eachOnce(std::vector<std::string> addresses) {
  addresses.push_back("TOWN.ZZT");
  std::map<std::string, int> counts;
  for (const std::string& address : addresses) counts[address] = 1;
  return counts;
}

std::map<std::string, int> asBefore() {
  return {{"TOWN.ZZT", 1}};
}

off_t sizeOf(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

// The catalogue above, or with freed link records among its own for the import to use again.
struct Catalogue {
  std::string what;
  std::string links;
  std::size_t linkBytesAfter;  // once imported: the freed records used, the rest appended
};
std::string freed(const std::string& name) {
  return linkRecord(name, FREE_SLOT, name + ".ZZT");
}
const std::string ARCADE = linkRecord("Arcade", 0, "%c1");
const std::string TOWN = linkRecord("Town", 1, "TOWN.ZZT");
const std::string PUZZLES = linkRecord("Puzzles", 0, "%c2");
const std::string TORN = std::string(20, 'p');
const std::vector<Catalogue> CATALOGUES = {
    {"appended alone", LINKS, 9 * LinkRecord::SIZE},
    // Two freed records apart: the import's five links take them, the rest is appended.
    {"some freed records", ARCADE + freed("Gone1") + TOWN + freed("Gone2") + PUZZLES + TORN,
     9 * LinkRecord::SIZE},
    // Runs of freed records that hold all five links and, past the main category's last link,
    // the main link itself.
    {"freed records for all",
     ARCADE + freed("Gone1") + TOWN + freed("Gone2") + freed("Gone3") + PUZZLES + freed("Gone4") +
         freed("Gone5") + freed("Gone6") + TORN,
     9 * LinkRecord::SIZE + TORN.size()},
};

struct LimitCase {
  std::string where;
  rlim_t limit;
  std::string message;
  std::string links = LINKS;
};

// Filler past the catalogue's own records, unreached, so that the note of the files' ends and
// of what the import writes fits below the limits that stop the import's records.
const std::string FILLER_CATEGORIES = [] {
  std::string records;
  for (int i = 0; i < 20; ++i) records += categoryRecord("Filler");
  return records;
}();
const std::string FILLER_LINKS = [] {
  std::string records;
  for (int i = 0; i < 20; ++i) records += linkRecord("Filler", 50, "FILLER.ZZT");
  return records;
}();

// The import below makes categories 23 (the import, at bytes 660 to 689) and 24 (the archive's,
// 690 to 719), links 24 to 28 (D, E, the archive's category, B, C; bytes 1656 to 2015) and the
// main link, record 29 (2016 to 2087).
TEST(InterruptedImport, AWriteRefusedAnywhereLeavesBothFilesAsTheyWereAndARerunCompletesIt) {
  const std::string links = LINKS.substr(0, WHOLE_LINKS) + FILLER_LINKS + TORN;
  const std::vector<LimitCase> cases = {
      {"the second category", 700, "cannot write categ.dat: File too large", links},
      {"the first link", 1690, "cannot write grec.dat: File too large", links},
      {"the fourth link", 1656 + 3 * 72, "cannot write grec.dat: File too large", links},
      {"the main link", 2016, "cannot write grec.dat: File too large", links},
      // Records 2 and 4 are used again before the appended ones are refused.
      {"the links past two freed records", 1840, "cannot write grec.dat: File too large",
       ARCADE + freed("Gone1") + TOWN + freed("Gone2") + PUZZLES + FILLER_LINKS + TORN},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.where);
    CatalogueDir dir;
    writeCatalogue(dir);
    dir.write(CATEGORY_FILE, CATEGORIES + FILLER_CATEGORIES);
    dir.write(LINK_FILE, c.links);
    writeFile(dir.pathOf("D.ZZT"), worldBytes("D"));
    writeFile(dir.pathOf("E.ZZT"), worldBytes("E"));
    writeZip(dir.pathOf("multi.zip"), {{"B.ZZT", worldBytes("B")}, {"C.ZZT", worldBytes("C")}});

    const ToolRun refused = runTool(dir.path(), {"import"}, c.limit);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "kelvora-catalogue: " + c.message + "\n");
    EXPECT_EQ(dir.read(CATEGORY_FILE), CATEGORIES + FILLER_CATEGORIES);
    EXPECT_EQ(dir.read(LINK_FILE), c.links);
    EXPECT_FALSE(dir.exists(INTENT_FILE));

    const ToolRun rerun = runTool(dir.path(), {"import"});
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_EQ(reachableWorlds(dir.path()),
              eachOnce({"D.ZZT", "E.ZZT", "%zmulti.zip B.ZZT", "%zmulti.zip C.ZZT"}));
  }
}

// However far the killed import got, the catalogue reaches what it reached before or everything,
// and a second import then reaches every world exactly once. The collection grows until a kill
// lands before the main link is written.
TEST(InterruptedImport, KilledWhileWritingThenRunAgainReachesEveryWorldExactlyOnce) {
  bool diedMidWrite = false;
  for (int worlds = 2000; worlds <= 16000 && !diedMidWrite; worlds *= 2) {
    SCOPED_TRACE(worlds);
    CatalogueDir dir;
    writeCatalogue(dir);
    const std::vector<std::string> addresses = writeLooseWorlds(dir.path(), "games", worlds);

    const pid_t pid = startTool(dir.path(), {"import"});
    const std::string links = dir.pathOf(LINK_FILE);
    int status = 0;
    bool ended = false;
    while (!ended) {
      if (sizeOf(links) > static_cast<off_t>(LINKS.size())) ::kill(pid, SIGKILL);
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      ASSERT_NE(done, -1);
      ended = done == pid;
    }
    const std::map<std::string, int> reached = reachableWorlds(dir.path());
    EXPECT_EQ(dir.read(CATEGORY_FILE).substr(0, CATEGORIES.size()), CATEGORIES);
    EXPECT_EQ(dir.read(LINK_FILE).substr(0, WHOLE_LINKS), LINKS.substr(0, WHOLE_LINKS));
    if (WIFSIGNALED(status)) {
      if (reached == asBefore()) {
        diedMidWrite = true;
      } else {
        EXPECT_TRUE(reached == eachOnce(addresses)) << "killed after its main link";
      }
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    const ToolRun rerun = runTool(dir.path(), {"import"});
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_TRUE(reachableWorlds(dir.path()) == eachOnce(addresses));
    // Nothing the killed run wrote is left where nothing reaches it.
    const ToolRun check = runTool(dir.path(), {"check"});
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(check.status, 0);
  }
  EXPECT_TRUE(diedMidWrite) << "no kill landed before the import's main link";
}

// While it lives, kelvora-catalogue started from here runs with the preloaded library that kills
// it at a chosen write (sync_preload.cc), and tells its writes to `log`.
class KilledAt {
 public:
  KilledAt(const std::string& log, const std::string& when) {
    ::setenv("LD_PRELOAD", KELVORA_SYNC_PRELOAD, 1);
    ::setenv("KELVORA_SYNC_LOG", log.c_str(), 1);
    if (!when.empty()) ::setenv("KELVORA_KILL_AT", when.c_str(), 1);
  }
  ~KilledAt() {
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("KELVORA_SYNC_LOG");
    ::unsetenv("KELVORA_KILL_AT");
  }
  KilledAt(const KilledAt&) = delete;
  KilledAt& operator=(const KilledAt&) = delete;
};

std::size_t linesOf(const std::string& path) {
  std::ifstream in(path);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) lines += line.starts_with("pwrite ") ? 1 : 0;
  return lines;
}

class KilledImport : public ::testing::Test {
 protected:
  // The catalogue above and a collection whose import writes both files: a partial link
  // record to write over, a folder, and an archive that becomes a category of its own.
  static void writeCollection(const CatalogueDir& dir, const std::string& links = LINKS) {
    writeCatalogue(dir);
    dir.write(LINK_FILE, links);
    writeFile(dir.pathOf("D.ZZT"), worldBytes("D"));
    writeFile(dir.pathOf("games/E.ZZT"), worldBytes("E"));
    writeZip(dir.pathOf("multi.zip"), {{"B.ZZT", worldBytes("B")}, {"C.ZZT", worldBytes("C")}});
  }
  const std::vector<std::string> IMPORT = {"import", "--name", "Batch"};
  const std::map<std::string, int> ALL =
      eachOnce({"D.ZZT", "games/E.ZZT", "%zmulti.zip B.ZZT", "%zmulti.zip C.ZZT"});
  CatalogueDir logs;
};

// A kill before, inside and after each write the import makes (its note, each file's records,
// the main link): the catalogue reaches what it did before or everything, check finds only what
// it found before or after an import that ran to its end, and a rerun leaves both files byte for
// byte as an import that was never cut short, the freed records it used freed again between.
TEST_F(KilledImport, AtEveryWriteLeavesTheCatalogueAsBeforeOrAsAfterAndARerunAddsTheSame) {
  for (const Catalogue& catalogue : CATALOGUES) {
    SCOPED_TRACE(catalogue.what);
    CatalogueDir reference;
    writeCollection(reference, catalogue.links);
    // What check says before the import (the partial record) and after it (nothing).
    const std::string checkBefore = runTool(reference.path(), {"check"}).out;
    const std::string log = logs.pathOf("writes " + catalogue.what);
    {
      const KilledAt none(log, "");
      ASSERT_EQ(runTool(reference.path(), IMPORT).status, 0);
    }
    ASSERT_EQ(reference.read(LINK_FILE).size(), catalogue.linkBytesAfter);
    const std::string checkAfter = runTool(reference.path(), {"check"}).out;
    // Where nothing is appended, the partial record stays, and check says the same of both.
    if (catalogue.linkBytesAfter > catalogue.links.size()) {
      ASSERT_NE(checkBefore, checkAfter);
    }
    const std::size_t writes = linesOf(log);
    ASSERT_GE(writes, 4u) << "the note, both files and the main link";
    for (std::size_t n = 1; n <= writes; ++n) {
      for (const char* when : {"before", "inside", "after"}) {
        const std::string at = std::to_string(n) + " " + when;
        SCOPED_TRACE(at);
        CatalogueDir dir;
        writeCollection(dir, catalogue.links);
        ToolRun killed;
        {
          const KilledAt kill(logs.pathOf("ignored"), at);
          killed = runTool(dir.path(), IMPORT);
        }
        ASSERT_EQ(killed.status, 128 + SIGKILL);
        const std::map<std::string, int> reached = reachableWorlds(dir.path());
        EXPECT_TRUE(reached == asBefore() || reached == ALL);

        // Mending first, check neither undoes an import that reached its end nor leaves one
        // that did not.
        const ToolRun check = runTool(dir.path(), {"check"});
        EXPECT_EQ(check.out, reached == ALL ? checkAfter : checkBefore);
        EXPECT_TRUE(reachableWorlds(dir.path()) == reached);
        EXPECT_FALSE(dir.exists(INTENT_FILE));
        if (reached == asBefore()) {
          EXPECT_EQ(dir.read(CATEGORY_FILE), CATEGORIES);
          EXPECT_EQ(dir.read(LINK_FILE), catalogue.links);
        }

        const ToolRun rerun = runTool(dir.path(), IMPORT);
        EXPECT_EQ(rerun.status, 0) << rerun.err;
        EXPECT_EQ(dir.read(CATEGORY_FILE), reference.read(CATEGORY_FILE));
        EXPECT_EQ(dir.read(LINK_FILE), reference.read(LINK_FILE));
      }
    }
  }
}

// The menu program takes no lock: what it added after a killed import is not cut away with the
// import's records, nor written over by the freed records' old bytes; the import's records are
// then left unreached, and the rerun adds the import again.
TEST_F(KilledImport, WhatTheMenuAddedSinceIsKept) {
  struct Case {
    std::string what;
    std::string links;
    std::string killAt;
    // The catalogue's links as the killed import left them, then as the menu left them.
    std::function<std::string(std::string)> menu;
  };
  const std::vector<Case> cases = {
      // After the last whole record, over a torn one.
      {"a link after the end", LINKS, "3 after",
       [](std::string links) {
         links.resize(links.size() - links.size() % LinkRecord::SIZE);
         return links + linkRecord("Typed", 0, "TYPED.ZZT");
       }},
      // In record 5, the last of the run of freed records 4 and 5 that the import was to use.
      {"a link in the last freed record of a run", CATALOGUES[2].links, "2 before",
       [](std::string links) {
         return links.replace(4 * LinkRecord::SIZE, LinkRecord::SIZE,
                              linkRecord("Typed", 0, "TYPED.ZZT"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CatalogueDir dir;
    writeCollection(dir, c.links);
    {
      const KilledAt kill(logs.pathOf("ignored"), c.killAt);
      ASSERT_EQ(runTool(dir.path(), IMPORT).status, 128 + SIGKILL);
    }
    ASSERT_TRUE(dir.exists(INTENT_FILE));
    // No such file: the rerun must not find it and add it again.
    dir.write(LINK_FILE, c.menu(dir.read(LINK_FILE)));

    const ToolRun rerun = runTool(dir.path(), IMPORT);
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_NE(rerun.err.find("grec.dat was changed since"), std::string::npos) << rerun.err;
    EXPECT_FALSE(dir.exists(INTENT_FILE));
    std::map<std::string, int> all = ALL;
    all["TYPED.ZZT"] = 1;
    EXPECT_TRUE(reachableWorlds(dir.path()) == all);
  }
}

// Freed records that end grec.dat hold the whole import: a mend frees each of them again, and
// says how many it freed.
TEST_F(KilledImport, FreedRecordsAtTheEndAreFreedAgain) {
  std::string links = ARCADE + TOWN + PUZZLES;
  for (int i = 1; i <= 6; ++i) links += freed("Gone" + std::to_string(i));
  for (const char* at : {"3 after", "4 before"}) {
    SCOPED_TRACE(at);
    CatalogueDir dir;
    writeCollection(dir, links);
    {
      const KilledAt kill(logs.pathOf("ignored"), at);
      ASSERT_EQ(runTool(dir.path(), IMPORT).status, 128 + SIGKILL);
    }
    ASSERT_NE(dir.read(LINK_FILE), links);
    const ToolRun check = runTool(dir.path(), {"check"});
    EXPECT_EQ(check.err,
              "kelvora-catalogue: undid a write that was cut short: categ.dat and grec.dat are "
              "back to 60 and 648 bytes, and 6 records of grec.dat it wrote over are free "
              "again\n");
    EXPECT_EQ(dir.read(LINK_FILE), links);
    EXPECT_EQ(dir.read(CATEGORY_FILE), CATEGORIES);
  }
}

// A note a killed remove left, then what the menu program (which takes no lock) or something
// else did since: what the note does not describe stays as it is, and the note goes with a word.
TEST_F(KilledImport, ANoteTheFilesNoLongerMatchIsRemovedAndNothingCut) {
  const std::string categories = categoryRecord("Games");
  const std::string links = linkRecord("Games", 0, "%c1") + linkRecord("Town", 1, "TOWN.ZZT") +
                            linkRecord("Gone", FREE_SLOT, "GONE.ZZT");
  struct Case {
    std::string what;
    std::string killAt;  // the note is the first write
    std::function<void(const CatalogueDir&)> since;
    std::string said;
  };
  const std::vector<Case> cases = {
      // New Category appends a record and no link; the user's %c2 then leads to it.
      {"a category made in the menu and a link typed to it", "2 before",
       [&](const CatalogueDir& dir) {
         dir.write(CATEGORY_FILE, categories + categoryRecord("Mine"));
         dir.write(LINK_FILE, links.substr(0, 2 * LinkRecord::SIZE) + linkRecord("Mine", 0, "%c2"));
       },
       "categ.dat was changed since the write it notes was cut short"},
      {"a category made in the menu alone", "3 before",
       [&](const CatalogueDir& dir) {
         dir.write(CATEGORY_FILE, categories + categoryRecord("Mine"));
       },
       "categ.dat was changed since the write it notes was cut short"},
      {"files cut shorter than the note's lengths", "2 before",
       [&](const CatalogueDir& dir) {
         dir.write(CATEGORY_FILE, "");
         dir.write(LINK_FILE, links.substr(0, LinkRecord::SIZE));
       },
       "grec.dat is shorter than the note says it was before its write"},
      {"nothing since", "2 before", [](const CatalogueDir&) {},
       "the write it notes was cut short before it changed anything"},
      // Its lengths alone, as an older kelvora-catalogue wrote it.
      {"a note of an older kelvora-catalogue", "2 before",
       [](const CatalogueDir& dir) { dir.write(INTENT_FILE, "categ.dat 0\ngrec.dat 0\n"); },
       "an older kelvora-catalogue left it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CatalogueDir dir;
    dir.write(CATEGORY_FILE, categories);
    dir.write(LINK_FILE, links);
    {
      const KilledAt kill(logs.pathOf("ignored"), c.killAt);
      ASSERT_EQ(runTool(dir.path(), {"remove", "--yes", "%c1"}).status, 128 + SIGKILL);
    }
    ASSERT_TRUE(dir.exists(INTENT_FILE));
    c.since(dir);
    const std::string categoriesBefore = dir.read(CATEGORY_FILE);
    const std::string linksBefore = dir.read(LINK_FILE);
    const ToolRun check = runTool(dir.path(), {"check"});
    EXPECT_NE(check.err.find(c.said), std::string::npos) << check.err;
    EXPECT_EQ(check.err.find("back to"), std::string::npos) << check.err;
    EXPECT_FALSE(dir.exists(INTENT_FILE));
    EXPECT_EQ(dir.read(CATEGORY_FILE), categoriesBefore);
    EXPECT_EQ(dir.read(LINK_FILE), linksBefore);
  }
}

// What stands under the note's name but is no file this program writes is no sign of a run cut
// short: a FIFO or a link (never followed) goes and nothing is undone; a folder, which may hold
// the user's files, stays, and each write is refused in words that say what to do.
TEST(NoNote, UnderTheNotesNameIsNeitherMendedFromNorFollowed) {
  struct Case {
    std::string what;
    std::function<void(const CatalogueDir&)> plant;
    bool removable;
  };
  const std::vector<Case> cases = {
      {"a FIFO",
       [](const CatalogueDir& dir) {
         ASSERT_EQ(::mkfifo(dir.pathOf(INTENT_FILE).c_str(), 0644), 0);
       },
       true},
      {"a link to a file outside",
       [](const CatalogueDir& dir) {
         ASSERT_EQ(::symlink(dir.pathOf("outside").c_str(), dir.pathOf(INTENT_FILE).c_str()), 0);
       },
       true},
      {"a folder of the user's",
       [](const CatalogueDir& dir) {
         ASSERT_EQ(::mkdir(dir.pathOf(INTENT_FILE).c_str(), 0755), 0);
         writeFile(dir.pathOf(std::string(INTENT_FILE) + "/mine"), "kept");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CatalogueDir dir;
    writeCatalogue(dir);
    dir.write("outside", "categ.dat 0\nrewritten 0\nappended 0\n");
    c.plant(dir);
    const ToolRun run = runTool(dir.path(), {"remove", "--yes", "%c2"});
    EXPECT_EQ(dir.read("outside"), "categ.dat 0\nrewritten 0\nappended 0\n");
    EXPECT_EQ(dir.read(CATEGORY_FILE), CATEGORIES);
    EXPECT_EQ(run.err.find("killed"), std::string::npos) << run.err;
    if (c.removable) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.err.find("it was no file this program wrote"), std::string::npos) << run.err;
      EXPECT_FALSE(dir.exists(INTENT_FILE));
    } else {
      EXPECT_NE(run.status, 0);
      EXPECT_NE(run.err.find("move it out of the catalogue directory"), std::string::npos)
          << run.err;
      EXPECT_EQ(dir.read(std::string(INTENT_FILE) + "/mine"), "kept");
      EXPECT_EQ(dir.read(LINK_FILE), LINKS);
    }
  }
}

// A link to a category past the last, which an import's new category would have taken, is no
// sign that the import finished: a killed one is still undone.
TEST_F(KilledImport, ALinkPastTheLastCategoryDoesNotStopTheMend) {
  CatalogueDir dir;
  const std::string links = LINKS.substr(0, WHOLE_LINKS) + linkRecord("Later", 0, "%c3");
  writeCollection(dir, links);
  {
    const KilledAt kill(logs.pathOf("ignored"), "3 after");
    ASSERT_EQ(runTool(dir.path(), IMPORT).status, 128 + SIGKILL);
  }
  ASSERT_NE(dir.read(CATEGORY_FILE), CATEGORIES);
  const ToolRun check = runTool(dir.path(), {"check"});
  EXPECT_NE(check.err.find("undid a write that was cut short"), std::string::npos) << check.err;
  EXPECT_EQ(dir.read(CATEGORY_FILE), CATEGORIES);
  EXPECT_EQ(dir.read(LINK_FILE), links);
  EXPECT_FALSE(dir.exists(INTENT_FILE));
}

// Each command that changes records in place notes them as an import does: killed at any write
// and then mended, the catalogue is exactly as before or as after. played moves each entry of the
// history down one record; remove frees a tree's links in place; check --fix links back what
// nothing reaches, into a freed record.
TEST(KilledInPlace, AtEveryWriteIsUndoneOrDone) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::vector<std::string> prepare;  // a played world each, before the catalogue is copied
  };
  const std::vector<Case> cases = {
      {"played", {"played", "D.ZZT"}, {"A.ZZT", "B.ZZT", "C.ZZT"}},
      {"remove", {"remove", "--yes", "%c1"}, {}},
      {"check --fix", {"check", "--fix"}, {}},
  };
  std::string links;
  for (const char* world : {"A.ZZT", "B.ZZT", "C.ZZT", "D.ZZT"})
    links += linkRecord(world, 0, world);
  // Category 1 and its two links, reached; category 2 and its link, which nothing reaches; a
  // freed record.
  links += linkRecord("Games", 0, "%c1") + linkRecord("Town", 1, "TOWN.ZZT") +
           linkRecord("Deep", 1, "%c2") + linkRecord("Lost", 3, "TOWN.ZZT") +
           linkRecord("Gone", FREE_SLOT, "GONE.ZZT");
  const std::string categories =
      categoryRecord("Games") + categoryRecord("Deep") + categoryRecord("Lost");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CatalogueDir logs;
    CatalogueDir reference;
    reference.write(CATEGORY_FILE, categories);
    reference.write(LINK_FILE, links);
    for (const std::string& world : c.prepare) {
      ASSERT_EQ(runTool(reference.path(), {"played", world}).status, 0);
    }
    const std::string categoriesBefore = reference.read(CATEGORY_FILE);
    const std::string linksBefore = reference.read(LINK_FILE);
    const std::string log = logs.pathOf("writes");
    {
      const KilledAt none(log, "");
      runTool(reference.path(), c.args);
    }
    const std::string linksAfter = reference.read(LINK_FILE);
    ASSERT_NE(linksAfter, linksBefore);
    const std::size_t writes = linesOf(log);
    ASSERT_GE(writes, 3u) << "the note and two records";
    for (std::size_t n = 1; n <= writes; ++n) {
      for (const char* when : {"before", "inside", "after"}) {
        const std::string at = std::to_string(n) + " " + when;
        SCOPED_TRACE(at);
        CatalogueDir dir;
        dir.write(CATEGORY_FILE, categoriesBefore);
        dir.write(LINK_FILE, linksBefore);
        {
          const KilledAt kill(logs.pathOf("ignored"), at);
          ASSERT_EQ(runTool(dir.path(), c.args).status, 128 + SIGKILL);
        }
        const ToolRun check = runTool(dir.path(), {"check"});
        EXPECT_FALSE(dir.exists(INTENT_FILE));
        EXPECT_EQ(dir.read(CATEGORY_FILE), categoriesBefore);
        const std::string now = dir.read(LINK_FILE);
        EXPECT_TRUE(now == linksBefore || now == linksAfter) << check.err;
      }
    }
  }
}

// The note of a command still at work is its own: check, which cannot tell it from a killed
// one's but by the lock, leaves it and the records being written alone.
TEST_F(KilledImport, CheckCutsNothingWhileAnotherCommandHoldsTheLock) {
  CatalogueDir dir;
  writeCollection(dir);
  {
    const KilledAt kill(logs.pathOf("ignored"), "3 after");
    ASSERT_EQ(runTool(dir.path(), IMPORT).status, 128 + SIGKILL);
  }
  const std::string links = dir.read(LINK_FILE);
  const int held = ::open(dir.pathOf(LINK_FILE).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  runTool(dir.path(), {"check"});
  EXPECT_EQ(dir.read(LINK_FILE), links);
  EXPECT_TRUE(dir.exists(INTENT_FILE));
  ::close(held);

  const ToolRun mended = runTool(dir.path(), {"check"});
  EXPECT_EQ(mended.err,
            "kelvora-catalogue: undid a write that was cut short: categ.dat and "
            "grec.dat are back to 60 and 236 bytes\n");
  EXPECT_EQ(dir.read(LINK_FILE), LINKS);
  EXPECT_FALSE(dir.exists(INTENT_FILE));
}

}  // namespace
}  // namespace kelvora::testing
