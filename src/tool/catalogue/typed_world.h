// The world a user means by what they typed where a command takes an address: a world link's
// address, or a link's name as the lists show it. Names are tried from the strictest match to the
// loosest, and the first kind of match that leads to one world wins; one that leads to several is
// never guessed at.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/catalogue/snapshot.h"

namespace kelvora {

struct TypedWorld {
  // The address to use: the link's when a name matched, else what was typed.
  std::optional<std::string> address;
  // When a name matched several worlds: one link of each, in the order the lists show them.
  std::vector<std::int32_t> alike;
};

// True when a world link the main category reaches holds `address` (but for case).
bool holdsWorldAddress(const CatalogueSnapshot& catalogue, std::string_view address);

// In order: an address a world link reachable from the main category holds (but for case); a
// name equal to a link's; equal but for case; then, unless `typed` names a file that exists
// (`isFile`), a name that begins with `typed`, then one that does but for case. Links that
// share an address (a world and its "Recently played" entry) are one world. `typed` is UTF-8;
// nothing matched gives `typed` back as an address, for the command to refuse in its own words.
TypedWorld typedWorld(const CatalogueSnapshot& catalogue, std::string_view typed,
                      bool isFile = false);

// typedWorld over the catalogue in `catalogueDirectory` (none there: `typed` as it is). A name
// that matches several worlds is told on `err`, each with its address, and gives nothing.
std::optional<std::string> typedWorldAddress(const std::string& catalogueDirectory,
                                             std::string_view typed, std::ostream& err);

}  // namespace kelvora
