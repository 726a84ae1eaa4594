/*
 * Checks what the tree and find commands print for one small catalogue full of loops. The fixture
 * writes the category and link files into a directory and then reads them into the snapshot that
 * the tests hand to runTree or runFind. gtest builds a new fixture for each test, so none sees
 * another's files.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "format/catalogue_fixture.h"
#include "tool/catalogue_snapshot.h"
#include "tool/commands.h"

namespace kelvora::testing {
namespace {

// Category 1 leads back to the main category, to itself and, through category 2, to itself
// again; the main category also holds a name in code page 437 and a link to no category.
class TreeTest : public ::testing::Test {
 protected:
  // Records are numbered from 1 by their place in the file: "Sub" is category 1, "Other" category
  // 2, and the main category, 0, has no record. A link's second argument is the category that
  // holds it, so reordering these lines changes the numbers the tests expect.
  TreeTest() {
    dir.write(CATEGORY_FILE, categoryRecord("Sub") + categoryRecord("Other"));
    dir.write(LINK_FILE, linkRecord("Sub", 0, "%c1") + linkRecord("World", 1, "A.ZZT") +
                             linkRecord("Back", 1, "%c0") + linkRecord("Loop", 1, "%c1") +
                             linkRecord("Other", 1, "%c2") + linkRecord("Up", 2, "%c1") +
                             linkRecord("Caf\x82", 0, "%zGAMES.ZIP CAFE.ZZT") +
                             linkRecord("Nowhere", 0, "%c9") +
                             linkRecord("Deleted", FREE_SLOT, "%c1"));
    // Must follow both writes, since the snapshot is read from the files.
    catalogue = readCatalogue(dir.fd());
  }

  CatalogueDir dir;
  CatalogueSnapshot catalogue;
};

TEST_F(TreeTest, OpensEachCategoryOnceAndShowsItAsAReferenceWhenMetAgain) {
  std::ostringstream out;
  EXPECT_EQ(runTree(catalogue, false, out), 0);
  // "Back" counts as shown although the main category gets no line of its own: the walk starts
  // inside it. A link to a missing category is marked, yet the status remains 0.
  EXPECT_EQ(out.str(),
            "Sub  %c1\n"
            "  World  A.ZZT\n"
            "  Back  %c0  (shown above)\n"
            "  Loop  %c1  (shown above)\n"
            "  Other  %c2\n"
            "    Up  %c1  (shown above)\n"
            "Caf\xC3\xA9  %zGAMES.ZIP CAFE.ZZT\n"
            "Nowhere  %c9  (no such category)\n");
}

TEST_F(TreeTest, JsonHasTheSameStructureWithReferencesAsCategoryNumbers) {
  std::ostringstream out;
  EXPECT_EQ(runTree(catalogue, true, out), 0);
  // `category` is an object where the category is opened, a number where it was met before, and
  // null for a world, a file in an archive or a category that does not exist.
  const auto link = [](int record, const char* name, const char* address, nlohmann::json category) {
    return nlohmann::json{
        {"record", record}, {"name", name}, {"address", address}, {"category", category}};
  };
  // The links as an array always: braces around a single json would copy it instead.
  const auto category = [](int number, const char* name, std::vector<nlohmann::json> links) {
    return nlohmann::json{{"number", number}, {"name", name}, {"links", links}};
  };
  const nlohmann::json expected = category(
      0, "Main Category",
      {link(1, "Sub", "%c1",
            category(1, "Sub",
                     {link(2, "World", "A.ZZT", nullptr), link(3, "Back", "%c0", 0),
                      link(4, "Loop", "%c1", 1),
                      link(5, "Other", "%c2", category(2, "Other", {link(6, "Up", "%c1", 1)}))})),
       link(7, "Caf\xC3\xA9", "%zGAMES.ZIP CAFE.ZZT", nullptr),
       link(8, "Nowhere", "%c9", nullptr)});
  // Comparing parsed values leaves spacing and the order of keys free.
  EXPECT_EQ(nlohmann::json::parse(out.str()), expected);
}

TEST_F(TreeTest, FindListsEachMatchingLinkWithItsPathAndFailsWhenThereIsNone) {
  struct Case {
    std::string text;
    int status;
    std::string output;
  };
  // The cases cover a match in another letter case, a UTF-8 search for a name stored in code page
  // 437 (0x82 is é), and a match inside a word ("th" in "Other"). "Sub" is reached by three links,
  // but what lies in it is listed once. The deleted link's text finds nothing.
  const std::vector<Case> cases = {
      {"WORLD", 0, "Main Category > Sub > World  A.ZZT\n"},
      {"up", 0, "Main Category > Sub > Other > Up  %c1\n"},
      {"caf\xC3\xA9", 0, "Main Category > Caf\xC3\xA9  %zGAMES.ZIP CAFE.ZZT\n"},
      {"th", 0, "Main Category > Sub > Other  %c2\n"},
      {"Deleted", 1, ""},
      {"zzz", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ostringstream out;
    EXPECT_EQ(runFind(catalogue, c.text, out), c.status);
    EXPECT_EQ(out.str(), c.output);
  }
}

}  // namespace
}  // namespace kelvora::testing
