// kelvora-catalogue: builds and inspects a kelvora catalogue from the command line.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "format/failure.h"
#include "tool/catalogue/fitted_lines.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/shown_text.h"
#include "tool/commands/commands.h"
#include "tool/commands/import.h"
#include "tool/commands/pick.h"
#include "tool/commands/played.h"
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
  CLI::App app{
      "Builds and inspects the kelvora catalogue (categ.dat and grec.dat) in a directory."};
  app.name("kelvora-catalogue");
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
  import
      ->add_option("--name", importOptions.name,
                   "name of the new category (default: \"Imported YYYY-MM-DD\")")
      ->type_name("TEXT");
  import
      ->add_option("PATH", importOptions.paths,
                   "directories, archives or worlds to scan (default: the catalogue directory)")
      ->type_name("");

  CLI::App* check = app.add_subcommand("check", "report what is wrong in the catalogue");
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
      "played", "list a world first in the category \"Recently played\" (run after each game)");
  played
      ->add_option("--keep", playedOptions.keep,
                   "how many worlds the history lists, 1 to " + std::to_string(MOST_KEPT))
      ->check(CLI::Range(1, MOST_KEPT))
      ->capture_default_str()
      ->type_name("N");
  played
      ->add_option("ADDRESS", playedOptions.address,
                   "the address of the world's link as stored, trailing blanks cut")
      ->required()
      ->type_name("");

  PlayOptions playOptions;
  CLI::App* play = app.add_subcommand(
      "play", "play a world in its play directory and write back what the game changed");
  play->add_option("ADDRESS", playOptions.address, "the world link's address as stored")
      ->required()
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
          ->check(CLI::NonNegativeNumber)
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
                          ->check(CLI::PositiveNumber)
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
      std::cerr << "kelvora-catalogue: unknown command \"" << shownCut(extra.front())
                << "\" (see kelvora-catalogue --help)\n";
    } else {
      std::cerr << "kelvora-catalogue: " << shownCut(e.what(), MESSAGE_MOST)
                << " (see kelvora-catalogue --help)\n";
    }
    return USAGE_STATUS;
  }

  if (*show && !*showAddress && !*link) {
    std::cerr
        << "kelvora-catalogue: show needs an ADDRESS or --link (see kelvora-catalogue --help)\n";
    return USAGE_STATUS;
  }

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
    if (*played) return runPlayed(catalogueDirectory, playedOptions, std::cerr);
    if (*play) {
      if (const char* game = std::getenv("KELVORA_GAME")) playOptions.game = game;
      const char* path = std::getenv("PATH");
      playOptions.path = path != nullptr ? path : "";
      const char* history = std::getenv("KELVORA_HISTORY");
      playOptions.history = history == nullptr || std::string_view(history) != "0";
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
    if (*tree) return runTree(catalogue, json, std::cout);
    return runFind(catalogue, text, std::cout);
  } catch (const Failure& failure) {
    return report(failure.what());
  } catch (const std::bad_alloc&) {
    return report("out of memory");
  } catch (const std::exception& error) {
    // Whatever else the libraries throw is a failure to say, never an abort.
    return report(error.what());
  }
}
