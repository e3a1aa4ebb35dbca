/*
 * Thin wrappers that run SQL on a handle shared between threads and turn SQLite's result codes
 * into a returned error text (exec, a broken-off schema read) or a printed line and an exception
 * (prepare, through fail).
 */
#include "library/songDbSql.h"

#include <cstdio>
#include <stdexcept>

namespace songdb {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void fail(const std::string& error) {
  say("sql error: " + error);
  throw std::runtime_error("sql error: " + error);
}

bool exec(sqlite3* db, const char* sql, std::string& error, int* code) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (code) *code = rc;
  if (rc == SQLITE_OK) return true;
  // SQLite may have no message to give, as when memory runs out; the result code's general text
  // then stands in. Copied before the free below.
  error = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return false;
}

StatementPtr prepare(sqlite3* db, const char* sql) {
  // SQLite's handle mutex is recursive, so a caller that already holds it, as readSongsSchema
  // does, may enter again.
  HandleLock lock(db);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
  return StatementPtr(raw);
}

bool readSongsSchema(sqlite3* db, SongsSchema& schema, std::string& error) {
  HandleLock lock(db);
  const StatementPtr select = prepare(
      db, "select type, sql from sqlite_master where tbl_name = 'songs' and sql is not null "
          "and (type = 'table' and name = 'songs' or type = 'index')");
  int rc;
  while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
    std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 1));
    if (std::string(reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0))) ==
        "table")
      schema.table = std::move(sql);
    else
      schema.indexes.push_back(std::move(sql));
  }
  // Any other code means the rows broke off midway, and schema may then be partly filled.
  if (rc != SQLITE_DONE) {
    error = sqlite3_errmsg(db);
    return false;
  }
  if (schema.table.empty()) {
    error = "no table songs";
    return false;
  }
  return true;
}

}  // namespace songdb
