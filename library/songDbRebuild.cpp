#include "library/songDbRebuild.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/mpdClient.h"
#include "library/songDb.h"
#include "library/songDbSql.h"

using namespace songdb;

namespace {

constexpr const char* UNKNOWN = SongDb::UNKNOWN;
constexpr int RETRY_MS = 5000;
constexpr int QUIT_CHECK_MS = 100;
constexpr int UPDATE_POLL_MS = 100;
constexpr int COMMIT_WAIT_MS = 5000;
constexpr int COMMIT_RETRY_MS = 20;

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


SongDbRebuild::SongDbRebuild(sqlite3* db, std::string host, int port, int timeout)
    : db_(db), host_(std::move(host)), port_(port), timeout_(timeout) {}

SongDbRebuild::~SongDbRebuild() = default;

void SongDbRebuild::connect() {
  disconnect();
  conn_ = std::make_unique<mpd_Connection>(host_, port_, timeout_);
  conn_->link().stopWhen(quit_);  // a listing ends at the next line once the program ends
}

void SongDbRebuild::disconnect() { conn_.reset(); }

bool SongDbRebuild::run(const std::atomic<bool>* quit) {
  quit_ = quit;
  // A daemon that cannot be reached is tried again every 5 seconds until
  // it answers or the program ends; without a quit flag nothing could end
  // the retries, so then one try is all.
  for (;;) {
    connect();
    Outcome outcome = Outcome::Unreachable;
    if (conn_->alive()) {
      outcome = waitForDaemonUpdate(quit);
      if (outcome == Outcome::Done) outcome = refill();
    }
    if (outcome == Outcome::Done) break;
    if (outcome != Outcome::Unreachable) return false;
    if (!quit) {
      say("unable to reach mpd at " + host_ + ":" + std::to_string(port_) +
          ", song db not updated");
      return false;
    }
    say("unable to reach mpd at " + host_ + ":" + std::to_string(port_) +
        ", trying again in 5 secs...");
    if (!sleepUnlessQuit(RETRY_MS, quit)) {
      say("song db update cancelled");
      return false;
    }
  }
  disconnect();
  return true;
}

SongDbRebuild::Outcome SongDbRebuild::waitForDaemonUpdate(const std::atomic<bool>* quit) {
  int failures = 0;
  int polls = 0;
  for (;;) {
    if (quitting(quit)) {
      say("song db update cancelled");
      return Outcome::Broken;
    }
    const std::unique_ptr<mpd_Status> status = conn_->status();
    if (!status) {
      if (!conn_->alive()) return Outcome::Unreachable;
      say("unable to get status, trying again in 5 secs...");
      if (!conn_->lastError().empty()) say("mpd error: " + conn_->lastError());
      ++failures;
      if (!sleepUnlessQuit(RETRY_MS, quit)) continue;
      // One that only refuses is replaced from the fourth failure on.
      if (failures >= 4) {
        connect();
        if (!conn_->alive()) return Outcome::Unreachable;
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

SongDbRebuild::Outcome SongDbRebuild::refill() {
  Transaction transaction(db_);
  TableSync sync(db_);
  const Outcome outcome = listInto("", sync, true);
  if (outcome != Outcome::Done) {
    const std::string& reason = conn_ ? conn_->lastError() : std::string();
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
SongDbRebuild::Outcome SongDbRebuild::listInto(const std::string& path, TableSync& sync, bool first) {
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
    listed = conn_->listAllTags(path, [&](const mpd_Connection::SongTags& song) {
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
  if (quitting(quit_)) return Outcome::Broken;  // cut short at exit: no narrower listings

  const std::string reason = conn_->lastError();
  connect();
  std::vector<std::string> files;
  if (!conn_->alive()) return Outcome::Unreachable;
  if (!conn_->listAll(path, files)) {
    if (!conn_->alive()) connect();
    return conn_->alive() ? Outcome::Broken : Outcome::Unreachable;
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
