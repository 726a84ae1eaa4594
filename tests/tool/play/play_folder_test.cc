#include "tool/play/play_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "format/catalogue_fixture.h"
#include "format/failure.h"
#include "tool/play/play_fixture.h"

namespace kelvora::testing {
namespace {

namespace fs = std::filesystem;

struct PlayFolderCase {
  const char* name;
  // Sets up .play in the catalogue directory; `elsewhere` is a directory beside it.
  std::function<void(const CatalogueDir& dir, const CatalogueDir& elsewhere)> setUp;
  const char* refusal;  // empty when the play directory is made
};

// The play directories must lie in the catalogue directory: a .play that leads elsewhere (a
// symbolic link, even a dangling one) is refused before anything is made through it.
TEST(PlayDirectory, IsMadeOnlyInsideTheCatalogueDirectory) {
  const std::vector<PlayFolderCase> cases = {
      {"no .play yet", [](const CatalogueDir&, const CatalogueDir&) {}, ""},
      {"a folder of its own",
       [](const CatalogueDir& dir, const CatalogueDir&) {
         fs::create_directory(dir.pathOf(".play"));
       },
       ""},
      {"a link to a folder elsewhere",
       [](const CatalogueDir& dir, const CatalogueDir& elsewhere) {
         fs::create_directory_symlink(elsewhere.path(), dir.pathOf(".play"));
       },
       "cannot use .play: a symbolic link, not a folder of its own"},
      {"a link leading nowhere",
       [](const CatalogueDir& dir, const CatalogueDir& elsewhere) {
         fs::create_directory_symlink(elsewhere.pathOf("gone"), dir.pathOf(".play"));
       },
       "cannot use .play: a symbolic link, not a folder of its own"},
  };
  for (const PlayFolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogueDir dir;
    CatalogueDir elsewhere;
    c.setUp(dir, elsewhere);
    std::string refusal;
    try {
      const PlayDirectory made = openPlayDirectory(dir.path(), "TOWN-0123abcd");
      EXPECT_EQ(made.path, dir.pathOf(".play/TOWN-0123abcd"));
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(made.path)));
    } catch (const Failure& failure) {
      refusal = failure.what();
    }
    EXPECT_EQ(refusal, c.refusal);
    EXPECT_EQ(elsewhere.entries(), 0u) << "something was made outside the catalogue directory";
  }
}

// A world's folder made a link to elsewhere, before a play or by the game while it runs, or the
// world's copy made one by the game: nothing is written there, and nothing read from there goes
// into the archive.
TEST(PlayDirectory, AFolderOrCopySwappedForALinkIsRefusedOrChangesNothing) {
  const std::string address = "%zGAMES.ZIP TOWN.ZZT";
  const std::string folder = ".play/" + playDirectoryName(address, "TOWN.ZZT");
  const std::string folderName = fs::path(folder).filename().string();
  struct Case {
    std::string what;
    bool beforePlaying;  // the folder made a link before the play
    std::string script;  // the game's, given `elsewhere`
    int status;
    std::string message;  // empty: none
    std::string link;     // what has become a link
  };
  const std::vector<Case> cases = {
      {"the folder, between plays", true, "echo played >>\"$1\"\n", PLAY_NOT_STARTED,
       "cannot use " + folder + ": a symbolic link, not a folder of its own", folder},
      {"the folder, during the game", false,
       "echo played >>\"$1\"; cd .. && mv \"$OLDPWD\" moved && ln -s @ '" + folderName + "'\n",
       PLAY_DONE, "", folder},
      {"the copy, during the game", false, "rm \"$1\"; ln -s @/TOWN.ZZT \"$1\"\n", PLAY_DONE, "",
       folder + "/TOWN.ZZT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayFixture f;
    CatalogueDir elsewhere;
    writeZip(f.dir.pathOf("GAMES.ZIP"), {{"TOWN.ZZT", world("TOWN")}});
    // What an attacker would have go into the archive.
    writeFile(elsewhere.pathOf("TOWN.ZZT"), world("TOWN", "from elsewhere"));
    f.game("");
    ASSERT_EQ(f.play(address), PLAY_DONE) << f.errors.str();
    if (c.beforePlaying) {
      fs::remove_all(f.dir.pathOf(folder));
      fs::create_directory_symlink(elsewhere.path(), f.dir.pathOf(folder));
    }
    std::string script = c.script;
    if (const auto at = script.find('@'); at != std::string::npos) {
      script.replace(at, 1, "'" + elsewhere.path() + "'");
    }
    f.game(script);
    f.errors.str("");
    EXPECT_EQ(f.play(address), c.status);
    EXPECT_EQ(f.errors.str(), c.message.empty() ? "" : messages(c.message + "\n"));
    ASSERT_TRUE(fs::is_symlink(f.dir.pathOf(c.link))) << "no link was made";
    const std::string held = entryOf(f.dir.pathOf("GAMES.ZIP"), "TOWN.ZZT");
    EXPECT_TRUE(held == world("TOWN") || held == world("TOWN") + "played\n") << held;
    EXPECT_EQ(elsewhere.read("TOWN.ZZT"), world("TOWN", "from elsewhere"));
    EXPECT_EQ(elsewhere.entries(), 1u) << "something was written outside the catalogue directory";
  }
}

// The catalogue's game files may be renamed (zzt.exe to ZZT.EXE): the link to the old name is
// made again, so that the game still finds them.
TEST(PlayDirectory, ALinkToAGameFileRenamedIsMadeAgain) {
  PlayFixture f;
  writeFile(f.dir.pathOf("TOWN.ZZT"), world("TOWN"));
  writeFile(f.dir.pathOf("zzt.exe"), "engine");
  writeFile(f.dir.pathOf("zzt.dat"), "data");
  f.game("cat ZZT.EXE ZZT.DAT >>\"$1\" || exit 7\n");
  ASSERT_EQ(f.play("TOWN.ZZT"), PLAY_DONE) << f.errors.str();
  fs::rename(f.dir.pathOf("zzt.exe"), f.dir.pathOf("Zzt.Exe"));
  fs::rename(f.dir.pathOf("zzt.dat"), f.dir.pathOf("ZZT.DAT"));
  EXPECT_EQ(f.play("TOWN.ZZT"), PLAY_DONE) << f.errors.str();
  EXPECT_EQ(f.dir.read("TOWN.ZZT"), world("TOWN") + "enginedataenginedata");
}

// A ZZT.CFG (or game file) the user put in a world's play folder is the world's own setting:
// every later play leaves it as it is, though the catalogue directory has one too.
TEST(PlayDirectory, AGameFileTheUserPutInThePlayFolderIsKept) {
  PlayFixture f;
  writeFile(f.dir.pathOf("TOWN.ZZT"), world("TOWN"));
  writeFile(f.dir.pathOf("ZZT.CFG"), "the catalogue's\n");
  f.game("cat ZZT.CFG >>\"$1\"\n");
  ASSERT_EQ(f.play("TOWN.ZZT"), PLAY_DONE) << f.errors.str();
  const std::string config =
      f.dir.pathOf(".play/" + playDirectoryName("TOWN.ZZT", "TOWN.ZZT") + "/ZZT.CFG");
  ASSERT_TRUE(fs::is_symlink(config));
  fs::remove(config);
  writeFile(config, "the world's own\n");
  for (int play = 0; play < 2; ++play) {
    EXPECT_EQ(f.play("TOWN.ZZT"), PLAY_DONE) << f.errors.str();
    EXPECT_FALSE(fs::is_symlink(config)) << "replaced by a link";
  }
  EXPECT_EQ(f.dir.read("TOWN.ZZT"),
            world("TOWN") + "the catalogue's\nthe world's own\nthe world's own\n");
}

}  // namespace
}  // namespace kelvora::testing
