// The empty categories nothing reaches that the user has been told of and let be: check --fix
// lists them in CLEARED_FILE beside the catalogue, and check says no more of them while they stay
// as they were. A category record cannot be freed, so an import that remove took away leaves
// its empty categories for good; this is how their notes stop piling up.
#pragma once

#include <set>
#include <string>
#include <utility>

namespace kelvora {

constexpr const char* CLEARED_FILE = "kelvora.cleared";

// A category's number and its record's bytes: a category renamed or used again since is told of
// again.
using ClearedNote = std::pair<int, std::string>;

// What the file lists; nothing when it is missing or is not a file this program wrote.
std::set<ClearedNote> readClearedNotes(const std::string& catalogueDirectory);
// Replaces the file with `notes` (none: the file goes), flushed, at once.
void writeClearedNotes(const std::string& catalogueDirectory, const std::set<ClearedNote>& notes);

}  // namespace kelvora
