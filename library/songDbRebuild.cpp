#include "library/songDbRebuild.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/mpdClient.h"
#include "library/songDb.h"
#include "library/songDbSql.h"
#include "library/tableFeed.h"
#include "library/tableSync.h"

using namespace songdb;

namespace {

constexpr int RETRY_MS = 5000;
constexpr int QUIT_CHECK_MS = 100;
constexpr int UPDATE_WAIT_MS = 1000;
constexpr int UPDATE_POLL_MS = 100;
constexpr int COMMIT_WAIT_MS = 5000;
constexpr int COMMIT_RETRY_MS = 20;

// The rebuild's writes commit together or not at all: on every path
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
  // Nothing of it is wanted (the rows went into a file of their own).
  bool rollback(std::string& error) {
    open_ = false;
    return exec(db_, "rollback transaction", error);
  }

private:
  sqlite3* db_;
  bool open_ = false;
};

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
      // The daemon tells when its update ends, so the listing follows at
      // once; asked again each second meanwhile (a stalled daemon shows),
      // and said once per 5 seconds. One that will not tell is asked often.
      if (polls++ % (RETRY_MS / UPDATE_WAIT_MS) == 0) say("still updating mpd db");
      if (!conn_->waitForUpdateEvent(UPDATE_WAIT_MS) && conn_->alive())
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
  // The table holds nothing private, so what a rebuild frees need not be
  // overwritten (Debian's SQLite does that by default): dropping a big
  // table then costs a tenth of the time.
  std::string error;
  if (!exec(db_, "pragma secure_delete = off", error)) fail(error);
  Transaction transaction(db_);
  TableSync sync(db_);
  Outcome outcome;
  {
    TableFeed feed(sync);
    outcome = listInto("", feed);
    if (outcome == Outcome::Done) feed.finish();
  }
  if (outcome != Outcome::Done) {
    const std::string& reason = conn_ ? conn_->lastError() : std::string();
    say("the song listing from mpd failed" + (reason.empty() ? std::string() : ": " + reason) +
        "; song db not updated, the old songs are kept");
    return outcome;
  }
  if (!sync.finish(error)) fail(error);
  say("committing " + std::to_string(sync.listed()) + " songs");
  // Rows in a new file: the database's journal goes before the file takes
  // its name.
  const bool newFile = sync.writesNewFile();
  const bool done = newFile ? transaction.rollback(error) && sync.replaceFile(error)
                            : transaction.commit(error);
  if (!done) {
    say("sql error: " + error);
    say("song db not updated, the old songs are kept");
    return Outcome::Broken;
  }
  replacedFile_ = newFile;
  // The pages a rebuild read and wrote stay cached for nobody (2 MB
  // after a big library); the screens' queries read back what they use.
  sqlite3_db_release_memory(db_);
  return Outcome::Done;
}

// One listing for path (the whole library for ""). An entry the client
// library cannot read (a tag line longer than it accepts) breaks the whole
// exchange; then the folders and songs under path are listed one by one,
// down to that entry, which is skipped with a message.
SongDbRebuild::Outcome SongDbRebuild::listInto(const std::string& path, TableFeed& feed) {
  const bool listed = conn_->listAllTags(
      path, [&feed](const mpd_Connection::SongTags& song) { return feed.push(song); });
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
    const Outcome outcome = listInto(part, feed);
    if (outcome != Outcome::Done) return outcome;
  }
  return Outcome::Done;
}
