// kelvora-catalogue: builds and inspects a kelvora catalogue from the command line.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "format/failure.h"
#include "tool/catalogue/fitted_lines.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/shown_text.h"
#include "tool/catalogue/snapshot.h"
#include "tool/commands/subcommand.h"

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
// The program's own help is narrow enough that each command's description takes one line, so
// that all of it fits an 80 by 25 screen; a command's help has room for its options' names.
constexpr std::size_t HELP_NAME_COLUMN = 12;
constexpr std::size_t COMMAND_HELP_NAME_COLUMN = 26;

class FittedHelp : public CLI::Formatter {
 public:
  explicit FittedHelp(std::size_t nameColumn) { column_width(nameColumn); }
  // What follows a break is indented by the name column's width, then by fitted()'s own.
  std::string wrappedDescription(const std::string& text) const {
    return kelvora::fitted(text, HELP_COLUMNS - column_width_);
  }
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
  // Without the blank line CLI11 ends it with, nor the one above the list of commands, so that
  // the list fits a terminal of 24 lines.
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    std::string help = CLI::Formatter::make_help(app, std::move(name), mode);
    if (help.ends_with("\n\n")) help.pop_back();
    if (const auto list = help.find("\n\nSubcommands:"); list != std::string::npos) {
      help.erase(list, 1);
    }
    return help;
  }
};

// The commands that need no catalogue where they run: import starts one; the others take a
// world's file, and play makes "Recently played" where it is missing (play --random refuses on
// its own).
bool runsWithoutCatalogue(const CLI::App& sub) {
  const std::string& name = sub.get_name();
  return name == "import" || name == "show" || name == "info" || name == "play" || name == "engine";
}

// How many single edits (a character added, dropped, changed, or two swapped) make `from` into
// `to`.
std::size_t editDistance(std::string_view from, std::string_view to) {
  std::vector<std::vector<std::size_t>> d(from.size() + 1, std::vector<std::size_t>(to.size() + 1));
  for (std::size_t i = 0; i <= from.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= to.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= from.size(); ++i) {
    for (std::size_t j = 1; j <= to.size(); ++j) {
      const std::size_t changed = from[i - 1] == to[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
      if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[from.size()][to.size()];
}

// "; did you mean X?" for the one candidate nearest `typed`, if a slip of the fingers apart. A
// word of a letter or two is a slip away from every other such word: no guess is made for it.
std::string didYouMean(std::string_view typed, const std::vector<std::string>& candidates) {
  constexpr std::size_t MOST_EDITS = 2;
  constexpr std::size_t SHORTEST_GUESSED = 3;
  if (typed.size() - std::min(typed.size(), typed.find_first_not_of('-')) < SHORTEST_GUESSED) {
    return "";
  }
  const std::size_t most = std::min(MOST_EDITS, std::max<std::size_t>(1, typed.size() / 3));
  std::string best;
  std::size_t bestDistance = most + 1;
  for (const std::string& candidate : candidates) {
    const std::size_t distance = editDistance(typed, candidate);
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best.empty() ? "" : "; did you mean " + best + "?";
}

std::vector<std::string> commandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
  return names;
}

// Every spelling of the options `sub` and the program take.
std::vector<std::string> optionNames(const CLI::App& sub) {
  std::vector<std::string> names;
  for (const CLI::App* app = &sub; app != nullptr; app = app->get_parent()) {
    for (const CLI::Option* option : app->get_options()) {
      for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
      for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
  }
  return names;
}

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

// CLI11's words for an argument no option takes, shorter.
std::string shorterParseError(std::string message) {
  for (const std::string_view wordy : {"The following argument was not expected: ",
                                       "The following arguments were not expected: "}) {
    if (message.starts_with(wordy)) message = "unexpected " + message.substr(wordy.size());
  }
  return message;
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
  app.formatter(std::make_shared<FittedHelp>(HELP_NAME_COLUMN));
  app.set_version_flag("--version", std::string("kelvora-catalogue ") + KELVORA_VERSION);
  // Given before the command, after it, or both (the second taken from the first, as make does).
  std::string directory;
  std::string commandDirectory;
  const std::string directoryHelp =
      "go to DIR first, as make -C does: the catalogue and PATHs are there";
  app.add_option("-C", directory, directoryHelp)->type_name("DIR");
  app.require_subcommand(1, 1);
  // Added in the order the help lists them.
  const std::vector<Subcommand> subcommands = {
      addImport(app), addCheck(app),  addRemove(app), addTree(app),   addFind(app),  addPlayed(app),
      addPlay(app),   addShow(app),   addInfo(app),   addPick(app),   addSaves(app), addEngine(app),
      addIndex(app),  addSearch(app), addStats(app),  addGallery(app)};
  for (const Subcommand& sub : subcommands) {
    sub.app->add_option("-C", commandDirectory, directoryHelp)->type_name("DIR");
    sub.app->formatter(std::make_shared<FittedHelp>(COMMAND_HELP_NAME_COLUMN));
  }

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
      const std::string& word = extra.front();
      if (word.starts_with('-')) {
        return usageError(app, "unexpected " + shownCut(word) +
                                   didYouMean(word.substr(0, word.find('=')), optionNames(app)));
      }
      return usageError(
          app, "unknown command \"" + shownCut(word) + "\"" + didYouMean(word, commandNames(app)));
    }
    std::string hint;
    if (!app.get_subcommands().empty()) {
      const CLI::App& sub = *app.get_subcommands().front();
      for (const std::string& word : sub.remaining()) {
        if (!word.starts_with('-')) continue;
        hint = didYouMean(word.substr(0, word.find('=')), optionNames(sub));
        break;
      }
    }
    return usageError(app, shownCut(shorterParseError(e.what()), MESSAGE_MOST) + hint);
  }

  const Subcommand& chosen = *std::find_if(subcommands.begin(), subcommands.end(),
                                           [](const Subcommand& sub) { return sub.app->parsed(); });
  if (chosen.misuse) {
    if (const std::string misuse = chosen.misuse(); !misuse.empty()) return usageError(app, misuse);
  }

  try {
    for (const std::string& entered : {directory, commandDirectory}) {
      if (!entered.empty() && ::chdir(entered.c_str()) != 0) {
        const int error = errno;
        return report("cannot enter " + entered + ": " + errnoText(error));
      }
    }
    const std::string catalogueDirectory = catalogueDirectoryPath(".");
    if (!runsWithoutCatalogue(*chosen.app) &&
        !hasCatalogue(openDirectory(catalogueDirectory).get())) {
      return report(noCatalogueMessage(catalogueDirectory));
    }
    return chosen.run({.catalogueDirectory = catalogueDirectory, .argv0 = argv[0]});
  } catch (const Failure& failure) {
    return report(failure.what());
  } catch (const std::bad_alloc&) {
    return report("out of memory");
  } catch (const std::exception& error) {
    // Whatever else the libraries throw is a failure to say, never an abort.
    return report(error.what());
  }
}
