#include "tool/index/search.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <tuple>

#include "tool/index/statement.h"

namespace kelvora {

namespace {

std::string placeFilter(const SearchScope& scope) {
  std::vector<std::string> places;
  if (scope.boards) places.insert(places.end(), {"'board'", "'message'", "'text'"});
  if (scope.objects) places.emplace_back("'object'");
  if (scope.code) places.insert(places.end(), {"'code'", "'scroll'"});
  if (places.empty()) return {};
  std::string filter = " AND text.place IN (";
  for (std::size_t i = 0; i < places.size(); ++i) filter += (i == 0 ? "" : ", ") + places[i];
  return filter + ")";
}

// The lines of a program's document (LINE_BREAK between them) that hold a match, each a match
// of its own, numbered from the document's first; a match that runs over a line's end is marked
// on both.
// The column each line of a board's text begins at, from the document's list ("5,0,22").
std::vector<int> columnsOf(std::string_view list) {
  std::vector<int> columns;
  std::size_t start = 0;
  while (start < list.size()) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    int column = 0;
    std::from_chars(list.data() + start, list.data() + end, column);
    columns.push_back(column);
    start = end + 1;
  }
  return columns;
}

void addMatchedLines(std::vector<SearchMatch>& matches, const SearchMatch& where,
                     const std::string& marked, const std::string& columnList) {
  // Text on a board is numbered by its row, which is where it stands, not a line of a program.
  const bool onBoard = where.place == "text";
  const std::vector<int> columns = columnsOf(columnList);
  bool open = false;
  std::size_t start = 0;
  for (int number = where.line; start <= marked.size(); ++number) {
    const std::size_t end = std::min(marked.find(LINE_BREAK, start), marked.size());
    std::string line = open ? std::string(1, MATCH_BEGIN) : std::string();
    bool holds = open;
    for (std::size_t i = start; i < end; ++i) {
      if (marked[i] == MATCH_BEGIN) holds = open = true;
      if (marked[i] == MATCH_END) open = false;
      line += marked[i];
    }
    if (open) line += MATCH_END;
    if (holds) {
      SearchMatch match = where;
      match.line = where.line == 0 ? 0 : number;
      if (onBoard) {
        const auto index = static_cast<std::size_t>(number - where.line);
        match.y = number;
        match.x = index < columns.size() ? columns[index] : where.x;
        match.line = 0;
      }
      match.text = std::move(line);
      matches.push_back(std::move(match));
    }
    start = end + 1;
  }
}

int placeOrder(std::string_view place) {
  constexpr std::string_view ORDER[] = {"board", "message", "text", "object", "code", "scroll"};
  return static_cast<int>(std::find(std::begin(ORDER), std::end(ORDER), place) - std::begin(ORDER));
}

}  // namespace

namespace {

// `text` as one FTS5 phrase: what a query of words and marks such as "#become" means when it
// is no query of FTS5's syntax.
std::string asPhrase(std::string_view text) {
  std::string phrase = "\"";
  for (const char c : text) {
    phrase += c;
    if (c == '"') phrase += '"';
  }
  return phrase + "\"";
}

bool isSyntaxError(const Failure& failure) {
  return std::string_view(failure.what()).find("syntax error") != std::string_view::npos;
}

std::vector<SearchWorld> searchText(const CollectionIndex& index, const SearchQuery& query,
                                    const std::string& text);

}  // namespace

std::vector<SearchWorld> searchIndex(const CollectionIndex& index, const SearchQuery& query) {
  try {
    return searchText(index, query, query.text);
  } catch (const DamagedIndex&) {
    throw;
  } catch (const Failure& failure) {
    if (!isSyntaxError(failure)) throw;
  }
  try {
    return searchText(index, query, asPhrase(query.text));
  } catch (const DamagedIndex&) {
    throw;
  } catch (const Failure& failure) {
    throw Failure("cannot read the query \"" + query.text + "\"");
  }
}

namespace {

std::vector<SearchWorld> searchText(const CollectionIndex& index, const SearchQuery& query,
                                    const std::string& text) {
  const std::string sql =
      "SELECT worlds.address, worlds.name, text.place, text.board, text.board_name, text.object, "
      "text.x, text.y, text.line, highlight(text, 0, char(1), char(2)), text.columns "
      "FROM text JOIN worlds ON worlds.texts = text.texts "
      "WHERE text MATCH ?1" +
      placeFilter(query.scope) + " ORDER BY text.rank";
  Statement select(index.database(), sql.c_str());
  select.bind(1, text);
  std::vector<SearchWorld> worlds;
  std::map<std::string, std::size_t> byAddress;
  while (select.step()) {
    const std::string address = select.text(0);
    auto [found, added] = byAddress.try_emplace(address, worlds.size());
    if (added) worlds.push_back({address, select.text(1), {}});
    const SearchMatch where{select.text(2),
                            static_cast<int>(select.integer(3)),
                            select.text(4),
                            select.text(5),
                            static_cast<int>(select.integer(6)),
                            static_cast<int>(select.integer(7)),
                            static_cast<int>(select.integer(8)),
                            {}};
    addMatchedLines(worlds[found->second].matches, where, select.text(9), select.text(10));
  }
  for (SearchWorld& world : worlds) {
    std::stable_sort(
        world.matches.begin(), world.matches.end(), [](const SearchMatch& a, const SearchMatch& b) {
          return std::make_tuple(a.board, a.x != 0, a.y, a.x, a.line, placeOrder(a.place)) <
                 std::make_tuple(b.board, b.x != 0, b.y, b.x, b.line, placeOrder(b.place));
        });
  }
  return worlds;
}

}  // namespace

}  // namespace kelvora
