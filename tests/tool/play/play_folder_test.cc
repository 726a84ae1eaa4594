#include "tool/play/play_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "format/catalogue_fixture.h"
#include "format/failure.h"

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

}  // namespace
}  // namespace kelvora::testing
