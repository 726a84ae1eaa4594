/*
 * Turns a catalogue's links into sets of world addresses and fills the index from them. One part
 * lists the catalogued worlds for an index refresh, and the search uses that list so that it runs
 * on an index brought up to date first. Another walks the categories from a starting number, which
 * can come from a typed address. Both sets hold case-folded addresses, so one can be looked up in
 * the other directly.
 */
#include "tool/commands/indexed_worlds.h"

#include <vector>

#include "format/address.h"
#include "format/failure.h"
#include "tool/catalogue/shown_text.h"
#include "tool/commands/catalogued_worlds.h"

namespace kelvora {

IndexRefresh catalogueRefresh(const CatalogueSnapshot& catalogue, bool sayMade) {
  IndexRefresh refresh;
  refresh.sayMade = sayMade;
  for (const CataloguedWorld& world : cataloguedWorlds(catalogue)) {
    refresh.addresses.emplace_back(world.address);
  }
  return refresh;
}

std::unordered_set<std::string> worldsUnder(const CatalogueSnapshot& catalogue, int category) {
  std::unordered_set<std::string> worlds;
  std::vector<bool> opened(catalogue.linksByCategory.size(), false);
  std::vector<int> waiting{category};
  while (!waiting.empty()) {
    const int current = waiting.back();
    waiting.pop_back();
    // Checked when taken off rather than when added, so a category may wait several times but is
    // opened once. If 2 leads to 5 and 5 back to 2, the second 2 is dropped here and the walk
    // ends. A number out of range is dropped too, so such a starting category gives an empty set.
    if (current < 0 || static_cast<std::size_t>(current) >= opened.size() ||
        opened[static_cast<std::size_t>(current)]) {
      continue;
    }
    opened[static_cast<std::size_t>(current)] = true;
    for (const std::int32_t record : catalogue.listedLinks(current)) {
      const LinkRecord& link = catalogue.link(record);
      const LinkTarget target = linkTarget(fieldText(link.address), catalogue.categoryCount());
      if (target.kind == LinkKind::World) {
        worlds.insert(foldCase(trimmedText(link.address)));
      } else if (target.kind == LinkKind::Category || target.kind == LinkKind::NotANumber) {
        waiting.push_back(target.category);
      }
    }
  }
  return worlds;
}

int categoryOfAddress(const CatalogueSnapshot& catalogue, const std::string& address) {
  // Put into a link's field form first, so that a typed address is judged just as a stored one.
  const LinkTarget target =
      linkTarget(fieldText(fixedField<ADDRESS_WIDTH>(address)), catalogue.categoryCount());
  if (target.kind != LinkKind::Category && target.kind != LinkKind::NotANumber) {
    throw Failure("--in needs a category's address, %c and its number, not \"" + shownCut(address) +
                  "\"");
  }
  return target.category;
}

std::unordered_set<std::string> matchingWorlds(const std::string& catalogueDirectory,
                                               const CatalogueSnapshot& catalogue,
                                               const SearchQuery& query, std::ostream& notes) {
  std::unordered_set<std::string> worlds;
  withIndex(catalogueDirectory, notes, catalogueRefresh(catalogue, true),
            [&](CollectionIndex& index) {
              // Emptied on entry, so that the set holds one run's matches even if the callback is
              // run again.
              worlds.clear();
              for (const SearchWorld& world : searchIndex(index, query)) {
                worlds.insert(foldCase(world.address));
              }
            });
  return worlds;
}

}  // namespace kelvora
