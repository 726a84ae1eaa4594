// Worlds the catalogue knows already by their bytes: a copy of a catalogued world whose original
// is still there, and a world whose link no longer finds it because it was moved. For import,
// which leaves copies out and re-points moved links, and for check, which tells of both.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "format/failure.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/snapshot.h"
#include "tool/import/collection_scan.h"
#include "tool/index/collection_index.h"

namespace kelvora {

struct WorldCopy {
  std::string file;      // the copy, for messages
  std::string address;   // the copy's address
  std::string original;  // the catalogued world's address
  std::string name;      // its link's name, UTF-8
};

struct WorldMove {
  std::string from;    // the link's address, which finds nothing now
  std::string to;      // where the same bytes lie now
  std::string name;    // the link's name, UTF-8
  std::string toFile;  // the world's file name at `to`, which names its play folder
};

struct Recognised {
  std::vector<WorldCopy> copies;
  std::vector<WorldMove> moves;
};

// What the scan already did with the worlds it read whole.
struct ScannedBytes {
  std::unordered_map<std::string, std::string> sha256;  // by address
  std::unordered_set<std::string> indexed;              // addresses added to the index
};

// Takes out of `fresh` the worlds the catalogue knows: copies (kept when `keepCopies`) and moved
// ones. With `record`, each world it keeps or moves that `scanned` did not index is added to
// `index`, within the caller's batch.
Recognised recogniseFound(const std::string& catalogueDirectory, const CatalogueSnapshot& catalogue,
                          std::vector<FoundWorld>& fresh, CollectionIndex& index, bool keepCopies,
                          bool record, const ScannedBytes& scanned);

// The copies and the moves among the catalogued worlds themselves, as the index knows them.
Recognised recogniseCatalogued(const CatalogueSnapshot& catalogue, const CollectionIndex& index);

// Re-points every link of each move to its new place and renames its play folder, saves,
// scores and play record with it; one line on `out` for each. The catalogue is locked in `files`.
void applyMoves(CatalogueFiles& files, const std::string& catalogueDirectory,
                const std::vector<WorldMove>& moves, std::ostream& out, std::ostream& err);

std::string copyLine(const WorldCopy& copy);

}  // namespace kelvora

namespace kelvora {

// The index as an import uses it: refreshed before the scan, filled with the worlds the scan
// reads whole as it reads them (in one batch, with `record`), then asked which of the fresh
// worlds it knows. Derived data: a failure of it at any step is kept as a note, and the import
// goes on without it. What the scan hands over is hashed and taken apart on a thread of its
// own, beside the scan, which alone touches the index until `recognise`.
class ImportIndex {
 public:
  ImportIndex(const std::string& catalogueDirectory, const CatalogueSnapshot& catalogue,
              bool record, std::ostream& err);
  ~ImportIndex();
  ImportIndex(const ImportIndex&) = delete;
  ImportIndex& operator=(const ImportIndex&) = delete;

  // For the scan; it does nothing once the index failed. The bytes are copied.
  void scanned(const FoundWorld& world, std::span<const unsigned char> bytes);
  // Takes the copies and the moved worlds out of `fresh` and commits the batch.
  Recognised recognise(std::vector<FoundWorld>& fresh, bool keepCopies);
  // Empty, or a line saying what the index could not do.
  const std::string& note() const { return note_; }

 private:
  void fail(const Failure& failure);
  struct Scanned {
    std::string address;
    std::string realPath;
    std::string judgedKey;  // the file's identity measured before its bytes were read
    Bytes bytes;
  };
  void keep(const std::string& address, const std::string& realPath, const std::string& judgedKey,
            std::span<const unsigned char> bytes);
  void keepScanned();
  // Waits until what was handed over is kept; the failure it met, if any, is told here.
  void finishScanned();

  std::string catalogueDirectory_;
  const CatalogueSnapshot& catalogue_;
  bool record_;
  std::unique_ptr<CollectionIndex> index_;
  std::unordered_set<std::string> catalogued_;  // folded addresses
  ScannedBytes scanned_;
  std::string note_;
  // Between the scan and the thread that keeps what it read.
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Scanned> waiting_;
  std::size_t waitingBytes_ = 0;
  bool scanDone_ = false;
  std::atomic<bool> failed_ = false;
  std::optional<Failure> failure_;  // the thread's, told once it is joined
  std::thread keeper_;
};

}  // namespace kelvora
