// A copy of the daemon's play queue kept in step with it. The first read
// goes in windows, so no reply nears the daemon's output buffer limit; after
// that only what the daemon reports as changed since the version the copy
// reflects is read, and entries that only moved are reused by queue id.
// Needs no screen: the queue screen draws its rows from it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/mpdClient.h"

struct QueueEntry {
  std::string title;  // the file path when the song has no title tag
  std::string artist;
  std::string file;
  int id = -1;          // queue id
  bool titled = false;  // the song has a title tag
};

class QueueMirror {
public:
  explicit QueueMirror(mpd_Connection* connection) : connection(connection) {}

  // Brings the copy to the queue the daemon holds; status is a status
  // fetched just before (its version is what the copy then reflects, so an
  // edit made while reading is reported again next time). True when the
  // entries changed; origins() then says where each one came from.
  // A listing holding something other than a song throws
  // std::runtime_error("Unknown mpd entity for playlist"); the entries read
  // so far stay (and origins() covers them).
  bool sync(const mpd_Status& status);
  // Empties the copy (no daemon); true when it held anything.
  bool clear();

  size_t size() const { return entries.size(); }
  bool empty() const { return entries.empty(); }
  const QueueEntry& operator[](size_t pos) const { return entries[pos]; }
  // The queue version the entries reflect; -1 until read in full.
  long long version() const { return loadedVersion; }
  // For each entry after the last change: its position before that change,
  // or -1 when it is new or was read again.
  const std::vector<int>& origins() const { return origins_; }

private:
  void loadAll(long long version);
  bool loadChanges(const mpd_Status& status);
  bool applyFewChanges(const std::vector<std::pair<int, int>>& changes, size_t newLen,
                       size_t oldLen);
  bool applyManyChanges(const std::vector<std::pair<int, int>>& changes,
                        const mpd_Status& status, size_t newLen, size_t oldLen);
  void append(const MpdSong& song);
  void set(size_t pos, const MpdSong& song);

  mpd_Connection* connection;
  std::vector<QueueEntry> entries;
  std::vector<int> origins_;
  long long loadedVersion = -1;
};
