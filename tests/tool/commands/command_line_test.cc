// The real binary's command line: exit statuses, where messages go, and -C.
#include <gtest/gtest.h>

#include <sstream>

#include "format/catalogue_fixture.h"
#include "tool/catalogue/snapshot.h"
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
                              "show", "info", "pick", "saves", "engine"}) {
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
    // The program's own help on an 80 by 25 screen, with the prompt's line left over.
    if (*command == '\0') {
      EXPECT_LE(count, 24u);
    }
  }
}

// A slip of the fingers in a command or an option is answered with what was meant.
TEST(CommandLine, AMistypedCommandOrOptionSuggestsTheNearestOne) {
  struct Case {
    std::vector<std::string> args;
    std::string hint;  // empty: none
  };
  const std::vector<Case> cases = {
      {{"improt"}, "; did you mean import?"},
      {{"fnid", "town"}, "; did you mean find?"},
      {{"--verison"}, "; did you mean --version?"},
      {{"import", "--dryrun"}, "; did you mean --dry-run?"},
      {{"import", "--nmae=Batch"}, "; did you mean --name?"},
      {{"tree", "--jsno"}, "; did you mean --json?"},
      {{"saves", "--unplayd"}, "; did you mean --unplayed?"},
      {{"xyzzy"}, ""},
      {{"tree", "-x"}, ""},
      {{"tree", "--everything"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CatalogueDir dir;
    const ToolRun run = runTool(dir.path(), c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(oneMessageLine(run.err)) << run.err;
    if (c.hint.empty()) {
      EXPECT_EQ(run.err.find("did you mean"), std::string::npos) << run.err;
    } else {
      EXPECT_NE(run.err.find(c.hint + " (see kelvora-catalogue"), std::string::npos) << run.err;
    }
  }
}

// Every command that takes a world takes it by a link's name as the lists show it (its whole
// name or the start of one), and takes an address's words unquoted; a name several worlds share
// is refused with their addresses.
TEST(CommandLine, EveryCommandThatTakesAWorldTakesItsNameOrItsWordsUnquoted) {
  CatalogueDir dir;
  writeZip(dir.pathOf("zips/TOWN.ZIP"), {{"TOWN.ZZT", worldBytes("TOWN")}});
  writeFile(dir.pathOf("games/CAVES.ZZT"), worldBytes("CAVES"));
  writeFile(dir.pathOf("kr/B0.zzt"), worldBytes("B0"));
  writeFile(dir.pathOf("kr/B1.zzt"), worldBytes("B1"));
  dir.write(CATEGORY_FILE, "");
  dir.write(LINK_FILE, linkRecord("TOWN (zips)", 0, "%zzips/TOWN.ZIP TOWN.ZZT") +
                           linkRecord("Caves of Zem", 0, "games/CAVES.ZZT") +
                           linkRecord("brdskip (B0.zzt)", 0, "kr/B0.zzt") +
                           linkRecord("brdskip (B1.zzt)", 0, "kr/B1.zzt"));
  ::setenv("KELVORA_GAME", "true", 1);
  ::setenv("KELVORA_HISTORY", "0", 1);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // what standard output holds
  };
  const std::vector<Case> cases = {
      {{"info", "TOWN", "(zips)"}, 0, "Name: TOWN\n"},
      {{"info", "%zzips/TOWN.ZIP", "TOWN.ZZT"}, 0, "Name: TOWN\n"},
      {{"info", "caves"}, 0, "Name: CAVES\n"},
      {{"show", "--plain", "Caves", "of", "Zem"}, 0, ""},
      {{"engine", "Caves", "of"}, 0, "Engine: "},
      {{"engine", "%zzips/TOWN.ZIP", "TOWN.ZZT"}, 0, "Engine: "},
      {{"play", "TOWN", "(zips)"}, 0, ""},
      {{"play", "--", "%zzips/TOWN.ZIP", "TOWN.ZZT"}, 0, ""},
      {{"played", "caves", "of", "zem"}, 0, ""},
      {{"played", "%zzips/TOWN.ZIP", "TOWN.ZZT"}, 0, ""},
      {{"info", "brdskip"}, 1, ""},
      {{"play", "brdskip"}, 1, ""},
      {{"played", "brdskip"}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ToolRun run = runTool(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    if (c.status == 1) {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err,
                "kelvora-catalogue: \"brdskip\" names 2 worlds; give the address of the one you "
                "mean:\n"
                "  brdskip (B0.zzt)  kr/B0.zzt\n"
                "  brdskip (B1.zzt)  kr/B1.zzt\n");
    }
  }
  ::unsetenv("KELVORA_GAME");
  ::unsetenv("KELVORA_HISTORY");
  // Both plays of the archive's world played the one world, in one play folder.
  const ToolRun history = runTool(dir.path(), {"tree"});
  EXPECT_NE(history.out.find("Recently played  %c1\n  TOWN (zips)  %zzips/TOWN.ZIP TOWN.ZZT\n"
                             "  Caves of Zem  games/CAVES.ZZT\n"),
            std::string::npos)
      << history.out;
}

// A command that finds nothing says so in a line, and exits 1.
TEST(CommandLine, FindingNothingIsSaidInALine) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string links = linkRecord("Town", 0, "TOWN.ZZT");
  };
  const std::vector<Case> cases = {
      {{"find", "zzzzz"}, "kelvora-catalogue: no link's name or file names hold \"zzzzz\"\n"},
      {{"saves"}, "kelvora-catalogue: no world has a saved game or a high score yet\n"},
      {{"saves", "--tsv"}, "kelvora-catalogue: no world has a saved game or a high score yet\n"},
      // A catalogue of no world has no world played either.
      {{"saves", "--unplayed"}, "kelvora-catalogue: the catalogue lists no world\n", ""},
      {{"play", "--random", "--unplayed"},
       "kelvora-catalogue: no world of the catalogue to choose from\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CatalogueDir dir;
    dir.write(LINK_FILE, c.links);
    const ToolRun run = runTool(dir.path(), c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.message);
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

// Run in a folder without a catalogue (by mistake, most often), a command that reads one says so
// and where, rather than report an empty catalogue as a sound one; nothing is created.
TEST(CommandLine, ReadingCommandsCreateNothingAndRefuseAFolderWithoutACatalogue) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string message;  // what the one line on standard error holds
  };
  const std::string none = "no catalogue here: no grec.dat in ";
  const std::vector<Case> cases = {
      {{"check"}, 1, "", none},
      {{"tree"}, 1, "", none},
      {{"tree", "--json"}, 1, "", none},
      {{"find", "town"}, 1, "", none},
      {{"saves"}, 1, "", none},
      {{"played"}, 1, "", none},
      {{"remove", "%c1"}, 1, "", none},
      {{"pick", "--filter", "town"}, 1, "", none},
      {{"play", "--random"}, 1, "", none},
      {{"import", "--dry-run"},
       0,
       "Nothing to add: no world found under the catalogue directory\n",
       "no catalogue here yet: this import would start one in "},
      {{"import", "/"}, 1, "", " "},
      {{"import", "missing"}, 1, "", " "},
      {{"-C", "missing", "check"}, 1, "", "cannot enter missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CatalogueDir dir;
    const ToolRun run = runTool(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_TRUE(oneMessageLine(run.err)) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    if (c.message == none) {
      EXPECT_TRUE(run.err.ends_with(dir.path() + "; use -C DIR or cd to your catalogue\n"))
          << run.err;
    }
    EXPECT_EQ(dir.entries(), 0u);
  }
  // An empty catalogue is one: its files are there.
  CatalogueDir empty;
  empty.write(CATEGORY_FILE, "");
  empty.write(LINK_FILE, "");
  const ToolRun tree = runTool(empty.path(), {"tree"});
  EXPECT_EQ(tree.status, 0) << tree.err;
  EXPECT_EQ(tree.out, "");
}

// An import where there was no catalogue says that it started one, and where.
TEST(CommandLine, AnImportThatStartsACatalogueSaysSo) {
  CatalogueDir dir;
  writeFile(dir.pathOf("games/A.ZZT"), worldBytes("Alpha"));
  const ToolRun first = runTool(dir.path(), {"import", "games"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "kelvora-catalogue: started a new catalogue in " + dir.path() + "\n");
  writeFile(dir.pathOf("more/B.ZZT"), worldBytes("Beta"));
  const ToolRun second = runTool(dir.path(), {"import", "more"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "");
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
  // -C goes after the command as well; a second one is taken from the first, as make does.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-C", "cat", "find", "alpha"},
        {"find", "-C", "cat", "alpha"},
        {"-C", "cat/games", "find", "-C", "..", "alpha"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ToolRun found = runTool(base.path(), args);
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out,
              "Link  Name   Address      Matched  Category\n"
              "1     Alpha  games/A.ZZT  name     Main Category > Batch\n");
  }
}

}  // namespace
}  // namespace kelvora::testing
