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
  app.formatter(std::make_shared<FittedHelp>());
  app.set_version_flag("--version", std::string("kelvora-catalogue ") + KELVORA_VERSION);
  std::string directory;
  app.add_option("-C", directory,
                 "change to DIR first, as make, tar and git do: the catalogue and every PATH are "
                 "taken from there")
      ->type_name("DIR");
  app.require_subcommand(1, 1);
  // Added in the order the help lists them.
  const std::vector<Subcommand> subcommands = {
      addImport(app), addCheck(app),  addRemove(app), addTree(app),   addFind(app),
      addPlayed(app), addPlay(app),   addShow(app),   addInfo(app),   addPick(app),
      addSaves(app),  addEngine(app), addIndex(app),  addSearch(app), addStats(app),
      addGallery(app)};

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

  const Subcommand& chosen = *std::find_if(subcommands.begin(), subcommands.end(),
                                           [](const Subcommand& sub) { return sub.app->parsed(); });
  if (chosen.misuse) {
    if (const std::string misuse = chosen.misuse(); !misuse.empty()) return usageError(app, misuse);
  }

  try {
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
      const int error = errno;
      return report("cannot enter " + directory + ": " + errnoText(error));
    }
    return chosen.run({.catalogueDirectory = catalogueDirectoryPath("."), .argv0 = argv[0]});
  } catch (const Failure& failure) {
    return report(failure.what());
  } catch (const std::bad_alloc&) {
    return report("out of memory");
  } catch (const std::exception& error) {
    // Whatever else the libraries throw is a failure to say, never an abort.
    return report(error.what());
  }
}
