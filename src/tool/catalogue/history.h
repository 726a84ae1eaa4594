// The category "Recently played", which lists the worlds played last, newest first, each world
// once: found, and brought up to date after a play.
//
// The history is found again by its names: a link of the main category named HISTORY_NAME that
// leads to a category named so. The first play makes both, written as an import writes them, the
// main category's link last. After that only the category's own link records are rewritten, one
// record per write, so nothing outside the history ever changes. The list shows record order, so
// the entries move down through the history's records: the writes run from its last record up,
// each copying the entry listed above it, so that a power cut between two of them leaves at most
// one entry shown twice and one missing (the world being moved up), which the next play mends.
// The writes are noted as an import's are (write_intent.h): a run killed between two of them is
// undone by the next command that takes the lock.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/listing.h"
#include "format/records.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/snapshot.h"

namespace kelvora {

constexpr std::string_view HISTORY_NAME = "Recently played";
constexpr int DEFAULT_KEPT = 20;
constexpr int MOST_KEPT = LIST_CAPACITY;

// Why `address` (trailing blanks cut) cannot be the address of a world the launch plays, or
// nothing when it can be.
std::optional<std::string> playedAddressProblem(std::string_view address);

// The history's category: the first link the main category lists named HISTORY_NAME that leads
// to a category of that name.
std::optional<int> findHistory(const CatalogueSnapshot& catalogue);

// The name an entry for `address` gets: the name of a link reachable from the main category
// with that address but for case, one outside the history first; else the world's file name.
NameField entryName(const CatalogueSnapshot& catalogue, std::string_view address,
                    std::optional<int> history);

struct RecordWrite {
  std::int32_t record = 0;
  LinkRecord link;
};
struct HistoryWrites {
  std::vector<RecordWrite> writes;  // in the order they are to be made
  // The history needed one more record and none that a list could show was left.
  bool couldNotGrow = false;
};
// What makes the existing `history` list `address` first and then the others it listed, each
// once, at most `keep` of them: its own listed records rewritten, the surplus of them freed, and
// one record appended when it has fewer than it lists now.
HistoryWrites historyWrites(const CatalogueSnapshot& catalogue, int history,
                            std::string_view address, int keep);

// Two games that end together record their plays together: the second waits for the first's
// few writes, up to a few seconds (an import holds the lock for as long as it scans).
constexpr LockWait HISTORY_LOCK_WAIT{500, std::chrono::milliseconds(10)};

// Lists `address` (trailing blanks cut) first in the history, made when there is none, keeping
// at most `keep` worlds. Returns 0 done (a notice on `err` when the history could not grow or a
// write cut short was mended), 1 not carried out (a message on `err`), 2 an address no world
// link can have.
int recordPlayed(const std::string& catalogueDirectory, std::string_view address, int keep,
                 std::ostream& err, const LockWait& wait = HISTORY_LOCK_WAIT);

}  // namespace kelvora
