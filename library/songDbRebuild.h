// The song table's rebuild: the daemon's full listing compared with the rows
// held, only what changed written, all in one transaction.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <string>

class mpd_Connection;
class TableFeed;

class SongDbRebuild {
public:
  // db stays the caller's; the rebuild opens its own daemon connection.
  SongDbRebuild(sqlite3* db, std::string host, int port, int timeout);
  ~SongDbRebuild();
  SongDbRebuild(const SongDbRebuild&) = delete;
  SongDbRebuild& operator=(const SongDbRebuild&) = delete;

  // Waits for the daemon's own update to end, then brings the table to the
  // daemon's listing. A failed listing keeps the old table; an entry the
  // client library cannot read is skipped with a message. A daemon that
  // cannot be reached is tried every 5 seconds until quit is set (once
  // without quit). True when the table was brought up to date.
  bool run(const std::atomic<bool>* quit);
  // The table came in a new file that took the database's name: a handle
  // opened before still reads the old one.
  bool replacedFile() const { return replacedFile_; }

private:
  enum class Outcome { Done, Unreachable, Broken };
  // Waits until the daemon has no update job running: Done, Unreachable,
  // or Broken when quit was set.
  Outcome waitForDaemonUpdate(const std::atomic<bool>* quit);
  // Brings the table to the daemon's listing in one transaction.
  Outcome refill();
  Outcome listInto(const std::string& path, TableFeed& feed);
  void connect();
  void disconnect();

  sqlite3* db_;
  std::string host_;
  int port_;
  int timeout_;
  std::unique_ptr<mpd_Connection> conn_;
  const std::atomic<bool>* quit_ = nullptr;  // run()'s
  bool replacedFile_ = false;
};
