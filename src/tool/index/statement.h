// One prepared SQLite statement, finalized when it goes; SQLite's errors as Failures, those
// that say the file is no usable database as DamagedIndex.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvora {

// Throws for a result other than SQLITE_OK, SQLITE_ROW and SQLITE_DONE.
void requireSqlite(sqlite3* db, int result, std::string_view doing);
// Runs statements that return no rows.
void execute(sqlite3* db, const char* sql);

class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  // True while there is a row; false when done.
  bool step();
  void reset();

  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  std::string text(int column) const;
  bool isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace kelvora
