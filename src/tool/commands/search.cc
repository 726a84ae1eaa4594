// kelvora-catalogue search: text inside every world of the collection, by the index.
#include "tool/index/search.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/shown_text.h"
#include "tool/commands/indexed_worlds.h"
#include "tool/commands/subcommand.h"

namespace kelvora {

namespace {

// Terminal codes for bold and for normal intensity. The second ends bold without resetting colours
// or other attributes.
constexpr std::string_view BOLD = "\x1b[1m";
constexpr std::string_view NOT_BOLD = "\x1b[22m";

struct SearchOptions {
  std::string query;
  bool boards = false;
  bool objects = false;
  bool code = false;
  bool json = false;
  std::string in;
};

// The matched text marked in bold, or plain; anything else that would move a terminal shown
// escaped.
std::string marked(std::string_view text, bool bold) {
  // The marks cut the text into pieces, and each piece is escaped on its own, so the bold codes
  // added between them are not escaped too. With bold, "a", begin mark, "bc", end mark, "d"
  // becomes "a", BOLD, "bc", NOT_BOLD, "d"; without it, "abcd".
  std::string shown;
  std::size_t start = 0;
  while (start < text.size()) {
    // When no mark is left, npos is cut down to the text's length, so the last piece runs to the
    // end and start then passes the size, which ends the loop.
    const std::size_t mark = std::min(text.find_first_of("\x01\x02", start), text.size());
    shown += shownPath(text.substr(start, mark - start));
    if (mark < text.size() && bold) shown += text[mark] == MATCH_BEGIN ? BOLD : NOT_BOLD;
    start = mark + 1;
  }
  return shown;
}

// Builds the place a match is shown under, such as: board 3 "Armory", text at 10,5. The kinds are
// tested in turn and each returns at once; a place that matches none of them is worded as a line
// of an object's program.
std::string where(const SearchMatch& match) {
  std::string text = "board " + std::to_string(match.board);
  if (!match.boardName.empty()) text += " \"" + shownPath(match.boardName) + "\"";
  text += ", ";
  if (match.place == "board") return text + "board name";
  if (match.place == "message") return text + "message";
  if (match.place == "text") {
    return text + "text at " + std::to_string(match.x) + "," + std::to_string(match.y);
  }
  const std::string at = " at " + std::to_string(match.x) + "," + std::to_string(match.y);
  if (match.place == "scroll") return text + "scroll" + at + " line " + std::to_string(match.line);
  const std::string object =
      match.object.empty() ? "object" : "object \"" + shownPath(match.object) + "\"";
  if (match.place == "object") return text + object + at + " (its name)";
  return text + object + at + " line " + std::to_string(match.line);
}

// The text and the words the match marks, for JSON.
nlohmann::json matchJson(const SearchMatch& match) {
  // Splits the marked text in one pass: `plain` gets every character but the marks, and `current`
  // those of the match being read. For "a", begin mark, "bc", end mark, "d" the text is "abcd" and
  // the matched list is ["bc"].
  std::string plain;
  nlohmann::json matched = nlohmann::json::array();
  std::string current;
  bool inside = false;
  for (const char c : match.text) {
    if (c == MATCH_BEGIN || c == MATCH_END) {
      // A begin mark inside a match closes that match and opens the next, so the words before it
      // are kept. A match still open when the text ends is not added to the list, though its
      // characters are in the text.
      if (inside) matched.push_back(current);
      current.clear();
      inside = c == MATCH_BEGIN;
      continue;
    }
    plain += c;
    if (inside) current += c;
  }
  nlohmann::json json = {{"place", match.place},
                         {"board", match.board},
                         {"board_name", match.boardName},
                         {"text", plain},
                         {"matched", matched}};
  // An x of 0 stands for no position, so both coordinates are left out together; a line of 0 and
  // an empty object name are left out likewise. Scripts must expect these keys to be missing.
  if (match.x != 0) {
    json["x"] = match.x;
    json["y"] = match.y;
  }
  if (match.line != 0) json["line"] = match.line;
  if (!match.object.empty()) json["object"] = match.object;
  return json;
}

int runSearch(const SubcommandContext& context, const SearchOptions& options) {
  const CatalogueSnapshot catalogue =
      readCatalogue(openDirectory(context.catalogueDirectory).get());
  std::optional<std::unordered_set<std::string>> under;
  // The category is resolved before the index is opened. `under` stays unset without --in, which
  // is different from an empty set: unset keeps every world found, empty keeps none.
  if (!options.in.empty()) under = worldsUnder(catalogue, categoryOfAddress(catalogue, options.in));
  const SearchQuery query{options.query, {options.boards, options.objects, options.code}};
  std::vector<SearchWorld> found;
  // The index is lent to the callback, so the results are moved out to `found` and filtered and
  // printed after it has returned.
  withIndex(context.catalogueDirectory, std::cerr, catalogueRefresh(catalogue, true),
            [&](CollectionIndex& index) { found = searchIndex(index, query); });
  // The search itself covers the whole collection, and the category narrows its result here.
  // Addresses are looked up with their case folded, so a difference in case does not drop a world.
  if (under) {
    std::erase_if(
        found, [&](const SearchWorld& world) { return !under->contains(foldCase(world.address)); });
  }
  if (options.json) {
    nlohmann::json worlds = nlohmann::json::array();
    for (const SearchWorld& world : found) {
      nlohmann::json matches = nlohmann::json::array();
      for (const SearchMatch& match : world.matches) matches.push_back(matchJson(match));
      worlds.push_back({{"address", world.address}, {"name", world.name}, {"matches", matches}});
    }
    // Bytes that are not valid UTF-8 are replaced in the output; with the library's default
    // handling, one such name would throw and lose the whole list.
    std::cout << worlds.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return found.empty() ? 1 : 0;
  }
  // Bold is used on a terminal only, so that pipes and files get no escape codes.
  const bool bold = ::isatty(STDOUT_FILENO) == 1;
  for (const SearchWorld& world : found) {
    std::cout << shownPath(world.name.empty() ? "(no name)" : world.name) << "  "
              << shownPath(world.address) << '\n';
    for (const SearchMatch& match : world.matches) {
      std::cout << "  " << where(match) << ": " << marked(match.text, bold) << '\n';
    }
  }
  // As with grep, finding nothing gives status 1 and no message.
  return found.empty() ? 1 : 0;
}

}  // namespace

// The flags are bound to fields of the shared options, which the action's copy of the pointer
// keeps alive until the command runs.
Subcommand addSearch(CLI::App& app) {
  auto options = std::make_shared<SearchOptions>();
  CLI::App* search =
      app.add_subcommand("search", "find text inside every world: its boards, objects and scrolls");
  search
      ->add_option("QUERY", options->query,
                   "words, \"phrases\", prefix*, AND, OR, NOT (SQLite's FTS5 syntax)")
      ->required()
      ->type_name("");
  search->add_flag("--board", options->boards,
                   "look in board names, messages and the text written on boards");
  search->add_flag("--object", options->objects, "look in object names");
  search->add_flag("--code", options->code, "look in program lines and scrolls");
  search->add_flag("--json", options->json, "print the matches as JSON");
  search->add_option("--in", options->in, "only the worlds below the category %cN")
      ->type_name("%cN");
  return {search, nullptr,
          [options](const SubcommandContext& context) { return runSearch(context, *options); }};
}

}  // namespace kelvora
