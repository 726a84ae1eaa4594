#include "tool/import/plan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "format/listing.h"
#include "tool/catalogue/snapshot.h"

namespace kelvora::testing {
namespace {

FoundWorld world(std::string_view name, std::string address, std::string archive = {}) {
  FoundWorld found;
  found.name = fixedField<NAME_WIDTH>(name);
  found.address = std::move(address);
  found.archive = std::move(archive);
  found.file = found.address;
  found.path = found.archive.empty() ? found.address : found.archive;
  // An archive address ends in a blank and the entry, so "%zDUNGEONS.ZIP Z.ZZT" gives "Z.ZZT". The
  // cut is at the last blank: entry names given here must hold none, though the archive's path
  // may.
  found.entry = found.archive.empty() ? "" : found.address.substr(found.address.rfind(' ') + 1);
  return found;
}

// The numbers are padded to five digits, so that the order of the text is the order of the numbers
// up to World 10000, the last of the largest case.
std::vector<FoundWorld> looseWorlds(int count) {
  std::vector<FoundWorld> worlds;
  for (int i = count - 1; i >= 0; --i) {  // the scan's order must not matter
    char name[32];
    std::snprintf(name, sizeof name, "World %05d", i);
    worlds.push_back(world(name, std::string(name) + ".ZZT"));
  }
  return worlds;
}

std::string nameOf(const PlanEntry& entry) {
  return std::string(trimmedText(entry.name));
}

std::vector<std::string> namesOf(const PlanEntry& category) {
  std::vector<std::string> names;
  for (const PlanEntry& entry : category.entries) names.push_back(nameOf(entry));
  return names;
}

// What every plan must be: no category over a list's capacity, entries in name order without
// regard to case, and each world's address exactly once. Returns the depth of the deepest world.
std::size_t checkPlan(const PlanEntry& category, std::map<std::string, int>& addresses,
                      std::size_t depth = 1) {
  EXPECT_LE(category.entries.size(), static_cast<std::size_t>(LIST_CAPACITY)) << nameOf(category);
  std::size_t deepest = 0;
  for (std::size_t i = 0; i < category.entries.size(); ++i) {
    const PlanEntry& entry = category.entries[i];
    if (i > 0) {
      // Asks only that an entry does not sort before the one ahead of it, so names that are equal
      // without regard to case may stand side by side.
      EXPECT_FALSE(nameLess(foldCase(nameOf(entry)), foldCase(nameOf(category.entries[i - 1]))))
          << "in " << nameOf(category);
    }
    if (entry.isCategory()) {
      EXPECT_FALSE(entry.entries.empty()) << nameOf(entry);
      deepest = std::max(deepest, checkPlan(entry, addresses, depth + 1));
    } else {
      // Counts instead of only noting the address, so that a world placed in two categories shows
      // as 2. The caller compares the counts.
      ++addresses[entry.address];
      deepest = std::max(deepest, depth);
    }
  }
  return deepest;
}

// One size of collection and the shape expected of its plan. A depth of 1 means that the worlds
// lie directly in the top category.
struct SplitCase {
  int worlds;
  std::vector<std::string> topNames;  // empty: the worlds themselves
  std::size_t depth;
};

TEST(PlanImport, SplitsMoreThanAListHoldsIntoRangesAsOftenAsItTakes) {
  // A list of 100 stays whole, and one more world splits it into 51 and 50. With 10001 worlds,
  // lists of 100 would number at least 101, again one more than a list holds, so a third level is
  // needed.
  const std::vector<SplitCase> cases = {
      {100, {}, 1},
      {101, {"World 00000 - World 00050", "World 00051 - World 00100"}, 2},
      {10001, {"World 00000 - World 05050", "World 05051 - World 10000"}, 3},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.worlds);
    const PlanEntry plan = planImport(looseWorlds(c.worlds), "Imported");
    EXPECT_EQ(nameOf(plan), "Imported");
    std::map<std::string, int> addresses;
    EXPECT_EQ(checkPlan(plan, addresses), c.depth);
    // The number of addresses shows that no world was lost, and the counts of 1 below that none
    // was placed twice. Neither check is enough alone.
    EXPECT_EQ(addresses.size(), static_cast<std::size_t>(c.worlds));
    EXPECT_TRUE(std::all_of(addresses.begin(), addresses.end(),
                            [](const auto& entry) { return entry.second == 1; }));
    if (!c.topNames.empty()) {
      EXPECT_EQ(namesOf(plan), c.topNames);
    }
  }
}

TEST(RangeName, ShowsAsMuchOfEachSideAsTellsItFromTheRangesBesideIt) {
  struct Case {
    std::string first, last, before, after;
    std::string range;
  };
  const std::vector<Case> cases = {
      {"Aardvark", "Mystery", "", "Nemesis", "A-M"},
      {"Nemesis", "zoo", "Mystery", "", "N-Z"},   // an index letter whatever its case
      {"Cabbage", "Cyan", "Bz", "Dog", "Ca-Cy"},  // both sides as long
      {"Cabbage", "Cyan", "Carrot", "Dog", "Cab-Cya"},
      {"World 00000", "World 00050", "", "World 00051", "World 00000 - World 00050"},
      // A number whole: "Game 1" would read as coming before "Game 2".
      {"Alpha", "Game 150", "", "Game 2", "Alpha - Game 150"},
      // Never ending in a blank.
      {"Town 2", "Town 5", "Town", "", "Town 2 - Town 5"},
      // The names are the worlds' own; a hyphen in one keeps the blanks around the range's.
      {"X-Men", "Yeti", "X-Files", "", "X-M - Yet"},
      // Exactly the field: nothing cut.
      {"Aardvark", "Aardvark Adventures", "", "Aardvark Adventures 2",
       "Aardvark - Aardvark Adventures"},
      // One byte more: the longer side cut after a whole word, the shorter one kept whole.
      {"Aardvark", "Aardvark Adventures!", "", "Aardvark Adventures!2",
       "Aardvark - Aardvark Adventures"},
      {"Aardvark Adventures In Space 1", "Aardvark Adventures In Space 9", "", "B",
       "Aardvark - Aardvark Adventures"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimmedText(rangeName(c.first, c.last, c.before, c.after)), c.range)
        << c.first << " .. " << c.last;
  }
}

TEST(PlanImport, NamesEachRangeAgainstTheRangesBesideIt) {
  // Two ranges of 100 that part between "Bzz1" and "Bzz2": each side there needs four bytes.
  std::vector<FoundWorld> worlds{world("Bzz1", "BZZ1.ZZT"), world("Bzz2", "BZZ2.ZZT")};
  for (int i = 10; i < 109; ++i) {
    worlds.push_back(world("A" + std::to_string(i), "A" + std::to_string(i) + ".ZZT"));
    worlds.push_back(world("C" + std::to_string(i), "C" + std::to_string(i) + ".ZZT"));
  }
  const PlanEntry plan = planImport(worlds, "Imported");
  EXPECT_EQ(namesOf(plan), (std::vector<std::string>{"A10-Bzz1", "Bzz2-C108"}));
}

TEST(PlanImport, AnArchiveOfSeveralWorldsBecomesACategoryAndNamesSortAsAReaderSortsThem) {
  const std::vector<FoundWorld> worlds = {
      world("cherry", "cherry.zzt"),
      world("Zeta", "%zDUNGEONS.ZIP Z.ZZT", "DUNGEONS.ZIP"),
      world("apple", "apple.zzt"),
      world("alpha", "%zDUNGEONS.ZIP A.ZZT", "DUNGEONS.ZIP"),
      world("Banana", "%zsingle.zip B.ZZT", "single.zip"),
      world("Same", "same2.zzt"),
      world("same", "same1.zzt"),
      world("Game 10", "game10.zzt"),
      world("game 9", "game9.zzt"),
  };
  const PlanEntry plan = planImport(worlds, "Caf\xC3\xA9");
  EXPECT_EQ(nameOf(plan), "Caf\x82");
  EXPECT_EQ(namesOf(plan),
            (std::vector<std::string>{"apple", "Banana", "cherry", "DUNGEONS", "game 9", "Game 10",
                                      "same (same1.zzt)", "Same (same2.zzt)"}));
  const PlanEntry& dungeons = plan.entries[3];
  ASSERT_TRUE(dungeons.isCategory());
  EXPECT_EQ(namesOf(dungeons), (std::vector<std::string>{"alpha", "Zeta"}));
  EXPECT_EQ(plan.entries[1].address, "%zsingle.zip B.ZZT");
  EXPECT_EQ(plan.entries[6].address, "same1.zzt") << "equal names go in address order";
}

TEST(PlanImport, AnArchiveOfMoreWorldsThanAListHoldsIsSplitInsideItsCategory) {
  std::vector<FoundWorld> worlds;
  for (int i = 0; i < 150; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "W%03d", i);
    worlds.push_back(world(name, "%zBIG.ZIP " + std::string(name) + ".ZZT", "BIG.ZIP"));
  }
  worlds.push_back(world("Loose", "LOOSE.ZZT"));
  const PlanEntry plan = planImport(worlds, "Imported");
  EXPECT_EQ(namesOf(plan), (std::vector<std::string>{"BIG", "Loose"}));
  EXPECT_EQ(namesOf(plan.entries[0]), (std::vector<std::string>{"W000-W074", "W075-W149"}));
  std::map<std::string, int> addresses;
  checkPlan(plan, addresses);
  EXPECT_EQ(addresses.size(), 151u);
}

TEST(PlanImport, WorldsOfOneNameInOneCategoryShowWhereEachComesFrom) {
  const std::vector<FoundWorld> worlds = {
      world("Town of ZZT", "a/TOWN.ZZT"),
      world("Town of ZZT", "b/TOWN.ZZT"),
      world("Town of ZZT", "c/TOWNOLD.ZZT"),
      world("Town of ZZT", "%zold/TOWNPACK.ZIP TOWN.ZZT", "old/TOWNPACK.ZIP"),
      world("Caves", "CAVES.ZZT"),
      world("A name long enough to be cut", "long/A_FILE_NAME_LONGER_THAN_MOST.ZZT"),
      world("A name long enough to be cut", "long/A_FILE_NAME_LONGER_THAN_MOST2.ZZT"),
      world("Dungeon", "%zPACK.ZIP ONE/DUNGEON.ZZT", "PACK.ZIP"),
      world("Dungeon", "%zPACK.ZIP TWO/DUNGEON.ZZT", "PACK.ZIP"),
      world("Dungeon", "%zPACK.ZIP DUNGEON2.ZZT", "PACK.ZIP"),
      // Copies of one collection: they differ in a folder far from the file.
      world("BASIC", "copies/set1/ruzzt/BASIC.ZZT"),
      world("BASIC", "copies/set2/ruzzt/BASIC.ZZT"),
      world("BASIC", "copies/set3/ruzzt/BASIC.ZZT"),
      world("BASIC", "copies/set3/ruzzt/old/BASIC.ZZT"),
      world("Whose", "copies/the first collection of worlds/W.ZZT"),
      world("Whose", "copies/the second collection of worlds/W.ZZT"),
      // Two files of a folder whose name is long: the end, where they differ, kept.
      world("brdskip", "worlds of the review/kr_BRDSKIP_AGAIN/B0.zzt"),
      world("brdskip", "worlds of the review/kr_BRDSKIP_AGAIN/B1.zzt"),
      world("brdskip", "worlds of the review/whole/kr_BRDSKIP.ZZT"),
      // Ends that alone would meet: both ends kept.
      world("Set", "first collection of worlds/S0.ZZT"),
      world("Set", "first collection of worlds/S1.ZZT"),
      world("Set", "second collection of worlds/S0.ZZT"),
      world("Set", "second collection of worlds/S1.ZZT"),
      // Names alike but for case are told apart too, also when one sorts between the others.
      world("CYCLE0", "crash/CYCLE0.ZZT"),
      world("cycle0", "hang/CYCLE0.ZZT"),
      world("Maze", "a/MAZE.ZZT"),
      world("MAZE", "b/MAZE.ZZT"),
      world("Maze", "c/MAZE.ZZT"),
      // A tag is code page 437, as the name it follows: "\xC3\x84" is the UTF-8 of one byte.
      world("Caves", "\xC3\x84rger/CAVES.ZZT"),
  };
  const PlanEntry plan = planImport(worlds, "Imported");
  EXPECT_EQ(namesOf(plan), (std::vector<std::string>{
                               // The file names' ends kept: there they differ.
                               "A name (...GER_THAN_MOST2.ZZT)",
                               "A name (...NGER_THAN_MOST.ZZT)",
                               // The parts that differ, as few as tell them apart: the
                               // folder all share between them left out.
                               "BASIC (set1)",
                               "BASIC (set2)",
                               "BASIC (set3/BASIC.ZZT)",
                               "BASIC (set3/old)",
                               "brdskip (.../B0.zzt)",
                               "brdskip (.../B1.zzt)",
                               "brdskip (whole)",
                               "Caves (CAVES.ZZT)",
                               "Caves (\x8Erger)",
                               "CYCLE0 (crash)",
                               "cycle0 (hang)",
                               "Maze (a)",
                               "MAZE (b)",
                               "Maze (c)",
                               "PACK",
                               "Set (first collecti.../S0.ZZT)",
                               "Set (first collecti.../S1.ZZT)",
                               "Set (second collect.../S0.ZZT)",
                               "Set (second collect.../S1.ZZT)",
                               "Town of ZZT (a)",
                               "Town of ZZT (b)",
                               "Town of ZZT (c)",
                               "Town of ZZT (old)",
                               // A folder's name cut keeps its start, where it begins to differ.
                               "Whose (the first collection o)",
                               "Whose (the second collection)",
                           }));
  const auto pack = std::find_if(plan.entries.begin(), plan.entries.end(),
                                 [](const PlanEntry& entry) { return nameOf(entry) == "PACK"; });
  ASSERT_NE(pack, plan.entries.end());
  EXPECT_EQ(namesOf(*pack),
            (std::vector<std::string>{"Dungeon (DUNGEON2.ZZT)", "Dungeon (ONE)", "Dungeon (TWO)"}));
}

TEST(PlanImport, ARangeIsNamedByTheNamesItsFirstAndLastEntriesShow) {
  // 101 entries: the first range runs from the archive's category to a world told apart.
  std::vector<FoundWorld> worlds = {world("Alpha", "%zAAPACK.ZIP A.ZZT", "AAPACK.ZIP"),
                                    world("Beta", "%zAAPACK.ZIP B.ZZT", "AAPACK.ZIP")};
  for (int i = 0; i < 48; ++i) worlds.push_back(world("B" + std::to_string(10 + i), "B.ZZT"));
  worlds.push_back(world("Bz", "x/BZ.ZZT"));
  worlds.push_back(world("Bz", "y/BZ.ZZT"));
  for (int i = 0; i < 50; ++i) worlds.push_back(world("C" + std::to_string(10 + i), "C.ZZT"));
  const PlanEntry plan = planImport(worlds, "Imported");
  ASSERT_EQ(plan.entries.size(), 2u);
  const PlanEntry& first = plan.entries[0];
  EXPECT_EQ(nameOf(first.entries.front()), "AAPACK");
  EXPECT_EQ(nameOf(first.entries.back()), "Bz (y)");
  // From the names whole: the tags that tell worlds apart say nothing of a range.
  EXPECT_EQ(nameOf(first), "A-B");
}

}  // namespace
}  // namespace kelvora::testing
