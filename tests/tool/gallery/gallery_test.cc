// gallery: the pages and pictures a catalogue gives, what a second run leaves alone, what it
// removes, and the folders it refuses or will not write through.
#include "tool/gallery/gallery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "format/catalogue_fixture.h"
#include "format/failure.h"
#include "tool/gallery/html.h"
#include "tool/tool_fixture.h"
#include "world/board_fixture.h"

namespace kelvora::testing {
namespace {

namespace fs = std::filesystem;

constexpr int PASSAGE = 11;
constexpr int NORMAL_WALL = 22;

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A world of a title board whose east side and a passage lead to a dark second board.
std::string twoBoardWorld(const std::string& name, const std::string& secondName) {
  BoardDraft title;
  title.put(10, 5, PASSAGE, 0x1F).stat({.x = 10, .y = 5});
  BoardDraft second;
  second.name = secondName;
  second.dark = true;
  second.put(3, 3, NORMAL_WALL, 0x0E);
  Board decodedTitle = boardOf(title);
  decodedTitle.stats.back().p3 = 1;
  decodedTitle.neighborBoards[3] = 1;
  const Board decodedSecond = boardOf(second);
  WorldDraft world;
  world.name = name;
  world.boards = {boardBytes(decodedTitle), boardBytes(decodedSecond)};
  return worldFile(world);
}

struct GalleryFixture : ::testing::Test {
  CatalogueDir dir;
  std::string site = dir.path() + "/site";

  void SetUp() override {
    writeZip(dir.path() + "/TOWN.ZIP",
             {{"TOWN.ZZT", twoBoardWorld("TOWN", "Dark <cave>")},
              {"README.TXT", "Welcome\r\n\xb0\xb1\xb2 to \x01 town\r\n"}});
    writeFile(dir.path() + "/CAVES.ZZT", twoBoardWorld("CAVES", "Deep"));
    dir.write("categ.dat", categoryRecord("Adventures"));
    dir.write("grec.dat", linkRecord("Adventures", 0, "%c1") +
                              linkRecord("Town <of> ZZT", 1, "%zTOWN.ZIP TOWN.ZZT") +
                              linkRecord("Caves", 1, "CAVES.ZZT"));
  }

  GalleryReport run(bool force = false) {
    return writeGallery(dir.path(), {.directory = site, .force = force}, {});
  }
  std::string page(const std::string& name) const { return fileText(site + "/" + name); }
  std::string worldPageOf(const std::string& stem) const {
    for (const auto& entry : fs::directory_iterator(site)) {
      const std::string name = entry.path().filename();
      if (name.starts_with("world-" + stem + "-")) return page(name);
    }
    return {};
  }
};

TEST_F(GalleryFixture, PagesShowTheCatalogueAndEveryBoard) {
  const GalleryReport report = run();
  EXPECT_EQ(report.worlds, 2);
  EXPECT_EQ(report.drawn, 2);
  EXPECT_TRUE(report.problems.empty());

  const std::string index = page("index.html");
  EXPECT_NE(index.find("<a href=\"category-1.html\">Adventures</a>"), std::string::npos);
  // Every world is on the main page once, so that one filter finds it.
  EXPECT_NE(index.find("Every world (2)"), std::string::npos);

  const std::string category = page("category-1.html");
  // A name from the catalogue is text, never markup.
  EXPECT_NE(category.find("Town &lt;of&gt; ZZT"), std::string::npos);
  EXPECT_EQ(category.find("Town <of>"), std::string::npos);
  EXPECT_NE(category.find("width=\"480\" height=\"400\""), std::string::npos);

  const std::string town = worldPageOf("TOWN");
  ASSERT_FALSE(town.empty());
  EXPECT_NE(town.find("id=\"board-0\""), std::string::npos);
  EXPECT_NE(town.find("id=\"board-1\""), std::string::npos);
  EXPECT_NE(town.find("Board 1: Dark &lt;cave&gt;"), std::string::npos);
  // The passage on the title leads to board 1, by its number and name.
  EXPECT_NE(town.find("<a href=\"#board-1\">east: board 1 (Dark &lt;cave&gt;)</a>, "
                      "<a href=\"#board-1\">passage at 10,5: board 1 (Dark &lt;cave&gt;)</a>"),
            std::string::npos);
  EXPECT_NE(town.find("data-lit=\"pictures/"), std::string::npos);
  EXPECT_NE(town.find("kelvora-catalogue play &#39;%zTOWN.ZIP TOWN.ZZT&#39;"), std::string::npos);
  // The archive's text, in code page 437's glyphs, its control byte a glyph too.
  EXPECT_NE(town.find("\u2591\u2592\u2593 to \u263a town"), std::string::npos);
  EXPECT_EQ(town.find('\x01'), std::string::npos);

  for (const char* file : {"gallery.css", "gallery.js", ".kelvora-gallery"}) {
    EXPECT_TRUE(fs::is_regular_file(site + "/" + file)) << file;
  }
  std::size_t pictures = 0;
  for (const auto& folder : fs::directory_iterator(site + "/pictures")) {
    for (const auto& picture : fs::directory_iterator(folder)) {
      if (picture.path().extension() != ".png") continue;
      EXPECT_EQ(fileText(picture.path()).substr(1, 3), "PNG");
      ++pictures;
    }
  }
  EXPECT_EQ(pictures, 6u);  // two boards each, and each dark one lit
}

TEST_F(GalleryFixture, ASecondRunRedrawsAndRewritesOnlyWhatChanged) {
  run();
  const auto inodeOf = [this](const std::string& name) {
    struct stat status {};
    ::stat((site + "/" + name).c_str(), &status);
    return status.st_ino;
  };
  const auto indexInode = inodeOf("index.html");

  GalleryReport again = run();
  EXPECT_EQ(again.drawn, 0);
  EXPECT_EQ(again.pictures, 0);
  EXPECT_EQ(again.pagesWritten, 0);
  EXPECT_EQ(inodeOf("index.html"), indexInode);

  // The same bytes written again: read, not drawn.
  writeFile(dir.path() + "/CAVES.ZZT", twoBoardWorld("CAVES", "Deep"));
  again = run();
  EXPECT_EQ(again.drawn, 0);

  // One world changed: that world alone is drawn, and the pages that show it are written.
  writeFile(dir.path() + "/CAVES.ZZT", twoBoardWorld("CAVES", "Deeper"));
  again = run();
  EXPECT_EQ(again.drawn, 1);
  EXPECT_EQ(again.pictures, 3);
  EXPECT_NE(worldPageOf("CAVES").find("Deeper"), std::string::npos);
  EXPECT_GT(again.pagesWritten, 0);
  EXPECT_GT(again.pagesKept, 0);

  // A play adds to the world's record: its page and its card say so, and nothing is drawn.
  std::ostringstream errors;
  ASSERT_EQ(playWithScript(dir.path(), "CAVES.ZZT", "exit 0", errors), 0) << errors.str();
  again = run();
  EXPECT_EQ(again.drawn, 0);
  EXPECT_NE(worldPageOf("CAVES").find("<dt>Played</dt><dd>1 time"), std::string::npos);
  EXPECT_NE(page("category-1.html").find("<dt>Played</dt><dd>1 time"), std::string::npos);
  // Played again, its folder is the same one: only its record grew.
  ASSERT_EQ(playWithScript(dir.path(), "CAVES.ZZT", "exit 0", errors), 0) << errors.str();
  EXPECT_FALSE(run().unchanged);
  EXPECT_NE(worldPageOf("CAVES").find("<dt>Played</dt><dd>2 times"), std::string::npos);
  EXPECT_TRUE(run().unchanged);

  EXPECT_EQ(run(true).drawn, 2);
}

TEST_F(GalleryFixture, AWorldNoLongerCataloguedLosesItsPagesAndPictures) {
  run();
  ASSERT_FALSE(worldPageOf("CAVES").empty());
  const std::string ownFile = site + "/pictures/mine.txt";
  writeFile(ownFile, "the user's");
  dir.write("grec.dat", linkRecord("Adventures", 0, "%c1") +
                            linkRecord("Town <of> ZZT", 1, "%zTOWN.ZIP TOWN.ZZT"));
  const GalleryReport report = run();
  EXPECT_EQ(report.worlds, 1);
  EXPECT_EQ(report.removed, 4);  // its page and its three pictures
  EXPECT_TRUE(worldPageOf("CAVES").empty());
  for (const auto& folder : fs::directory_iterator(site + "/pictures")) {
    EXPECT_EQ(folder.path().filename().string().find("CAVES"), std::string::npos);
  }
  EXPECT_EQ(fileText(ownFile), "the user's");

  // A world whose file goes keeps its card, with the reason, and loses its pictures.
  fs::remove(dir.path() + "/TOWN.ZIP");
  EXPECT_EQ(run().problems.size(), 1u);
  for (const auto& picture : fs::recursive_directory_iterator(site + "/pictures")) {
    EXPECT_NE(picture.path().extension(), ".png") << picture.path();
  }
}

TEST_F(GalleryFixture, AFolderOfOtherFilesIsRefusedAndPlantedLinksAreNotFollowed) {
  writeFile(site + "/notes.txt", "mine");
  EXPECT_THROW(run(), Failure);
  EXPECT_EQ(fileText(site + "/notes.txt"), "mine");
  fs::remove(site + "/notes.txt");

  run();
  // Links planted where the gallery writes: a page is replaced, never written through.
  CatalogueDir outside;
  writeFile(outside.path() + "/victim", "keep");
  fs::remove(site + "/index.html");
  fs::create_symlink(outside.path() + "/victim", site + "/index.html");
  run(true);
  EXPECT_FALSE(fs::is_symlink(site + "/index.html"));
  EXPECT_EQ(fileText(outside.path() + "/victim"), "keep");

  // A world's picture folder made a link: refused, nothing written through it.
  std::string caves;
  for (const auto& folder : fs::directory_iterator(site + "/pictures")) {
    if (folder.path().filename().string().starts_with("CAVES")) caves = folder.path();
  }
  ASSERT_FALSE(caves.empty());
  fs::remove_all(caves);
  fs::create_symlink(outside.path(), caves);
  EXPECT_THROW(run(true), Failure);
  EXPECT_EQ(fileText(outside.path() + "/victim"), "keep");
  EXPECT_EQ(outside.entries(), 1u);
}

TEST_F(GalleryFixture, AStateChangedBySomeoneElseRemovesNothingOutsideTheGallery) {
  run();
  CatalogueDir outside;
  writeFile(outside.path() + "/victim.html", "keep");
  const std::string relative = fs::relative(outside.path(), site).string();
  // The state names a page outside the folder, and a picture folder of a world now gone.
  std::string state = fileText(site + "/.kelvora-gallery");
  state += "page\t" + relative + "/victim.html\t1\n";
  writeFile(site + "/.kelvora-gallery", state);
  dir.write("grec.dat", linkRecord("Adventures", 0, "%c1"));
  run();
  EXPECT_EQ(fileText(outside.path() + "/victim.html"), "keep");
}

TEST(GalleryText, NamesFromFilesNeverBecomeMarkupOrControlBytes) {
  EXPECT_EQ(htmlEscaped("<a href='x'>&\""), "&lt;a href=&#39;x&#39;&gt;&amp;&quot;");
  EXPECT_EQ(textFromCp437("a\r\n\x1b[2J\tb\xdb"), "a\n\u2190[2J\tb\u2588");
  EXPECT_EQ(urlEncoded("a b/%?#\xe4"), "a%20b%2F%25%3F%23%E4");
}

}  // namespace
}  // namespace kelvora::testing
