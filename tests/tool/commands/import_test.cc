#include "tool/commands/import.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>
#include <utility>

#include "format/catalogue_fixture.h"
#include "format/failure.h"
#include "format/listing.h"
#include "tool/catalogue/fitted_lines.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/snapshot.h"
#include "tool/commands/commands.h"
#include "tool/import/plan.h"
#include "tool/tool_fixture.h"

namespace kelvora::testing {
namespace {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// The default name of today's first import.
std::string todaysName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "Imported %Y-%m-%d", &local);
  return text;
}

Result import(const CatalogueDir& dir, ImportOptions options) {
  std::ostringstream out;
  std::ostringstream err;
  Result result;
  result.status = runImport(dir.path(), options, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

ImportOptions named(std::string name, std::vector<std::string> paths = {}) {
  ImportOptions options;
  options.name = std::move(name);
  options.paths = std::move(paths);
  return options;
}

// Both files' bytes, or "missing"; compared with EXPECT_TRUE, since a failure would print them.
std::string catalogueBytes(const CatalogueDir& dir) {
  std::string bytes;
  for (const char* name : {CATEGORY_FILE, LINK_FILE}) {
    bytes += dir.exists(name) ? dir.read(name) : std::string("missing");
    bytes += '|';
  }
  return bytes;
}

std::map<std::string, int> eachOnce(const std::vector<std::string>& addresses) {
  std::map<std::string, int> counts;
  for (const std::string& address : addresses) counts[address] = 1;
  return counts;
}

TEST(Import, ManyWorldsEachReachableOnceInListsOfAtMostAHundredAndASecondRunWritesNothing) {
  CatalogueDir dir;
  std::vector<std::string> addresses = writeLooseWorlds(dir.path(), "games", 250);
  writeZip(dir.pathOf("games/multi.zip"),
           {{"A.ZZT", worldBytes("Zipped A")}, {"B.ZZT", worldBytes("Zipped B")}});
  addresses.push_back("%zgames/multi.zip A.ZZT");
  addresses.push_back("%zgames/multi.zip B.ZZT");

  const Result first = import(dir, named("Batch"));
  EXPECT_EQ(first.status, 0) << first.err;
  // Each category added, with its number and how many worlds its tree holds.
  EXPECT_EQ(first.out,
            "Batch  %c1  (252 worlds)\n"
            "  multi - World 82  %c2  (85 worlds)\n"
            "    multi  %c3  (2 worlds)\n"
            "  World 83 - World 166  %c4  (84 worlds)\n"
            "  World 167 - World 249  %c5  (83 worlds)\n"
            "Added 252 worlds in 5 new categories; 0 worlds already catalogued; skipped 0\n");
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(reachableWorlds(dir.path()), eachOnce(addresses));

  const CatalogueSnapshot catalogue = readCatalogue(dir.fd());
  for (const auto& links : catalogue.linksByCategory) {
    EXPECT_LE(links.size(), static_cast<std::size_t>(LIST_CAPACITY));
  }
  // The program lists a category's links in record order: that must be name order.
  for (int category = 1; category <= static_cast<int>(catalogue.categories.size()); ++category) {
    std::vector<std::string> names;
    for (const std::int32_t record : catalogue.listedLinks(category)) {
      names.push_back(foldCase(trimmedText(catalogue.link(record).name)));
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), nameLess)) << "category " << category;
  }

  std::ostringstream problems;
  EXPECT_EQ(runCheck(catalogue, dir.path(), problems), 0);
  EXPECT_EQ(problems.str(), "");

  const std::string before = catalogueBytes(dir);
  const Result second = import(dir, named("Batch"));
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, "Nothing to add: 252 worlds already catalogued\n");
  EXPECT_TRUE(catalogueBytes(dir) == before);
}

TEST(Import, LeavesEveryExistingRecordAsItWasAndCountsOnlyReachableLinksAsCatalogued) {
  CatalogueDir dir;
  const std::string categories =
      categoryRecord("Arcade") + categoryRecord("Puzzles") + std::string(10, 'x');
  const std::string links = linkRecord("Arcade", 0, "%c1") + linkRecord("Puzzles", 0, "%c2") +
                            linkRecord("Town", 1, "TOWN.ZZT") +
                            linkRecord("Deleted", FREE_SLOT, "OLD.ZZT") +
                            linkRecord("Cave", 2, "%zCAVES.ZIP CAVE.ZZT") +
                            linkRecord("Lost", 7, "LOST.ZZT") + std::string(30, 'y');
  dir.write(CATEGORY_FILE, categories);
  dir.write(LINK_FILE, links);
  writeFile(dir.pathOf("town.zzt"), worldBytes("Town"));  // the link's address but for case
  writeZip(dir.pathOf("caves.zip"), {{"cave.zzt", worldBytes("Cave")}});
  writeFile(dir.pathOf("OLD.ZZT"), worldBytes("Old"));
  writeFile(dir.pathOf("LOST.ZZT"), worldBytes("Lost"));

  const Result result = import(dir, named("New"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "New  %c3  (2 worlds)\n"
            "Added 2 worlds in 1 new category; 2 worlds already catalogued; skipped 0\n");

  const std::string after = dir.read(CATEGORY_FILE);
  const std::string afterLinks = dir.read(LINK_FILE);
  const std::size_t wholeCategories = 2 * CategoryRecord::SIZE;
  const std::size_t wholeLinks = 6 * LinkRecord::SIZE;
  const std::size_t freed = 3 * LinkRecord::SIZE;
  EXPECT_EQ(after.substr(0, wholeCategories), categories.substr(0, wholeCategories));
  EXPECT_EQ(afterLinks.substr(0, freed), links.substr(0, freed));
  // The freed record is used first, as the program's own New Link uses it.
  EXPECT_EQ(afterLinks.substr(freed, LinkRecord::SIZE), linkRecord("Lost", 3, "LOST.ZZT"));
  EXPECT_EQ(afterLinks.substr(freed + LinkRecord::SIZE, wholeLinks - freed - LinkRecord::SIZE),
            links.substr(freed + LinkRecord::SIZE, wholeLinks - freed - LinkRecord::SIZE));
  // The rest appended over the partial records, as New Link and New Category do.
  EXPECT_EQ(after.substr(wholeCategories), categoryRecord("New"));
  EXPECT_EQ(afterLinks.substr(wholeLinks),
            linkRecord("Old", 3, "OLD.ZZT") + linkRecord("New", 0, "%c3"));
}

TEST(Import, NewCategoriesSkipTheNumbersThatOldLinksAlreadyName) {
  CatalogueDir dir;
  // Category 2 has no record yet but lists a link; "Later" leads to category 3, which has none
  // either. A new category 2 would list "Stray"; a new category 3 would be reachable through
  // "Later" before the import's own link is written.
  dir.write(CATEGORY_FILE, categoryRecord("Arcade"));
  dir.write(LINK_FILE, linkRecord("Arcade", 0, "%c1") + linkRecord("Stray", 2, "STRAY.ZZT") +
                           linkRecord("Later", 0, "%c3"));
  writeFile(dir.pathOf("new.zzt"), worldBytes("New"));

  const Result result = import(dir, named("Batch"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(dir.read(CATEGORY_FILE), categoryRecord("Arcade") + categoryRecord("") +
                                         categoryRecord("") + categoryRecord("Batch"));
  std::ostringstream tree;
  runTree(readCatalogue(dir.fd()), false, tree);
  EXPECT_EQ(tree.str(),
            "Arcade  %c1\n"
            "Later  %c3\n"
            "Batch  %c4\n"
            "  New  new.zzt\n");
}

TEST(Import, WorldsThatPlayingLeftBesideTheCatalogueAreNoNewWorlds) {
  CatalogueDir dir;
  writeZip(dir.pathOf("games.zip"), {{"TOWN.ZZT", worldBytes("Town")}});
  writeZip(dir.pathOf("old.zip"), {{"CAVE.ZZT", worldBytes("Cave")}});
  ASSERT_EQ(import(dir, named("First", {dir.pathOf("old.zip")})).status, 0);
  // What the launch of each left behind, and a world of the same name that is the user's own.
  writeFile(dir.pathOf("town.zzt"), worldBytes("Town"));
  writeFile(dir.pathOf("cave.zzt"), worldBytes("Cave"));
  writeFile(dir.pathOf("mine/town.zzt"), worldBytes("My town"));
  // Named as a world of an archive, but not a copy of it: the user's own.
  writeZip(dir.pathOf("more.zip"), {{"TOWN2.ZZT", worldBytes("Town two")}});
  writeFile(dir.pathOf("TOWN2.ZZT"), worldBytes("Town two, mended"));

  ImportOptions quiet = named("Second");
  quiet.quiet = true;
  const Result result = import(dir, quiet);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "Added 4 worlds in 1 new category; 1 world already catalogued; skipped 2 "
            "(2 copies left by playing)\n");
  EXPECT_EQ(reachableWorlds(dir.path()), (std::map<std::string, int>{{"%zgames.zip TOWN.ZZT", 1},
                                                                     {"%zmore.zip TOWN2.ZZT", 1},
                                                                     {"%zold.zip CAVE.ZZT", 1},
                                                                     {"TOWN2.ZZT", 1},
                                                                     {"mine/town.zzt", 1}}));
}

TEST(Import, DryRunShowsTheTreeItWouldAddAndCreatesNothing) {
  CatalogueDir dir;
  writeFile(dir.pathOf("A.ZZT"), worldBytes("Alpha"));
  writeFile(dir.pathOf("a.zzt"), worldBytes("Alpha again"));
  writeZip(dir.pathOf("multi.zip"), {{"Y.ZZT", worldBytes("Yak")}, {"X.ZZT", worldBytes("")}});
  ImportOptions options = named("Batch");
  options.dryRun = true;

  const Result result = import(dir, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "Batch  %c1\n"
            "  Alpha  A.ZZT\n"
            "  multi  %c2\n"
            "    X  %zmulti.zip X.ZZT\n"
            "    Yak  %zmulti.zip Y.ZZT\n"
            "Would add 3 worlds in 2 new categories; 0 worlds already catalogued; skipped 1 "
            "(1 same address)\n");
  EXPECT_EQ(result.err,
            "kelvora-catalogue: skipped a.zzt: the same address, but for case, as another world "
            "found\n");
  EXPECT_EQ(catalogueBytes(dir), "missing|missing|");

  // On a terminal of 60 columns the summary is broken at blanks instead.
  options.summaryColumns = 60;
  const Result fitted = import(dir, options);
  EXPECT_TRUE(
      fitted.out.ends_with("Would add 3 worlds in 2 new categories; 0 worlds already\n"
                           "  catalogued; skipped 1 (1 same address)\n"))
      << fitted.out;
}

// An import that adds nothing says why, without counts of nought that read as nonsense.
TEST(Import, SaysWhyItAddsNothing) {
  struct Case {
    std::string name;
    std::function<void(const CatalogueDir&)> collection;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"an empty folder", [](const CatalogueDir&) {},
       "Nothing to add: no world found under WORLDS\n"},
      {"a folder of files that are no world",
       [](const CatalogueDir& dir) { writeFile(dir.pathOf("worlds/NOTES.ZZT"), "text"); },
       "Nothing to add: skipped 1 (1 not a world)\n"},
      {"worlds catalogued already",
       [](const CatalogueDir& dir) {
         writeFile(dir.pathOf("worlds/TOWN.ZZT"), worldBytes("Town"));
         writeFile(dir.pathOf("worlds/NOTES.ZZT"), "not a world");
         dir.write(LINK_FILE, linkRecord("Town", 0, "worlds/TOWN.ZZT"));
       },
       "Nothing to add: 1 world already catalogued; skipped 1 (1 not a world)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogueDir dir;
    std::filesystem::create_directory(dir.pathOf("worlds"));
    c.collection(dir);
    const Result result = import(dir, named("Batch", {dir.pathOf("worlds")}));
    EXPECT_EQ(result.status, 0);
    std::string out = c.out;
    if (const auto at = out.find("WORLDS"); at != std::string::npos) {
      out.replace(at, 6, dir.pathOf("worlds"));  // the path as it was given
    }
    EXPECT_EQ(result.out, out);
  }
  CatalogueDir dir;
  EXPECT_EQ(import(dir, named("Batch")).out,
            "Nothing to add: no world found under the catalogue directory\n");
}

// Its header says a world, so it is added, and the game loads it; but it reads zeros where the
// file has ended, which the collector hears in the words check uses.
TEST(Import, WarnsOfAWorldCutShortBehindAnIntactHeader) {
  CatalogueDir dir;
  const std::string whole = worldBytes("Whole");
  writeFile(dir.pathOf("WHOLE.ZZT"), whole);
  writeFile(dir.pathOf("SHORT.ZZT"), worldBytes("Short").substr(0, whole.size() - 10));
  writeZip(dir.pathOf("pack.zip"), {{"CUT.ZZT", worldBytes("Cut").substr(0, 600)}});
  ImportOptions options = named("Batch");
  options.quiet = true;
  const Result result = import(dir, options);
  EXPECT_EQ(result.status, 0);
  // What is damaged is the world library's to word.
  std::istringstream lines(result.err);
  std::vector<std::string> warned;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(line.find(": the game loads it, but the file ends in board 0 of the 1 it counts"),
              std::string::npos)
        << line;
    warned.push_back(line.substr(0, line.find(": the game")));
  }
  EXPECT_EQ(warned, (std::vector<std::string>{"kelvora-catalogue: warning: SHORT.ZZT",
                                              "kelvora-catalogue: warning: pack.zip:CUT.ZZT"}));
  // Counted by the warnings, with the worlds added, since they were.
  EXPECT_EQ(result.out,
            "Added 3 worlds (2 of them with a warning) in 1 new category; 0 worlds already "
            "catalogued; skipped 0\n");
  EXPECT_EQ(
      reachableWorlds(dir.path()),
      (std::map<std::string, int>{{"WHOLE.ZZT", 1}, {"SHORT.ZZT", 1}, {"%zpack.zip CUT.ZZT", 1}}));
}

TEST(Import, AWorldOnlyTheHistoryListsIsNoCataloguedWorld) {
  CatalogueDir dir;
  writeFile(dir.pathOf("DUP.ZZT"), worldBytes("Dup"));
  dir.write(CATEGORY_FILE, categoryRecord("Recently played"));
  dir.write(LINK_FILE, linkRecord("Recently played", 0, "%c1") + linkRecord("Dup", 1, "DUP.ZZT"));
  const Result result = import(dir, named("Batch"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with("Batch  %c2  (1 world)\nAdded 1 world")) << result.out;
}

// On a terminal, messages pass through FittedLines, which std::cerr flushes after every
// insertion: the progress line must still reach it whole and unbroken.
TEST(Import, ProgressLineReachesAFittedTerminalWhole) {
  CatalogueDir dir;
  writeFile(dir.pathOf("A.ZZT"), worldBytes("Alpha"));
  std::ostringstream terminal;
  std::ostringstream out;
  {
    FittedLines lines(terminal.rdbuf(), 20);
    std::ostream err(&lines);
    err << std::unitbuf;
    ImportOptions options = named("Batch");
    options.showProgress = true;
    EXPECT_EQ(runImport(dir.path(), options, out, err), 0);
  }
  EXPECT_NE(terminal.str().find("\r\x1b[Kscanned 1 of 1 files, 1 world found\r\x1b[K"),
            std::string::npos)
      << terminal.str();
}

// The menu program takes no lock: what it adds while a long scan runs is where the import would
// have put its first records, and must not be written over.
TEST(Import, WhatTheMenuAddsWhileTheCollectionIsScannedIsKept) {
  CatalogueDir dir;
  dir.write(CATEGORY_FILE, categoryRecord("Arcade"));
  dir.write(LINK_FILE, linkRecord("Arcade", 0, "%c1"));
  writeFile(dir.pathOf("games/A.ZZT"), worldBytes("Alpha"));
  const std::string menuCategories = categoryRecord("Arcade") + categoryRecord("Mine");
  const std::string menuLinks = linkRecord("Arcade", 0, "%c1") + linkRecord("Mine", 0, "%c2");
  // The progress line is written while the scan runs: the menu's New Category and New Link then.
  struct MenuMeanwhile : std::stringbuf {
    std::function<void()> act;
    int overflow(int c) override {
      if (act) std::exchange(act, nullptr)();
      return std::stringbuf::overflow(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      if (act) std::exchange(act, nullptr)();
      return std::stringbuf::xsputn(s, n);
    }
  } meanwhile;
  meanwhile.act = [&] {
    dir.write(CATEGORY_FILE, menuCategories);
    dir.write(LINK_FILE, menuLinks);
  };
  std::ostream err(&meanwhile);
  std::ostringstream out;
  ImportOptions options = named("Batch", {dir.pathOf("games")});
  options.showProgress = true;
  EXPECT_EQ(runImport(dir.path(), options, out, err), 0) << meanwhile.str();
  EXPECT_EQ(dir.read(CATEGORY_FILE).substr(0, menuCategories.size()), menuCategories);
  EXPECT_EQ(dir.read(LINK_FILE).substr(0, menuLinks.size()), menuLinks);
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')), "Batch  %c3  (1 world)");
}

// Every world found is counted once, as added, catalogued or skipped, in each run alike.
TEST(Import, NamesTheNewCategoryForTodayByDefaultAndASecondOneOfTheDayOnItsOwn) {
  CatalogueDir dir;
  writeFile(dir.pathOf("A.ZZT"), worldBytes("Alpha"));
  writeFile(dir.pathOf("a.zzt"), worldBytes("Alpha again"));
  const Result first = import(dir, {});
  const std::string todays = todaysName();
  EXPECT_EQ(first.out,
            todays +
                "  %c1  (1 world)\n"
                "Added 1 world in 1 new category; 0 worlds already catalogued; skipped 1 (1 same "
                "address)\n");
  writeFile(dir.pathOf("B.ZZT"), worldBytes("Beta"));
  const Result second = import(dir, {});
  EXPECT_EQ(second.out,
            todays +
                " (2)  %c2  (1 world)\n"
                "Added 1 world in 1 new category; 1 world already catalogued; skipped 1 (1 same "
                "address)\n");

  const CatalogueSnapshot catalogue = readCatalogue(dir.fd());
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char today[32];
  std::strftime(today, sizeof today, "Imported %Y-%m-%d", &local);
  std::vector<std::string> names;
  for (const std::int32_t record : catalogue.linksByCategory[0]) {
    names.emplace_back(trimmedText(catalogue.link(record).name));
  }
  EXPECT_EQ(names, (std::vector<std::string>{today, std::string(today) + " (2)"}));
  EXPECT_EQ(catalogue.categories[0].name, catalogue.link(catalogue.linksByCategory[0][0]).name);
}

TEST(Import, ShowsControlBytesOfASkippedFileNameAsEscapesNotAsTerminalCommands) {
  CatalogueDir dir;
  // The UTF-8 form of CSI, in a name skipped for its dash.
  writeZip(dir.pathOf("x.zip"), {{"clear\x1b[2J.zzt", worldBytes("Sneaky")},
                                 {"-\xC2\x9B"
                                  "2J a.zzt",
                                  worldBytes("Sneakier")},
                                 {"a " + std::string(10000, 'b') + ".zzt", worldBytes("Long")}});
  const Result result = import(dir, named("Batch"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "kelvora-catalogue: skipped x.zip:clear\\x1B[2J.zzt: a control byte in its name\n"
            "kelvora-catalogue: skipped x.zip:-\\xC2\\x9B2J a.zzt: a name beginning with \"-\", "
            "which the launch refuses\n"
            "kelvora-catalogue: skipped x.zip:a " +
                std::string(149, 'b') +
                "...: its address would be longer than 40 bytes, even through an alias\n");
}

// A path given on the command line reaches the message that refuses it as it does a skipped
// file's: escaped, and cut short when it would fill the terminal.
TEST(Import, AFailureShowsAPathItNamesEscapedAndCut) {
  CatalogueDir dir;
  const ToolRun c1 = runTool(dir.path(), {"import",
                                          "games\xC2\x9B"
                                          "2J"});
  EXPECT_EQ(c1.status, 1);
  EXPECT_EQ(c1.err,
            "kelvora-catalogue: cannot find games\\xC2\\x9B2J: No such file or directory\n");
  const ToolRun longPath = runTool(dir.path(), {"import", std::string(100000, 'g')});
  EXPECT_EQ(longPath.status, 1);
  EXPECT_TRUE(longPath.err.starts_with("kelvora-catalogue: cannot find ggg")) << longPath.err;
  EXPECT_TRUE(longPath.err.ends_with("...\n"));
  EXPECT_LT(longPath.err.size(), 1000u);
}

TEST(Import, RefusesAPathOutsideTheCatalogueDirectoryBeforeCreatingAnything) {
  CatalogueDir outside;
  CatalogueDir dir;
  writeFile(outside.pathOf("A.ZZT"), worldBytes("Alpha"));
  std::filesystem::create_directory(dir.pathOf("games"));
  std::filesystem::create_directory_symlink(outside.path(), dir.pathOf("elsewhere"));
  // Its name begins with the catalogue directory's, and the rest names a folder inside that.
  struct Sibling {
    std::string path;
    ~Sibling() { std::filesystem::remove_all(path); }
  } const sibling{dir.path() + "-old"};
  writeFile(sibling.path + "/B.ZZT", worldBytes("Beta"));
  writeFile(dir.pathOf("old/C.ZZT"), worldBytes("Gamma"));
  for (const std::string& path :
       {outside.path(), dir.pathOf("games/../.."), dir.pathOf("elsewhere"), sibling.path}) {
    SCOPED_TRACE(path);
    try {
      import(dir, named("Batch", {path}));
      ADD_FAILURE() << "imported from outside";
    } catch (const Failure& failure) {
      EXPECT_NE(std::string(failure.what()).find("is outside the catalogue directory"),
                std::string::npos)
          << failure.what();
    }
    EXPECT_EQ(catalogueBytes(dir), "missing|missing|");
  }
}

struct RefusalCase {
  std::string what;
  std::string categories;
  std::string links;
  std::string message;
};

TEST(Import, RefusesWhatNoListCouldShowAndWritesNothing) {
  // Links of a category nobody lists: room for four more records, and for one more category.
  std::string usedLinks;
  for (int i = 0; i < 32763; ++i) usedLinks += linkRecord("Unlisted", 9, "");

  std::string manyCategories;
  for (int i = 0; i < 32766; ++i) manyCategories += categoryRecord("Category");
  std::string fullMain;
  for (int i = 0; i < LIST_CAPACITY; ++i) fullMain += linkRecord("Main", 0, "%c0");
  const std::vector<RefusalCase> cases = {
      {"links past 32767", "", usedLinks,
       "kelvora-catalogue: 3 new worlds need records past 32767, which no list can show; 2 "
       "would fit in this catalogue; nothing was written\n"},

      {"categories past 32767", manyCategories, "",
       "kelvora-catalogue: 3 new worlds need records past 32767, which no list can show; 2 "
       "would fit in this catalogue; nothing was written\n"},
      {"a full main category", "", fullMain,
       "kelvora-catalogue: the main category lists 100 links already, so the link to the "
       "import would not show; nothing was written\n"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    CatalogueDir dir;
    dir.write(CATEGORY_FILE, c.categories);
    dir.write(LINK_FILE, c.links);
    // Sorted by name: A loose, then B and C, which alone would be one link and together a
    // category of their own.
    writeFile(dir.pathOf("A.ZZT"), worldBytes("A"));
    writeZip(dir.pathOf("multi.zip"), {{"B.ZZT", worldBytes("B")}, {"C.ZZT", worldBytes("C")}});
    const std::string before = catalogueBytes(dir);
    const Result result = import(dir, named("Batch"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(catalogueBytes(dir) == before);
  }
}

TEST(Import, ASecondImportWhileTheFirstHoldsTheLockFailsAndWritesNothing) {
  CatalogueDir dir;
  writeFile(dir.pathOf("A.ZZT"), worldBytes("Alpha"));
  dir.write(LINK_FILE, "");
  const int held = ::open(dir.pathOf(LINK_FILE).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const ToolRun run = runTool(dir.path(), {"import"});
  ::close(held);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "kelvora-catalogue: another kelvora-catalogue is changing this catalogue (grec.dat is "
            "locked); try again when it has finished\n");
  EXPECT_EQ(dir.read(LINK_FILE), "");
  EXPECT_EQ(runTool(dir.path(), {"import"}).status, 0) << "the lock went with its holder";
}

}  // namespace
}  // namespace kelvora::testing
