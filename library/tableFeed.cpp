/*
 * Passes songs in batches from the thread that reads the listing to a writer thread that puts them
 * into the table. push fills a batch without the lock and queues it when full; write takes batches
 * in order and hands emptied ones back for reuse. One mutex and one condition variable serve both
 * directions. finish must follow the last push: it queues the part-filled batch, waits for the
 * writer and throws what went wrong there.
 */
#include "library/tableFeed.h"

#include <stdexcept>
#include <utility>

#include "library/songDbSql.h"
#include "library/tableSync.h"

using namespace songdb;

namespace {

constexpr size_t BATCH_SONGS = 1024;
constexpr size_t BATCHES_IN_FLIGHT = 8;

}  // namespace

TableFeed::TableFeed(TableSync& sync) : sync_(sync) {
  writer_ = std::thread([this] { write(); });
}

TableFeed::~TableFeed() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    // Without finish() the queued songs are dropped; the writer ends after the batch it has in
    // hand.
    full_.clear();
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
}

bool TableFeed::push(const mpd_Connection::SongTags& song) {
  if (failed_) return false;
  // A recycled batch still has its 1024 old entries, so filled_, not size(), tells how many are
  // current.
  if (filled_ == filling_.size()) filling_.emplace_back();
  Song& slot = filling_[filled_++];
  // Assigned, not constructed: a recycled batch keeps its strings' room.
  slot.file = song.file;
  slot.title = song.title;
  slot.artist = song.artist;
  slot.album = song.album;
  slot.genre = song.genre;
  if (filled_ < BATCH_SONGS) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  // At most 8 full batches (8192 songs) wait here, then the listing pauses. stopped_ must end the
  // wait too, since a writer that has ended takes no more.
  changed_.wait(lock, [this] { return stopped_ || full_.size() < BATCHES_IN_FLIGHT; });
  if (stopped_) return false;
  full_.push_back(std::move(filling_));
  filling_ = Batch();
  if (!spare_.empty()) {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  }
  filled_ = 0;
  lock.unlock();
  changed_.notify_all();
  return true;
}

void TableFeed::finish() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (filled_ > 0 && !stopped_) {
      // With 10 songs in a recycled batch of 1024, this cuts off 1014 stale ones that would be
      // written again.
      filling_.resize(filled_);
      full_.push_back(std::move(filling_));
    }
    filling_ = Batch();
    filled_ = 0;
    closed_ = true;
  }
  changed_.notify_all();
  writer_.join();
  // The writer has ended, so its results can be read without the lock.
  if (thrown_) std::rethrow_exception(thrown_);
  if (!loadError_.empty()) {
    say("sql error: " + loadError_);
    say("unable to dele" + ("sql error: " + loadError_));
    throw std::runtime_error("sql error: " + loadError_);
  }
  if (!writeError_.empty()) fail(writeError_);
}

void TableFeed::write() {
  try {
    sync_.loadExisting();
    if (!sync_.loadError().empty()) return stop(sync_.loadError(), "", nullptr);
    for (;;) {
      Batch batch;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // The table is read on until the first songs come.
        while (!closed_ && full_.empty()) {
          // Released during the read so that push can queue meanwhile; the loop's condition is
          // tested again under the lock.
          lock.unlock();
          const bool more = sync_.loadMore();
          lock.lock();
          if (!more) break;
        }
        changed_.wait(lock, [this] { return closed_ || !full_.empty(); });
        // Closing alone does not end the loop: batches still queued are written first.
        if (full_.empty()) break;
        batch = std::move(full_.front());
        full_.erase(full_.begin());
      }
      changed_.notify_all();
      std::string error;
      for (const Song& song : batch) {
        if (!sync_.put({song.file, song.title, song.artist, song.album, song.genre}, error))
          return stop("", error, nullptr);
      }
      const std::lock_guard<std::mutex> lock(mutex_);
      spare_.push_back(std::move(batch));
    }
  } catch (...) {
    return stop("", "", std::current_exception());
  }
  stop("", "", nullptr);
}

void TableFeed::stop(std::string loadError, std::string writeError, std::exception_ptr thrown) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    loadError_ = std::move(loadError);
    writeError_ = std::move(writeError);
    thrown_ = std::move(thrown);
    stopped_ = true;
    full_.clear();
    spare_.clear();
    if (!loadError_.empty() || !writeError_.empty() || thrown_) failed_ = true;
  }
  changed_.notify_all();
}
