#include "library/songDb.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/mpdClient.h"

namespace {

constexpr const char* DB_FILE = "songdb";
constexpr const char* UNKNOWN = SongDb::UNKNOWN;
constexpr int RETRY_MS = 5000;
constexpr int QUIT_CHECK_MS = 100;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// A failed statement is reported and thrown the same way everywhere.
[[noreturn]] void fail(const std::string& error) {
  say("sql error: " + error);
  throw std::runtime_error("sql error: " + error);
}

// Runs a statement without rows. sqlite3_exec hands back its own copy of the
// error text, so a query on another thread cannot overwrite it.
bool exec(sqlite3* db, const char* sql, std::string& error) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return true;
  error = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return false;
}

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// The handle is shared with the main thread's queries: its error text is read
// under the handle's own mutex, in the same hold as the call that failed.
class HandleLock {
public:
  explicit HandleLock(sqlite3* db) : mutex_(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(mutex_); }
  ~HandleLock() { sqlite3_mutex_leave(mutex_); }
  HandleLock(const HandleLock&) = delete;
  HandleLock& operator=(const HandleLock&) = delete;

private:
  sqlite3_mutex* mutex_;
};

StatementPtr prepare(sqlite3* db, const char* sql) {
  HandleLock lock(db);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
  return StatementPtr(raw);
}

bool insertRow(sqlite3* db, sqlite3_stmt* insert, const std::array<std::string, 5>& values,
               std::string& error) {
  HandleLock lock(db);
  sqlite3_reset(insert);
  sqlite3_clear_bindings(insert);
  for (size_t i = 0; i < values.size(); ++i) {
    sqlite3_bind_text(insert, static_cast<int>(i) + 1, values[i].data(),
                      static_cast<int>(values[i].size()), SQLITE_TRANSIENT);
  }
  const int rc = sqlite3_step(insert);
  if (rc != SQLITE_DONE) error = sqlite3_errmsg(db);
  sqlite3_reset(insert);
  return rc == SQLITE_DONE;
}

// The delete and the inserts commit together or not at all: on every path
// that does not reach commit() the old table comes back.
class Transaction {
public:
  explicit Transaction(sqlite3* db) : db_(db) {
    std::string error;
    if (!exec(db_, "begin transaction", error)) fail(error);
    open_ = true;
  }
  ~Transaction() {
    if (!open_ || sqlite3_get_autocommit(db_)) return;
    std::string error;
    if (!exec(db_, "rollback transaction", error)) say("sql error: " + error);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool commit(std::string& error) {
    if (!exec(db_, "commit transaction", error)) return false;
    open_ = false;
    return true;
  }

private:
  sqlite3* db_;
  bool open_ = false;
};

// Artist, album and genre are looked up again (in the table and at the
// daemon), so they are kept exactly as the daemon gives them.
std::string tagOrUnknown(const std::string& value) { return value.empty() ? UNKNOWN : value; }

std::array<std::string, 5> rowOf(const MpdSong& song) {
  const size_t slash = song.file.rfind('/');
  const std::string fileName =
      slash == std::string::npos ? song.file : song.file.substr(slash + 1);
  return {song.file, tagOrUnknown(song.album),
          SongDb::cleanDoubleQuotes(song.title.empty() ? fileName : song.title),
          tagOrUnknown(song.artist), tagOrUnknown(song.genre)};
}

bool quitting(const std::atomic<bool>* quit) { return quit && quit->load(); }

// False when quit was set before the time was up.
bool sleepUnlessQuit(int ms, const std::atomic<bool>* quit) {
  for (int waited = 0; waited < ms; waited += QUIT_CHECK_MS) {
    if (quitting(quit)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(QUIT_CHECK_MS));
  }
  return !quitting(quit);
}

}  // namespace

SongDb::SongDb(std::string host_, int port_, int timeout_)
    : host(std::move(host_)), port(port_), timeout(timeout_) {
  sqlite3* handle = nullptr;
  // No SQLITE_OPEN_CREATE: a missing file is reported, never made empty.
  const int rc = sqlite3_open_v2(DB_FILE, &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    say("unable to open db");
    say(std::string(DB_FILE) + ": " + (handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc)));
    sqlite3_close(handle);
    return;
  }
  dbHandle = handle;
}

SongDb::~SongDb() {
  disconnect();
  sqlite3_close(dbHandle);
}

std::string SongDb::cleanDoubleQuotes(std::string text) {
  for (char& c : text) {
    if (c == '"') c = '\'';
  }
  return text;
}

void SongDb::connect() {
  disconnect();
  updateConn = new mpd_Connection(host, port, timeout);
}

void SongDb::disconnect() {
  delete updateConn;
  updateConn = nullptr;
}

bool SongDb::update(const std::atomic<bool>* quit) {
  busy = true;
  // Whatever way the rebuild ends, its connection goes and busy is cleared.
  struct Finish {
    SongDb& db;
    ~Finish() {
      db.disconnect();
      db.busy = false;
    }
  } finish{*this};

  if (!dbHandle) fail("the song database is not open");
  connect();
  if (!updateConn->alive()) {
    say("unable to reach mpd at " + host + ":" + std::to_string(port) + ", song db not updated");
    return false;
  }
  if (!waitForDaemonUpdate(quit) || !refill()) return false;
  disconnect();
  busy = false;
  say("updated song db");
  return true;
}

bool SongDb::waitForDaemonUpdate(const std::atomic<bool>* quit) {
  int failures = 0;
  for (;;) {
    if (quitting(quit)) {
      say("song db update cancelled");
      return false;
    }
    const std::unique_ptr<mpd_Status> status = updateConn->status();
    if (!status) {
      say("unable to get status, trying again in 5 secs...");
      if (!updateConn->lastError().empty()) say("mpd error: " + updateConn->lastError());
      ++failures;
      if (!sleepUnlessQuit(RETRY_MS, quit)) continue;
      // A broken connection never answers again, so it is replaced at once;
      // one that only refuses is replaced from the fourth failure on.
      if (failures >= 4 || !updateConn->alive()) {
        connect();
        if (!updateConn->alive()) {
          say("mpd does not answer, song db not updated");
          return false;
        }
      }
      continue;
    }
    if (status->updatingDb != 0) {
      say("still updating mpd db");
      sleepUnlessQuit(RETRY_MS, quit);
      failures = 0;
      continue;
    }
    say("finished updating mpd db");
    say("updating song db");
    return true;
  }
}

bool SongDb::refill() {
  Transaction transaction(dbHandle);
  std::string error;
  if (!exec(dbHandle, "delete from songs", error)) {
    say("sql error: " + error);
    say("unable to dele" + ("sql error: " + error));
    throw std::runtime_error("sql error: " + error);
  }
  const StatementPtr insert = prepare(
      dbHandle, "insert into songs (path, album, title, artist, genre) values (?, ?, ?, ?, ?)");

  long count = 0;
  std::string insertError;
  const bool listed = updateConn->listAllInfo("", [&](const MpdSong& song) {
    if (!insertRow(dbHandle, insert.get(), rowOf(song), insertError)) return false;
    ++count;
    return true;
  });
  if (!insertError.empty()) fail(insertError);
  if (!listed) {
    const std::string& reason = updateConn->lastError();
    say("the song listing from mpd failed" + (reason.empty() ? std::string() : ": " + reason) +
        "; song db not updated, the old songs are kept");
    return false;
  }
  say("committing " + std::to_string(count) + " songs");
  if (!transaction.commit(error)) {
    say("sql error: " + error);
    say("song db not updated, the old songs are kept");
    return false;
  }
  return true;
}

// ---- Queries -----------------------------------------------------------------

namespace {

std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (!text) return std::string();  // NULL reads as empty
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

// Prepares, binds, steps to the end and finalizes one read-only statement,
// all in one hold of the handle's mutex: the rebuild's statements then never
// run between two steps (so a rollback cannot abort a half-read query) and
// the error text read on failure is this statement's.
void query(sqlite3* db, const std::string& sql, const std::vector<std::string>& values,
           const std::function<void(sqlite3_stmt*)>& onRow) {
  if (!db) fail("the song database is not open");
  HandleLock lock(db);
  const StatementPtr statement = prepare(db, sql.c_str());
  for (size_t i = 0; i < values.size(); ++i) {
    if (sqlite3_bind_text(statement.get(), static_cast<int>(i) + 1, values[i].data(),
                          static_cast<int>(values[i].size()), SQLITE_TRANSIENT) != SQLITE_OK) {
      fail(sqlite3_errmsg(db));
    }
  }
  for (;;) {
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE) return;
    if (rc != SQLITE_ROW) fail(sqlite3_errmsg(db));
    onRow(statement.get());
  }
}

// Text queries keep the last column of each row.
std::vector<std::string> texts(sqlite3* db, const std::string& sql,
                               const std::vector<std::string>& values = {}) {
  std::vector<std::string> singleResult;
  query(db, sql, values, [&](sqlite3_stmt* row) {
    singleResult.push_back(columnText(row, sqlite3_column_count(row) - 1));
  });
  return singleResult;
}

// Song queries select path and title, in that order.
SongDb::Songs songs(sqlite3* db, const std::string& sql,
                    const std::vector<std::string>& values = {}) {
  SongDb::Songs resultSet;
  query(db, sql, values, [&](sqlite3_stmt* row) {
    resultSet.emplace_back(columnText(row, 1), columnText(row, 0));
  });
  return resultSet;
}

// The distinct values of one tag column, all or those that match pattern.
// column is one of our own names, never outside text.
std::vector<std::string> distinctValues(sqlite3* db, const char* column,
                                        const std::string& pattern) {
  const std::string select = std::string("select distinct(") + column + ") from songs";
  const std::string order = std::string(" order by ") + column;
  if (pattern.empty()) return texts(db, select + order);
  return texts(db, select + " where " + column + " like ?" + order, {pattern});
}

}  // namespace

std::string SongDb::filterPattern(std::string typed) {
  std::replace(typed.begin(), typed.end(), '*', '%');
  return typed;
}

std::vector<std::string> SongDb::getArtists(const std::string& pattern) const {
  return distinctValues(dbHandle, "artist", pattern);
}

std::vector<std::string> SongDb::getAlbums(const std::string& pattern) const {
  return distinctValues(dbHandle, "album", pattern);
}

std::vector<std::string> SongDb::getGenres(const std::string& pattern) const {
  return distinctValues(dbHandle, "genre", pattern);
}

std::vector<std::string> SongDb::getAlbumsInGenre(const std::string& genre) const {
  return texts(dbHandle, "select distinct(album) from songs where genre = ? order by album",
               {genre});
}

SongDb::Songs SongDb::getSongs() const {
  const std::string sql = "select path, title from songs order by title";
  Songs result = songs(dbHandle, sql);
  say("stmt " + sql);
  return result;
}

SongDb::Songs SongDb::getSongsForArtist(const std::string& artist) const {
  return songs(dbHandle, "select path, title from songs where artist = ? order by title",
               {artist});
}

SongDb::Songs SongDb::getSongsInFolder(const std::string& folder) const {
  if (folder.empty()) return songs(dbHandle, "select path, title from songs order by title");
  // Exactly the paths that begin with folder + "/": byte order puts them all
  // from "folder/" up to, not including, "folder0" ("0" follows "/"). Names
  // holding "%" or "_" and sibling folders such as "folder2" stay out.
  std::string from = folder;
  if (from.back() != '/') from += '/';
  std::string to = from;
  to.back() = '0';
  return songs(dbHandle,
               "select path, title from songs where path >= ? and path < ? order by title",
               {from, to});
}

SongDb::Songs SongDb::getSongsInAlbum(const std::string& album, const std::string& artist) const {
  std::string sql = "select path, title from songs where album = ?";
  std::vector<std::string> values{album};
  if (!artist.empty()) {
    sql += " and artist = ?";
    values.push_back(artist);
  }
  say("stmt " + sql);
  return songs(dbHandle, sql, values);
}

SongDb::Songs SongDb::getSongsInGenre(const std::string& genre, const std::string& album) const {
  std::string sql = "select path, title from songs where genre = ?";
  std::vector<std::string> values{genre};
  if (!album.empty()) {
    sql += " and album = ?";
    values.push_back(album);
  }
  say("stmt " + sql);
  return songs(dbHandle, sql, values);
}
