// The subcommands of kelvora-catalogue as main adds them: each declares its own options on the
// app, says what it cannot run with, and runs from what was parsed.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tool/catalogue/typed_world.h"

namespace kelvora {

struct SubcommandContext {
  std::string catalogueDirectory;
  const char* argv0 = nullptr;  // how this program was run, for the commands that run it again
};

struct Subcommand {
  CLI::App* app = nullptr;
  // Options that parse but cannot go together: a usage error, told before anything is done.
  // Empty when the options given make sense; null for a subcommand that has none such.
  std::function<std::string()> misuse;
  // Its exit status; a Failure it throws is main's to report.
  std::function<int(const SubcommandContext&)> run;
};

// In the order main adds them, which is the order of the help's list.
Subcommand addImport(CLI::App& app);
Subcommand addCheck(CLI::App& app);
Subcommand addRemove(CLI::App& app);
Subcommand addTree(CLI::App& app);
Subcommand addFind(CLI::App& app);
Subcommand addPlayed(CLI::App& app);
Subcommand addPlay(CLI::App& app);
Subcommand addShow(CLI::App& app);
Subcommand addInfo(CLI::App& app);
Subcommand addPick(CLI::App& app);
Subcommand addSaves(CLI::App& app);
Subcommand addEngine(CLI::App& app);
Subcommand addGallery(CLI::App& app);
Subcommand addIndex(CLI::App& app);
Subcommand addSearch(CLI::App& app);
Subcommand addStats(CLI::App& app);

// The words of an address given as several arguments, a blank between each two.
std::string joined(const std::vector<std::string>& words);

// The address meant by `words`: an address, or a world link's name as the lists show it (see
// typedWorld). Nothing when a name matches several worlds, which std::cerr then lists.
inline std::optional<std::string> typedAddress(const SubcommandContext& context,
                                               const std::vector<std::string>& words) {
  return typedWorldAddress(context.catalogueDirectory, joined(words), std::cerr);
}
// Its description of an ADDRESS argument.
constexpr const char* ADDRESS_HELP =
    "the world: its address as a link holds it (PATH or %zARCHIVE ENTRY, quoted or not) or a "
    "world link's name as the lists show it, or the start of one";

}  // namespace kelvora
