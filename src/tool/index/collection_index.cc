/*
 * Keeps a SQLite index of a collection's worlds in step with the files on disk. A refresh compares
 * the stored rows with a stat of the files, reads what changed on worker threads into
 * PreparedWorld values, and stores these in order on the calling thread, inside one write
 * transaction. Worlds with the same text share one reference-counted run of full-text rows, found
 * by a digest of that text. An import uses the same storing path between beginBatch and
 * commitBatch. The free functions at the end open and refresh the index, and delete and rebuild it
 * when it proves damaged.
 */
#include "tool/index/collection_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <iterator>
#include <map>
#include <ostream>
#include <unordered_map>
#include <unordered_set>

#include "format/records.h"
#include "tool/catalogue/file_bytes.h"
#include "tool/catalogue/launch_address.h"
#include "tool/catalogue/locked_files.h"
#include "tool/index/parallel.h"
#include "tool/index/sha256.h"
#include "tool/index/statement.h"
#include "tool/index/world_identity.h"

namespace kelvora {

// One row of the text table: a board's name or message, an object's name, or the whole of a
// program or a scroll, its lines kept apart by LINE_BREAK (empty ones too, so that a line's
// number is the first one's and its place), as FTS5 costs far more by the row than by the word.
struct TextDocument {
  WorldTextLine head;  // its first line, the text left out
  // Line n of the original stands n - head.line breaks into the body, which is how a hit is turned
  // back into a line number.
  std::string body;
  // For the text on a board, the column where each line's text begins ("5,0,22"): a board's
  // text is one document of its rows.
  std::string columns;
};

// A world read and taken apart, all that storing it needs; made on any thread, as most of an
// index's time goes in it.
struct PreparedWorld {
  std::string file;  // the archive or loose world read, relative to the catalogue directory
  // Taken with the bytes; a later stat that differs from it marks the world for reading again.
  FileIdentity identity;
  std::int64_t size = 0;
  std::string sha256;
  // Without its lines, which the documents hold: the thread that made them frees them.
  WorldText text;
  // Built from the text's lines before those are dropped; holdTexts turns each into one row of the
  // text table.
  std::vector<TextDocument> documents;
  // Boards without a name line hold an empty string, or lie past the end when no later board has
  // one.
  std::vector<std::string> boardNames;  // by board
  // Two worlds with equal digests share one set of text rows.
  std::string digest;                   // of the text
};

namespace {

// Raised whenever what the index holds changes shape; an index of another version is made again.
constexpr int SCHEMA_VERSION = 6;
// Long enough for another command's whole refresh of a large collection.
constexpr int BUSY_TIMEOUT_MS = 30000;
// Both the folder looked in for play folders and the prefix of the folder names stored in homes.
constexpr std::string_view PLAY_FOLDER_NAME = ".play";
// Key of the meta row that holds homesStamp as it was when the homes table was last filled.
constexpr const char* HOMES_STAMP = "homes-stamp";
// How a refresh spreads its worlds over threads: so many at a time to each, and so many runs of
// them made before they are stored.
constexpr std::size_t WORLDS_A_RUN = 16;
// A floor: refresh allows the larger of this and twice its workers, so 4 workers get 24 runs (384
// worlds) and 16 workers get 32.
constexpr std::size_t RUNS_WAITING = 24;

// A worlds row points at its text through texts, NULL when it holds none. A texts row names an
// inclusive range of rowids in the text table, first_text to last_text, and uses counts the worlds
// rows pointing at it. IF NOT EXISTS lets two commands that both found a new file run this one
// after the other.
constexpr const char* SCHEMA = R"(
CREATE TABLE IF NOT EXISTS worlds(
  id INTEGER PRIMARY KEY,
  address TEXT NOT NULL UNIQUE,
  file TEXT NOT NULL,
  device INTEGER, inode INTEGER, file_size INTEGER, mtime INTEGER, ctime INTEGER,
  found INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  boards INTEGER NOT NULL,
  decoded INTEGER NOT NULL,
  size INTEGER NOT NULL,
  texts INTEGER);
CREATE INDEX IF NOT EXISTS worlds_sha256 ON worlds(sha256);
CREATE INDEX IF NOT EXISTS worlds_texts ON worlds(texts);
CREATE TABLE IF NOT EXISTS texts(
  id INTEGER PRIMARY KEY,
  digest TEXT NOT NULL UNIQUE,
  first_text INTEGER NOT NULL,
  last_text INTEGER NOT NULL,
  uses INTEGER NOT NULL);
CREATE VIRTUAL TABLE IF NOT EXISTS text USING fts5(
  body, place UNINDEXED, board UNINDEXED, board_name UNINDEXED, object UNINDEXED,
  x UNINDEXED, y UNINDEXED, line UNINDEXED, texts UNINDEXED, columns UNINDEXED);
CREATE TABLE IF NOT EXISTS homes(folder TEXT PRIMARY KEY, sha256 TEXT NOT NULL,
  address TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
)";

// rowWorld reads these by position, so a new column goes at the end and the two change together.
constexpr const char* WORLD_COLUMNS =
    "id, address, file, device, inode, file_size, mtime, found, sha256, kind, name, boards, "
    "decoded, size, ctime";

// These strings are stored in the kind column and must stay the ones kindFromName knows, or rows
// already written would read back as no world.
const char* kindName(IndexedKind kind) {
  switch (kind) {
    case IndexedKind::Zzt:
      return "zzt";
    case IndexedKind::SuperZzt:
      return "super-zzt";
    case IndexedKind::NotAWorld:
      break;
  }
  return "none";
}

// Any other string, "none" included, gives NotAWorld.
IndexedKind kindFromName(std::string_view name) {
  if (name == "zzt") return IndexedKind::Zzt;
  if (name == "super-zzt") return IndexedKind::SuperZzt;
  return IndexedKind::NotAWorld;
}

// Expects the columns in the order of WORLD_COLUMNS; ctime comes last there, so the identity takes
// its fifth part from column 14.
IndexedWorld rowWorld(const Statement& row) {
  IndexedWorld world;
  world.id = row.integer(0);
  world.address = row.text(1);
  world.file = row.text(2);
  // SQLite integers are signed 64-bit; store casts device and inode to that and the casts here
  // turn them back, so large values survive the round trip.
  world.identity = {static_cast<std::uint64_t>(row.integer(3)),
                    static_cast<std::uint64_t>(row.integer(4)), row.integer(5), row.integer(6),
                    row.integer(14)};
  world.found = row.integer(7) != 0;
  world.sha256 = row.text(8);
  world.kind = kindFromName(row.text(9));
  world.name = row.text(10);
  world.boards = static_cast<int>(row.integer(11));
  world.decoded = row.integer(12) != 0;
  world.size = row.integer(13);
  return world;
}

// `where` is pasted into the SQL, so it must be fixed text, with anything variable passed as
// `value`. An empty `value` is left unbound, which SQLite takes as NULL, so an equality test on it
// matches no row.
std::vector<IndexedWorld> selectWorlds(sqlite3* db, const std::string& where,
                                       std::string_view value = {}) {
  Statement select(db, ("SELECT " + std::string(WORLD_COLUMNS) + " FROM worlds " + where).c_str());
  if (!value.empty()) select.bind(1, value);
  std::vector<IndexedWorld> worlds;
  while (select.step()) worlds.push_back(rowWorld(select));
  return worlds;
}

// Follows symbolic links, and gives nothing for any failure, not just a missing file.
std::optional<FileIdentity> statIdentity(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return {};
  return identityOf(status);
}

// A refresh's stat of each file: the worlds of one archive, which the walk meets one after
// another, share one; the files of one folder are stat'ed through its descriptor, which spares
// the kernel the walk down the whole path for each (the refresh is mostly that).
class FileIdentities {
 public:
  const std::optional<FileIdentity>& of(const std::string& path) {
    // The reference returned is to last_, so the next call with another path changes what it
    // refers to.
    if (path == lastPath_) return last_;
    lastPath_ = path;
    const std::size_t slash = path.rfind('/');
    // Without a folder part, or with a file directly under the root, there is no folder name to
    // open, so the whole path is stat'ed.
    if (slash == std::string::npos || slash == 0) {
      last_ = statIdentity(path);
      return last_;
    }
    const std::string_view folder(path.data(), slash);
    // The descriptor is replaced only when the folder changes, so the saving depends on addresses
    // being sorted or at least grouped by folder.
    if (folder != folderPath_) {
      folderPath_ = folder;
      folder_ = OwnedFd(::open(folderPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    struct stat status;
    // If the folder could not be opened, its files all come out without an identity, which
    // needsReading takes as a reason to read them.
    if (folder_.get() >= 0 && ::fstatat(folder_.get(), path.c_str() + slash + 1, &status, 0) == 0) {
      last_ = identityOf(status);
    } else {
      last_.reset();
    }
    return last_;
  }

 private:
  std::string lastPath_;
  std::optional<FileIdentity> last_;
  std::string folderPath_;
  OwnedFd folder_;
};

// What planning a refresh needs of a world's row.
struct PlannedRow {
  // The path that was stat'ed or read last time; empty for an address that has never found a
  // world.
  std::string file;
  FileIdentity identity;
  bool found = false;
};

// Keyed by address. Entries left after the listed addresses are erased are the stale rows, so the
// map must hold rows that found nothing too.
std::unordered_map<std::string, PlannedRow> plannedRows(sqlite3* db) {
  Statement select(
      db, "SELECT address, file, device, inode, file_size, mtime, found, ctime FROM worlds");
  std::unordered_map<std::string, PlannedRow> rows;
  while (select.step()) {
    rows.emplace(select.text(0),
                 PlannedRow{select.text(1),
                            {static_cast<std::uint64_t>(select.integer(2)),
                             static_cast<std::uint64_t>(select.integer(3)), select.integer(4),
                             select.integer(5), select.integer(7)},
                            select.integer(6) != 0});
  }
  return rows;
}

// Whether `world` must be read again: its file changed, or its address, which found nothing
// last time, may find something now.
bool needsReading(const std::string& catalogueDirectory, const std::string& address,
                  const PlannedRow* world, FileIdentities& files) {
  // An address with no row has never been stored.
  if (world == nullptr) return true;
  if (world->found) {
    // A file that is gone counts as changed: the read then fails and store marks the row as not
    // found.
    const auto& identity = files.of(world->file);
    return !identity || *identity != world->identity;
  }
  // There is no identity to compare for a row that found nothing, so the launch is worked out
  // again; one that is refused by its address alone cannot succeed now either.
  const WorldLaunch launch = worldLaunch(fixedField<ADDRESS_WIDTH>(address));
  if (launch.refusal) return false;
  const bool archived = !launch.archive.empty();
  return !launchFile(catalogueDirectory, archived ? launch.archive : launch.world,
                     archived ? "archive" : "world")
              .problem.has_value();
}

// A folder's modification time moves when an entry is added, removed or renamed, so comparing this
// one string spares opening the play folders. Inode 71 modified at 500 gives "71:500"; the inode
// tells a folder that was replaced by another.
std::string homesStamp(const std::string& catalogueDirectory) {
  const auto identity = statIdentity(catalogueDirectory + "/" + std::string(PLAY_FOLDER_NAME));
  if (!identity) return "none";
  return std::to_string(identity->inode) + ":" + std::to_string(identity->modified);
}

// Rolls back on leaving the scope unless commit went through, so an exception anywhere in a
// refresh undoes all of it. IMMEDIATE takes the write lock at the start, where waiting is
// harmless, rather than at the first write after a read.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) { execute(db_, "BEGIN IMMEDIATE"); }
  ~Transaction() {
    // The result is dropped, as a destructor has no way to report it.
    if (db_ != nullptr) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void commit() {
    execute(db_, "COMMIT");
    // Cleared after COMMIT, so that when it throws the destructor still rolls back.
    db_ = nullptr;
  }

 private:
  sqlite3* db_;
};

// A board's text is joined whatever its column, while code and scrolls must belong to the same
// square. The strict test on the line number keeps a second program at that square from being
// joined when it starts again at the first one's line.
bool continues(const WorldTextLine& line, const WorldTextLine& first) {
  if (line.place != first.place || line.board != first.board) return false;
  if (line.place == TextPlace::BoardText) return true;
  return (line.place == TextPlace::Code || line.place == TextPlace::Scroll) && line.x == first.x &&
         line.y == first.y && line.line > first.line;
}

// Joins neighbouring lines into documents, relying on the lines of one document coming together
// and in rising order. Board text "A" at column 5 of row 1 and "B" at column 22 of row 3 gives the
// body "A", two breaks, "B", and the columns "5,0,22".
std::vector<TextDocument> textDocuments(const std::vector<WorldTextLine>& lines) {
  std::vector<TextDocument> documents;
  int lastLine = 0;
  for (const WorldTextLine& line : lines) {
    const bool onBoard = line.place == TextPlace::BoardText;
    // A line number that steps back starts a new document; the difference below is cast to an
    // unsigned size and must not be negative.
    if (!documents.empty() && continues(line, documents.back().head) && line.line >= lastLine) {
      TextDocument& document = documents.back();
      if (line.line == lastLine) {
        // Another run of the same row.
        document.body += ' ';
      } else {
        // One break for each row moved down, so rows with no text still count; a board's skipped
        // rows get a 0 in columns to keep the two in step.
        document.body.append(static_cast<std::size_t>(line.line - lastLine), LINE_BREAK);
        for (int skipped = lastLine + 1; onBoard && skipped < line.line; ++skipped) {
          document.columns += ",0";
        }
        if (onBoard) document.columns += "," + std::to_string(line.x);
      }
      document.body += line.text;
    } else {
      // The text is left empty here because the body carries it.
      const WorldTextLine head{line.place, line.board, line.x, line.y, line.line, line.object, {}};
      documents.push_back({head, line.text, onBoard ? std::to_string(line.x) : std::string()});
    }
    lastLine = line.line;
  }
  return documents;
}

// Goes by the wording of the message, so a change to how failures quote SQLite would turn a busy
// index into an error in refresh.
bool isBusy(const Failure& failure) {
  const std::string_view what = failure.what();
  return what.find("database is locked") != std::string_view::npos ||
         what.find("database is busy") != std::string_view::npos;
}

// What decides a world's text rows, every field of every line apart, as a SHA-256.
std::string textsDigest(const WorldText& text) {
  // Each thread's own, kept from world to world rather than allocated for each.
  thread_local std::string serial;
  // Clearing keeps the string's capacity, which is the point of keeping it between worlds.
  serial.clear();
  // The longest 64-bit value, with its sign, takes 20 characters, so to_chars cannot run out of
  // room and its error is not checked.
  char number[24];
  const auto put = [&](std::int64_t value, char end) {
    const auto written = std::to_chars(std::begin(number), std::end(number), value);
    serial.append(number, static_cast<std::size_t>(written.ptr - number));
    serial += end;
  };
  for (const WorldTextLine& line : text.lines) {
    put(static_cast<int>(line.place), ',');
    put(line.board, ',');
    put(line.x, ',');
    put(line.y, ',');
    put(line.line, ',');
    // The length goes before the string so that neighbours cannot run together: "ab" then "c" is
    // written 2:ab1:c, and "a" then "bc" is 1:a2:bc.
    put(static_cast<std::int64_t>(line.object.size()), ':');
    serial += line.object;
    put(static_cast<std::int64_t>(line.text.size()), ':');
    serial += line.text;
  }
  return sha256Hex(std::span(reinterpret_cast<const unsigned char*>(serial.data()), serial.size()));
}

// Touches no database and no shared state of this file, so it can run on any thread. An empty
// `sha256` means not known yet, and the bytes are hashed here.
PreparedWorld prepare(std::string file, const FileIdentity& identity,
                      std::span<const unsigned char> bytes, std::string sha256) {
  PreparedWorld world;
  world.file = std::move(file);
  world.identity = identity;
  world.size = static_cast<std::int64_t>(bytes.size());
  world.sha256 = sha256.empty() ? sha256Hex(bytes) : std::move(sha256);
  world.text = worldText(bytes);
  // Documents and digest are both made before the loop below, which moves the board names out of
  // the lines.
  world.documents = textDocuments(world.text.lines);
  world.digest = textsDigest(world.text);
  for (WorldTextLine& line : world.text.lines) {
    if (line.place != TextPlace::BoardName) continue;
    const auto board = static_cast<std::size_t>(line.board);
    // Grown to reach this board's number: a name for board 3 as the first one makes four entries,
    // the first three empty.
    if (world.boardNames.size() <= board) world.boardNames.resize(board + 1);
    world.boardNames[board] = std::move(line.text);
  }
  world.text.lines = {};
  return world;
}

// For a world in an archive the file recorded is the archive, so a change to the archive marks all
// the worlds read from it, while the size and SHA-256 are still of the world's own bytes.
PreparedWorld prepare(const WorldSource& source) {
  return prepare(source.archive.empty() ? source.world : source.archive, source.identity,
                 source.bytes, {});
}

}  // namespace

CollectionIndex::CollectionIndex(const std::string& catalogueDirectory, std::ostream& notes)
    : catalogueDirectory_(catalogueDirectory), notes_(notes) {
  const std::string path = catalogueDirectory + "/" + INDEX_FILE;
  // NOMUTEX leaves out SQLite's own locking of the connection, so one thread at a time may use it.
  // NOFOLLOW refuses a path that goes through a symbolic link.
  const int opened = sqlite3_open_v2(
      path.c_str(), &db_,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
      nullptr);
  if (opened != SQLITE_OK) {
    // SQLite mostly hands back a handle even when opening fails; it carries the message and must
    // still be closed. Closing a null one does nothing.
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(opened);
    sqlite3_close(db_);
    db_ = nullptr;
    throw Failure(std::string(INDEX_FILE) + ": cannot open it: " + message);
  }
  try {
    // Set before the first statement, as changing the journal mode may itself have to wait for a
    // lock.
    sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
    execute(db_, "PRAGMA journal_mode=WAL");
    // A power cut may lose the last refresh, which the next one makes again; never the file.
    execute(db_, "PRAGMA synchronous=NORMAL");
    // A refresh that reads every world writes most of its pages more than once.
    execute(db_, "PRAGMA cache_size=-65536");
    // SQLite gives 0 for a file just created, and createSchema writes the real number together
    // with the tables, so 0 means nothing was finished here.
    Statement version(db_, "PRAGMA user_version");
    version.step();
    const std::int64_t found = version.integer(0);
    if (found == 0) {
      made_ = true;
      createSchema();
    } else if (found != SCHEMA_VERSION) {
      throw DamagedIndex(std::string(INDEX_FILE) + " was made by another version");
    }
  } catch (...) {
    // The destructor does not run when the constructor throws. The version statement is already
    // gone by now, destroyed as the try block was left, so nothing keeps the connection open.
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

CollectionIndex::~CollectionIndex() {
  // A statement still prepared would keep the connection open.
  statements_.clear();
  sqlite3_close(db_);
}

void CollectionIndex::createSchema() {
  Transaction transaction(db_);
  execute(db_, SCHEMA);
  execute(db_, ("PRAGMA user_version=" + std::to_string(SCHEMA_VERSION)).c_str());
  transaction.commit();
}

// The key is the pointer, not the text, so `sql` must stay at one address for the life of the
// index. All callers with the same `sql` share one statement, and asking for it again ends
// whatever rows the earlier use had left.
Statement& CollectionIndex::cached(const char* sql) const {
  std::unique_ptr<Statement>& statement = statements_[sql];
  if (!statement) statement = std::make_unique<Statement>(db_, sql);
  statement->reset();
  return *statement;
}

// Writes one address's row and keeps the use counts of the texts right. It makes several changes
// that belong together, so the caller must have a transaction open.
void CollectionIndex::store(const std::string& address, const PreparedWorld* world) {
  Statement& held = cached("SELECT texts FROM worlds WHERE address = ?1");
  held.bind(1, address);
  const bool known = held.step();
  // Empty both for a new address and for a row that holds no text; neither has a use to give back.
  const std::optional<std::int64_t> heldTexts =
      known && !held.isNull(0) ? std::optional(held.integer(0)) : std::nullopt;
  if (world == nullptr) {
    if (heldTexts) releaseTexts(*heldTexts);
    // Found no more: what it was is kept, to know it when it turns up elsewhere.
    if (!known) {
      // The row is written even though nothing was found, so that the next refresh knows the
      // address and tries it again just when its file can be launched.
      Statement insert(db_,
                       "INSERT INTO worlds(address, file, found, sha256, kind, name, boards, "
                       "decoded, size) VALUES(?1, '', 0, '', 'none', '', 0, 0, 0)");
      insert.bind(1, address).step();
    } else {
      // texts is cleared with the release above; left in place, the same use would be given back
      // twice.
      Statement lost(db_, "UPDATE worlds SET found = 0, texts = NULL WHERE address = ?1");
      lost.bind(1, address).step();
    }
    return;
  }
  // Comes before the upsert, which stores the id it returns.
  const std::int64_t texts = heldTexts ? keptTexts(*heldTexts, *world) : holdTexts(*world);
  const WorldText& text = world->text;
  // On a conflict the row is updated in place rather than replaced, so a world keeps its id over
  // any number of reads.
  Statement& upsert = cached(
      "INSERT INTO worlds(address, file, device, inode, file_size, mtime, ctime, found, sha256, "
      "kind, name, boards, decoded, size, texts) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?13, 1, ?7, ?8, ?9, ?10, ?11, ?12, ?14) "
      "ON CONFLICT(address) DO UPDATE SET file = ?2, device = ?3, inode = ?4, file_size = ?5, "
      "mtime = ?6, ctime = ?13, found = 1, sha256 = ?7, kind = ?8, name = ?9, boards = ?10, "
      "decoded = ?11, size = ?12, texts = ?14");
  upsert.bind(1, address)
      .bind(2, world->file)
      .bind(3, static_cast<std::int64_t>(world->identity.device))
      .bind(4, static_cast<std::int64_t>(world->identity.inode))
      .bind(5, world->identity.size)
      .bind(6, world->identity.modified)
      .bind(7, world->sha256)
      .bind(8, kindName(text.kind))
      .bind(9, text.name)
      .bind(10, text.boards)
      .bind(11, text.decoded ? 1 : 0)
      .bind(12, world->size)
      .bind(13, world->identity.changed)
      .bind(14, texts);
  upsert.step();
}

// Returns the id the world's row should now hold. With the same digest the use count stays as it
// is, so a file that was merely touched costs no full-text writes.
std::int64_t CollectionIndex::keptTexts(std::int64_t held, const PreparedWorld& world) {
  Statement& same = cached("SELECT digest FROM texts WHERE id = ?1");
  same.bind(1, held);
  if (same.step() && same.text(0) == world.digest) return held;
  releaseTexts(held);
  return holdTexts(world);
}

void CollectionIndex::releaseTexts(std::int64_t texts) {
  // The lowered count and the range come back from the update itself, which saves a second query.
  Statement& release = cached(
      "UPDATE texts SET uses = uses - 1 WHERE id = ?1 RETURNING uses, first_text, last_text");
  release.bind(1, texts);
  if (!release.step() || release.integer(0) > 0) {
    // Run to the end, as a write statement left between rows would stop the transaction from
    // committing.
    while (release.step()) {
    }
    return;
  }
  // Copied out first, since the columns can be read only while the statement stands on its row.
  const std::int64_t first = release.integer(1);
  const std::int64_t last = release.integer(2);
  while (release.step()) {
  }
  // Both ends are included. A world without text has the range 1 to 0, which matches nothing.
  cached("DELETE FROM text WHERE rowid BETWEEN ?1 AND ?2").bind(1, first).bind(2, last).step();
  cached("DELETE FROM texts WHERE id = ?1").bind(1, texts).step();
}

std::int64_t CollectionIndex::holdTexts(const PreparedWorld& world) {
  const std::string& digest = world.digest;
  // If another world has this text already, its count goes up by one and no text rows are written.
  Statement& shared = cached("UPDATE texts SET uses = uses + 1 WHERE digest = ?1 RETURNING id");
  shared.bind(1, digest);
  if (shared.step()) {
    const std::int64_t id = shared.integer(0);
    while (shared.step()) {
    }
    return id;
  }
  // Made before its text rows because each of them stores its id; 1 to 0 is an empty range until
  // the real one is known.
  Statement& made = cached(
      "INSERT INTO texts(digest, first_text, last_text, uses) VALUES(?1, 1, 0, 1) RETURNING id");
  made.bind(1, digest);
  made.step();
  const std::int64_t id = made.integer(0);
  while (made.step()) {
  }
  const std::vector<std::string>& boardNames = world.boardNames;
  Statement& insert = cached(
      "INSERT INTO text(body, place, board, board_name, object, x, y, line, texts, columns) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  std::int64_t first = 1;
  std::int64_t last = 0;
  bool any = false;
  for (const TextDocument& document : world.documents) {
    const WorldTextLine& line = document.head;
    const auto board = static_cast<std::size_t>(line.board);
    insert.bind(1, document.body)
        .bind(2, textPlaceName(line.place))
        .bind(3, line.board)
        .bind(4, board < boardNames.size() ? std::string_view(boardNames[board]) : "")
        .bind(5, line.object)
        .bind(6, line.x)
        .bind(7, line.y)
        .bind(8, line.line)
        .bind(9, id)
        .bind(10, document.columns);
    insert.step();
    insert.reset();
    // The range holds this world's rows alone because they are inserted one after another under
    // the write lock and FTS5 numbers them upwards. Three documents in an empty table get rowids 1
    // to 3, so first is 1 and last 3.
    last = sqlite3_last_insert_rowid(db_);
    if (!any) first = last;
    any = true;
  }
  cached("UPDATE texts SET first_text = ?1, last_text = ?2 WHERE id = ?3")
      .bind(1, first)
      .bind(2, last)
      .bind(3, id)
      .step();
  return id;
}

void CollectionIndex::readHomes() {
  // Taken before the folder is read: an entry added during the reading then leaves an older stamp
  // stored, and the next refresh reads again.
  const std::string stamp = homesStamp(catalogueDirectory_);
  Statement known(db_, "SELECT value FROM meta WHERE key = ?1");
  known.bind(1, HOMES_STAMP);
  if (known.step() && known.text(0) == stamp) return;
  // The table is filled from nothing, so folders that are gone drop out without being looked for.
  execute(db_, "DELETE FROM homes");
  const std::string parent = catalogueDirectory_ + "/" + std::string(PLAY_FOLDER_NAME);
  // With no play folder the table stays empty and the stamp "none" is stored, so this is not
  // repeated until one appears.
  if (DIR* folder = ::opendir(parent.c_str())) {
    Statement insert(db_,
                     "INSERT OR REPLACE INTO homes(folder, sha256, address) VALUES(?1, ?2, ?3)");
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string folderPath = parent + "/" + name;
      // Plain files and symbolic links fail to open this way and are passed over.
      const int fd = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      const OwnedFd held(fd);
      std::optional<Bytes> bytes;
      try {
        bytes = readFileBytesAt(fd, std::string(WORLD_IDENTITY_FILE), name, WORLD_IDENTITY_MOST);
      } catch (const Failure&) {
        // One unreadable record costs just its own folder, not the refresh.
        continue;
      }
      if (!bytes) continue;
      const auto identity = parseWorldIdentity(
          std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      if (!identity) continue;
      insert.bind(1, std::string(PLAY_FOLDER_NAME) + "/" + name)
          .bind(2, identity->sha256)
          .bind(3, identity->address);
      insert.step();
      insert.reset();
    }
    ::closedir(folder);
  }
  Statement save(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)");
  // Saved in the same transaction as the rows it vouches for.
  save.bind(1, HOMES_STAMP).bind(2, stamp).step();
}

// Plans once without the write lock, so that a refresh with nothing to do writes nothing, and
// again under the lock before changing anything.
RefreshCounts CollectionIndex::refresh(const std::vector<std::string>& addresses, bool everything,
                                       const RefreshProgress& progress) {
  RefreshCounts counts;
  // Which of `addresses` are to be read, and the rows no address lists any more.
  const auto plan = [&] {
    std::unordered_map<std::string, PlannedRow> rows = plannedRows(db_);
    // Pointers into `rows`, null for a new address. They are used up by the threads before the
    // erasing below, which would invalidate them.
    std::vector<const PlannedRow*> known(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      const auto found = rows.find(addresses[i]);
      if (found != rows.end()) known[i] = &found->second;
    }
    // One char each, not vector<bool>, for the threads write side by side.
    std::vector<char> toRead(addresses.size(), 1);
    if (!everything) {
      // A stat costs about a microsecond; a thread is worth it for some hundreds.
      forEachRun(addresses.size(), workersFor(addresses.size(), 512),
                 [&](std::size_t begin, std::size_t end) {
                   // One for each run, as it remembers its last path and folder and is not meant
                   // to be shared between threads.
                   FileIdentities files;
                   for (std::size_t i = begin; i < end; ++i) {
                     toRead[i] = needsReading(catalogueDirectory_, addresses[i], known[i], files);
                   }
                 });
    }
    // What remains has a row but is no longer listed.
    for (const std::string& address : addresses) rows.erase(address);
    std::vector<std::string> stale;
    for (const auto& [address, row] : rows) stale.push_back(address);
    return std::make_pair(std::move(toRead), std::move(stale));
  };
  auto [toRead, stale] = plan();
  const bool anyToRead = std::find(toRead.begin(), toRead.end(), 1) != toRead.end();
  // The play folders must be unchanged too, or the refresh goes on just to read the homes again.
  if (!anyToRead && stale.empty() && [&] {
        Statement known(db_, "SELECT value FROM meta WHERE key = ?1");
        known.bind(1, HOMES_STAMP);
        return known.step() && known.text(0) == homesStamp(catalogueDirectory_);
      }()) {
    counts.unchanged = addresses.size();
    if (progress) progress(addresses.size(), addresses.size());
    return counts;
  }
  try {
    Transaction transaction(db_);
    // Another refresh may have done some of it while this one waited for the lock.
    std::tie(toRead, stale) = plan();
    // Positions in `addresses`; the index passed to the two functions below counts within this
    // list instead.
    std::vector<std::size_t> reading;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      if (toRead[i] != 0) reading.push_back(i);
    }
    counts.unchanged = addresses.size() - reading.size();
    // Reading and taking a world apart costs some tens of microseconds, storing it a few: the
    // worlds are made ready on every processor and stored here, in order, as they come. A
    // world far larger than the rest holds up the ones after it, so some hundreds may wait
    // made (a real world's text is some tens of kilobytes).
    const std::size_t workers = workersFor(reading.size(), WORLDS_A_RUN);
    makeInOrder<std::optional<PreparedWorld>>(
        reading.size(), workers, WORLDS_A_RUN, std::max<std::size_t>(2 * workers, RUNS_WAITING),
        [&](std::size_t i) -> std::optional<PreparedWorld> {
          // Runs on a worker thread and stays away from the database.
          const std::string& address = addresses[reading[i]];
          std::optional<WorldSource> source;
          try {
            source = readLaunchedWorld(catalogueDirectory_,
                                       worldLaunch(fixedField<ADDRESS_WIDTH>(address)));
          } catch (const Failure&) {
            // No value means the address finds no world; store is then given a null pointer.
            return std::nullopt;
          }
          return prepare(*source);
        },
        [&](std::size_t i, std::optional<PreparedWorld> world) {
          if (world) {
            ++counts.read;
          } else {
            ++counts.missing;
          }
          store(addresses[reading[i]], world ? &*world : nullptr);
          // With 100 addresses of which 90 are unchanged, the first world stored reports 91 of
          // 100.
          if (progress) progress(counts.unchanged + i + 1, addresses.size());
        });
    if (progress && reading.empty()) progress(addresses.size(), addresses.size());
    for (const std::string& address : stale) {
      // The text is released before the row is deleted, since the row is what names it.
      Statement held(db_, "SELECT texts FROM worlds WHERE address = ?1");
      held.bind(1, address);
      if (held.step() && !held.isNull(0)) releaseTexts(held.integer(0));
      Statement remove(db_, "DELETE FROM worlds WHERE address = ?1");
      remove.bind(1, address).step();
      ++counts.removed;
    }
    readHomes();
    transaction.commit();
  } catch (const DamagedIndex&) {
    // DamagedIndex is itself a Failure, so it has to be caught first to reach the functions that
    // rebuild the file.
    throw;
  } catch (const Failure& failure) {
    if (!isBusy(failure)) throw;
    notes_ << "kelvora-catalogue: another command is writing the index " << INDEX_FILE
           << "; using it as it was\n";
    // The rollback has undone whatever was counted, so the counts go back to zero.
    counts = {};
  }
  return counts;
}

// The transaction stays open across calls until commitBatch; closing the connection before that
// makes SQLite roll the batch back.
void CollectionIndex::beginBatch() {
  execute(db_, "BEGIN IMMEDIATE");
}

// Prepares on the calling thread, unlike refresh.
void CollectionIndex::add(const std::string& address, const WorldSource& source) {
  const PreparedWorld world = prepare(source);
  store(address, &world);
}

void CollectionIndex::add(const std::string& address, const std::string& file,
                          const FileIdentity& identity, std::span<const unsigned char> bytes,
                          const std::string& sha256) {
  const PreparedWorld world = prepare(file, identity, bytes, sha256);
  store(address, &world);
}

// Until this succeeds, other connections see none of the batch.
void CollectionIndex::commitBatch() {
  execute(db_, "COMMIT");
}

// Includes the addresses that found no world; callers tell them by `found`.
std::vector<IndexedWorld> CollectionIndex::worlds() const {
  return selectWorlds(db_, "ORDER BY address");
}

std::vector<IndexedWorld> CollectionIndex::withSha256(const std::string& sha256) const {
  // Asked once for each world an import finds: prepared once.
  static const std::string sql =
      "SELECT " + std::string(WORLD_COLUMNS) + " FROM worlds WHERE sha256 = ?1 ORDER BY address";
  Statement& select = cached(sql.c_str());
  select.bind(1, sha256);
  std::vector<IndexedWorld> worlds;
  while (select.step()) worlds.push_back(rowWorld(select));
  return worlds;
}

// Addresses that never found a world share an empty hash and would count as copies of one another,
// so they are left out. Rows no longer found keep their hash and do count.
std::unordered_set<std::string> CollectionIndex::repeatedSha256() const {
  Statement select(db_,
                   "SELECT sha256 FROM worlds WHERE sha256 <> '' GROUP BY sha256 "
                   "HAVING count(*) > 1");
  std::unordered_set<std::string> repeated;
  while (select.step()) repeated.insert(select.text(0));
  return repeated;
}

// Addresses are unique, so there is one row or none.
std::optional<IndexedWorld> CollectionIndex::world(const std::string& address) const {
  std::vector<IndexedWorld> found = selectWorlds(db_, "WHERE address = ?1", address);
  if (found.empty()) return {};
  return std::move(found.front());
}

std::vector<CollectionIndex::Home> CollectionIndex::homes() const {
  Statement select(db_, "SELECT folder, sha256, address FROM homes ORDER BY folder");
  std::vector<Home> homes;
  while (select.step()) homes.push_back({select.text(0), select.text(1), select.text(2)});
  return homes;
}

namespace {

void removeIndexFile(const std::string& catalogueDirectory) {
  // A reader that still holds it open keeps what it opened.
  const std::string path = catalogueDirectory + "/" + INDEX_FILE;
  // The main file goes last: were it removed first and the command killed, a new database could
  // meet the old one's log. A missing file is no error here.
  for (const char* suffix : {"-wal", "-shm", ""}) ::unlink((path + suffix).c_str());
}

std::unique_ptr<CollectionIndex> openRefreshed(const std::string& catalogueDirectory,
                                               std::ostream& notes, const IndexRefresh& refresh) {
  auto index = std::make_unique<CollectionIndex>(catalogueDirectory, notes);
  if (index->made() && refresh.sayMade) {
    notes << "kelvora-catalogue: making the index " << INDEX_FILE << " of "
          << refresh.addresses.size() << (refresh.addresses.size() == 1 ? " world" : " worlds")
          << '\n';
  }
  // A new index is read in full without planning by stat first.
  const RefreshCounts counts =
      index->refresh(refresh.addresses, refresh.everything || index->made(), refresh.progress);
  if (refresh.counts != nullptr) *refresh.counts = counts;
  return index;
}

}  // namespace

// Damage found while opening or refreshing is mended once. The failed index is destroyed as the
// exception leaves openRefreshed, so its connection is closed before the files are removed; damage
// on the second try goes to the caller.
std::unique_ptr<CollectionIndex> refreshedIndex(const std::string& catalogueDirectory,
                                                std::ostream& notes, const IndexRefresh& refresh) {
  try {
    return openRefreshed(catalogueDirectory, notes, refresh);
  } catch (const DamagedIndex& damage) {
    notes << "kelvora-catalogue: " << damage.what() << "; making it again\n";
  }
  removeIndexFile(catalogueDirectory);
  return openRefreshed(catalogueDirectory, notes, refresh);
}

// `use` may run twice, the first time perhaps stopping halfway, so it should not leave behind
// anything that a second run would double.
void withIndex(const std::string& catalogueDirectory, std::ostream& notes,
               const IndexRefresh& refresh, const std::function<void(CollectionIndex&)>& use) {
  try {
    // The index lives until `use` returns and is closed before the handler below runs.
    use(*refreshedIndex(catalogueDirectory, notes, refresh));
    return;
  } catch (const DamagedIndex& damage) {
    notes << "kelvora-catalogue: " << damage.what() << "; making it again\n";
  }
  removeIndexFile(catalogueDirectory);
  // The refresh runs again in full here, so refresh.counts ends up telling of this last one.
  use(*openRefreshed(catalogueDirectory, notes, refresh));
}

}  // namespace kelvora
