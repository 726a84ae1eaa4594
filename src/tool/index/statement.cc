#include "tool/index/statement.h"

#include "tool/index/collection_index.h"

namespace kelvora {

void requireSqlite(sqlite3* db, int result, std::string_view doing) {
  if (result == SQLITE_OK || result == SQLITE_ROW || result == SQLITE_DONE) return;
  const std::string message = std::string(INDEX_FILE) + ": " + std::string(doing) + ": " +
                              (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(result));
  const int primary = result & 0xFF;
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_SCHEMA) {
    throw DamagedIndex(message);
  }
  throw Failure(message);
}

void execute(sqlite3* db, const char* sql) {
  requireSqlite(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql);
}

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
  requireSqlite(db, sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr), sql);
}

Statement::~Statement() {
  sqlite3_finalize(statement_);
}

Statement& Statement::bind(int index, std::int64_t value) {
  requireSqlite(db_, sqlite3_bind_int64(statement_, index, value), "bind");
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  requireSqlite(db_,
                sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                                  SQLITE_TRANSIENT),
                "bind");
  return *this;
}

bool Statement::step() {
  const int result = sqlite3_step(statement_);
  requireSqlite(db_, result, sqlite3_sql(statement_));
  return result == SQLITE_ROW;
}

void Statement::reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

std::string Statement::text(int column) const {
  const auto* bytes = sqlite3_column_text(statement_, column);
  if (bytes == nullptr) return {};
  return {reinterpret_cast<const char*>(bytes),
          static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

}  // namespace kelvora
