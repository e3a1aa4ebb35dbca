#include "library/songDb.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "core/mpdClient.h"

namespace {

constexpr const char* DB_FILE = "songdb";
constexpr const char* UNKNOWN = SongDb::UNKNOWN;
constexpr int RETRY_MS = 5000;
constexpr int QUIT_CHECK_MS = 100;
constexpr int UPDATE_POLL_MS = 100;
constexpr int COMMIT_WAIT_MS = 5000;
constexpr int COMMIT_RETRY_MS = 20;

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
bool exec(sqlite3* db, const char* sql, std::string& error, int* code = nullptr) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (code) *code = rc;
  if (rc == SQLITE_OK) return true;
  error = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return false;
}

using StatementPtr = std::unique_ptr<sqlite3_stmt, SongDb::StatementDeleter>;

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

  // Another program reading the file (the sqlite3 shell, a second copy of
  // this one) holds the lock a commit needs for a moment. A refused commit
  // leaves the transaction open, so it is tried again; the handle is free
  // between tries, so the screens' queries do not wait with it.
  bool commit(std::string& error) {
    for (int waited = 0;; waited += COMMIT_RETRY_MS) {
      int code = SQLITE_OK;
      if (exec(db_, "commit transaction", error, &code)) break;
      if ((code & 0xff) != SQLITE_BUSY || waited >= COMMIT_WAIT_MS) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(COMMIT_RETRY_MS));
    }
    open_ = false;
    return true;
  }

private:
  sqlite3* db_;
  bool open_ = false;
};

// Artist, album and genre are looked up again (in the table and at the
// daemon), so they are stored exactly as the daemon gives them; a title is
// only shown.
// 64-bit FNV-1a over texts, each ended by a zero byte.
class Hash {
public:
  Hash& operator<<(const char* text) {
    for (const char* c = text;; ++c) {
      value_ = (value_ ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
      if (!*c) return *this;
    }
  }
  uint64_t value() const { return value_; }

private:
  uint64_t value_ = 14695981039346656037ull;
};

}  // namespace

// The rebuild's writes: the daemon's listing is compared with the rows
// already there, so an unchanged song costs no write and the indexes no
// work; a changed song is updated, a new one inserted, and the rows that no
// listing named are deleted at the end. A song listed twice (a folder
// listed again, narrower) is written once.
class TableSync {
public:
  explicit TableSync(sqlite3* db) : db_(db) {}

  // The rows there now, by path. Runs while the daemon builds its reply.
  void loadExisting() {
    HandleLock lock(db_);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, "select rowid, path, album, title, artist, genre from songs", -1,
                           &raw, nullptr) != SQLITE_OK) {
      loadError_ = sqlite3_errmsg(db_);
      return;
    }
    const StatementPtr select(raw);
    int rc;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
      const char* text[5];
      for (int i = 0; i < 5; ++i) {
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), i + 1));
        text[i] = value ? value : "";
      }
      existing_.push_back({(Hash() << text[0]).value(),
                           (Hash() << text[1] << text[2] << text[3] << text[4]).value(),
                           sqlite3_column_int64(select.get(), 0), false});
    }
    if (rc != SQLITE_DONE) loadError_ = sqlite3_errmsg(db_);
    std::sort(existing_.begin(), existing_.end(),
              [](const Row& a, const Row& b) { return a.path < b.path; });
  }
  // Reported as the failed first statement on the table.
  const std::string& loadError() const { return loadError_; }

  bool put(const mpd_Connection::SongTags& song, std::string& error) {
    const size_t slash = song.file.rfind('/');
    const char* fileName = song.file.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    std::string cleaned;
    const char* title = song.title.empty() ? fileName : song.title.c_str();
    if (std::strchr(title, '"')) {
      cleaned = SongDb::cleanDoubleQuotes(title);
      title = cleaned.c_str();
    }
    auto tagOrUnknown = [](const std::string& tag) { return tag.empty() ? UNKNOWN : tag.c_str(); };
    const char* album = tagOrUnknown(song.album);
    const char* artist = tagOrUnknown(song.artist);
    const char* genre = tagOrUnknown(song.genre);
    const uint64_t path = (Hash() << song.file.c_str()).value();
    const uint64_t tags = (Hash() << album << title << artist << genre).value();
    if (added_.count(path)) return true;  // listed again
    auto range = std::equal_range(existing_.begin(), existing_.end(), Row{path, 0, 0, false},
                                  [](const Row& a, const Row& b) { return a.path < b.path; });
    for (auto row = range.first; row != range.second; ++row) {
      if (row->seen) continue;
      row->seen = true;
      ++listed_;
      if (row->tags == tags) return true;
      return write(update_, "update songs set album = ?, title = ?, artist = ?, genre = ? "
                            "where rowid = ?",
                   {album, title, artist, genre}, row->rowid, error);
    }
    if (range.first != range.second) return true;  // its row is there and seen
    const char* values[] = {song.file.c_str(), album, title, artist, genre};
    if (!write(insert_, "insert into songs (path, album, title, artist, genre) values (?, ?, ?, ?, ?)",
               {values, values + 5}, -1, error))
      return false;
    added_.insert(path);
    ++listed_;
    return true;
  }

  // The rows no listing named: gone from the library.
  bool deleteUnlisted(std::string& error) {
    for (const Row& row : existing_)
      if (!row.seen && !write(remove_, "delete from songs where rowid = ?", {}, row.rowid, error))
        return false;
    return true;
  }

  long listed() const { return listed_; }

private:
  struct Row {
    uint64_t path, tags;
    sqlite3_int64 rowid;
    bool seen;
  };

  // Texts are bound without a copy: they outlive the step. A rowid of -1 is
  // not bound.
  bool write(StatementPtr& statement, const char* sql, std::vector<const char*> texts,
             sqlite3_int64 rowid, std::string& error) {
    if (!statement) statement = prepare(db_, sql);
    HandleLock lock(db_);
    sqlite3_stmt* st = statement.get();
    sqlite3_reset(st);
    int column = 1;
    for (const char* text : texts) sqlite3_bind_text(st, column++, text, -1, SQLITE_STATIC);
    if (rowid >= 0) sqlite3_bind_int64(st, column, rowid);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) error = sqlite3_errmsg(db_);
    sqlite3_reset(st);
    return rc == SQLITE_DONE;
  }

  sqlite3* db_;
  std::vector<Row> existing_;
  std::unordered_set<uint64_t> added_;
  StatementPtr insert_, update_, remove_;
  std::string loadError_;
  long listed_ = 0;
};

namespace {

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
  // The client library turns every song's time stamp into local time; with
  // TZ unset the C library reads the zone file again for each one (over a
  // third of a big listing). The same zone, named, is read once. Set before
  // any thread starts.
  setenv("TZ", ":/etc/localtime", 0);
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
  // A daemon that cannot be reached is tried again every 5 seconds until
  // it answers or the program ends; without a quit flag nothing could end
  // the retries, so then one try is all.
  for (;;) {
    connect();
    Outcome outcome = Outcome::Unreachable;
    if (updateConn->alive()) {
      outcome = waitForDaemonUpdate(quit);
      if (outcome == Outcome::Done) outcome = refill();
    }
    if (outcome == Outcome::Done) break;
    if (outcome != Outcome::Unreachable) return false;
    if (!quit) {
      say("unable to reach mpd at " + host + ":" + std::to_string(port) +
          ", song db not updated");
      return false;
    }
    say("unable to reach mpd at " + host + ":" + std::to_string(port) +
        ", trying again in 5 secs...");
    if (!sleepUnlessQuit(RETRY_MS, quit)) {
      say("song db update cancelled");
      return false;
    }
  }
  disconnect();
  busy = false;
  say("updated song db");
  return true;
}

SongDb::Outcome SongDb::waitForDaemonUpdate(const std::atomic<bool>* quit) {
  int failures = 0;
  int polls = 0;
  for (;;) {
    if (quitting(quit)) {
      say("song db update cancelled");
      return Outcome::Broken;
    }
    const std::unique_ptr<mpd_Status> status = updateConn->status();
    if (!status) {
      if (!updateConn->alive()) return Outcome::Unreachable;
      say("unable to get status, trying again in 5 secs...");
      if (!updateConn->lastError().empty()) say("mpd error: " + updateConn->lastError());
      ++failures;
      if (!sleepUnlessQuit(RETRY_MS, quit)) continue;
      // One that only refuses is replaced from the fourth failure on.
      if (failures >= 4) {
        connect();
        if (!updateConn->alive()) return Outcome::Unreachable;
      }
      continue;
    }
    if (status->updatingDb != 0) {
      // Asked often, so the listing follows the daemon's update at once;
      // said once per 5 seconds.
      if (polls++ % (RETRY_MS / UPDATE_POLL_MS) == 0) say("still updating mpd db");
      sleepUnlessQuit(UPDATE_POLL_MS, quit);
      failures = 0;
      continue;
    }
    say("finished updating mpd db");
    say("updating song db");
    return Outcome::Done;
  }
}

SongDb::Outcome SongDb::refill() {
  Transaction transaction(dbHandle);
  TableSync sync(dbHandle);
  const Outcome outcome = listInto("", sync, true);
  if (outcome != Outcome::Done) {
    const std::string& reason = updateConn ? updateConn->lastError() : std::string();
    say("the song listing from mpd failed" + (reason.empty() ? std::string() : ": " + reason) +
        "; song db not updated, the old songs are kept");
    return outcome;
  }
  std::string error;
  if (!sync.deleteUnlisted(error)) fail(error);
  say("committing " + std::to_string(sync.listed()) + " songs");
  if (!transaction.commit(error)) {
    say("sql error: " + error);
    say("song db not updated, the old songs are kept");
    return Outcome::Broken;
  }
  return Outcome::Done;
}

// One listing for path (the whole library for ""). An entry the client
// library cannot read (a tag line longer than it accepts) breaks the whole
// exchange; then the folders and songs under path are listed one by one,
// down to that entry, which is skipped with a message.
SongDb::Outcome SongDb::listInto(const std::string& path, TableSync& sync, bool first) {
  // The table is read while the daemon builds its reply (most of a big
  // listing's time); the handle is free then, this thread waits on the socket.
  std::thread loader;
  if (first) loader = std::thread([&sync] { sync.loadExisting(); });
  auto loaded = [&] {
    if (!loader.joinable()) return;
    loader.join();
    if (!sync.loadError().empty()) {
      say("sql error: " + sync.loadError());
      say("unable to dele" + ("sql error: " + sync.loadError()));
      throw std::runtime_error("sql error: " + sync.loadError());
    }
  };
  std::string writeError;
  bool listed = false;
  try {
    listed = updateConn->listAllTags(path, [&](const mpd_Connection::SongTags& song) {
      loaded();
      return sync.put(song, writeError);
    });
  } catch (...) {
    if (loader.joinable()) loader.join();
    throw;
  }
  loaded();
  if (!writeError.empty()) fail(writeError);
  if (listed) return Outcome::Done;

  const std::string reason = updateConn->lastError();
  connect();
  std::vector<std::string> files;
  if (!updateConn->alive()) return Outcome::Unreachable;
  if (!updateConn->listAll(path, files)) {
    if (!updateConn->alive()) connect();
    return updateConn->alive() ? Outcome::Broken : Outcome::Unreachable;
  }
  if (files.size() == 1 && files[0] == path) {
    say("song db: skipped " + path + ": " + reason);
    return Outcome::Done;
  }
  // The folders and songs right under path, in the listing's order.
  const size_t skip = path.empty() ? 0 : path.size() + 1;
  std::vector<std::string> parts;
  for (const std::string& file : files) {
    if (file.size() <= skip) continue;
    const size_t slash = file.find('/', skip);
    std::string part = slash == std::string::npos ? file : file.substr(0, slash);
    if (parts.empty() || parts.back() != part) parts.push_back(std::move(part));
  }
  if (parts.size() == 1 && parts[0] == path) return Outcome::Broken;  // no narrower listing
  for (const std::string& part : parts) {
    const Outcome outcome = listInto(part, sync, false);
    if (outcome != Outcome::Done) return outcome;
  }
  return Outcome::Done;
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
// With a visitor the rows go to it as they are read (nothing is collected,
// so a big listing is held once, by the caller).
SongDb::Songs songs(sqlite3* db, const std::string& sql, const std::vector<std::string>& values,
                    const SongDb::SongVisitor& each) {
  SongDb::Songs resultSet;
  query(db, sql, values, [&](sqlite3_stmt* row) {
    if (!each) {
      resultSet.emplace_back(columnText(row, 1), columnText(row, 0));
      return;
    }
    auto view = [row](int column) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
      return text ? std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(row, column)))
                  : std::string_view();
    };
    each(view(1), view(0));
  });
  return resultSet;
}

// The songs whose column holds value and, unless narrowValue is empty, whose
// narrowColumn holds narrowValue. The columns are our own names.
SongDb::Songs songsWhere(sqlite3* db, const char* column, const std::string& value,
                         const char* narrowColumn, const std::string& narrowValue,
                         const SongDb::SongVisitor& each) {
  std::string sql = std::string("select path, title from songs where ") + column + " = ?";
  std::vector<std::string> values{value};
  if (!narrowValue.empty()) {
    sql += std::string(" and ") + narrowColumn + " = ?";
    values.push_back(narrowValue);
  }
  say("stmt " + sql);
  return songs(db, sql, values, each);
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

SongDb::Songs SongDb::getSongs(const SongVisitor& each) const {
  const std::string sql = "select path, title from songs order by title";
  Songs result = songs(dbHandle, sql, {}, each);
  say("stmt " + sql);
  return result;
}

SongDb::Songs SongDb::getSongsForArtist(const std::string& artist,
                                        const SongVisitor& each) const {
  return songs(dbHandle, "select path, title from songs where artist = ? order by title",
               {artist}, each);
}

std::vector<std::string> SongDb::getAlbumsForArtist(const std::string& artist) const {
  return texts(dbHandle, "select distinct(album) from songs where artist = ? order by album",
               {artist});
}

SongDb::Songs SongDb::getSongsInFolder(const std::string& folder,
                                       const SongVisitor& each) const {
  if (folder.empty()) return songs(dbHandle, "select path, title from songs order by title", {}, each);
  // Exactly the paths that begin with folder + "/": byte order puts them all
  // from "folder/" up to, not including, "folder0" ("0" follows "/"). Names
  // holding "%" or "_" and sibling folders such as "folder2" stay out.
  std::string from = folder;
  if (from.back() != '/') from += '/';
  std::string to = from;
  to.back() = '0';
  return songs(dbHandle,
               "select path, title from songs where path >= ? and path < ? order by title",
               {from, to}, each);
}

SongDb::Songs SongDb::getSongsInAlbum(const std::string& album, const std::string& artist,
                                      const SongVisitor& each) const {
  return songsWhere(dbHandle, "album", album, "artist", artist, each);
}

SongDb::Songs SongDb::getSongsInGenre(const std::string& genre, const std::string& album,
                                      const SongVisitor& each) const {
  return songsWhere(dbHandle, "genre", genre, "album", album, each);
}
