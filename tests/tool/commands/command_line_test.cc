// The real binary's command line: exit statuses, where messages go, and -C.
#include <gtest/gtest.h>

#include <sstream>

#include "format/catalogue_fixture.h"
#include "tool/tool_fixture.h"

namespace kelvora::testing {
namespace {

bool oneMessageLine(const std::string& err) {
  return err.starts_with("kelvora-catalogue: ") && err.find('\n') == err.size() - 1;
}

TEST(CommandLine, BadUsageExitsTwoWithOneLineOnStandardError) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"find"},
      {"tree", "--bogus"},
      {"check", "extra"},
      {"import", "--name"},
      {"-C"},
      {"check", "tree"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    CatalogueDir dir;
    const ToolRun run = runTool(dir.path(), args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(oneMessageLine(run.err)) << run.err;
    EXPECT_EQ(dir.entries(), 0u);
  }
}

// An option's mistake is told in one short line that names the help of the command it was given
// to.
TEST(CommandLine, AnOptionErrorIsShortAndNamesItsCommandsHelp) {
  struct Case {
    std::vector<std::string> args;
    std::string help;
  };
  const std::vector<Case> cases = {
      {{"show", "--board", "-1", "A.ZZT"}, "(see kelvora-catalogue show --help)"},
      {{"show", "--link", "0"}, "(see kelvora-catalogue show --help)"},
      {{"show"}, "(see kelvora-catalogue show --help)"},
      {{"played", "--keep", "0", "A.ZZT"}, "(see kelvora-catalogue played --help)"},
      {{"tree", "--bogus"}, "(see kelvora-catalogue tree --help)"},
      {{"remove"}, "(see kelvora-catalogue remove --help)"},
      {{"frobnicate"}, "(see kelvora-catalogue --help)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CatalogueDir dir;
    const ToolRun run = runTool(dir.path(), c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(oneMessageLine(run.err)) << run.err;
    EXPECT_TRUE(run.err.ends_with(c.help + "\n")) << run.err;
    // Short enough that a terminal of 80 columns breaks it once at most.
    EXPECT_LE(run.err.size(), 100u) << run.err;
  }
}

TEST(CommandLine, EveryHelpFitsEightyColumns) {
  for (const char* command : {"", "import", "check", "remove", "tree", "find", "played", "play",
                              "show", "info", "pick"}) {
    SCOPED_TRACE(command);
    CatalogueDir dir;
    std::vector<std::string> args;
    if (*command != '\0') args.emplace_back(command);
    args.emplace_back("--help");
    const ToolRun run = runTool(dir.path(), args);
    EXPECT_EQ(run.status, 0);
    std::istringstream lines(run.out);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_GT(count, 3u);
  }
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {{"--help"}, "Usage: kelvora-catalogue"}, {{"-h"}, "Usage: kelvora-catalogue"},
      {{"import", "--help"}, "--dry-run"},      {{"tree", "--help"}, "--json"},
      {{"--version"}, "kelvora-catalogue "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CatalogueDir dir;
    const ToolRun run = runTool(dir.path(), c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.entries(), 0u);
  }
}

TEST(CommandLine, ReadingCommandsCreateNothingAndFailWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    bool message = false;  // find, like grep, finds nothing in silence
  };
  const std::vector<Case> cases = {
      {{"check"}, 0, ""},
      {{"tree"}, 0, ""},
      {{"tree", "--json"},
       0,
       "{\n  \"links\": [],\n  \"name\": \"Main Category\",\n  \"number\": 0\n}\n"},
      {{"find", "town"}, 1, ""},
      {{"import", "--dry-run"},
       0,
       "Nothing to add: no world found under the catalogue directory\n"},
      {{"import", "/"}, 1, "", true},
      {{"import", "missing"}, 1, "", true},
      {{"-C", "missing", "check"}, 1, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CatalogueDir dir;
    const ToolRun run = runTool(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    if (c.message) {
      EXPECT_TRUE(oneMessageLine(run.err)) << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(dir.entries(), 0u);
  }
}

TEST(CommandLine, DashCTakesTheCatalogueAndEveryPathFromThatDirectory) {
  CatalogueDir base;
  writeFile(base.pathOf("cat/games/A.ZZT"), worldBytes("Alpha"));
  writeFile(base.pathOf("games/B.ZZT"), worldBytes("Not this one"));

  const ToolRun run = runTool(base.path(), {"-C", "cat", "import", "--name", "Batch", "games"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(reachableWorlds(base.pathOf("cat")), (std::map<std::string, int>{{"games/A.ZZT", 1}}));
  EXPECT_FALSE(base.exists("grec.dat"));

  const ToolRun tree = runTool(base.path(), {"-C", "cat", "tree"});
  EXPECT_EQ(tree.status, 0);
  EXPECT_EQ(tree.out, "Batch  %c1\n  Alpha  games/A.ZZT\n");
  const ToolRun found = runTool(base.path(), {"-C", "cat", "find", "alpha"});
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.out, "Main Category > Batch > Alpha  games/A.ZZT  (in the name)\n");
}

}  // namespace
}  // namespace kelvora::testing
