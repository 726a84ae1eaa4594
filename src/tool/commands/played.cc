/*
 * Shows the history category's worlds or puts one world into it, depending on whether an address
 * was given. Both ways start from one snapshot of the catalogue: the listing joins it with the
 * play records, while the other way uses it just to check that some reachable world link has the
 * address. The change itself is left to recordPlayed, which gets the directory and not the
 * snapshot, and whose status is returned as it is.
 */
#include "tool/commands/played.h"

#include <iostream>
#include <memory>
#include <ostream>

#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/shown_text.h"
#include "tool/commands/subcommand.h"
#include "tool/commands/world_home_text.h"
#include "tool/play/world_home.h"

namespace kelvora {

namespace {

// Each world with what its play record says of it.
void listHistory(const CatalogueSnapshot& catalogue, const std::string& catalogueDirectory,
                 std::ostream& out) {
  // A catalogue without a history category prints nothing, and runPlayed still returns 0.
  const std::optional<int> history = findHistory(catalogue);
  if (!history) return;
  const PlayFolders folders(catalogueDirectory);
  for (const std::int32_t record : catalogue.listedLinks(*history)) {
    const LinkRecord& link = catalogue.link(record);
    const PlaySummary plays = folders.plays(trimmedText(link.address));
    printTreeLine(out, 0, fieldText(link.name), fieldText(link.address),
                  plays.times == 0 ? "never played" : "played " + playedText(plays));
  }
}

// A world the history alone lists counts too: it was catalogued when it was played.
bool catalogued(const CatalogueSnapshot& catalogue, std::string_view address) {
  // Both sides are folded, so the match ignores case; the wanted address is folded once, before
  // the walk.
  const std::string wanted = foldCase(address);
  bool found = false;
  walkCatalogue(catalogue, [&](const WalkStep& step) {
    // The walk is not stopped at a match, so the earlier result is tested first: it keeps a hit
    // from being overwritten and spares folding the remaining addresses.
    found = found || (step.target.kind == LinkKind::World &&
                      foldCase(trimmedText(step.link->address)) == wanted);
  });
  return found;
}

}  // namespace

int runPlayed(const std::string& catalogueDirectory, const PlayedOptions& options,
              std::ostream& out, std::ostream& err) {
  const CatalogueSnapshot catalogue = readCatalogue(openDirectory(catalogueDirectory).get());
  if (options.address.empty()) {
    listHistory(catalogue, catalogueDirectory, out);
    return 0;
  }
  // The blanks are cut after the test for an empty address, so an argument of blanks alone is not
  // taken as a request for the list.
  const std::string_view address = withoutTrailingBlanks(options.address);
  // An address no link can have is recordPlayed's to refuse, as a usage error.
  if (!playedAddressProblem(address) && !catalogued(catalogue, address)) {
    err << "kelvora-catalogue: played: no world of the catalogue has the address "
        << shownCut(address) << '\n';
    return 1;
  }
  return recordPlayed(catalogueDirectory, address, options.keep, err);
}

Subcommand addPlayed(CLI::App& app) {
  auto options = std::make_shared<PlayedOptions>();
  CLI::App* played = app.add_subcommand(
      "played", "list \"Recently played\"; with ADDRESS, put that world first in it");
  played
      ->add_option("--keep", options->keep,
                   "cut the list to N worlds now, 1 to " + std::to_string(MOST_KEPT) +
                       " (a later play lets it grow back to " + std::to_string(DEFAULT_KEPT) + ")")
      ->check(CLI::Range(1, MOST_KEPT))
      ->type_name("N");
  CLI::Option* keep = played->get_option("--keep");
  played
      ->add_option("ADDRESS", options->address,
                   "the address of a world's link as stored, trailing blanks cut")
      ->type_name("");
  // Listing makes no use of keep, so --keep alone is refused while parsing. This has to follow the
  // adding of ADDRESS, since get_option throws for a name not yet added.
  keep->needs(played->get_option("ADDRESS"));
  return {played, nullptr, [options](const SubcommandContext& context) {
            return runPlayed(context.catalogueDirectory, *options, std::cout, std::cerr);
          }};
}

}  // namespace kelvora
