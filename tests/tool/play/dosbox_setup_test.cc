// DOSBox as play runs it: with the play folder's settings, never the user's, and its output in
// a log of that folder instead of over the terminal, kept only when the game failed.
#include "tool/play/dosbox_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "format/catalogue_fixture.h"
#include "tool/play/play_folder.h"
#include "tool/play/session.h"
#include "tool/tool_fixture.h"

namespace kelvora::testing {
namespace {

constexpr const char* ADDRESS = "TOWN.ZZT";

class DosboxPlay : public ::testing::Test {
 protected:
  DosboxPlay() {
    writeFile(dir.pathOf("TOWN.ZZT"), worldBytes("TOWN"));
    writeFile(dir.pathOf("zzt.exe"), "MZ");
    // DOSBox's stand-in: as chatty as DOSBox on both streams, it keeps the settings it was
    // started with and ends with the status in ../../status.
    writeFile(
        dir.pathOf("bin/dosbox"),
        "#!/bin/sh\necho 'DOSBox version 0.74-3'\necho 'ALSA:Can'\"'\"'t open sequencer' >&2\n"
        "cat \"$2\" >../../settings.seen\nexit \"$(cat ../../status)\"\n");
    ::chmod(dir.pathOf("bin/dosbox").c_str(), 0755);
    // The default engine is started by its name, as the shell would: through the process's PATH.
    const char* path = std::getenv("PATH");
    oldPath = path == nullptr ? "" : path;
    ::setenv("PATH", (dir.pathOf("bin") + ":" + oldPath).c_str(), 1);
  }
  ~DosboxPlay() override { ::setenv("PATH", oldPath.c_str(), 1); }
  int play(int status) {
    writeFile(dir.pathOf("status"), std::to_string(status));
    PlayOptions options;
    options.address = ADDRESS;
    options.path = dir.pathOf("bin");
    options.history = false;
    errors.str("");
    linkAddress(dir.path(), options.address);
    return runPlay(dir.path(), options, errors);
  }
  std::string folder() const { return ".play/" + playDirectoryName(ADDRESS, "TOWN.ZZT"); }

  CatalogueDir dir;
  std::string oldPath;
  std::ostringstream errors;
};

TEST_F(DosboxPlay, ItsOutputGoesToALogKeptOnlyWhenTheGameFailed) {
  ASSERT_EQ(play(0), PLAY_DONE) << errors.str();
  EXPECT_EQ(errors.str(), "");
  EXPECT_FALSE(std::filesystem::exists(dir.pathOf(folder() + "/dosbox.log")));
  EXPECT_EQ(dir.read("settings.seen"), dosboxSettings());

  EXPECT_EQ(play(3), PLAY_GAME_FAILED);
  EXPECT_EQ(errors.str(), "kelvora-catalogue: DOSBox's output is in " + folder() +
                              "/dosbox.log\n"
                              "kelvora-catalogue: the game ended with status 3\n");
  EXPECT_EQ(dir.read(folder() + "/dosbox.log"),
            "DOSBox version 0.74-3\nALSA:Can't open sequencer\n");

  // The next play's output replaces the last one's.
  ASSERT_EQ(play(0), PLAY_DONE) << errors.str();
  EXPECT_FALSE(std::filesystem::exists(dir.pathOf(folder() + "/dosbox.log")));
}

TEST_F(DosboxPlay, SettingsTheUserEditedStayAndALinkInTheirPlaceIsNotFollowed) {
  ASSERT_EQ(play(0), PLAY_DONE) << errors.str();
  writeFile(dir.pathOf(folder() + "/dosbox.conf"), "[cpu]\ncycles=3000\n");
  ASSERT_EQ(play(0), PLAY_DONE) << errors.str();
  EXPECT_EQ(dir.read("settings.seen"), "[cpu]\ncycles=3000\n");

  CatalogueDir outside;
  writeFile(outside.pathOf("mine.conf"), "someone else's");
  std::filesystem::remove(dir.pathOf(folder() + "/dosbox.conf"));
  std::filesystem::create_symlink(outside.pathOf("mine.conf"),
                                  dir.pathOf(folder() + "/dosbox.conf"));
  std::filesystem::create_symlink(outside.pathOf("log"), dir.pathOf(folder() + "/dosbox.log"));
  ASSERT_EQ(play(3), PLAY_GAME_FAILED);
  EXPECT_EQ(dir.read("settings.seen"), dosboxSettings());
  EXPECT_EQ(outside.read("mine.conf"), "someone else's");
  EXPECT_FALSE(std::filesystem::exists(outside.pathOf("log")));
  EXPECT_FALSE(std::filesystem::is_symlink(dir.pathOf(folder() + "/dosbox.log")));
}

}  // namespace
}  // namespace kelvora::testing
