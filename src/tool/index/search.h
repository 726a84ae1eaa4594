// Finding text in every world the index holds, by SQLite's FTS5 query syntax: words, "phrases",
// prefix*, AND, OR, NOT and parentheses. Matches are grouped by world, the worlds in the order
// of their best match (FTS5's bm25 rank), each world's matches by board, place and line.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tool/index/collection_index.h"

namespace kelvora {

// Where to look: everything when none is set.
struct SearchScope {
  bool boards = false;   // board names, messages and the text tiles on boards
  bool objects = false;  // object names
  bool code = false;     // program lines, scrolls among them
};

struct SearchQuery {
  std::string text;  // FTS5 syntax, UTF-8
  SearchScope scope;
};

// The match's bounds in `text` are marked by these bytes, which no world's text holds once
// made UTF-8 (control bytes of code page 437 become glyphs).
constexpr char MATCH_BEGIN = '\x01';
constexpr char MATCH_END = '\x02';

struct SearchMatch {
  std::string place;  // board, message, text, object, code, scroll
  int board = 0;
  std::string boardName;
  std::string object;
  int x = 0;
  int y = 0;
  int line = 0;
  std::string text;  // with the match between MATCH_BEGIN and MATCH_END
};

struct SearchWorld {
  std::string address;
  std::string name;
  std::vector<SearchMatch> matches;
};

// Throws Failure, in SQLite's words, for a query it cannot read.
std::vector<SearchWorld> searchIndex(const CollectionIndex& index, const SearchQuery& query);

}  // namespace kelvora
