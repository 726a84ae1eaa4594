/*
 * Checks how the links of one category are gathered from grec.dat into the in-memory list that the
 * menu shows. A test writes the file, opens it through the program's link file, sets the current
 * category and builds, then reads the count and the slots. Slots are numbered from 1, and
 * linkCount alone tells which of them belong to the latest build. The file has to be open before a
 * build, and the same program can be built repeatedly to see what one build leaves for the next.
 */
#include "menu/category_list.h"

#include <gtest/gtest.h>

#include "format/failure.h"
#include "menu/browse_state.h"
#include "menu/session_fixture.h"

namespace kelvora {
namespace {

using namespace testing;

class CategoryListTest : public ::testing::Test {
 protected:
  void open(const std::string& links) {
    dir.write("grec.dat", links);
    program.linkFile.open(dir.fd());
  }
  void build(double category) {
    program.state.currentCategory = category;
    buildCategoryList(program);
  }
  std::string nameAt(int slot) const {
    return std::string(fieldText(program.list.names[static_cast<std::size_t>(slot)]));
  }
  CatalogueDir dir;
  ScriptedConsole console;
  // Members are initialised in the order they are declared, so dir and console must stay above
  // program, which is constructed from them.
  Program program{console, dir.fd()};
};

// Links of category 3 at records 2, 5 and 9, and a free record at 4 that once was one of them.
std::string mixedFile() {
  std::string bytes;
  for (int r = 1; r <= 10; ++r) {
    const std::string name = "Link " + std::to_string(r);
    std::int16_t category = 1;
    if (r == 2 || r == 5 || r == 9) category = 3;
    // The freed record keeps its name and address; its category field is all that sets it apart.
    if (r == 4) category = FREE_SLOT;
    bytes += linkRecord(name, category, "W" + std::to_string(r) + ".ZZT");
  }
  return bytes;
}

TEST_F(CategoryListTest, ListsTheCategorysLinksInRecordOrder) {
  open(mixedFile());
  // Beyond the three links that will be listed, so a build that pulled the cursor back into range
  // would show.
  program.state.cursor = 7;
  build(3);
  EXPECT_EQ(program.state.linkCount, 3);
  const int records[] = {2, 5, 9};
  for (int k = 1; k <= 3; ++k) {
    const int r = records[k - 1];
    EXPECT_EQ(nameAt(k), padded("Link " + std::to_string(r), 30));
    EXPECT_EQ(fieldText(program.list.addresses[static_cast<std::size_t>(k)]),
              padded("W" + std::to_string(r) + ".ZZT", 40));
    EXPECT_EQ(program.list.recordNumbers[static_cast<std::size_t>(k)], r);
  }
  EXPECT_EQ(program.state.cursor, 7) << "a build never moves the cursor";
  EXPECT_EQ(fieldText(program.linkBuffer.name), padded("Link 10", 30))
      << "the buffer is left holding the last record";
}

TEST_F(CategoryListTest, CategoriesThatMatchNothing) {
  struct Case {
    const char* what;
    double category;
  };
  // Record "Two" and the links of category 3 are there for 2.5: cutting it to 2 or rounding it to
  // 3 would list something.
  const Case cases[] = {
      {"a fraction never equals a stored category", 2.5},
      {"the main category, where no link of this file belongs", 0},
      {"a category with no links", 7},
  };
  open(mixedFile() + linkRecord("Two", 2, "") + linkRecord("Free", FREE_SLOT, ""));
  for (const Case& c : cases) {
    build(c.category);
    EXPECT_EQ(program.state.linkCount, 0) << c.what;
  }
}

TEST_F(CategoryListTest, AnEmptyFileListsNothingAndWritesNoSlot) {
  open("");
  build(0);
  EXPECT_EQ(program.state.linkCount, 0);
  EXPECT_EQ(program.list.recordNumbers[1], 0);
}

TEST_F(CategoryListTest, AShorterBuildLeavesTheOldSlotsBehindIt) {
  std::string bytes;
  for (int r = 1; r <= 5; ++r) bytes += linkRecord("Five " + std::to_string(r), 5, "");
  bytes += linkRecord("Two 1", 2, "") + linkRecord("Two 2", 2, "");
  open(bytes);
  build(5);
  build(2);
  EXPECT_EQ(program.state.linkCount, 2);
  EXPECT_EQ(nameAt(1), padded("Two 1", 30));
  // The second build fills slots 1 and 2; slots 3 to 5 keep the first build's links, so code that
  // reads a slot must check linkCount first.
  EXPECT_EQ(nameAt(3), padded("Five 3", 30));
  EXPECT_EQ(program.list.recordNumbers[5], 5);
}

TEST_F(CategoryListTest, TheListHoldsAtMostItsCapacity) {
  struct Case {
    int links;
    double listed;
  };
  for (const Case& c : {Case{100, 100}, Case{101, 100}, Case{250, 100}}) {
    // This record takes number 1 and is not listed, so link L100 is record 101 and slot numbers
    // cannot pass for record numbers.
    std::string bytes = linkRecord("Other", 1, "");
    for (int i = 1; i <= c.links; ++i) bytes += linkRecord("L" + std::to_string(i), 0, "");
    CatalogueDir here;
    ScriptedConsole unused;
    Program fresh(unused, here.fd());
    here.write("grec.dat", bytes);
    fresh.linkFile.open(here.fd());
    buildCategoryList(fresh);
    EXPECT_EQ(fresh.state.linkCount, c.listed) << c.links;
    EXPECT_EQ(fieldText(fresh.list.names[100]), padded("L100", 30)) << c.links;
    EXPECT_EQ(fresh.list.recordNumbers[100], 101) << c.links;
  }
}

// The file has 72 + 40 bytes: one whole record and a remainder that must not count as a second.
TEST_F(CategoryListTest, ATrailingPartialRecordIsNeverRead) {
  // The partial record would match category 0 if it were read with blank padding or zeros.
  open(linkRecord("Whole", 0, "") + std::string(40, '\0'));
  build(0);
  EXPECT_EQ(program.state.linkCount, 1);
}

TEST_F(CategoryListTest, AListedRecordPastTheSixteenBitLimitFails) {
  std::string bytes;
  bytes.reserve(32768 * 72);
  for (int r = 1; r <= 32766; ++r) bytes += linkRecord("x", 1, "");
  bytes += linkRecord("Last listable", 0, "");
  open(bytes);
  build(0);
  EXPECT_EQ(program.state.linkCount, 1);
  EXPECT_EQ(program.list.recordNumbers[1], 32767);

  // Record 32768 is one more than a signed 16-bit number can hold. The link file is still open
  // from before, and the next build must meet the added record.
  dir.write("grec.dat", bytes + linkRecord("Too far", 0, ""));
  EXPECT_THROW(build(0), Failure);
}

}  // namespace
}  // namespace kelvora
