// The worlds of the catalogue, each once, for the commands that choose among them: saves, and
// play --random; and whether a world was ever played.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tool/catalogue/snapshot.h"
#include "tool/play/world_home.h"

namespace kelvora {

struct CataloguedWorld {
  std::int32_t record = 0;
  std::string_view name;     // code page 437, trailing blanks cut
  std::string_view address;  // trailing blanks cut
};

// Every world link the main category reaches, one per address (but for case): the first the walk
// meets. With `under` (code page 437), only those below a category link of that name (but for
// case); nothing when no category link has it.
std::vector<CataloguedWorld> cataloguedWorlds(const CatalogueSnapshot& catalogue,
                                              const std::optional<std::string>& under = {});

// True when a category link of that name (but for case) is reachable from the main category.
bool hasCategoryLink(const CatalogueSnapshot& catalogue, std::string_view name);

// Tells the worlds never played: no line in their play record, no saved game in their play
// directory (a play from before the record was kept), and no entry in "Recently played".
class PlayedWorlds {
 public:
  PlayedWorlds(const CatalogueSnapshot& catalogue, const PlayFolders& folders);
  bool neverPlayed(std::string_view address) const;

 private:
  const PlayFolders& folders_;
  std::unordered_set<std::string> history_;  // addresses, folded
};

}  // namespace kelvora
