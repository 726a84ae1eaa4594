// kelvora-catalogue play --random: a world picked at random, from the whole catalogue or from
// the worlds below one category link, optionally among those never played, said and played.
#pragma once

#include <iosfwd>
#include <optional>
#include <random>
#include <string>

#include "tool/catalogue/snapshot.h"
#include "tool/commands/catalogued_worlds.h"
#include "tool/play/session.h"

namespace kelvora {

struct RandomOptions {
  std::optional<std::string> category;  // a category link's name, as typed (UTF-8)
  bool unplayed = false;
};

// The line that says which world is played when the user did not choose it by its address.
void sayPlaying(std::ostream& out, std::string_view name, std::string_view address);

// The world chosen with `random`; a Failure saying why when there is none to choose from.
CataloguedWorld chooseRandomWorld(const CatalogueSnapshot& catalogue, const PlayFolders& folders,
                                  const RandomOptions& options, std::mt19937& random);

// Says on `out` which world it chose and plays it with `play` (its address set here). Returns
// play's status; PLAY_NOT_STARTED with a line on `err` when there was none to choose.
int runRandomPlay(const std::string& catalogueDirectory, const CatalogueSnapshot& catalogue,
                  const RandomOptions& options, PlayOptions play, std::ostream& out,
                  std::ostream& err);

}  // namespace kelvora
