// pick: the list handed to fzf, the preview's quoting, the world chosen through fzf's filter
// played and recorded by the real play command, and what happens without fzf.
#include "tool/commands/pick.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "format/catalogue_fixture.h"
#include "tool/catalogue/locked_files.h"
#include "tool/tool_fixture.h"
#include "world/board_fixture.h"

namespace kelvora::testing {
namespace {

// Sets an environment variable for the programs a test starts, and puts it back after.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) saved_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// Main category: Town, Caves (category 1: Deep, a link back, Odd), Towns (category 2: Village);
// a deleted link.
class PickTest : public ::testing::Test {
 protected:
  PickTest() {
    dir.write(CATEGORY_FILE, categoryRecord("Caves") + categoryRecord("Towns"));
    dir.write(LINK_FILE,
              linkRecord("Town", 0, "TOWN.ZZT") + linkRecord("Caves", 0, "%c1") +
                  linkRecord("Deep", 1, "%zCAVES.ZIP DEEP.ZZT") + linkRecord("Back", 1, "%c0") +
                  linkRecord("It's $(touch pwned)", 1, "ODD'S $(X).ZZT") +
                  linkRecord("Gone", FREE_SLOT, "GONE.ZZT") + linkRecord("Towns", 0, "%c2") +
                  linkRecord("Village", 2, "VILLAGE.ZZT"));
  }

  CatalogueDir dir;
};

TEST_F(PickTest, ListsEachReachableWorldWithItsRecordNamePathAndAddress) {
  const CatalogueSnapshot catalogue = readCatalogue(dir.fd());
  // Names first in a field of their own, whose tab fzf shows as the gap's last blank; the record
  // number before it, which fzf does not show.
  EXPECT_EQ(pickList(catalogue),
            "1\tTown                \tMain Category  TOWN.ZZT\n"
            "3\tDeep                \tMain Category > Caves  %zCAVES.ZIP DEEP.ZZT\n"
            "5\tIt's $(touch pwned) \tMain Category > Caves  ODD'S $(X).ZZT\n"
            "8\tVillage             \tMain Category > Towns  VILLAGE.ZZT\n");
}

// A world "Recently played" lists is listed once, where the rest of the catalogue has it; one
// that only the history still lists (its link since removed) stays listed there.
TEST_F(PickTest, ListsEachWorldOnceThoughRecentlyPlayedListsItToo) {
  dir.write(CATEGORY_FILE,
            categoryRecord("Caves") + categoryRecord("Towns") + categoryRecord("Recently played"));
  dir.write(LINK_FILE, dir.read(LINK_FILE) + linkRecord("Recently played", 0, "%c3") +
                           linkRecord("Deep", 3, "%zcaves.zip deep.zzt") +
                           linkRecord("Old", 3, "OLD.ZZT") + linkRecord("Town", 3, "TOWN.ZZT"));
  EXPECT_EQ(pickList(readCatalogue(dir.fd())),
            "1\tTown                \tMain Category  TOWN.ZZT\n"
            "3\tDeep                \tMain Category > Caves  %zCAVES.ZIP DEEP.ZZT\n"
            "5\tIt's $(touch pwned) \tMain Category > Caves  ODD'S $(X).ZZT\n"
            "8\tVillage             \tMain Category > Towns  VILLAGE.ZZT\n"
            "11\tOld                 \tMain Category > Recently played  OLD.ZZT\n");
}

TEST_F(PickTest, PlaysTheWorldFzfChoosesAndRecordsItAsPlayed) {
  // The game writes where it was started and the world it was given, one a line.
  const std::string game = dir.pathOf("game");
  writeFile(game, "#!/bin/sh\npwd > \"$0.args\"\nprintf '%s\\n' \"$@\" >> \"$0.args\"\n");
  ::chmod(game.c_str(), 0755);
  const ScopedVariable engine("KELVORA_GAME", game);
  writeFile(dir.pathOf("TOWN.ZZT"), worldBytes("TOWN"));
  // The game reads only the first word of a loose world's address, and so does the launch.
  writeFile(dir.pathOf("ODD'S"), worldBytes("ODD"));
  writeZip(dir.pathOf("CAVES.ZIP"), {{"DEEP.ZZT", worldBytes("DEEP")}});
  struct Case {
    std::string query;
    std::string address;
    std::string placed;  // the file the game is given: the stored name, as it reloads the world
    std::string name;    // the link's, first in Recently played
  };
  const std::vector<Case> cases = {
      {"deep", "%zCAVES.ZIP DEEP.ZZT", "DEEP.ZZT", "Deep"},
      {"town", "TOWN.ZZT", "TOWN.ZZT", "Town"},
      {"touch pwned", "ODD'S $(X).ZZT", "ODD.ZZT", "It's $(touch pwned)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const ToolRun run = runTool(dir.path(), {"pick", "--filter", c.query});
    EXPECT_EQ(run.status, 0) << run.err;
    // Chosen without a look at the list: what is played is said.
    EXPECT_EQ(run.out, "Playing \"" + c.name + "\" (" + c.address + ")\n");
    const std::string args = dir.read("game.args");
    EXPECT_NE(args.find("/.play/"), std::string::npos) << args;
    EXPECT_TRUE(args.ends_with("\n" + c.placed + "\n")) << args;
    const ToolRun history = runTool(dir.path(), {"tree"});
    EXPECT_NE(history.out.find("Recently played  %c3\n  " + c.name + "  " + c.address + "\n"),
              std::string::npos)
        << history.out;
  }
  EXPECT_FALSE(dir.exists("pwned"));
  // Typing matches the names; the categories' names and the addresses only when asked.
  const ScopedVariable noGame("KELVORA_GAME", "true");
  writeFile(dir.pathOf("VILLAGE.ZZT"), worldBytes("VILLAGE"));
  for (const std::string query : {"caves deep", "VILLAGE.ZZT", "Towns"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(runTool(dir.path(), {"pick", "--filter", query}).status, 1);
    EXPECT_EQ(runTool(dir.path(), {"pick", "--paths", "--filter", query}).status, 0);
  }
  // play's status is pick's: here, a game that fails.
  const ScopedVariable failing("KELVORA_GAME", "false");
  EXPECT_EQ(runTool(dir.path(), {"pick", "--filter", "town"}).status, 4);
}

TEST_F(PickTest, PreviewRunsShowForTheLineWhateverTheDirectoryIsCalled) {
  const std::string odd = dir.pathOf("it's $(touch pwned) `x`");
  std::filesystem::create_directories(odd);
  writeFile(odd + "/" + CATEGORY_FILE, "");
  writeFile(odd + "/" + LINK_FILE, linkRecord("Town", 0, "TOWN.ZZT"));
  BoardDraft title;
  title.put(1, 1, 21, 0x0E);
  writeFile(odd + "/TOWN.ZZT", worldFile(title));
  std::string command = previewCommand(KELVORA_CATALOGUE, odd);
  // As fzf does: the field, quoted, in place of {1}.
  command.replace(command.find("{1}"), 3, "'1'");
  const ToolRun shown = runTool(odd, {"show", "--color=always", "TOWN.ZZT"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  FILE* shell = ::popen(command.c_str(), "r");
  ASSERT_NE(shell, nullptr);
  std::string out;
  char buffer[4096];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, shell))
    out.append(buffer, got);
  EXPECT_EQ(::pclose(shell), 0);
  EXPECT_EQ(out, shown.out);
  EXPECT_FALSE(dir.exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists(odd + "/pwned"));
}

// A stand-in for fzf that keeps its arguments and its input, and ends as it is told: 130 is how
// fzf ends on Escape and on Ctrl-C alike.
class FakeFzf {
 public:
  FakeFzf(const CatalogueDir& dir, int status)
      : bin_(dir.pathOf("bin")), path_("PATH", bin_ + ":" + std::string(::getenv("PATH"))) {
    writeFile(bin_ + "/fzf",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\ncat > \"$0.in\"\nexit " +
                  std::to_string(status) + "\n");
    ::chmod((bin_ + "/fzf").c_str(), 0755);
  }
  std::string read(const char* what) const {
    std::ifstream in(bin_ + "/fzf." + what);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::string bin_;
  ScopedVariable path_;
};

TEST_F(PickTest, LeavingTheListChoosesNothingAndEndsWithStatusZero) {
  const FakeFzf fzf(dir, 130);
  const ScopedVariable engine("KELVORA_GAME", "false");
  const ToolRun run = runTool(dir.path(), {"pick"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(dir.exists(".play"));
  // Readable on 80 columns: the title screen goes below the list on a terminal too narrow for
  // both side by side, and fzf shows each tab of the list as one blank.
  const std::string args = fzf.read("args");
  EXPECT_NE(args.find("\n--preview-window=right,62,wrap,<102(down,50%,wrap)\n"), std::string::npos)
      << args;
  EXPECT_NE(args.find("\n--with-nth=2..\n--tabstop=1\n"), std::string::npos) << args;
  const std::string list = fzf.read("in");
  const PlayFolders folders(dir.path());
  KeptVerdicts verdicts(std::filesystem::canonical(dir.path()).string());
  EXPECT_EQ(list, pickList(readCatalogue(dir.fd()), &folders, &verdicts));
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
  }
}

// fzf's answer is the record number: one of five digits, and the catalogue's last record.
TEST(Pick, ChoosesAWorldInAFiveDigitRecordAndInTheLastRecord) {
  CatalogueDir dir;
  std::string links;
  for (int i = 1; i < 10000; ++i) links += linkRecord("Gone", FREE_SLOT, "GONE.ZZT");
  links += linkRecord("Far", 0, "FAR.ZZT") + linkRecord("Gone", FREE_SLOT, "GONE.ZZT") +
           linkRecord("Last", 0, "LAST.ZZT");
  dir.write(LINK_FILE, links);
  writeFile(dir.pathOf("FAR.ZZT"), worldBytes("FAR"));
  writeFile(dir.pathOf("LAST.ZZT"), worldBytes("LAST"));
  const ScopedVariable engine("KELVORA_GAME", "true");
  const ScopedVariable history("KELVORA_HISTORY", "0");
  // Each world played has its play directory, .play/NAME-NUMBER.
  const auto played = [&](const std::string& file) {
    if (!dir.exists(".play")) return false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.pathOf(".play"))) {
      if (entry.path().filename().string().starts_with(file + "-")) return true;
    }
    return false;
  };
  for (const auto& [name, file] : {std::pair{"Far", "FAR"}, {"Last", "LAST"}}) {
    SCOPED_TRACE(name);
    const ToolRun run = runTool(dir.path(), {"pick", "--filter", name});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(played(file));
  }
}

TEST_F(PickTest, NoMatchOrNoFzfExitsOneWithOneLine) {
  const ToolRun none = runTool(dir.path(), {"pick", "--filter", "qqqzzz"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "kelvora-catalogue: no world matches\n");
  const ScopedVariable path("PATH", "/nonexistent");
  const ToolRun missing = runTool(dir.path(), {"pick", "--filter", "town"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "kelvora-catalogue: pick needs fzf, which is not installed (Debian package fzf)\n");
  EXPECT_FALSE(dir.exists(".play"));
}

}  // namespace
}  // namespace kelvora::testing
