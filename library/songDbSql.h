// What the song table's rebuild and its queries share: one way to report a
// failed statement, one owner per statement, the handle's mutex as a scope.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace songdb {

// A line on stdout, flushed at once (the rebuild's progress and errors).
void say(const std::string& line);

// A failed statement is reported and thrown the same way everywhere.
[[noreturn]] void fail(const std::string& error);

// Runs a statement without rows. sqlite3_exec hands back its own copy of the
// error text, so a query on another thread cannot overwrite it.
bool exec(sqlite3* db, const char* sql, std::string& error, int* code = nullptr);

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// The handle is shared between the rebuild thread and the main thread's
// queries: its error text is read under the handle's own mutex, in the same
// hold as the call that failed.
class HandleLock {
public:
  explicit HandleLock(sqlite3* db) : mutex_(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(mutex_); }
  ~HandleLock() { sqlite3_mutex_leave(mutex_); }
  HandleLock(const HandleLock&) = delete;
  HandleLock& operator=(const HandleLock&) = delete;

private:
  sqlite3_mutex* mutex_;
};

// Throws (through fail) when the statement does not compile.
StatementPtr prepare(sqlite3* db, const char* sql);

// The song table's definition and its indexes' statements as SQLite keeps
// them ("CREATE TABLE songs(..."); an index a constraint made has none.
struct SongsSchema {
  std::string table;
  std::vector<std::string> indexes;
};
bool readSongsSchema(sqlite3* db, SongsSchema& schema, std::string& error);

}  // namespace songdb
