// The gallery's search page: every text the collection index holds of the catalogued worlds
// (board names, messages, object names, program lines and scrolls, each with its board and
// place), written as one script of data beside a page whose script finds a query in it. No
// server is asked: the page reads the data as it reads the gallery's own script.
#pragma once

#include <map>
#include <string>

#include "tool/index/collection_index.h"

namespace kelvora {

constexpr std::string_view SEARCH_PAGE = "search.html";
constexpr std::string_view SEARCH_DATA = "search-data.js";

struct SearchedWorld {
  std::string page;  // its page in the gallery
  std::string name;  // as the gallery names it, UTF-8
};

// The data script: the text of each world of `worlds` (by address, as the catalogue holds it).
std::string searchDataScript(const CollectionIndex& index,
                             const std::map<std::string, SearchedWorld>& worlds);

std::string searchPage();

}  // namespace kelvora
