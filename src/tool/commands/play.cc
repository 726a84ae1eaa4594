// kelvora-catalogue play: one world by its address, or one picked at random.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string_view>

#include "format/failure.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/snapshot.h"
#include "tool/commands/random_play.h"
#include "tool/commands/subcommand.h"
#include "tool/play/session.h"

namespace kelvora {

// Registers the play command and turns its parsed words into one of two runs. Parsing fills one
// shared record, and the returned action completes its play options from the environment before
// choosing: at random it reads the catalogue and hands it to runRandomPlay, otherwise it resolves
// the typed address for runPlay.
Subcommand addPlay(CLI::App& app) {
  struct Given {
    PlayOptions play;
    RandomOptions random;
    bool atRandom = false;
    std::vector<std::string> words;
  };
  // CLI11 writes into these fields at parse time, after this function has returned, so the lambdas
  // hold the record by shared pointer to keep it alive until the action has run.
  auto given = std::make_shared<Given>();
  CLI::App* play = app.add_subcommand(
      "play", "play a world in its play folder and write back what the game changed");
  CLI::Option* randomFlag =
      play->add_flag("--random", given->atRandom,
                     "play a world picked at random: of the whole catalogue, or below the "
                     "category link named ADDRESS");
  play->add_flag("--unplayed", given->random.unplayed,
                 "with --random: only among the worlds never played")
      ->needs(randomFlag);
  CLI::Option* address =
      play->add_option("ADDRESS", given->words,
                       std::string(ADDRESS_HELP) + "; with --random, a category link's name")
          ->type_name("");
  auto misuse = [given, address]() -> std::string {
    // An option converts to true once it was given on the command line. ADDRESS is not marked
    // required because --random can do without it.
    return !given->atRandom && !*address ? "play needs an ADDRESS or --random" : "";
  };
  return {play, misuse, [given, address](const SubcommandContext& context) {
            PlayOptions& options = given->play;
            if (const char* game = std::getenv("KELVORA_GAME")) options.game = game;
            const char* path = std::getenv("PATH");
            options.path = path != nullptr ? path : "";
            const char* history = std::getenv("KELVORA_HISTORY");
            // Only the exact value "0" turns this off: unset, empty or "00" all leave it on.
            options.history = history == nullptr || std::string_view(history) != "0";
            if (given->atRandom) {
              if (*address) given->random.category = joined(given->words);
              // The check and the read share one descriptor, so both concern the same directory
              // even if its path is renamed in between.
              const OwnedFd directory = openDirectory(context.catalogueDirectory);
              if (!hasCatalogue(directory.get())) {
                throw Failure(noCatalogueMessage(context.catalogueDirectory));
              }
              const CatalogueSnapshot catalogue = readCatalogue(directory.get());
              return runRandomPlay(context.catalogueDirectory, catalogue, given->random, options,
                                   std::cout, std::cerr);
            }
            const auto typed = typedAddress(context, given->words);
            if (!typed) return PLAY_NOT_STARTED;
            options.address = *typed;
            return runPlay(context.catalogueDirectory, options, std::cerr);
          }};
}

}  // namespace kelvora
