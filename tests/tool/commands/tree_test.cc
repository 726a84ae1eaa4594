#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "format/catalogue_fixture.h"
#include "format/listing.h"
#include "tool/catalogue/snapshot.h"
#include "tool/commands/commands.h"
#include "tool/tool_fixture.h"

namespace kelvora::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// find's lines below its heading, each cut into its columns where two blanks or more part them;
// a line broken to fit 80 columns is joined again first.
Rows foundRows(std::string out) {
  for (std::size_t at = 0; (at = out.find("\n  ", at)) != std::string::npos;) {
    out.replace(at, 3, " ");
  }
  Rows rows;
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    while (start < line.size()) {
      const std::size_t gap = std::min(line.find("  ", start), line.size());
      cells.push_back(line.substr(start, gap - start));
      start = line.find_first_not_of(' ', gap);
      if (start == std::string::npos) break;
    }
    rows.push_back(cells);
  }
  return rows;
}

// Category 1 leads back to the main category (by number and by "%cx", which reads as 0), to
// itself and, through category 2, to itself again; the main category also holds a name in code
// page 437, a link to no category and one to a fractional category, which lists nothing.
class TreeTest : public ::testing::Test {
 protected:
  TreeTest() {
    dir.write(CATEGORY_FILE, categoryRecord("Sub") + categoryRecord("Other"));
    dir.write(LINK_FILE, linkRecord("Sub", 0, "%c1") + linkRecord("World", 1, "A.ZZT") +
                             linkRecord("Back", 1, "%c0") + linkRecord("Loop", 1, "%c1") +
                             linkRecord("Other", 1, "%c2") + linkRecord("Up", 2, "%c1") +
                             linkRecord("Caf\x82", 0, "%zGAMES.ZIP CAFE.ZZT") +
                             linkRecord("Nowhere", 0, "%c9") +
                             linkRecord("Deleted", FREE_SLOT, "%c1") +
                             linkRecord("Word", 1, "%cx") + linkRecord("Half", 0, "%c0.5"));
    catalogue = readCatalogue(dir.fd());
  }

  CatalogueDir dir;
  CatalogueSnapshot catalogue;
};

TEST_F(TreeTest, OpensEachCategoryOnceAndShowsItAsAReferenceWhenMetAgain) {
  std::ostringstream out;
  EXPECT_EQ(runTree(catalogue, false, out), 0);
  EXPECT_EQ(out.str(),
            "Sub  %c1\n"
            "  World  A.ZZT\n"
            "  Back  %c0  (shown above)\n"
            "  Loop  %c1  (shown above)\n"
            "  Other  %c2\n"
            "    Up  %c1  (shown above)\n"
            "  Word  %cx  (shown above)\n"
            "Caf\xC3\xA9  %zGAMES.ZIP CAFE.ZZT\n"
            "Nowhere  %c9  (no such category)\n"
            "Half  %c0.5  (lists nothing)\n");
}

TEST_F(TreeTest, JsonHasTheSameStructureWithReferencesAsCategoryNumbers) {
  std::ostringstream out;
  EXPECT_EQ(runTree(catalogue, true, out), 0);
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
                      link(5, "Other", "%c2", category(2, "Other", {link(6, "Up", "%c1", 1)})),
                      link(10, "Word", "%cx", 0)})),
       link(7, "Caf\xC3\xA9", "%zGAMES.ZIP CAFE.ZZT", nullptr), link(8, "Nowhere", "%c9", nullptr),
       link(11, "Half", "%c0.5", nullptr)});
  EXPECT_EQ(nlohmann::json::parse(out.str()), expected);
}

TEST_F(TreeTest, FindListsEachMatchingLinkWithItsPathAndFailsWhenThereIsNone) {
  struct Case {
    std::string text;
    int status;
    Rows rows;
  };
  const std::string cafe = "Caf\xC3\xA9";
  const std::vector<Case> cases = {
      {"WORLD", 0, {{"2", "World", "A.ZZT", "name", "Main Category > Sub"}}},
      {"up", 0, {{"6", "Up", "%c1", "name", "Main Category > Sub > Other"}}},
      {"caf\xC3\xA9", 0, {{"7", cafe, "%zGAMES.ZIP CAFE.ZZT", "name", "Main Category"}}},
      {"th", 0, {{"5", "Other", "%c2", "name", "Main Category > Sub"}}},
      // The file and archive names of an address, but not the marks of its kind.
      {"games.zip", 0, {{"7", cafe, "%zGAMES.ZIP CAFE.ZZT", "address", "Main Category"}}},
      {"A.ZZT", 0, {{"2", "World", "A.ZZT", "address", "Main Category > Sub"}}},
      {"caf", 0, {{"7", cafe, "%zGAMES.ZIP CAFE.ZZT", "name, address", "Main Category"}}},
      {"o",
       0,
       {{"2", "World", "A.ZZT", "name", "Main Category > Sub"},
        {"4", "Loop", "%c1", "name", "Main Category > Sub"},
        {"5", "Other", "%c2", "name", "Main Category > Sub"},
        {"10", "Word", "%cx", "name", "Main Category > Sub"},
        {"8", "Nowhere", "%c9", "name", "Main Category"}}},
      {"%z", 1, {}},
      {"%c", 1, {}},
      {"Deleted", 1, {}},
      {"zzz", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ostringstream out;
    EXPECT_EQ(runFind(catalogue, dir.path(), c.text, out), c.status);
    EXPECT_EQ(foundRows(out.str()), c.rows) << out.str();
    if (c.rows.empty()) {
      EXPECT_EQ(out.str(), "");
    }
  }
  // The columns line up under their heading; the record number is what show --link takes.
  std::ostringstream out;
  runFind(catalogue, dir.path(), "world", out);
  EXPECT_EQ(out.str(),
            "Link  Name   Address  Matched  Category\n"
            "2     World  A.ZZT    name     Main Category > Sub\n");
}

// An alias's DOS name hides the collection's file names: find looks at where it leads too.
TEST(Find, MatchesTheFileNamesBehindAnAlias) {
  CatalogueDir dir;
  dir.write(LINK_FILE, linkRecord("Weaving", 0, "%z.alias/WEAVE~1.ZIP WEAVE.ZZT") +
                           linkRecord("Edge", 0, ".alias/EDGECA~1.ZZT") +
                           linkRecord("Lost", 0, ".alias/LOST~1.ZZT"));
  std::filesystem::create_directories(dir.pathOf(".alias"));
  std::filesystem::create_symlink("../worlds/long folder/Weave.zip",
                                  dir.pathOf(".alias/WEAVE~1.ZIP"));
  std::filesystem::create_symlink("../worlds/odd names/edgecase.zzt",
                                  dir.pathOf(".alias/EDGECA~1.ZZT"));
  const CatalogueSnapshot catalogue = readCatalogue(dir.fd());
  struct Case {
    std::string text;
    int status;
    Rows rows;
  };
  // These lines are too long for 80 columns: the categories on the way are cut first, then the
  // line is broken at a blank.
  const std::vector<Case> cases = {
      {"weave.zip",
       0,
       {{"1", "Weaving", "%z.alias/WEAVE~1.ZIP WEAVE.ZZT -> worlds/long folder/Weave.zip",
         "address", "Main Cate..."}}},
      {"edgecase.zzt",
       0,
       {{"2", "Edge", ".alias/EDGECA~1.ZZT -> worlds/odd names/edgecase.zzt", "address",
         "Main Cate..."}}},
      {"odd names",
       0,
       {{"2", "Edge", ".alias/EDGECA~1.ZZT -> worlds/odd names/edgecase.zzt", "address",
         "Main Cate..."}}},
      // An alias that is gone leads nowhere to look.
      {"lost.zzt", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ostringstream out;
    EXPECT_EQ(runFind(catalogue, dir.path(), c.text, out), c.status);
    EXPECT_EQ(foundRows(out.str()), c.rows) << out.str();
  }
}

// The program lists a category's first 100 links; tree and find show no more.
TEST(Tree, ShowsOnlyTheLinksThatACategoryCanList) {
  CatalogueDir dir;
  std::string links;
  for (int i = 1; i <= LIST_CAPACITY + 1; ++i) {
    links += linkRecord("W" + std::to_string(i), 0, "W" + std::to_string(i) + ".ZZT");
  }
  dir.write(LINK_FILE, links);
  const CatalogueSnapshot catalogue = readCatalogue(dir.fd());
  std::ostringstream tree;
  runTree(catalogue, false, tree);
  const std::string shown = tree.str();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), LIST_CAPACITY);
  EXPECT_NE(shown.find("W100  W100.ZZT\n"), std::string::npos);
  std::ostringstream found;
  EXPECT_EQ(runFind(catalogue, dir.path(), "W101", found), 1);
}

// A FIFO or a device planted as either file is refused at once, not waited on or read without
// end, by the commands that read the catalogue and by those that write it.
TEST(Tree, ACatalogueFileThatIsNoPlainFileIsRefusedAtOnce) {
  for (const char* file : {CATEGORY_FILE, LINK_FILE}) {
    for (const bool device : {false, true}) {
      SCOPED_TRACE(std::string(file) + (device ? " as /dev/zero" : " as a FIFO"));
      CatalogueDir dir;
      dir.write(CATEGORY_FILE, categoryRecord("Games"));
      dir.write(LINK_FILE, linkRecord("Games", 0, "%c1"));
      std::filesystem::remove(dir.pathOf(file));
      if (device) {
        std::filesystem::create_symlink("/dev/zero", dir.pathOf(file));
      } else {
        ASSERT_EQ(::mkfifo(dir.pathOf(file).c_str(), 0644), 0);
      }
      for (const std::vector<std::string>& command :
           {std::vector<std::string>{"tree"}, {"check"}, {"remove", "--yes", "%c1"}}) {
        const ToolRun run = runTool(dir.path(), command);
        EXPECT_EQ(run.status, 1) << command.front();
        EXPECT_NE(run.err.find(std::string(file) + " is not a plain file"), std::string::npos)
            << run.err;
      }
    }
  }
}

// Addresses are file names: shown in the file system's UTF-8, what is not UTF-8 or would
// steer the terminal as \xNN, and given byte for byte in the JSON when the text is not exact.
TEST(Tree, ShowsAddressesAsTheFileSystemNamesThemAndKeepsTheirBytesInJson) {
  struct Case {
    std::string address;
    std::string shown;
    bool exact;
  };
  const std::vector<Case> cases = {
      {"Ni\xC3\xB1o.zip", "Ni\xC3\xB1o.zip", true},
      {"Ni\xF1o.zip", "Ni\\xF1o.zip", false},
      {"clear\x1B[2J.zzt", "clear\\x1B[2J.zzt", false},
      {"csi\xC2\x9B"
       "2J.zzt",
       "csi\\xC2\\x9B2J.zzt", false},
      {"cut\xE2\x82.zzt", "cut\\xE2\\x82.zzt", false},
      {"\xED\xA0\x80.zzt", "\\xED\\xA0\\x80.zzt", false},  // a surrogate
      {"back\\slash.zzt", "back\\slash.zzt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    CatalogueDir dir;
    dir.write(LINK_FILE, linkRecord("Na\xA4o", 0, c.address));
    const CatalogueSnapshot catalogue = readCatalogue(dir.fd());
    std::ostringstream tree;
    runTree(catalogue, false, tree);
    EXPECT_EQ(tree.str(), "Na\xC3\xB1o  " + c.shown + "\n");
    std::ostringstream json;
    runTree(catalogue, true, json);
    const nlohmann::json link = nlohmann::json::parse(json.str())["links"][0];
    EXPECT_EQ(link["name"], "Na\xC3\xB1o");
    EXPECT_EQ(link["address"], c.shown);
    nlohmann::json bytes = nlohmann::json::array();
    for (const char byte : c.address) bytes.push_back(static_cast<unsigned char>(byte));
    EXPECT_EQ(link.value("addressBytes", nlohmann::json()), c.exact ? nlohmann::json() : bytes);
    // The name's code page 437 byte A4 and the address's UTF-8 C3 B1 are the same letter.
    std::ostringstream found;
    EXPECT_EQ(runFind(catalogue, dir.path(), "\xC3\xB1", found), 0);
    const bool inAddress = c.address.find("\xC3\xB1") != std::string::npos;
    EXPECT_EQ(foundRows(found.str()),
              (Rows{{"1", "Na\xC3\xB1o", c.shown, inAddress ? "name, address" : "name",
                     "Main Category"}}));
  }
}

// Byte 0 has no glyph of its own: drawn as a blank, so the JSON gives such a name's bytes too.
TEST(Tree, JsonGivesTheBytesOfANameItsGlyphsDoNotGiveBack) {
  CatalogueDir dir;
  dir.write(CATEGORY_FILE, categoryRecord(std::string("Sub\0", 4)));
  dir.write(LINK_FILE,
            linkRecord(std::string("A\0B", 3), 0, "%c1") + linkRecord("\x01\xFE", 1, "A.ZZT"));
  std::ostringstream json;
  runTree(readCatalogue(dir.fd()), true, json);
  const nlohmann::json link = nlohmann::json::parse(json.str())["links"][0];
  EXPECT_EQ(link["name"], "A B");
  EXPECT_EQ(link.value("nameBytes", nlohmann::json()), (nlohmann::json{65, 0, 66}));
  EXPECT_EQ(link["category"]["name"], "Sub ");
  EXPECT_EQ(link["category"].value("nameBytes", nlohmann::json()),
            (nlohmann::json{83, 117, 98, 0}));
  const nlohmann::json glyphs = link["category"]["links"][0];
  EXPECT_EQ(glyphs["name"], "\xE2\x98\xBA\xE2\x96\xA0");
  EXPECT_FALSE(glyphs.contains("nameBytes"));
}

}  // namespace
}  // namespace kelvora::testing
