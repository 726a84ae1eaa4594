/*
 * Shows the history category with figures from the play folders, or records a world in it. Both
 * ways start in runPlayed, which reads the catalogue first and then goes by the address: empty
 * means list, anything else is looked up and passed to recordPlayed. The action made by addPlayed
 * fills in that address from the typed words.
 */
#include "tool/commands/played.h"

#include <iostream>
#include <memory>
#include <ostream>

#include "format/cp437.h"
#include "tool/catalogue/fitted_lines.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/shown_text.h"
#include "tool/catalogue/typed_world.h"
#include "tool/commands/subcommand.h"
#include "tool/commands/world_home_text.h"
#include "tool/play/play_record.h"
#include "tool/play/world_home.h"

namespace kelvora {

namespace {

// Each world with what its play record says of it.
void listHistory(const CatalogueSnapshot& catalogue, const std::string& catalogueDirectory,
                 std::ostream& out) {
  // A catalogue without the history category prints nothing, and runPlayed still returns 0.
  const std::optional<int> history = findHistory(catalogue);
  if (!history) return;
  const PlayFolders folders(catalogueDirectory);
  std::vector<std::vector<std::string>> rows = {
      {"Last played", "Plays", "In all", "Name", "Address"}};
  // Rows keep the order of the category's links; nothing here sorts them by the time of the last
  // play.
  for (const std::int32_t record : catalogue.listedLinks(*history)) {
    const LinkRecord& link = catalogue.link(record);
    const PlaySummary plays = folders.plays(trimmedText(link.address));
    const bool played = plays.times > 0;
    // A world listed without any recorded play reads "never", "0" and a blank duration, so a zero
    // time is not shown as a date.
    rows.push_back({played ? localTimeText(plays.last) : "never", std::to_string(plays.times),
                    played ? durationText(plays.seconds) : "", cp437ToUtf8(trimmedText(link.name)),
                    shownPath(trimmedText(link.address))});
  }
  // The headings are the first row, so a size of 1 means no world was listed and nothing is
  // printed. The width is asked of standard output, which is where addPlayed points `out`.
  if (rows.size() > 1) out << alignedRows(rows, peopleColumns(STDOUT_FILENO), 3);
}

}  // namespace

int runPlayed(const std::string& catalogueDirectory, const PlayedOptions& options,
              std::ostream& out, std::ostream& err) {
  // The temporary descriptor lives until the end of this statement, so it stays open for the whole
  // read.
  const CatalogueSnapshot catalogue = readCatalogue(openDirectory(catalogueDirectory).get());
  if (options.address.empty()) {
    listHistory(catalogue, catalogueDirectory, out);
    return 0;
  }
  // A view into options.address, which must stay unchanged until recordPlayed returns.
  const std::string_view address = withoutTrailingBlanks(options.address);
  // An address no link can have is recordPlayed's to refuse, as a usage error. A world that the
  // history alone lists counts: it was catalogued when it was played.
  if (!playedAddressProblem(address) && !holdsWorldAddress(catalogue, address)) {
    err << "kelvora-catalogue: played: no world of the catalogue has the address "
        << shownCut(address) << '\n';
    return 1;
  }
  return recordPlayed(catalogueDirectory, address, options.keep, err);
}

Subcommand addPlayed(CLI::App& app) {
  auto options = std::make_shared<PlayedOptions>();
  auto words = std::make_shared<std::vector<std::string>>();
  CLI::App* played = app.add_subcommand(
      "played", "list \"Recently played\"; with ADDRESS, put that world first in it");
  played
      ->add_option("--keep", options->keep,
                   "cut the list to N worlds now, 1 to " + std::to_string(MOST_KEPT) +
                       " (a later play lets it grow back to " + std::to_string(DEFAULT_KEPT) + ")")
      ->check(CLI::Range(1, MOST_KEPT))
      ->type_name("N");
  CLI::Option* keep = played->get_option("--keep");
  played->add_option("ADDRESS", *words, ADDRESS_HELP)->type_name("");
  // This makes --keep without ADDRESS a parse error. It has to follow the adding of ADDRESS, since
  // get_option throws for a name not yet added.
  keep->needs(played->get_option("ADDRESS"));
  return {played, nullptr, [options, words](const SubcommandContext& context) {
            if (!words->empty()) {
              const auto address = typedAddress(context, *words);
              // Stopping here matters: an address left empty would make runPlayed print the list
              // instead.
              if (!address) return 1;
              options->address = *address;
            }
            return runPlayed(context.catalogueDirectory, *options, std::cout, std::cerr);
          }};
}

}  // namespace kelvora
