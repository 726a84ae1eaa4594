/*
 * Exercises the history of worlds played, a category named "Recently played" kept in the same two
 * record files as the user's own categories and links. Most tests build a Fixture, which writes
 * both files into a temporary directory, play addresses through recordPlayed, then compare the raw
 * bytes or read the history back through a fresh snapshot. Byte comparison matters because a play
 * shares its files with records that are not the history's and must leave those as they were. One
 * test applies the output of historyWrites a record at a time to look at every state in between.
 * The last ones run the command itself, in this process or as a child process, for its listing,
 * its exit statuses and its wait for the lock.
 */
#include "tool/commands/played.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <sstream>

#include "format/catalogue_fixture.h"
#include "format/failure.h"
#include "tool/catalogue/locked_files.h"
#include "tool/commands/commands.h"
#include "tool/play/play_folder.h"
#include "tool/play/play_record.h"

namespace kelvora {
namespace {

using testing::CatalogueDir;
using testing::categoryRecord;
using testing::linkRecord;

// Records have one fixed size and are numbered from 1, so record n starts at (n - 1) * LINK_SIZE.
// The offsets in the tests below all lean on this.
constexpr std::size_t LINK_SIZE = LinkRecord::SIZE;

// Main lists a world and a category link to "Arcade", which lists a zipped world; a deleted
// link and one of a category nobody lists hold addresses too, which no name may come from.
const std::string BASE_CATEGORIES = categoryRecord("Arcade");
// The order matters: these are records 1 to 5, and record 4 is the freed one that a first play
// takes. Tests count on that, as in 3 * LINK_SIZE for the new entry and 6 for the first record
// appended.
const std::string BASE_LINKS =
    linkRecord("Town of ZZT", 0, "TOWN.ZZT") + linkRecord("Arcade", 0, "%c1") +
    linkRecord("Caves of Zem", 1, "%zCAVES.ZIP CAVES.ZZT") +
    linkRecord("Deleted", FREE_SLOT, "OLD.ZZT") + linkRecord("Orphan", 9, "ORPHAN.ZZT");

// A catalogue on disk with both files written, by default the base one. Tests make a new one for
// each case, so no history carries over from one case to the next.
struct Fixture {
  explicit Fixture(const std::string& categories = BASE_CATEGORIES,
                   const std::string& links = BASE_LINKS) {
    dir.write(CATEGORY_FILE, categories);
    dir.write(LINK_FILE, links);
  }
  // Clears the messages first, so that errors holds those of the latest play alone. The result is
  // the command's status; a full disk or a lock held too long comes out as a Failure instead.
  int play(const std::string& address, int keep = DEFAULT_KEPT) {
    errors.str("");
    return recordPlayed(dir.path(), address, keep, errors);
  }
  // Reads the files anew at each call, so a snapshot taken before a play does not show what the
  // play wrote.
  CatalogueSnapshot snapshot() const { return readCatalogue(dir.fd()); }
  // Each listed entry of the history as "name|address", trailing blanks cut.
  std::vector<std::string> history() const {
    const CatalogueSnapshot catalogue = snapshot();
    const auto category = findHistory(catalogue);
    // No history and an empty history both come back as an empty list; a test that must tell them
    // apart calls findHistory itself.
    if (!category) return {};
    std::vector<std::string> entries;
    for (const std::int32_t record : catalogue.listedLinks(*category)) {
      const LinkRecord& link = catalogue.link(record);
      entries.push_back(std::string(trimmedText(link.name)) + "|" +
                        std::string(trimmedText(link.address)));
    }
    return entries;
  }
  std::vector<std::string> historyAddresses() const {
    std::vector<std::string> addresses;
    // Cuts at the first '|', so "Town of ZZT|TOWN.ZZT" gives "TOWN.ZZT". A link name with a '|' in
    // it would be cut in the wrong place.
    for (const std::string& entry : history())
      addresses.push_back(entry.substr(entry.find('|') + 1));
    return addresses;
  }

  CatalogueDir dir;
  std::ostringstream errors;
};

// The bytes of record n, counted from 1: record 3 starts at 2 * LINK_SIZE. Just past the last
// record the result is empty, and further on substr throws.
std::string record(const std::string& bytes, std::size_t n) {
  return bytes.substr((n - 1) * LINK_SIZE, LINK_SIZE);
}

// The category is a signed 16-bit number, low byte first, at offset 30: bytes 2 and 0 give 2. The
// casts to unsigned char keep a byte of 0x80 or more from spreading its sign over the other one.
// The caller must pass at least 32 bytes.
std::int16_t categoryOf(const std::string& linkBytes) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(linkBytes[30]) |
                                   static_cast<unsigned char>(linkBytes[31]) << 8);
}

// Plays `address` and checks that nothing outside the history changed: categ.dat only grows by
// the history's category on the first play, and every link record that was not the history's
// is byte for byte as it was (but a freed one the first play gives the history), while records
// added belong to the history or are its main link.
void playTouchingOnlyTheHistory(Fixture& fixture, const std::string& address, int keep) {
  const std::string categoriesBefore = fixture.dir.read(CATEGORY_FILE);
  const std::string linksBefore = fixture.dir.read(LINK_FILE);
  // Taken before the play: no value here means that this is the first play, which is allowed more
  // changes than a later one.
  const auto historyBefore = findHistory(fixture.snapshot());
  // A failed ASSERT leaves this helper but not the test that called it, so the caller's own checks
  // still run.
  ASSERT_EQ(fixture.play(address, keep), 0) << fixture.errors.str();
  const std::string categoriesAfter = fixture.dir.read(CATEGORY_FILE);
  const std::string linksAfter = fixture.dir.read(LINK_FILE);
  const auto history = findHistory(fixture.snapshot());
  ASSERT_TRUE(history);
  // The old file must be a prefix of the new one, which rules out a rewritten category as well as
  // a shortened file.
  ASSERT_EQ(categoriesAfter.substr(0, categoriesBefore.size()), categoriesBefore);
  EXPECT_EQ(categoriesAfter.size(),
            categoriesBefore.size() + (historyBefore ? 0 : CategoryRecord::SIZE));
  for (std::size_t n = 1; n <= linksBefore.size() / LINK_SIZE; ++n) {
    const std::string before = record(linksBefore, n);
    // The one exception on a first play: a record that was free before and is now in the history.
    // Its bytes are new, so there is nothing to compare.
    if (!historyBefore && categoryOf(before) == FREE_SLOT &&
        categoryOf(record(linksAfter, n)) == *history) {
      continue;
    }
    // On a first play no old record belongs to the history, so each one left must match byte for
    // byte. The test for historyBefore comes first because the value may be absent.
    if (!historyBefore || categoryOf(before) != *historyBefore) {
      EXPECT_EQ(record(linksAfter, n), before) << "record " << n << " after playing " << address;
    } else {
      // A record the history already owned may get another world or be freed, but may not move to
      // some other category.
      const std::int16_t now = categoryOf(record(linksAfter, n));
      EXPECT_TRUE(now == *historyBefore || now == FREE_SLOT) << "record " << n;
    }
  }
  // A later play adds one record at most, for a history that grows. A first play may add two, the
  // entry and the main category's link to the history.
  const std::size_t added = (linksAfter.size() - linksBefore.size()) / LINK_SIZE;
  EXPECT_LE(added, historyBefore ? 1u : 2u);
  for (std::size_t n = linksBefore.size() / LINK_SIZE + 1; n <= linksAfter.size() / LINK_SIZE;
       ++n) {
    const std::string link = record(linksAfter, n);
    // The address follows the category, at offset 32; "%c" there marks a link to a category.
    const bool mainLink = categoryOf(link) == 0 && link.substr(32).starts_with("%c");
    EXPECT_TRUE(categoryOf(link) == *history || (!historyBefore && mainLink)) << "record " << n;
  }
}

// Both ends are included: worlds(2, 4) gives W2.ZZT, W3.ZZT and W4.ZZT.
std::vector<std::string> worlds(int first, int last) {
  std::vector<std::string> names;
  for (int i = first; i <= last; ++i) names.push_back("W" + std::to_string(i) + ".ZZT");
  return names;
}

TEST(Played, FirstPlayPutsItsEntryInTheFreedRecordAndAppendsTheCategoryAndTheMainLinkLast) {
  Fixture fixture;
  ASSERT_EQ(fixture.play("town.zzt"), 0) << fixture.errors.str();
  EXPECT_EQ(fixture.dir.read(CATEGORY_FILE), BASE_CATEGORIES + categoryRecord("Recently played"));
  std::string links = BASE_LINKS;
  // Offset 3 * LINK_SIZE is record 4, the freed one. The name comes from the link "TOWN.ZZT",
  // matched without regard to case, while the address stays as it was played. The new category is
  // number 2, after "Arcade".
  links.replace(3 * LINK_SIZE, LINK_SIZE, linkRecord("Town of ZZT", 2, "town.zzt"));
  EXPECT_EQ(fixture.dir.read(LINK_FILE), links + linkRecord("Recently played", 0, "%c2"));
}

TEST(Played, ListsTheWorldsPlayedLastEachOnceNewestFirst) {
  struct Play {
    std::string address;
    int keep = DEFAULT_KEPT;
  };
  struct Case {
    std::string name;
    std::vector<Play> plays;
    std::vector<std::string> expected;
  };
  std::vector<Play> twentyOne;
  for (const std::string& world : worlds(1, 21)) twentyOne.push_back({world});
  // Played in the order W1 to W21, the list must run from W21 down to W2; W1 is the one that drops
  // out.
  std::vector<std::string> lastTwenty = worlds(2, 21);
  std::reverse(lastTwenty.begin(), lastTwenty.end());
  // In the case of the smaller --keep, four records hold D, C, B and A when E is played with a
  // limit of 2. E and D stay listed, and the two records left over must leave the category.
  const std::vector<Case> cases = {
      {"a world played again moves up",
       {{"A.ZZT"}, {"B.ZZT"}, {"A.ZZT"}, {"C.ZZT"}},
       {"C.ZZT", "A.ZZT", "B.ZZT"}},
      {"the same world but for case", {{"a.zzt"}, {"B.ZZT"}, {"A.ZZT"}}, {"A.ZZT", "B.ZZT"}},
      {"twenty-one distinct worlds keep the last twenty", twentyOne, lastTwenty},
      {"the newest played again changes nothing",
       {{"A.ZZT"}, {"B.ZZT"}, {"B.ZZT"}},
       {"B.ZZT", "A.ZZT"}},
      {"the oldest played again",
       {{"A.ZZT"}, {"B.ZZT"}, {"C.ZZT"}, {"A.ZZT"}},
       {"A.ZZT", "C.ZZT", "B.ZZT"}},
      {"a smaller --keep frees the rest",
       {{"A.ZZT"}, {"B.ZZT"}, {"C.ZZT"}, {"D.ZZT"}, {"E.ZZT", 2}},
       {"E.ZZT", "D.ZZT"}},
      {"--keep 1", {{"A.ZZT", 1}, {"B.ZZT", 1}}, {"B.ZZT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fixture;
    // Each play is checked on its own, so a stray change is reported at the play that made it and
    // not just at the end.
    for (const Play& play : c.plays) playTouchingOnlyTheHistory(fixture, play.address, play.keep);
    EXPECT_EQ(fixture.historyAddresses(), c.expected);
    const CatalogueSnapshot catalogue = fixture.snapshot();
    // Nothing past the list is left in the category for the program to list.
    EXPECT_EQ(catalogue.linksByCategory[static_cast<std::size_t>(*findHistory(catalogue))].size(),
              c.expected.size());
  }
}

TEST(Played, NamesAnEntryAfterAReachableLinkElseItsFile) {
  struct Case {
    std::string address;
    std::string name;
  };
  // Without a reachable link the name is the file's, less its directory and extension. For a
  // zipped world that is the file inside the archive, or the archive itself when no inner file is
  // named.
  const std::vector<Case> cases = {
      {"TOWN.ZZT", "Town of ZZT"},
      {"%zcaves.zip caves.zzt", "Caves of Zem"},  // below a category, and but for case
      {"ORPHAN.ZZT", "ORPHAN"},                   // its link cannot be reached
      {"OLD.ZZT", "OLD"},                         // its link was deleted
      {"worlds/Dungeon.zzt", "Dungeon"},
      {"worlds/" + std::string(29, 'L') + ".ZZT",
       std::string(29, 'L')},  // 40 bytes, as import makes
      {"%zPACK.ZIP INNER.ZZT", "INNER"},
      {"%zPACK.ZIP", "PACK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Fixture fixture;
    ASSERT_EQ(fixture.play(c.address), 0) << fixture.errors.str();
    // The address is kept in the case it was played in, even when the name came from a link spelt
    // otherwise.
    EXPECT_EQ(fixture.history(), std::vector<std::string>{c.name + "|" + c.address});
  }
}

TEST(Played, AnEntryTakesTheLinksNewNameAndKeepsItsOwnWhenTheLinkGoes) {
  Fixture fixture;
  ASSERT_EQ(fixture.play("TOWN.ZZT"), 0);
  std::string links = fixture.dir.read(LINK_FILE);
  // Offset 0 is record 1, the main category's link to TOWN.ZZT.
  links.replace(0, LINK_SIZE, linkRecord("Town, renamed", 0, "TOWN.ZZT"));
  fixture.dir.write(LINK_FILE, links);
  // B goes in between so that TOWN.ZZT has to move up from second place; played twice running, it
  // would already be the newest.
  ASSERT_EQ(fixture.play("B.ZZT"), 0);
  ASSERT_EQ(fixture.play("TOWN.ZZT"), 0);
  EXPECT_EQ(fixture.history(), (std::vector<std::string>{"Town, renamed|TOWN.ZZT", "B|B.ZZT"}));

  links = fixture.dir.read(LINK_FILE);
  // The freed record still holds the address and the name, but a deleted link gives no name. The
  // entry must keep the one it has and not fall back to "TOWN", the file's.
  links.replace(0, LINK_SIZE, linkRecord("Town, renamed", FREE_SLOT, "TOWN.ZZT"));
  fixture.dir.write(LINK_FILE, links);
  ASSERT_EQ(fixture.play("B.ZZT"), 0);
  ASSERT_EQ(fixture.play("TOWN.ZZT"), 0);
  EXPECT_EQ(fixture.history(), (std::vector<std::string>{"Town, renamed|TOWN.ZZT", "B|B.ZZT"}));
}

TEST(Played, AHistoryRenamedByTheUserIsLeftAndANewOneMade) {
  // A category counts as the history when both its own name and the main category's link to it say
  // "Recently played"; each case changes one of the two.
  struct Case {
    std::string name;
    std::string categories;
    std::size_t mainLink;  // its record; 0 to leave it
  };
  // After the first play: category 2 is the history, link 4 (the freed one) its entry, link 6
  // the main link.
  const std::vector<Case> cases = {
      {"the main category's link", BASE_CATEGORIES + categoryRecord("Recently played"), 6},
      {"the category", BASE_CATEGORIES + categoryRecord("My history"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fixture;
    ASSERT_EQ(fixture.play("A.ZZT"), 0);
    std::string links = fixture.dir.read(LINK_FILE);
    if (c.mainLink != 0) {
      // The link still leads to category 2 and only its name differs, which is enough for the next
      // play to pass that category by.
      links.replace((c.mainLink - 1) * LINK_SIZE, LINK_SIZE, linkRecord("Played", 0, "%c2"));
    }
    fixture.dir.write(CATEGORY_FILE, c.categories);
    fixture.dir.write(LINK_FILE, links);

    ASSERT_EQ(fixture.play("B.ZZT"), 0) << fixture.errors.str();
    EXPECT_EQ(fixture.dir.read(CATEGORY_FILE), c.categories + categoryRecord("Recently played"));
    // The first play used up the freed record, so both new records are appended: the entry as
    // record 7, then the main link as record 8. The old history keeps its entry for A.ZZT.
    EXPECT_EQ(fixture.dir.read(LINK_FILE),
              links + linkRecord("B", 3, "B.ZZT") + linkRecord("Recently played", 0, "%c3"));
  }
}

// The history as a crash could leave it: one world on two records, between other records.
TEST(Played, TheNextPlayListsADoubledEntryOnce) {
  const std::string categories = BASE_CATEGORIES + categoryRecord("Recently played");
  // The history stands on records 1, 3 and 5, with A on both 1 and 3. Records 2, 4 and 6 belong to
  // the main category and must come through untouched.
  const std::string links = linkRecord("A", 2, "A.ZZT") + linkRecord("Town of ZZT", 0, "TOWN.ZZT") +
                            linkRecord("A", 2, "A.ZZT") + linkRecord("Arcade", 0, "%c1") +
                            linkRecord("B", 2, "B.ZZT") + linkRecord("Recently played", 0, "%c2");
  struct Case {
    std::string played;
    std::string expected;  // link records 1, 3 and 5, the history's
  };
  // Playing C fills all three records with C, A and B. Playing A or B leaves two worlds for three
  // records, so the last is freed: its category changes while its name and address stay.
  const std::vector<Case> cases = {
      {"C.ZZT",
       linkRecord("C", 2, "C.ZZT") + linkRecord("A", 2, "A.ZZT") + linkRecord("B", 2, "B.ZZT")},
      {"A.ZZT", linkRecord("A", 2, "A.ZZT") + linkRecord("B", 2, "B.ZZT") +
                    linkRecord("B", FREE_SLOT, "B.ZZT")},
      {"B.ZZT", linkRecord("B", 2, "B.ZZT") + linkRecord("A", 2, "A.ZZT") +
                    linkRecord("B", FREE_SLOT, "B.ZZT")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.played);
    Fixture fixture(categories, links);
    ASSERT_EQ(fixture.play(c.played), 0) << fixture.errors.str();
    std::string expected = links;
    for (const std::size_t n : {std::size_t{1}, std::size_t{3}, std::size_t{5}}) {
      // Turns a record number into its place in the expected bytes: 1, 3 and 5 become 0, 1 and 2.
      const std::size_t slot = (n - 1) / 2;
      expected.replace((n - 1) * LINK_SIZE, LINK_SIZE,
                       c.expected.substr(slot * LINK_SIZE, LINK_SIZE));
    }
    EXPECT_EQ(fixture.dir.read(LINK_FILE), expected);
    EXPECT_EQ(fixture.dir.read(CATEGORY_FILE), categories);
  }
}

// Every state the writes pass through, as a crash after any of them would leave it.
TEST(Played, ACrashBetweenTwoWritesLeavesOneWorldTwiceAtMostAndLosesOnlyThePlayedOne) {
  struct Case {
    std::string name;
    std::vector<std::string> before;
    std::string played;
    int keep;
  };
  const std::vector<Case> cases = {
      {"from the middle", {"A", "B", "C", "D", "E"}, "D", 20},
      {"from the bottom", {"A", "B", "C", "D", "E"}, "E", 20},
      {"a new world, the history growing", {"A", "B", "C"}, "N", 20},
      {"a new world, the history full", {"A", "B", "C", "D"}, "N", 4},
      {"a smaller --keep", {"A", "B", "C", "D", "E"}, "C", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string links = linkRecord("Recently played", 0, "%c1");
    for (const std::string& world : c.before) {
      // Each history record follows one of the main category, so A stands on record 3, B on 5 and
      // C on 7. A write that took the history's records to be adjacent would hit one of the
      // others.
      links += linkRecord("Elsewhere", 0, "%c1") + linkRecord(world, 1, world + ".ZZT");
    }
    Fixture fixture(categoryRecord("Recently played"), links);
    const CatalogueSnapshot catalogue = fixture.snapshot();
    // Asks for the planned writes without carrying them out, so that the loop below can stop after
    // each one. Category 1 is the history, the only category in this fixture.
    const HistoryWrites update = historyWrites(catalogue, 1, c.played + ".ZZT", c.keep);
    ASSERT_FALSE(update.writes.empty());
    ASSERT_FALSE(update.couldNotGrow);

    // The list expected at the end: the played world, then the others in their old order, cut to
    // the limit. For C played with a limit of 2 that is C, A.
    std::vector<std::string> finalList{c.played + ".ZZT"};
    for (const std::string& world : c.before) {
      if (world != c.played) finalList.push_back(world + ".ZZT");
    }
    finalList.resize(std::min(finalList.size(), static_cast<std::size_t>(c.keep)));

    std::string state = links;
    for (std::size_t done = 1; done <= update.writes.size(); ++done) {
      const RecordWrite& write = update.writes[done - 1];
      const auto offset = static_cast<std::size_t>(write.record - 1) * LINK_SIZE;
      ASSERT_LE(offset, state.size()) << "a write past the end leaves a hole";
      // A write must either append exactly at the end or replace a record already in category 1.
      // The comparison with the end comes first, since there is no record there whose category
      // could be read.
      ASSERT_TRUE(offset == state.size() ||
                  categoryOf(record(state, static_cast<std::size_t>(write.record))) == 1)
          << "record " << write.record << " is not the history's";
      const auto bytes = write.link.encode();
      // At the end of the string there is nothing to replace, so the same call appends the record.
      state.replace(offset, LINK_SIZE, bytes.data(), LINK_SIZE);
      fixture.dir.write(LINK_FILE, state);

      // Reads the state through the normal catalogue reader, so what is judged is what a user
      // would see listed after the crash.
      const std::vector<std::string> now = fixture.historyAddresses();
      std::map<std::string, int> times;
      for (const std::string& address : now) ++times[address];
      int doubled = 0;
      for (const auto& [address, count] : times) {
        EXPECT_LE(count, 2) << address;
        if (count == 2) ++doubled;
        // An address must come from the old list or the new one. Cutting the last four characters
        // turns "A.ZZT" back into the "A" that the case lists.
        const bool known =
            std::find(finalList.begin(), finalList.end(), address) != finalList.end() ||
            std::find(c.before.begin(), c.before.end(), address.substr(0, address.size() - 4)) !=
                c.before.end();
        EXPECT_TRUE(known) << address;
      }
      EXPECT_LE(doubled, 1) << "after write " << done;
      // Only the world being moved up may be missing: every other entry is copied before the
      // record it stood on is written over.
      for (const std::string& address : finalList) {
        if (address != c.played + ".ZZT") {
          EXPECT_TRUE(times.contains(address)) << address << " missing after write " << done;
        }
      }
    }
    // The checks inside the loop ignore order; this one demands the exact list once the last write
    // is done.
    EXPECT_EQ(fixture.historyAddresses(), finalList);
  }
}

TEST(Played, RefusesAnAddressNoWorldLinkCanHave) {
  // Among these are blank addresses, a category link, one of 41 bytes where 40 is the longest,
  // control characters, a leading '-' in a file, archive or inner name, and paths that lead out of
  // the catalogue. Each must give status 2 with both files unchanged.
  const std::vector<std::string> addresses = {
      "",
      "   ",
      "%c1",
      std::string(41, 'A'),
      "TOWN\r\nZZT",
      "-x.zzt",
      "%z-x.zip A.ZZT",
      "/etc/passwd",
      "../up.zzt",
      "%zA.ZIP -B.ZZT",
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    Fixture fixture;
    EXPECT_EQ(fixture.play(address), 2);
    EXPECT_NE(fixture.errors.str(), "");
    EXPECT_EQ(fixture.dir.read(LINK_FILE), BASE_LINKS);
    EXPECT_EQ(fixture.dir.read(CATEGORY_FILE), BASE_CATEGORIES);
  }
}

TEST(Played, WritesNothingWhenTheHistoryCannotBeMadeOrGrow) {
  // Fills the main category to its limit, so there is no room for the link that would make a new
  // history reachable.
  std::string fullMain;
  for (int i = 1; i <= LIST_CAPACITY; ++i) {
    fullMain += linkRecord("W" + std::to_string(i), 0, "W" + std::to_string(i) + ".ZZT");
  }
  {
    SCOPED_TRACE("the main category lists a hundred links");
    Fixture fixture("", fullMain);
    EXPECT_EQ(fixture.play("A.ZZT"), 1);
    EXPECT_NE(fixture.errors.str(), "");
    EXPECT_EQ(fixture.dir.read(LINK_FILE), fullMain);
    EXPECT_EQ(fixture.dir.read(CATEGORY_FILE), "");
  }
  {
    SCOPED_TRACE("no category number a link can name is left");
    // The history comes after LAST_LISTABLE_RECORD other categories, which makes it number 32768,
    // one more than a signed 16-bit category field can hold. It has the right name and a main
    // link, yet no entry could be put in it.
    const std::string categories =
        testing::categories(LAST_LISTABLE_RECORD) + categoryRecord("Recently played");
    const std::string links = linkRecord("Recently played", 0, "%c32768");
    Fixture fixture(categories, links);
    EXPECT_EQ(fixture.play("A.ZZT"), 1);
    EXPECT_NE(fixture.errors.str(), "");
    EXPECT_EQ(fixture.dir.read(LINK_FILE), links);
    EXPECT_EQ(fixture.dir.read(CATEGORY_FILE), categories);
  }
  {
    SCOPED_TRACE("the disk is full when the history grows");
    Fixture fixture;
    ASSERT_EQ(fixture.play("A.ZZT"), 0);
    const std::string links = fixture.dir.read(LINK_FILE);
    {
      // The limit is the file's present length. The first play took the freed record, so B needs a
      // seventh one and the append cannot succeed. That the file is unchanged shows that no
      // existing record was overwritten before the append.
      const testing::FileSizeLimit limit(links.size());
      EXPECT_THROW(fixture.play("B.ZZT"), Failure);
    }
    EXPECT_EQ(fixture.dir.read(LINK_FILE), links);
  }
  {
    SCOPED_TRACE("another command holds the catalogue for longer than the wait");
    Fixture fixture;
    // Keeps the catalogue locked until the block ends, so the wait has to run out. recordPlayed is
    // called directly because play() has no way to pass a shorter wait.
    const CatalogueFiles holder(fixture.dir.path());
    EXPECT_THROW(recordPlayed(fixture.dir.path(), "A.ZZT", DEFAULT_KEPT, fixture.errors,
                              LockWait{3, std::chrono::milliseconds(1)}),
                 Failure);
    EXPECT_EQ(fixture.dir.read(LINK_FILE), BASE_LINKS);
  }
}

// Record 32767 is the last a list shows: the history may still take it, growing or made.
TEST(Played, TheHistoryCanUseTheLastRecordAListShows) {
  const auto freeRecords = [](int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += linkRecord("Gone", FREE_SLOT, "GONE.ZZT");
    return bytes;
  };
  // Records of a category that does not exist: nothing lists them, but they are not free either,
  // so a new history cannot reuse them.
  const auto unlistedRecords = [](int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += linkRecord("Orphan", 9, "ORPHAN.ZZT");
    return bytes;
  };
  struct Case {
    std::string what;
    std::string categories;
    std::string links;  // 32766 records
    std::vector<std::string> history;
  };
  // Growing starts from 2 + 32764 = 32766 records and appends one, although freed records are
  // there. Making a history starts from 32765 and appends two. Both end at exactly 32767.
  const std::vector<Case> cases = {
      {"growing",
       categoryRecord("Recently played"),
       linkRecord("Recently played", 0, "%c1") + linkRecord("Old", 1, "OLD.ZZT") +
           freeRecords(LAST_LISTABLE_RECORD - 3),
       {"NEW.ZZT", "OLD.ZZT"}},
      // No freed record: the entry in 32766, the main category's link in 32767.
      {"made", "", unlistedRecords(LAST_LISTABLE_RECORD - 2), {"NEW.ZZT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture fixture(c.categories, c.links);
    ASSERT_EQ(fixture.play("NEW.ZZT"), 0) << fixture.errors.str();
    EXPECT_EQ(fixture.errors.str(), "");
    EXPECT_EQ(fixture.historyAddresses(), c.history);
    EXPECT_EQ(fixture.snapshot().links.size(), static_cast<std::size_t>(LAST_LISTABLE_RECORD));
  }
}

// Two games that end together: the second play's record waits for the first's lock instead of
// failing. The lock is let go only once the waiting command has been seen to try it.
TEST(Played, ALockHeldWhileItWaitsIsWaitedForAndThePlayRecorded) {
  Fixture fixture;
  // The log gets a directory of its own, so that the catalogue holds nothing but its own files.
  CatalogueDir logs;
  const std::string log = logs.pathOf("calls");
  // An optional, so that the lock can be released at a chosen point and not at the end of the
  // test.
  std::optional<CatalogueFiles> holder(fixture.dir.path());
  ::setenv("LD_PRELOAD", KELVORA_SYNC_PRELOAD, 1);
  ::setenv("KELVORA_SYNC_LOG", log.c_str(), 1);
  // The variables are set before the fork so that the child inherits them. The preload takes
  // effect in the program the child starts, not in this process, which is already running.
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string directory = fixture.dir.path();
    // If the program cannot be started the child exits with 127, which the status check at the end
    // reports.
    const char* argv[] = {KELVORA_CATALOGUE, "-C",       directory.c_str(),
                          "played",          "TOWN.ZZT", nullptr};
    ::execv(KELVORA_CATALOGUE, const_cast<char**>(argv));
    ::_exit(127);
  }
  ::unsetenv("LD_PRELOAD");
  ::unsetenv("KELVORA_SYNC_LOG");
  int status = 0;
  bool ended = false;
  const auto tried = [&] {
    return logs.exists("calls") && logs.read("calls").find("flock grec.dat") != std::string::npos;
  };
  // Also stops when the child ends without trying the lock; otherwise a child that failed early
  // would keep this loop running for good.
  while (!ended && !tried()) {
    ended = ::waitpid(child, &status, WNOHANG) == child;
  }
  // Must come before the blocking wait: the child would be waiting for the lock while this process
  // waited for the child.
  holder.reset();
  // A child already collected in the loop must not be waited for again; its status is in place.
  if (!ended) ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(fixture.historyAddresses(), std::vector<std::string>{"TOWN.ZZT"});
}

TEST(Played, CheckReportsNothingInASoundCatalogueWithAHistory) {
  Fixture fixture(categoryRecord("Arcade"), linkRecord("Town", 0, "TOWN.ZZT") +
                                                linkRecord("Arcade", 0, "%c1") +
                                                linkRecord("Caves", 1, "caves.zzt"));
  // Gives both links a file to be found. The second is written in capitals though its link says
  // "caves.zzt", so the check has to match names without regard to case.
  fixture.dir.write("TOWN.ZZT", "");
  fixture.dir.write("CAVES.ZZT", "");
  for (const char* address : {"TOWN.ZZT", "caves.zzt", "TOWN.ZZT"}) {
    ASSERT_EQ(fixture.play(address), 0);
  }
  std::ostringstream report;
  EXPECT_EQ(runCheck(fixture.snapshot(), fixture.dir.path(), report), 0);
  EXPECT_EQ(report.str(), "");
}

// The command: what it lists, and an address that no world of the catalogue has.
TEST(Played, ListsTheHistoryWithoutAnAddressAndRefusesOneNoCataloguedWorldHas) {
  Fixture fixture;
  // An empty address asks for the list, any other one records a play. The status is returned and
  // the printed text handed back through out.
  const auto played = [&](const std::string& address, std::string& out) {
    std::ostringstream listed;
    fixture.errors.str("");
    const int status =
        runPlayed(fixture.dir.path(), {address, DEFAULT_KEPT}, listed, fixture.errors);
    out = listed.str();
    return status;
  };
  std::string out;
  EXPECT_EQ(played("", out), 0);
  EXPECT_EQ(out, "");
  struct Case {
    std::string address;
    int status;
  };
  // Status 2 is for an address no world link can have, 1 for a well-formed one the catalogue does
  // not hold. This is stricter than recordPlayed, which accepts ORPHAN.ZZT in the naming test
  // above.
  const std::vector<Case> cases = {
      {"worlds/nothere.zzt", 1},
      // Deleted, or in a category nothing reaches: not in the catalogue.
      {"OLD.ZZT", 1},
      {"ORPHAN.ZZT", 1},
      {"town.zzt", 0},
      {"%zCAVES.ZIP CAVES.ZZT", 0},
      {"/etc/passwd", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const std::string before = fixture.dir.read(LINK_FILE);
    EXPECT_EQ(played(c.address, out), c.status);
    EXPECT_EQ(out, "");
    if (c.status != 0) {
      EXPECT_TRUE(fixture.errors.str().starts_with("kelvora-catalogue: played: "))
          << fixture.errors.str();
      EXPECT_EQ(fixture.dir.read(LINK_FILE), before);
    }
  }
  // Beside each world, what its play record says; a world played before the record was kept
  // has none.
  const std::string home = ".play/" + playDirectoryName("town.zzt", "town.zzt");
  ::mkdir(fixture.dir.pathOf(".play").c_str(), 0755);
  ::mkdir(fixture.dir.pathOf(home).c_str(), 0755);
  // Two plays of 3600 and 125 seconds make 3725, shown as 1h 02m 05s; the time shown is that of
  // the last line.
  fixture.dir.write(home + "/" + std::string(PLAY_RECORD_FILE),
                    "2026-12-24T20:00:00Z 3600 0 back\n2026-12-25T09:30:00Z 125 0 unchanged\n");
  // The order comes from the history, not from the times: the zipped world was played last, so it
  // stands first even though it has no play record.
  EXPECT_EQ(played("", out), 0);
  // In columns under a heading, the time in the local zone (here UTC).
  EXPECT_EQ(out,
            "Last played       Plays  In all      Name          Address\n"
            "never             0                  Caves of Zem  %zCAVES.ZIP CAVES.ZZT\n"
            "2026-12-25 09:30  2      1h 02m 05s  Town of ZZT   town.zzt\n");
}

// The command line: --keep's range and a required address are usage errors.
int runTool(const std::vector<std::string>& arguments) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The pointers lead into arguments, which the child has its own copy of until the program is
    // replaced. execv needs the null pointer at the end to know where the list stops.
    std::vector<char*> argv{const_cast<char*>(KELVORA_CATALOGUE)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // Cases that are meant to fail print messages; sending them to /dev/null keeps them out of the
    // test's output.
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDERR_FILENO);
    ::execv(KELVORA_CATALOGUE, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal has no exit status; -1 matches none that the cases expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Played, CommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> history;
  };
  // The limits of --keep are tried from both sides: 0 and 101 are refused, 100 is taken. --keep
  // without an address is a usage error, while played alone lists the history and succeeds.
  // Trailing blanks after an address do no harm.
  const std::vector<Case> cases = {
      {{"played", "--keep", "0", "TOWN.ZZT"}, 2, {}},
      {{"played", "--keep", "101", "TOWN.ZZT"}, 2, {}},
      {{"played", "--keep", "many", "TOWN.ZZT"}, 2, {}},
      {{"played", "--keep", "5"}, 2, {}},
      {{"played"}, 0, {}},
      {{"played", "%c1"}, 2, {}},
      {{"played", "nothere.zzt"}, 1, {}},
      {{"played", "--keep", "100", "TOWN.ZZT  "}, 0, {"TOWN.ZZT"}},
      {{"played", "--", "%zCAVES.ZIP CAVES.ZZT"}, 0, {"%zCAVES.ZIP CAVES.ZZT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    Fixture fixture;
    // The option -C stands before the command's own name, so each case lists just the command and
    // what follows it.
    std::vector<std::string> arguments{"-C", fixture.dir.path()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(runTool(arguments), c.status);
    EXPECT_EQ(fixture.historyAddresses(), c.history);
  }
}

}  // namespace
}  // namespace kelvora
