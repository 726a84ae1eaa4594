/*
 * Writes the search page and the data it searches. searchDataScript turns the index's rows into
 * one assignment to window.KELVORA_SEARCH, and searchPage returns fixed markup that loads this
 * data and then the gallery's script. Deferred scripts run in the order they stand in the page, so
 * the two tags must keep their order for the data to be there first.
 */
#include "tool/gallery/search_page.h"

#include <nlohmann/json.hpp>

#include "tool/gallery/pages.h"
#include "tool/index/statement.h"

namespace kelvora {

std::string searchDataScript(const CollectionIndex& index,
                             const std::map<std::string, SearchedWorld>& worlds) {
  nlohmann::json shown = nlohmann::json::array();
  nlohmann::json rows = nlohmann::json::array();
  // Maps an address to its world's place in shown, so a row carries a small number instead of
  // repeating page, name and address. A world without any row is not listed.
  std::map<std::string, std::size_t> numbers;
  // Worlds that share the same texts each get their own rows from the join. The order by address,
  // board and rowid keeps the script's bytes the same for the same index.
  Statement select(index.database(),
                   "SELECT w.address, t.place, t.board, t.board_name, t.object, t.x, t.y, t.line, "
                   "t.body FROM text t JOIN worlds w ON w.texts = t.texts "
                   "ORDER BY w.address, t.board, t.rowid");
  while (select.step()) {
    const std::string address = select.text(0);
    const auto world = worlds.find(address);
    if (world == worlds.end()) continue;  // indexed, but no longer catalogued
    // The size is taken before the push, so it is the place the new world is about to fill: 0 for
    // the first, 1 for the second. A known address keeps its number.
    auto [number, added] = numbers.emplace(address, shown.size());
    if (added) shown.push_back({world->second.page, world->second.name, address});
    rows.push_back({number->second, select.text(1), select.integer(2), select.text(3),
                    select.text(4), select.integer(5), select.integer(6), select.integer(7),
                    select.text(8)});
  }
  // JSON is a script's literal; replacement characters stand in for bytes that are no UTF-8.
  return "window.KELVORA_SEARCH = " +
         nlohmann::json{{"worlds", shown}, {"rows", rows}}.dump(
             -1, ' ', false, nlohmann::json::error_handler_t::replace) +
         ";\n";
}

std::string searchPage() {
  return R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Search - Kelvora gallery</title>
<link rel="stylesheet" href=")html" +
         std::string(STYLE_FILE) + R"html(">
<script src=")html" +
         std::string(SEARCH_DATA) + R"html(" defer></script>
<script src=")html" +
         std::string(SCRIPT_FILE) + R"html(" defer></script>
</head>
<body>
<nav class="path"><a href="index.html">Main Category</a></nav>
<main>
<h1>Search inside the worlds</h1>
<form class="filter" id="search-form" action="search.html" method="get">
<label for="search">Find</label> <input id="search" name="q" type="search" autocomplete="off"
placeholder="words, &quot;a phrase&quot;, pre*"> <button type="submit">Search</button>
</form>
<p class="hint">Board names, messages, object names, programs and scrolls; every word must be
there; a word ending in * finds what begins with it.</p>
<p id="search-count" aria-live="polite"></p>
<div id="results"></div>
</main>
</body>
</html>
)html";
}

}  // namespace kelvora
