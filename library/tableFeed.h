// The listing's songs handed to the table's writes on a thread of their own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/mpdClient.h"

class TableSync;

// Reading the daemon's reply and writing the rows overlap: the writer reads
// the rows there now while the daemon builds its reply, then takes the songs
// in the listing's order, a batch at a time. Few batches are in flight, so a
// big listing is never held whole.
class TableFeed {
public:
  explicit TableFeed(TableSync& sync);
  ~TableFeed();
  TableFeed(const TableFeed&) = delete;
  TableFeed& operator=(const TableFeed&) = delete;

  // On the listing's thread. False once the writes have failed: the rest
  // of the listing is not wanted.
  bool push(const mpd_Connection::SongTags& song);
  // Waits until every song pushed is written. A failure is reported and
  // thrown here, on the listing's thread.
  void finish();

private:
  struct Song {
    std::string file, title, artist, album, genre;
  };
  using Batch = std::vector<Song>;

  void write();
  // The writer's end: every path gives up the batches and wakes the listing.
  void stop(std::string loadError, std::string writeError, std::exception_ptr thrown);

  TableSync& sync_;
  Batch filling_;  // the listing thread's own
  size_t filled_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Batch> full_;   // guarded by mutex_, oldest first
  std::vector<Batch> spare_;  // guarded by mutex_: emptied batches, their strings kept
  bool closed_ = false;       // guarded by mutex_: nothing more comes
  bool stopped_ = false;      // guarded by mutex_: the writer has ended
  std::string loadError_, writeError_;  // guarded by mutex_
  std::exception_ptr thrown_;           // guarded by mutex_
  std::atomic<bool> failed_{false};

  std::thread writer_;
};
