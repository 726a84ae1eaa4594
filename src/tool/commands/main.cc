// kelvora-catalogue: builds and inspects a kelvora catalogue from the command line.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <limits>
#include <sstream>

#include "format/failure.h"
#include "tool/catalogue/fitted_lines.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/shown_text.h"
#include "tool/commands/commands.h"
#include "tool/commands/engine.h"
#include "tool/commands/import.h"
#include "tool/commands/pick.h"
#include "tool/commands/played.h"
#include "tool/commands/random_play.h"
#include "tool/commands/remove.h"
#include "tool/commands/saves.h"
#include "tool/commands/show.h"
#include "tool/play/session.h"

namespace {

constexpr int USAGE_STATUS = 2;

// Failures name paths and addresses as they came: shown escaped and cut, as every message shows
// them, since no name from outside may reach the terminal raw or fill it.
int report(const std::string& message) {
  std::cerr << "kelvora-catalogue: " << kelvora::shownCut(message, kelvora::MESSAGE_MOST) << '\n';
  return 1;
}

// The help's lines, descriptions broken at blanks under their own column, fit 80 columns.
constexpr std::size_t HELP_COLUMNS = 80;
constexpr std::size_t HELP_NAME_COLUMN = 26;

std::string wrappedDescription(const std::string& text) {
  // fitted() indents what follows a break by two blanks.
  return kelvora::fitted(text, HELP_COLUMNS - HELP_NAME_COLUMN - 2);
}

class FittedHelp : public CLI::Formatter {
 public:
  FittedHelp() { column_width(HELP_NAME_COLUMN); }
  std::string make_option_desc(const CLI::Option* option) const override {
    return wrappedDescription(CLI::Formatter::make_option_desc(option));
  }
  // The line above a command's usage says what it does.
  std::string make_description(const CLI::App* app) const override {
    const std::string text = CLI::Formatter::make_description(app);
    std::string fittedText;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      fittedText +=
          kelvora::fitted(std::string_view(text).substr(start, end - start), HELP_COLUMNS);
      if (end < text.size()) fittedText += '\n';
      start = end + 1;
    }
    return fittedText;
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    std::stringstream out;
    CLI::detail::format_help(out, sub->get_display_name(true),
                             wrappedDescription(sub->get_description()), column_width_);
    return out.str();
  }
};

// A usage error in one line that names the help to read: the subcommand's when one was given.
int usageError(const CLI::App& app, const std::string& message) {
  std::string help = "kelvora-catalogue";
  for (const CLI::App* sub = &app; !sub->get_subcommands().empty();) {
    sub = sub->get_subcommands().front();
    help += " " + sub->get_name();
  }
  std::cerr << "kelvora-catalogue: " << message << " (see " << help << " --help)\n";
  return USAGE_STATUS;
}

// A whole number from `least` on that a 32-bit int holds, with a message short enough to read.
CLI::Validator numberFrom(long long least) {
  return CLI::Validator(
      [least](std::string& text) -> std::string {
        long long number = 0;
        const bool whole = CLI::detail::lexical_cast(text, number);
        if (whole && number >= least && number <= std::numeric_limits<std::int32_t>::max()) {
          return {};
        }
        return text + " is not a number from " + std::to_string(least) + " on";
      },
      "");
}

// CLI11's words for an argument no option takes, shorter.
std::string shorterParseError(std::string message) {
  for (const std::string_view wordy : {"The following argument was not expected: ",
                                       "The following arguments were not expected: "}) {
    if (message.starts_with(wordy)) message = "unexpected " + message.substr(wordy.size());
  }
  return message;
}

// The words of an address given as several arguments, a blank between each two.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvora;
  // On a terminal, no message has a word cut in two by the line's end.
  FittedLines fittedErrors(std::cerr.rdbuf(), terminalColumns(STDERR_FILENO));
  const struct Restore {
    std::streambuf* saved;
    ~Restore() { std::cerr.rdbuf(saved); }
  } restore{std::cerr.rdbuf(&fittedErrors)};
  CLI::App app{"Builds and inspects the kelvora catalogue (categ.dat and grec.dat)."};
  app.name("kelvora-catalogue");
  // Before the subcommands are added: each takes its parent's formatter.
  app.formatter(std::make_shared<FittedHelp>());
  app.set_version_flag("--version", std::string("kelvora-catalogue ") + KELVORA_VERSION);
  std::string directory;
  app.add_option("-C", directory,
                 "change to DIR first, as make, tar and git do: the catalogue and every PATH are "
                 "taken from there")
      ->type_name("DIR");
  app.require_subcommand(1, 1);

  ImportOptions importOptions;
  CLI::App* import =
      app.add_subcommand("import", "add the worlds of a collection to the catalogue");
  import->add_flag("--dry-run", importOptions.dryRun, "show what would be added; write nothing");
  import->add_flag("--quiet", importOptions.quiet,
                   "print only the skips and the summary, not the categories added");
  import
      ->add_option("--name", importOptions.name,
                   "name of the new category (default: \"Imported YYYY-MM-DD\")")
      ->type_name("TEXT");
  import
      ->add_option("PATH", importOptions.paths,
                   "directories, archives or worlds to scan (default: the catalogue directory)")
      ->type_name("");

  CLI::App* check = app.add_subcommand("check", "report what is wrong in the catalogue");
  bool fix = false;
  check->add_flag("--fix", fix, "free the links that no category reaches, then check again");
  RemoveOptions removeOptions;
  CLI::App* remove = app.add_subcommand(
      "remove", "free the links of a category's tree that nothing else reaches (an import)");
  remove->add_flag("--yes", removeOptions.yes, "free them; without it, only show what would go");
  remove
      ->add_option("WHAT", removeOptions.what,
                   "a category (%cN), a link record's number (as tree --json numbers them) or "
                   "the name of a link of the main category")
      ->required()
      ->type_name("");
  bool json = false;
  CLI::App* tree =
      app.add_subcommand("tree", "print the catalogue as reachable from the main category");
  tree->add_flag("--json", json, "print it as JSON");
  std::string text;
  CLI::App* find = app.add_subcommand("find", "list the links whose name or file names hold TEXT");
  find->add_option("TEXT", text, "the text to look for, without regard to case")
      ->required()
      ->type_name("");

  PlayedOptions playedOptions;
  CLI::App* played = app.add_subcommand(
      "played", "list \"Recently played\"; with ADDRESS, put that world first in it");
  played
      ->add_option("--keep", playedOptions.keep,
                   "cut the list to N worlds now, 1 to " + std::to_string(MOST_KEPT) +
                       " (a later play lets it grow back to " + std::to_string(DEFAULT_KEPT) + ")")
      ->check(CLI::Range(1, MOST_KEPT))
      ->type_name("N");
  CLI::Option* playedKeep = played->get_option("--keep");
  played
      ->add_option("ADDRESS", playedOptions.address,
                   "the address of a world's link as stored, trailing blanks cut")
      ->type_name("");
  playedKeep->needs(played->get_option("ADDRESS"));

  PlayOptions playOptions;
  CLI::App* play = app.add_subcommand(
      "play", "play a world in its play directory and write back what the game changed");
  RandomOptions randomOptions;
  bool random = false;
  CLI::Option* randomFlag =
      play->add_flag("--random", random,
                     "play a world picked at random: of the whole catalogue, or below the "
                     "category link named ADDRESS");
  play->add_flag("--unplayed", randomOptions.unplayed,
                 "with --random: only among the worlds never played")
      ->needs(randomFlag);
  CLI::Option* playAddress =
      play->add_option("ADDRESS", playOptions.address, "the world link's address as stored")
          ->type_name("");
  // show, info and pick: a world's boards, and a picker over the catalogue's worlds.
  ShowOptions showOptions;
  std::string colorWhen = "auto";
  std::string png;
  std::int32_t showLink = 0;
  CLI::App* show =
      app.add_subcommand("show", "draw a board of a world, by default its title screen");
  CLI::Option* board =
      show->add_option("--board", showOptions.board,
                       "the board to draw as in play; 0, the default, is the title screen")
          ->check(numberFrom(0))
          ->type_name("N");
  show->add_flag("--plain", showOptions.plain, "glyphs only, without colours");
  show->add_option("--color", colorWhen,
                   "colours: auto (when the output is a terminal), always or never")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->type_name("WHEN");
  CLI::Option* pngOption =
      show->add_option("--png", png, "write the board to FILE as a PNG picture instead")
          ->type_name("FILE");
  show->add_flag("--all", showOptions.all, "every board, each to DIR/NN-NAME.png, with --png DIR")
      ->needs(pngOption)
      ->excludes(board);
  CLI::Option* link = show->add_option("--link", showLink,
                                       "the world of link record N (as tree --json numbers them)")
                          ->check(numberFrom(1))
                          ->type_name("N");
  // An address's words may come as one argument or as several ("%zGAMES.ZIP" "TOWN.ZZT").
  std::vector<std::string> showWords;
  CLI::Option* showAddress =
      show->add_option("ADDRESS", showWords,
                       "the world's address, as a link holds it: PATH or %zARCHIVE ENTRY")
          ->excludes(link)
          ->type_name("");
  std::vector<std::string> infoWords;
  CLI::App* info = app.add_subcommand(
      "info",
      "print a world's name, whether it is a saved game, and each board's size, stats and name");
  info->add_option("ADDRESS", infoWords, "the world's address, as a link holds it")
      ->required()
      ->type_name("");
  PickOptions pickOptions;
  CLI::App* pick = app.add_subcommand(
      "pick", "find a world by typing (with fzf), see its title screen, and play it");
  pick->add_option("--filter", pickOptions.filter,
                   "choose without asking: the best match for TEXT, as fzf --filter finds it")
      ->type_name("TEXT");

  SavesOptions savesOptions;
  CLI::App* saves = app.add_subcommand(
      "saves", "list the worlds that have saved games or high scores in their play folders");
  saves->add_flag("--json", savesOptions.json, "print them as JSON");
  saves->add_flag("--unplayed", savesOptions.unplayed,
                  "list instead the worlds never played (no play record, not in \"" +
                      std::string(HISTORY_NAME) + "\")");

  EngineOptions engineOptions;
  CLI::App* engine = app.add_subcommand("engine", "show or set the engine a world is played with");
  engine->add_option("ADDRESS", engineOptions.address, "the world link's address as stored")
      ->required()
      ->type_name("");
  CLI::Option* dos = engine->add_option(
      "--dos", engineOptions.dos,
      "a DOS program of the world's archive, its folder or the catalogue directory, run under "
      "zeta86 or DOSBox instead of ZZT.EXE");
  dos->type_name("PROGRAM");
  engine
      ->add_option("--before", engineOptions.before,
                   "with --dos: a DOS program to start first (under DOSBox); may be repeated")
      ->needs(dos)
      ->type_name("PROGRAM");
  CLI::Option* hostCommand =
      engine
          ->add_option("--command", engineOptions.command,
                       "a command run as KELVORA_GAME is, the world added (never by a shell)")
          ->excludes(dos)
          ->type_name("CMD");
  engine->add_flag("--default", engineOptions.reset, "play it with ZZT.EXE again")
      ->excludes(dos)
      ->excludes(hostCommand);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // A mistyped command is left over as an extra word, and CLI11 only misses the command.
    const std::vector<std::string> extra = app.remaining();
    if (app.get_subcommands().empty() && !extra.empty()) {
      return usageError(app, "unknown command \"" + shownCut(extra.front()) + "\"");
    }
    return usageError(app, shownCut(shorterParseError(e.what()), MESSAGE_MOST));
  }

  if (*play && !random && !*playAddress)
    return usageError(app, "play needs an ADDRESS or --random");
  if (*show && !*showAddress && !*link) return usageError(app, "show needs an ADDRESS or --link");

  try {
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
      const int error = errno;
      return report("cannot enter " + directory + ": " + errnoText(error));
    }
    const std::string catalogueDirectory = catalogueDirectoryPath(".");
    if (*import) {
      importOptions.showProgress = ::isatty(STDERR_FILENO) == 1;
      importOptions.summaryColumns = terminalColumns(STDOUT_FILENO);
      return runImport(catalogueDirectory, importOptions, std::cout, std::cerr);
    }
    if (*played) return runPlayed(catalogueDirectory, playedOptions, std::cout, std::cerr);
    if (*remove) return runRemove(catalogueDirectory, removeOptions, std::cout, std::cerr);
    if (*check && fix) return runCheckFix(catalogueDirectory, std::cout, std::cerr);
    if (*engine) return runEngineCommand(catalogueDirectory, engineOptions, std::cout, std::cerr);
    if (*play) {
      if (const char* game = std::getenv("KELVORA_GAME")) playOptions.game = game;
      const char* path = std::getenv("PATH");
      playOptions.path = path != nullptr ? path : "";
      const char* history = std::getenv("KELVORA_HISTORY");
      playOptions.history = history == nullptr || std::string_view(history) != "0";
      if (random) {
        if (*playAddress) randomOptions.category = playOptions.address;
        const CatalogueSnapshot catalogue = readCatalogue(openDirectory(catalogueDirectory).get());
        return runRandomPlay(catalogueDirectory, catalogue, randomOptions, playOptions, std::cout,
                             std::cerr);
      }
      return runPlay(catalogueDirectory, playOptions, std::cerr);
    }
    // A world's boards need no catalogue, unless a link names the world.
    if (*info) return runInfo(catalogueDirectory, joined(infoWords), std::cout);
    if (*show) {
      showOptions.address = joined(showWords);
      if (*link) {
        showOptions.address =
            linkedWorldAddress(readCatalogue(openDirectory(catalogueDirectory).get()), showLink);
      }
      if (!png.empty()) showOptions.png = png;
      showOptions.color =
          colorWhen == "always" || (colorWhen == "auto" && ::isatty(STDOUT_FILENO) == 1);
      return runShow(catalogueDirectory, showOptions, std::cout);
    }
    if (*check) {
      if (const std::string mended = mendCutShortWrite(catalogueDirectory); !mended.empty()) {
        std::cerr << "kelvora-catalogue: " << mended << '\n';
      }
    }
    const CatalogueSnapshot catalogue = readCatalogue(openDirectory(catalogueDirectory).get());
    if (*pick) {
      pickOptions.self = selfPath(argv[0]);
      return runPick(catalogueDirectory, catalogue, pickOptions);
    }
    if (*check) return runCheck(catalogue, catalogueDirectory, std::cout);
    if (*saves) return runSaves(catalogueDirectory, catalogue, savesOptions, std::cout);
    if (*tree) {
      const PlayFolders folders(catalogueDirectory);
      return runTree(catalogue, json, std::cout, &folders);
    }
    return runFind(catalogue, catalogueDirectory, text, std::cout);
  } catch (const Failure& failure) {
    return report(failure.what());
  } catch (const std::bad_alloc&) {
    return report("out of memory");
  } catch (const std::exception& error) {
    // Whatever else the libraries throw is a failure to say, never an abort.
    return report(error.what());
  }
}
