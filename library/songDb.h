// The song tag table: a local SQLite copy of every song's tags, rebuilt from
// the daemon's full listing on request.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <string>

class mpd_Connection;

class SongDb {
public:
  // Opens "songdb" in the working directory (serialized mode). The table
  // "songs" must already exist; the program never creates it.
  SongDb(std::string host, int port, int timeout);
  ~SongDb();
  SongDb(const SongDb&) = delete;
  SongDb& operator=(const SongDb&) = delete;

  // The rebuild, on the rebuild thread: waits for the daemon's own update to
  // end, then replaces the table with the daemon's listing in one
  // transaction. A failed listing keeps the old table. quit, when given,
  // ends the wait early. True when the table was replaced.
  bool update(const std::atomic<bool>* quit = nullptr);

  // Double quotes become single quotes; used on the four tag columns.
  static std::string cleanDoubleQuotes(std::string text);

  std::atomic<bool> busy{false};

private:
  // Waits until the daemon has no update job running. False when the
  // daemon cannot be reached or quit was set.
  bool waitForDaemonUpdate(const std::atomic<bool>* quit);
  // Replaces the table with the daemon's listing in one transaction.
  bool refill();
  void connect();
  void disconnect();

  mpd_Connection* updateConn = nullptr;
  sqlite3* dbHandle = nullptr;
  std::string host;
  int port = 0;
  int timeout = 0;
};
