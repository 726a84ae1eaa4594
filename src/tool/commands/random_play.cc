/*
 * Picks one catalogued world at random, names it on the output and hands its address to runPlay.
 * The candidates are narrowed first by category and then by whether they were played. When nothing
 * is left, a Failure says why, and runRandomPlay turns it into a line on `err` and
 * PLAY_NOT_STARTED. The generator is passed in, so a caller that seeds it decides the pick.
 */
#include "tool/commands/random_play.h"

#include <ostream>

#include "format/cp437.h"
#include "format/failure.h"
#include "tool/catalogue/shown_text.h"

namespace kelvora {

void sayPlaying(std::ostream& out, std::string_view name, std::string_view address) {
  // Flushed: the game's own output follows.
  out << "Playing \"" << cp437ToUtf8(name) << "\" (" << shownPath(address) << ")" << std::endl;
}

CataloguedWorld chooseRandomWorld(const CatalogueSnapshot& catalogue, const PlayFolders& folders,
                                  const RandomOptions& options, std::mt19937& random) {
  std::optional<std::string> under;
  if (options.category) {
    under = utf8ToCp437(*options.category);
    // Checked before the worlds are gathered, so that a mistyped name is reported as such and not
    // as a category without worlds.
    if (!hasCategoryLink(catalogue, *under)) {
      throw Failure("no category link is named \"" + shownCut(*options.category) + "\"");
    }
  }
  std::vector<CataloguedWorld> worlds = cataloguedWorlds(catalogue, under);
  // Where there is no world at all, none has been played.
  const bool any = !worlds.empty();
  if (options.unplayed) {
    const PlayedWorlds played(catalogue, folders);
    std::erase_if(worlds, [&](const CataloguedWorld& w) { return !played.neverPlayed(w.address); });
  }
  if (worlds.empty()) {
    const std::string where =
        options.category ? " below \"" + shownCut(*options.category) + "\"" : " of the catalogue";
    throw Failure(options.unplayed && any ? "every world" + where + " has been played"
                                          : "no world" + where + " to choose from");
  }
  // Both bounds are inclusive: three worlds give 0 to 2. The throw above keeps the list from being
  // empty here, where 0 - 1 would wrap to the largest size_t.
  std::uniform_int_distribution<std::size_t> pick(0, worlds.size() - 1);
  return worlds[pick(random)];
}

int runRandomPlay(const std::string& catalogueDirectory, const CatalogueSnapshot& catalogue,
                  const RandomOptions& options, PlayOptions play, std::ostream& out,
                  std::ostream& err) {
  const PlayFolders folders(catalogueDirectory);
  std::mt19937 random(std::random_device{}());
  CataloguedWorld world;
  try {
    world = chooseRandomWorld(catalogue, folders, options, random);
  } catch (const Failure& failure) {
    err << "kelvora-catalogue: " << failure.what() << '\n';
    return PLAY_NOT_STARTED;
  }
  sayPlaying(out, world.name, world.address);
  play.address = std::string(world.address);
  return runPlay(catalogueDirectory, play, err);
}

}  // namespace kelvora
