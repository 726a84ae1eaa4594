// kelvora-catalogue find: the world and category links whose name or file names hold a text.
#include <limits.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <ostream>

#include "format/address.h"
#include "format/cp437.h"
#include "tool/catalogue/fitted_lines.h"
#include "tool/catalogue/launch_address.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/shown_text.h"
#include "tool/commands/commands.h"
#include "tool/commands/subcommand.h"
#include "tool/import/alias.h"

namespace kelvora {

namespace {

// What find compares with the text of a world link's address: the names of its files, not the
// "%z" that marks an archive.
std::string_view searchedAddress(const WalkStep& step) {
  if (step.target.kind != LinkKind::World) return {};
  std::string_view address = trimmedText(step.link->address);
  if (address.starts_with(ZIPPED_WORLD)) address.remove_prefix(ZIPPED_WORLD.size());
  return address;
}

// The path, relative to the catalogue directory, of the file that the alias a world link's
// address names leads to; empty when it names none or the alias leads nowhere readable. An alias
// hides the collection's own names, which are what a collector looks for.
std::string aliasTarget(const std::string& catalogueDirectory, const WalkStep& step) {
  if (step.target.kind != LinkKind::World) return {};
  const WorldLaunch launch = worldLaunch(step.link->address);
  const std::string& file = launch.archive.empty() ? launch.world : launch.archive;
  const std::string folder = std::string(ALIAS_FOLDER) + "/";
  if (launch.refusal || !file.starts_with(folder)) return {};
  char target[PATH_MAX];
  const ssize_t length =
      ::readlink((catalogueDirectory + "/" + file).c_str(), target, sizeof target - 1);
  if (length <= 0) return {};
  std::string_view path(target, static_cast<std::size_t>(length));
  // Made relative to the alias folder, which lies in the catalogue directory.
  if (path.starts_with("../")) path.remove_prefix(3);
  return std::string(path);
}

std::string matchNote(bool byName, bool byAddress) {
  if (byName && byAddress) return "name, address";
  return byName ? "name" : "address";
}

}  // namespace

int runFind(const CatalogueSnapshot& catalogue, const std::string& catalogueDirectory,
            const std::string& text, std::ostream& out) {
  // Names are code page 437; addresses are file names, the same UTF-8 as the text typed.
  const std::string wantedName = foldCase(utf8ToCp437(text));
  const std::string wantedAddress = foldCase(text);
  // What a line gives back to paste: the record for show --link, the name and the address for
  // every command that takes a world.
  std::vector<std::vector<std::string>> rows = {{"Link", "Name", "Address", "Matched", "Category"}};
  walkCatalogue(catalogue, [&](const WalkStep& step) {
    const std::string_view name = trimmedText(step.link->name);
    const bool byName = foldCase(name).find(wantedName) != std::string::npos;
    const std::string_view address = searchedAddress(step);
    const std::string target = aliasTarget(catalogueDirectory, step);
    const auto holds = [&](std::string_view searched) {
      return !searched.empty() && foldCase(searched).find(wantedAddress) != std::string::npos;
    };
    const bool byAddress = holds(address) || holds(target);
    if (!byName && !byAddress) return;
    std::string path(MAIN_CATEGORY_NAME);
    for (const std::string_view outer : *step.path) path += " > " + cp437ToUtf8(outer);
    std::string shownAddress = shownPath(trimmedText(step.link->address));
    if (!target.empty()) shownAddress += " -> " + shownCut(target);
    rows.push_back({std::to_string(step.record), cp437ToUtf8(name), shownAddress,
                    matchNote(byName, byAddress), path});
  });
  if (rows.size() == 1) return 1;
  out << alignedRows(rows, peopleColumns(STDOUT_FILENO), rows.front().size() - 1);
  return 0;
}

Subcommand addFind(CLI::App& app) {
  auto text = std::make_shared<std::string>();
  CLI::App* find = app.add_subcommand("find", "list the links whose name or file names hold TEXT");
  find->add_option("TEXT", *text, "the text to look for, without regard to case")
      ->required()
      ->type_name("");
  return {find, nullptr, [text](const SubcommandContext& context) {
            const CatalogueSnapshot catalogue =
                readCatalogue(openDirectory(context.catalogueDirectory).get());
            const int status = runFind(catalogue, context.catalogueDirectory, *text, std::cout);
            if (status == 1) {
              std::cerr << "kelvora-catalogue: no link's name or file names hold \""
                        << shownCut(*text) << "\"\n";
            }
            return status;
          }};
}

}  // namespace kelvora
