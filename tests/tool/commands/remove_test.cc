// remove and check --fix: links freed as Delete Link frees them, only what nothing else reaches,
// nothing written by a dry run, and check content with what is left.
#include "tool/commands/remove.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>

#include "format/catalogue_fixture.h"
#include "format/failure.h"
#include "tool/catalogue/snapshot.h"
#include "tool/catalogue/write_intent.h"
#include "tool/commands/commands.h"
#include "tool/commands/import.h"
#include "tool/play/play_folder.h"
#include "tool/tool_fixture.h"

namespace kelvora::testing {
namespace {

// Main: 1 Imported (%c1: 2 Town, 3 Inner %c2), 4 Mine (%c3: 5 Shared %c2), 6 Loose;
// category 2: 7 Cave, 8 Back %c0.
const std::string CATEGORIES =
    categoryRecord("Imported") + categoryRecord("Inner") + categoryRecord("Mine");
// A link's record number is its index here plus one. Category 2 has two ways in, records 3 and 5,
// and record 8 leads from it back to the main category, so a walk over this catalogue meets both a
// shared category and a loop.
const std::vector<std::string> LINKS = {
    linkRecord("Imported", 0, "%c1"),  linkRecord("Town", 1, "TOWN.ZZT"),
    linkRecord("Inner", 1, "%c2"),     linkRecord("Mine", 0, "%c3"),
    linkRecord("Shared", 3, "%c2"),    linkRecord("Loose", 0, "LOOSE.ZZT"),
    linkRecord("Cave", 2, "CAVE.ZZT"), linkRecord("Back", 2, "%c0"),
};

// Records are put end to end with nothing between them, so the order given decides each record's
// number.
std::string joined(const std::vector<std::string>& records) {
  std::string bytes;
  for (const std::string& record : records) bytes += record;
  return bytes;
}

// The links with `freed` (record numbers) freed: the category field alone changed.
std::string withFreed(std::vector<std::string> records, const std::vector<int>& freed) {
  for (const int record : freed) {
    // Record numbers start at 1 and are not checked here: each must lie between 1 and the number
    // of records.
    std::string& bytes = records[static_cast<std::size_t>(record - 1)];
    // Name and address stay as they were and the record keeps its length, so the numbers of all
    // later records still hold.
    bytes[LinkRecord::CATEGORY_OFFSET] = static_cast<char>(0xFF);
    bytes[LinkRecord::CATEGORY_OFFSET + 1] = static_cast<char>(0xFF);
  }
  return joined(records);
}

class RemoveTest : public ::testing::Test {
 protected:
  RemoveTest() {
    dir.write(CATEGORY_FILE, CATEGORIES);
    dir.write(LINK_FILE, joined(LINKS));
    // Every world address in LINKS gets a file, so the check made after a removal meets real
    // worlds.
    for (const char* world : {"TOWN.ZZT", "LOOSE.ZZT", "CAVE.ZZT"}) {
      writeFile(dir.pathOf(world), worldBytes(world));
    }
  }
  // With `yes` false this is a dry run. Either way the command must succeed and write nothing to
  // its error stream; what it printed is handed back for the caller to compare.
  std::string remove(const std::string& what, bool yes) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(runRemove(dir.path(), {what, yes}, out, err), 0);
    EXPECT_EQ(err.str(), "");
    return out.str();
  }
  CatalogueDir dir;
};

TEST_F(RemoveTest, FreesATreeButWhatElseReachesAndADryRunWritesNothing) {
  struct Case {
    std::string what;
    std::vector<int> freed;
    std::string firstLine;
  };
  // Freeing record 1 cuts off category 1, so 2 and 3 go as well, while 7 and 8 stay because 4 and
  // 5 still lead to category 2. Freeing 4 takes 5 for the same reason, and 3 keeps category 2
  // alive. Naming %c2 itself takes both ways in, 3 and 5, and then its own links 7 and 8; record 8
  // leads to the main category, but nothing there is freed through it.
  const std::vector<Case> cases = {
      // Category 2 stays: Mine reaches it too.
      {"1", {1, 2, 3}, "grec.dat:1  Imported  %c1\n"},
      {"imported", {1, 2, 3}, "grec.dat:1  Imported  %c1\n"},
      // Every link that leads to it goes, and what it lists.
      {"%c2", {3, 5, 7, 8}, "grec.dat:3  Inner  %c2\n"},
      {"4", {4, 5}, "grec.dat:4  Mine  %c3\n"},
      {"6", {6}, "grec.dat:6  Loose  LOOSE.ZZT\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before really freed links, so each one starts from the full file again.
    dir.write(LINK_FILE, joined(LINKS));
    const std::string dryRun = remove(c.what, false);
    EXPECT_TRUE(dryRun.starts_with("would free " + c.firstLine)) << dryRun;
    EXPECT_NE(dryRun.find("nothing was written (run again with --yes)"), std::string::npos);
    EXPECT_EQ(dir.read(LINK_FILE), joined(LINKS));
    const std::string done = remove(c.what, true);
    EXPECT_TRUE(done.starts_with("freed " + c.firstLine)) << done;
    // withFreed() touches two bytes a record, so equality also shows that no record was moved,
    // dropped or blanked.
    EXPECT_TRUE(dir.read(LINK_FILE) == withFreed(LINKS, c.freed));
    // Category records stay even when no link leads to them any more: links name categories by
    // position, and taking one out would shift the rest.
    EXPECT_EQ(dir.read(CATEGORY_FILE), CATEGORIES);
    // What is left is sound: categories that list nothing are only noted.
    std::ostringstream report;
    EXPECT_EQ(runCheck(readCatalogue(dir.fd()), dir.path(), report), 0) << report.str();
    std::istringstream lines(report.str());
    for (std::string line; std::getline(lines, line);) {
      // An empty report passes too, as when only Loose goes.
      EXPECT_NE(line.find(": note: category"), std::string::npos) << line;
    }
  }
}

TEST_F(RemoveTest, RefusesWhatNamesNothingAndWritesNothing) {
  dir.write(LINK_FILE, joined(LINKS) + linkRecord("Gone", FREE_SLOT, "GONE.ZZT") +
                           linkRecord("Twin", 0, "A.ZZT") + linkRecord("twin", 0, "B.ZZT"));
  const std::string before = dir.read(LINK_FILE);
  // Town and Cave are names, but of links the main category does not list.
  for (const char* what : {"%c0", "%c4", "%cx", "0", "9", "12", "Nobody", "twin", "Town", "cave"}) {
    SCOPED_TRACE(what);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_THROW(runRemove(dir.path(), {what, true}, out, err), Failure);
    EXPECT_EQ(dir.read(LINK_FILE), before);
  }
}

// What a number, a name or %cN names, in catalogues where the wrong reading frees other links.
TEST_F(RemoveTest, FreesWhatItNamesAndNoMore) {
  std::vector<std::string> filler;
  // Up to record 105, a link of the main category named "105" among them.
  for (std::size_t record = LINKS.size() + 1; record <= 105; ++record) {
    filler.push_back(record == 100 ? linkRecord("105", 0, "LOOSE.ZZT")
                                   : linkRecord("Filler", 1, "TOWN.ZZT"));
  }
  struct Case {
    std::string what;
    std::vector<std::string> extra;  // links past the fixture's eight
    std::vector<int> freed;
  };
  const std::vector<Case> cases = {
      // Again leads to category 3 as well: it stays whole.
      {"4", {linkRecord("Again", 0, "%c3")}, {4}},
      // The last category, and what only it reaches.
      {"%c3", {}, {4, 5}},
      // A record's number, though the main category lists a link of that name.
      {"105", filler, {105}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> links = LINKS;
    links.insert(links.end(), c.extra.begin(), c.extra.end());
    dir.write(LINK_FILE, joined(links));
    remove(c.what, true);
    EXPECT_TRUE(dir.read(LINK_FILE) == withFreed(links, c.freed));
  }
}

// A dry run reads: it neither creates the files nor waits for the lock, and a note a killed run
// left is for a run that writes to mend.
TEST_F(RemoveTest, ADryRunCreatesNothingTakesNoLockAndMendsNothing) {
  CatalogueDir empty;
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_THROW(runRemove(empty.path(), {"1", false}, out, err), Failure);
  EXPECT_EQ(empty.entries(), 0u);

  const std::string links = joined(LINKS) + linkRecord("Half", 0, "%c9");
  dir.write(LINK_FILE, links);
  dir.write(INTENT_FILE,
            "categ.dat 90\nrewritten 0\nappended 0\ngrec.dat 576\nrewritten 0\n"
            "appended 0\n");
  const int held = ::open(dir.pathOf(LINK_FILE).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const std::string dryRun = remove("6", false);
  ::close(held);
  EXPECT_TRUE(dryRun.starts_with("would free grec.dat:6")) << dryRun;
  EXPECT_EQ(dir.read(LINK_FILE), links);
  EXPECT_TRUE(dir.exists(INTENT_FILE));
}

// The tree as `tree` prints it, with the numbers of the categories left out: an import added
// again gets new ones.
std::string treeWithoutCategoryNumbers(const CatalogueDir& dir) {
  std::ostringstream out;
  runTree(readCatalogue(dir.fd()), false, out);
  return std::regex_replace(out.str(), std::regex("%c[0-9]+"), "%c");
}

// The way back from an import: removed by its name, its worlds are new to the next import, which
// lists them as the first did in the link records it freed, and what is left checks sound.
TEST(Remove, AnImportRemovedByItsNameIsAddedAgainByTheNextImportInTheRecordsItFreed) {
  CatalogueDir dir;
  writeLooseWorlds(dir.path(), "games", 150);
  writeZip(dir.pathOf("games/pack.zip"), {{"A.ZZT", worldBytes("A")}, {"B.ZZT", worldBytes("B")}});
  ImportOptions options;
  options.name = "Batch";
  options.quiet = true;
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(runImport(dir.path(), options, out, err), 0) << err.str();
  const std::map<std::string, int> imported = reachableWorlds(dir.path());
  ASSERT_EQ(imported.size(), 152u);
  const std::string tree = treeWithoutCategoryNumbers(dir);
  const std::size_t linkBytes = dir.read(LINK_FILE).size();
  std::ostringstream removed;
  ASSERT_EQ(runRemove(dir.path(), {"batch", true}, removed, err), 0);
  EXPECT_TRUE(removed.str().ends_with(
      "Freed 156 links (4 categories left unreachable)\nThe world files, their saved games and "
      "high scores are kept; only links were freed.\n"))
      << removed.str();
  EXPECT_TRUE(reachableWorlds(dir.path()).empty());
  std::ostringstream report;
  EXPECT_EQ(runCheck(readCatalogue(dir.fd()), dir.path(), report), 0) << report.str();
  out.str("");
  ASSERT_EQ(runImport(dir.path(), options, out, err), 0) << err.str();
  EXPECT_TRUE(out.str().starts_with("Added 152 worlds")) << out.str();
  EXPECT_EQ(reachableWorlds(dir.path()), imported);
  EXPECT_EQ(dir.read(LINK_FILE).size(), linkBytes);
  EXPECT_EQ(treeWithoutCategoryNumbers(dir), tree);
  report.str("");
  EXPECT_EQ(runCheck(readCatalogue(dir.fd()), dir.path(), report), 0) << report.str();
}

// check --fix frees nothing: what nothing reaches is linked back, a tree by its top category,
// the notes of empty categories are cleared until one changes, and a second run has nothing to
// do.
TEST(CheckFix, LinksBackWhatNothingReachesClearsTheNotesAndFreesNothing) {
  CatalogueDir dir;
  // 1 reached; 2 (which leads to 3) unreached, as key 4 on its link leaves it; 4 empty.
  const std::string categories = categoryRecord("Kept") + categoryRecord("Mine") +
                                 categoryRecord("Inner") + categoryRecord("Empty");
  dir.write(CATEGORY_FILE, categories);
  const std::vector<std::string> links = {
      linkRecord("Kept", 0, "%c1"),         linkRecord("Town", 1, "TOWN.ZZT"),
      linkRecord("Mine", FREE_SLOT, "%c2"), linkRecord("Inner", 2, "%c3"),
      linkRecord("Cave", 3, "TOWN.ZZT"),    linkRecord("Stray", 9, "TOWN.ZZT"),
  };
  dir.write(LINK_FILE, joined(links));
  writeFile(dir.pathOf("TOWN.ZZT"), worldBytes("Town"));
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(runCheckFix(dir.path(), out, err), 1);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(out.str(),
            "categ.dat:2: category 2 \"Mine\" is linked back from the main category as "
            "\"Recovered 2\" (grec.dat:3)\n"
            "cleared the notes of 1 empty category nothing reaches (kelvora.cleared lists them; "
            "one used again is told of again)\n"
            "grec.dat:6: \"Stray\" in category 9: no such category; remove 6 frees the link\n");
  EXPECT_EQ(dir.read(CATEGORY_FILE), categories);
  // In the freed record past the main category's last link, as New Link would take it.
  std::vector<std::string> recovered = links;
  recovered[2] = linkRecord("Recovered 2", 0, "%c2");
  EXPECT_EQ(dir.read(LINK_FILE), joined(recovered));

  out.str("");
  EXPECT_EQ(runCheckFix(dir.path(), out, err), 1);
  EXPECT_TRUE(out.str().starts_with("nothing to fix\n")) << out.str();
  // A category renamed is not the one whose note was cleared.
  dir.write(CATEGORY_FILE,
            categories.substr(0, 3 * CategoryRecord::SIZE) + categoryRecord("Renamed"));
  std::ostringstream report;
  runCheck(readCatalogue(dir.fd()), dir.path(), report);
  EXPECT_NE(report.str().find("note: category 4 \"Renamed\""), std::string::npos) << report.str();
}

// A tree's top numbered after the category it leads to, a loop a category above leads into, and
// a loop alone: each linked back once (a tree by its top), never a second link into what the
// first reaches.
TEST(CheckFix, LinksBackATreeByItsTopWhateverItsNumber) {
  CatalogueDir dir;
  std::string categories;
  for (const char* name : {"Inner", "Mine", "Loop A", "Loop B", "Above", "Loop C", "Loop D"}) {
    categories += categoryRecord(name);
  }
  dir.write(CATEGORY_FILE, categories);
  const std::vector<std::string> links = {
      linkRecord("Cave", 1, "TOWN.ZZT"), linkRecord("Inner", 2, "%c1"),
      linkRecord("To B", 3, "%c4"),      linkRecord("To A", 4, "%c3"),
      linkRecord("Into A", 5, "%c3"),    linkRecord("To D", 6, "%c7"),
      linkRecord("To C", 7, "%c6"),
  };
  dir.write(LINK_FILE, joined(links));
  writeFile(dir.pathOf("TOWN.ZZT"), worldBytes("Town"));
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(runCheckFix(dir.path(), out, err), 0) << err.str();
  std::vector<std::string> recovered = links;
  for (const char* number : {"2", "5", "7"}) {
    recovered.push_back(
        linkRecord("Recovered " + std::string(number), 0, "%c" + std::string(number)));
  }
  EXPECT_EQ(dir.read(LINK_FILE), joined(recovered)) << out.str();
}

// What killed plays left, removed where no play is at work, by check and check --fix alike: a
// play folder whose lock is free, and beside a world no write-back holds; a folder being played
// keeps its files.
TEST(CheckFix, RemovesWhatKilledPlaysLeftWhereNoPlayIsAtWork) {
  for (const bool fix : {true, false}) {
    SCOPED_TRACE(fix ? "check --fix" : "check");
    CatalogueDir dir;
    dir.write(CATEGORY_FILE, "");
    dir.write(LINK_FILE, linkRecord("Town", 0, "TOWN.ZZT") + linkRecord("Cave", 0, "CAVE.ZZT"));
    writeFile(dir.pathOf("TOWN.ZZT"), worldBytes("Town"));
    writeFile(dir.pathOf("CAVE.ZZT"), worldBytes("Cave"));
    writeFile(dir.pathOf("TOWN.ZZT.kelvora-Ab12Cd"), "half a world");
    // The user's own, named alike but not as a play names what it leaves.
    writeFile(dir.pathOf("TOWN.ZZT.kelvora-old copy"), "kept");
    const std::string idle = ".play/" + playDirectoryName("TOWN.ZZT", "TOWN.ZZT");
    const std::string played = ".play/" + playDirectoryName("CAVE.ZZT", "CAVE.ZZT");
    writeFile(dir.pathOf(idle + "/TOWN.ZZT.kelvora-Ef34Gh"), "half a copy");
    writeFile(dir.pathOf(played + "/CAVE.ZZT.kelvora-Ij56Kl"), "being written");
    const int held = ::open(dir.pathOf(played).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const ToolRun run = runTool(dir.path(), fix ? std::vector<std::string>{"check", "--fix"}
                                                : std::vector<std::string>{"check"});
    ::close(held);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string prefix = fix ? "" : "kelvora-catalogue: ";
    EXPECT_EQ(fix ? run.out : run.err,
              prefix + "removed " + idle +
                  "/TOWN.ZZT.kelvora-Ef34Gh, left unfinished by a play that was cut short\n" +
                  prefix +
                  "removed TOWN.ZZT.kelvora-Ab12Cd, left unfinished by a play that was cut "
                  "short\n");
    EXPECT_FALSE(dir.exists(idle + "/TOWN.ZZT.kelvora-Ef34Gh"));
    EXPECT_FALSE(dir.exists("TOWN.ZZT.kelvora-Ab12Cd"));
    EXPECT_EQ(dir.read("TOWN.ZZT.kelvora-old copy"), "kept");
    EXPECT_TRUE(dir.exists(played + "/CAVE.ZZT.kelvora-Ij56Kl"));
  }
}

}  // namespace
}  // namespace kelvora::testing
