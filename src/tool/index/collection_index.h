// The collection index, kelvora.db in the catalogue directory: for each catalogued world its
// address, where its bytes lie and the file's identity then, their SHA-256, the header and
// every piece of text (world_text.h); and each play folder's record of the world it was made
// for. All of it can be made again from the worlds, so the file may be deleted at any time.
//
// SQLite in WAL mode: readers never wait for a writer, and one refresh is one transaction, so a
// refresh killed at any moment leaves the index as the last one left it. A file that is no
// database, is damaged or was made by another version is set aside and made again, with a word
// on the notes stream; a writer that holds it longer than the busy timeout is waited for that
// long, and then what the index held is used as it is.
//
// A refresh stats the files and reads, hashes and takes apart the worlds on every processor it
// may run on; the database itself is only ever used by the thread that calls.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "format/failure.h"
#include "tool/catalogue/world_source.h"
#include "tool/index/world_text.h"

struct sqlite3;

namespace kelvora {

class Statement;

constexpr const char* INDEX_FILE = "kelvora.db";
// Between the lines of a program or a scroll in the index's text; no line holds one.
constexpr char LINE_BREAK = '\n';

// What SQLite said of a file that is no usable index; withIndex makes it again.
class DamagedIndex : public Failure {
 public:
  using Failure::Failure;
};

struct IndexedWorld {
  std::int64_t id = 0;
  std::string address;  // trailing blanks cut
  std::string file;     // the archive or loose world read, relative to the catalogue directory
  FileIdentity identity;
  bool found = false;  // false: the address found no world at the last refresh
  std::string sha256;  // of the world's bytes; kept when it is no longer found
  IndexedKind kind = IndexedKind::NotAWorld;
  std::string name;  // UTF-8
  int boards = 0;
  bool decoded = false;
  std::int64_t size = 0;  // of the world's bytes
};

struct RefreshCounts {
  std::size_t read = 0;       // read again: new or changed
  std::size_t unchanged = 0;  // by file identity
  std::size_t missing = 0;    // their address finds no world
  std::size_t removed = 0;    // no longer catalogued
};

// Called after each world with how many of `total` were seen.
using RefreshProgress = std::function<void(std::size_t seen, std::size_t total)>;

struct PreparedWorld;

class CollectionIndex {
 public:
  // Opens kelvora.db, made when missing. Throws DamagedIndex for a file that is no index of
  // this version.
  CollectionIndex(const std::string& catalogueDirectory, std::ostream& notes);
  ~CollectionIndex();
  CollectionIndex(const CollectionIndex&) = delete;
  CollectionIndex& operator=(const CollectionIndex&) = delete;

  // Brings the index to `addresses` (trailing blanks cut, each once): what no file identity
  // tells unchanged is read again, what is no longer listed goes, all in one transaction. With
  // `everything`, every world is read again. Another writer holding the index past the busy
  // timeout leaves it as it is, told on the notes stream.
  RefreshCounts refresh(const std::vector<std::string>& addresses, bool everything = false,
                        const RefreshProgress& progress = {});
  // Adds or replaces what `address` holds from bytes already read (an import's), in one
  // transaction with the others of the same batch: begin, add each, commit.
  void beginBatch();
  void add(const std::string& address, const WorldSource& source);
  // The same from bytes read from `file` (the archive or the loose world, as a path) when it
  // had `identity`; `sha256` when known already.
  void add(const std::string& address, const std::string& file, const FileIdentity& identity,
           std::span<const unsigned char> bytes, const std::string& sha256 = {});
  void commitBatch();

  std::vector<IndexedWorld> worlds() const;
  std::vector<IndexedWorld> withSha256(const std::string& sha256) const;
  // The SHA-256 of the bytes that more than one row holds.
  std::unordered_set<std::string> repeatedSha256() const;
  std::optional<IndexedWorld> world(const std::string& address) const;

  // The play folders' records (folder, SHA-256, address), read again from the folders by refresh.
  struct Home {
    std::string folder;
    std::string sha256;
    std::string address;
  };
  std::vector<Home> homes() const;

  sqlite3* database() const { return db_; }
  // True when this open made the file (or found it empty): it holds nothing yet.
  bool made() const { return made_; }
  const std::string& catalogueDirectory() const { return catalogueDirectory_; }
  std::ostream& notes() const { return notes_; }

 private:
  void createSchema();
  // The statement `sql` (a literal: its address is its key), prepared once and reset.
  Statement& cached(const char* sql) const;
  // Nothing prepared: the address finds no world now.
  void store(const std::string& address, const PreparedWorld* world);
  // A world's text is held once for every world whose text is the same (a collection keeps
  // many copies and versions of one world), by how many hold it; the last to let go drops it.
  std::int64_t keptTexts(std::int64_t held, const PreparedWorld& world);
  std::int64_t holdTexts(const PreparedWorld& world);
  void releaseTexts(std::int64_t texts);
  void readHomes();

  std::string catalogueDirectory_;
  std::ostream& notes_;
  sqlite3* db_ = nullptr;
  bool made_ = false;
  mutable std::unordered_map<const char*, std::unique_ptr<Statement>> statements_;
};

struct IndexRefresh {
  std::vector<std::string> addresses;  // the catalogue's worlds
  bool everything = false;             // read every world again
  RefreshProgress progress;
  RefreshCounts* counts = nullptr;  // told what the refresh did
  bool sayMade = false;             // a line on the notes when the index is made
};

// The index open and refreshed (a new one reads everything); a file found damaged on the way is
// made again, said on `notes`.
std::unique_ptr<CollectionIndex> refreshedIndex(const std::string& catalogueDirectory,
                                                std::ostream& notes, const IndexRefresh& refresh);

// The same, then `use`, which only reads: when the file turns out damaged inside it, the index
// is made again and `use` runs once more.
void withIndex(const std::string& catalogueDirectory, std::ostream& notes,
               const IndexRefresh& refresh, const std::function<void(CollectionIndex&)>& use);

}  // namespace kelvora
