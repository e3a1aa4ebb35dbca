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
  error = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return false;
}

StatementPtr prepare(sqlite3* db, const char* sql) {
  HandleLock lock(db);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
  return StatementPtr(raw);
}

}  // namespace songdb
