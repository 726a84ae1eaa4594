/*
 * Answers questions about the worlds by walking the catalogue and comparing names and addresses
 * with their case folded. Whether a world was played is asked of the history list first, then of
 * its play folder.
 */
#include "tool/commands/catalogued_worlds.h"

#include "tool/catalogue/history.h"

namespace kelvora {

namespace {

// The path holds every category on the way down, so a match at any depth counts, not just the
// innermost.
bool belowCategoryNamed(const WalkStep& step, const std::string& folded) {
  for (const std::string_view outer : *step.path) {
    if (foldCase(outer) == folded) return true;
  }
  return false;
}

}  // namespace

// The names and addresses returned are views into the catalogue's records, so the catalogue must
// outlive them.
std::vector<CataloguedWorld> cataloguedWorlds(const CatalogueSnapshot& catalogue,
                                              const std::optional<std::string>& under) {
  const std::string folded = under ? foldCase(*under) : std::string();
  std::vector<CataloguedWorld> worlds;
  std::unordered_set<std::string> seen;
  walkCatalogue(catalogue, [&](const WalkStep& step) {
    if (step.target.kind != LinkKind::World) return;
    if (under && !belowCategoryNamed(step, folded)) return;
    const std::string_view address = trimmedText(step.link->address);
    // Comes after the filter by category, so a link elsewhere does not use up the address for one
    // below `under`.
    if (!seen.insert(foldCase(address)).second) return;
    worlds.push_back({step.record, trimmedText(step.link->name), address});
  });
  return worlds;
}

bool hasCategoryLink(const CatalogueSnapshot& catalogue, std::string_view name) {
  const std::string folded = foldCase(name);
  bool found = false;
  walkCatalogue(catalogue, [&](const WalkStep& step) {
    const bool category =
        step.target.kind == LinkKind::Category || step.target.kind == LinkKind::NotANumber;
    if (category && foldCase(trimmedText(step.link->name)) == folded) found = true;
  });
  return found;
}

// Keeps a reference to `folders`, which must outlive this object.
PlayedWorlds::PlayedWorlds(const CatalogueSnapshot& catalogue, const PlayFolders& folders)
    : folders_(folders) {
  if (const auto history = findHistory(catalogue)) {
    for (const std::int32_t record : catalogue.listedLinks(*history)) {
      history_.insert(foldCase(trimmedText(catalogue.link(record).address)));
    }
  }
}

// Expects an address without trailing blanks, as the history's were trimmed before folding.
bool PlayedWorlds::neverPlayed(std::string_view address) const {
  if (history_.contains(foldCase(address))) return false;
  const auto folder = folders_.find(address);
  if (!folder) return true;
  // Only the play count and the presence of saves matter, so headers and scores are not read.
  const WorldHome home = readWorldHome(folders_.catalogueDirectory(), *folder,
                                       {.saveHeaders = false, .highScores = false});
  return home.plays.times == 0 && home.saves.empty();
}

}  // namespace kelvora
