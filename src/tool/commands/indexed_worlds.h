// What the commands that read the collection index share: the catalogue's worlds as the index
// is refreshed to them, and the worlds below one category.
#pragma once

#include <string>
#include <unordered_set>

#include "tool/catalogue/snapshot.h"
#include "tool/index/collection_index.h"
#include "tool/index/search.h"

namespace kelvora {

// Every world link the main category reaches, each address once; with `sayMade`, a new index
// is told of, as a command that only reads makes it.
IndexRefresh catalogueRefresh(const CatalogueSnapshot& catalogue, bool sayMade = false);

// The addresses (folded) of the world links below category `category`, its own and those of the
// categories it leads to, as the program enters them.
std::unordered_set<std::string> worldsUnder(const CatalogueSnapshot& catalogue, int category);

// The category a "%cN" names, or a Failure in a usage's words.
int categoryOfAddress(const CatalogueSnapshot& catalogue, const std::string& address);

// The worlds (folded addresses) with a match for `query`, the index refreshed first.
std::unordered_set<std::string> matchingWorlds(const std::string& catalogueDirectory,
                                               const CatalogueSnapshot& catalogue,
                                               const SearchQuery& query, std::ostream& notes);

}  // namespace kelvora
