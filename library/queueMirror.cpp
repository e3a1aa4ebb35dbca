#include "library/queueMirror.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <unordered_map>

namespace {

// Entries read per playlistinfo window: a full queue never needs one reply
// near the daemon's output buffer limit.
constexpr unsigned kWindow = 1000;
// Up to this many changed entries are read again in full (plchanges), so
// their tags are exact; larger reports (everything after a delete or an
// insert near the top) reuse the entries already held, matched by queue id.
constexpr size_t kSmallChange = 64;
// More unknown entries than this in a large report: reading the queue again
// in windows is cheaper than one request per entry.
constexpr size_t kMaxFetch = 64;

QueueEntry entryOf(MpdSong&& song) {
  const bool titled = !song.title.empty();
  QueueEntry entry{titled ? std::move(song.title) : song.file, std::move(song.artist),
                   std::move(song.file), song.id, titled};
  return entry;
}

}  // namespace

bool QueueMirror::clear() {
  const bool had = !entries.empty();
  entries.clear();
  origins_.clear();
  loadedVersion = -1;
  fillVersion = -1;
  return had;
}

bool QueueMirror::sync(const mpd_Status& status) {
  if (!connection) return clear();
  if (!reading() && loadedVersion >= 0 && status.playlist == loadedVersion &&
      static_cast<int>(entries.size()) == status.playlistLength)
    return false;
  // Every step below keeps origins_ pointing into the entries as they were.
  origins_.resize(entries.size());
  for (size_t pos = 0; pos < entries.size(); ++pos) origins_[pos] = static_cast<int>(pos);
  if (!reading()) {
    if (catchUp(status)) return true;
    startFill(status.playlist);
  }
  fill();
  // Edits made while the read ran are in the daemon's report since its version.
  if (!reading() && status.playlist != loadedVersion && !catchUp(status)) {
    startFill(status.playlist);
    fill();
  }
  return true;
}

bool QueueMirror::catchUp(const mpd_Status& status) {
  if (loadedVersion < 0 || status.playlist < loadedVersion || !loadChanges(status)) return false;
  loadedVersion = status.playlist;
  return true;
}

void QueueMirror::set(size_t pos, MpdSong song) {
  entries[pos] = entryOf(std::move(song));
  origins_[pos] = -1;
}

void QueueMirror::startFill(long long version) {
  // From here on a database change is reported (see loadChanges).
  connection->databaseChanged();
  loadedVersion = -1;
  fillVersion = version;
  fillNext = 0;
  fillStep = Step::Window;
}

void QueueMirror::put(QueueEntry entry) {
  if (fillNext < entries.size()) {
    entries[fillNext] = std::move(entry);
    origins_[fillNext] = -1;
  } else {
    entries.push_back(std::move(entry));
    origins_.push_back(-1);
  }
  ++fillNext;
}

void QueueMirror::skipUnreadable() {
  // The entry keeps its place, so every later row stays at the daemon's
  // position; it is shown by its file name when the daemon gives that alone.
  QueueEntry entry;
  if (connection->queueFileAt(static_cast<unsigned>(fillNext), entry.file, entry.id)) {
    entry.title = entry.file;
    std::printf("queue entry %zu unreadable (%s), shown by its file name\n", fillNext,
                fillFault.c_str());
  } else {
    std::printf("queue entry %zu unreadable (%s), skipped\n", fillNext, fillFault.c_str());
  }
  put(std::move(entry));
  fillStep = Step::Window;
}

void QueueMirror::fill() {
  // Entries read replace the ones held at their places; the rest stay
  // until the read reaches them, so the rows do not empty while it runs.
  // Windows read after an edit by another client may already show it: once
  // the read is done its version is older than the daemon's, and the
  // change report since then sets every place the edit touched.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(budgetMs);
  std::vector<MpdEntity> window;
  bool done = false;
  while (!done) {
    // A lost link comes back when its owner allows (the next frame for the
    // loop's); the read goes on from where it stopped.
    if (!connection->alive() && !connection->status()) return;
    if (fillStep == Step::Skip) {
      skipUnreadable();
      continue;
    }
    const unsigned size = fillStep == Step::One ? 1 : kWindow;
    const Clock::time_point started = Clock::now();
    window.clear();
    const bool ok = connection->queueRange(static_cast<unsigned>(fillNext),
                                           static_cast<unsigned>(fillNext) + size, window);
    for (MpdEntity& entity : window) {
      if (entity.type != MpdEntity::Type::Song) {
        entries.resize(fillNext);
        origins_.resize(fillNext);
        fillVersion = -1;
        throw std::runtime_error("Unknown mpd entity for playlist");
      }
      put(entryOf(std::move(entity.song)));
    }
    if (!ok && !connection->alive()) {
      // The reply broke off (a line longer than the client library reads):
      // the entries before the fault are kept, the read goes on one entry
      // at a time, and an entry that cannot be read alone is skipped.
      fillFault = connection->lastError();
      fillStep = fillStep == Step::One && window.empty() ? Step::Skip : Step::One;
      continue;
    }
    fillStep = Step::Window;
    // A window past the end is refused by the daemon: the queue is read.
    done = !ok || window.size() < size;
    // Another window as long as this one must still fit in the budget.
    const Clock::time_point now = Clock::now();
    if (now + (now - started) > until) break;
  }
  if (!done) return;
  entries.resize(fillNext);
  origins_.resize(fillNext);
  loadedVersion = fillVersion;
  fillVersion = -1;
}

bool QueueMirror::loadChanges(const mpd_Status& status) {
  std::vector<std::pair<int, int>> changes;
  if (!connection->queueChangesPosId(loadedVersion, changes)) return false;
  const size_t newLen = static_cast<size_t>(std::max(0, status.playlistLength));
  const size_t oldLen = entries.size();
  // A large report only names positions and ids, so it cannot tell an entry
  // that moved from one that moved and was retagged. One edit (one version
  // step) never does both; after several, the entries are read again unless
  // the daemon says its database has not changed since they were read.
  if (changes.size() > kSmallChange && status.playlist != loadedVersion + 1 &&
      connection->databaseChanged())
    return false;
  return changes.size() <= kSmallChange ? applyFewChanges(changes, newLen, oldLen)
                                        : applyManyChanges(changes, status, newLen, oldLen);
}

bool QueueMirror::applyFewChanges(const std::vector<std::pair<int, int>>& changes,
                                  size_t newLen, size_t oldLen) {
  // Every new place past the old end must be in the report; the rest stay.
  size_t grown = 0;
  for (const auto& change : changes)
    if (change.first >= 0 && static_cast<size_t>(change.first) >= oldLen &&
        static_cast<size_t>(change.first) < newLen)
      ++grown;
  if (newLen > oldLen && grown != newLen - oldLen) return false;

  std::unordered_map<int, MpdSong> fresh;
  if (!changes.empty()) {
    // The changed entries in full, so their tags are exact.
    std::vector<MpdEntity> entities;
    if (!connection->queueChanges(loadedVersion, entities)) return false;
    for (MpdEntity& entity : entities) {
      if (entity.type != MpdEntity::Type::Song) return false;  // the full read reports it
      fresh.emplace(entity.song.id, std::move(entity.song));
    }
  }
  entries.resize(newLen);
  origins_.resize(newLen, -1);
  for (const auto& change : changes) {
    if (change.first < 0 || static_cast<size_t>(change.first) >= newLen) continue;
    auto it = fresh.find(change.second);
    if (it == fresh.end()) {
      std::unique_ptr<MpdSong> song = connection->queueSongById(change.second);
      if (!song) return false;
      it = fresh.emplace(change.second, std::move(*song)).first;
    }
    set(static_cast<size_t>(change.first), it->second);
  }
  return true;
}

bool QueueMirror::applyManyChanges(const std::vector<std::pair<int, int>>& changes,
                                   const mpd_Status& status, size_t newLen, size_t oldLen) {
  std::vector<QueueEntry> newEntries(newLen);
  std::vector<int> newOrigins(newLen, -1);
  std::vector<int> reportedId(newLen, -1);
  for (const auto& change : changes)
    if (change.first >= 0 && static_cast<size_t>(change.first) < newLen)
      reportedId[static_cast<size_t>(change.first)] = change.second;

  // An entry the report leaves out is where it was.
  for (size_t pos = oldLen; pos < newLen; ++pos)
    if (reportedId[pos] < 0) return false;
  std::vector<char> taken(oldLen, 0);
  std::vector<size_t> keptFrom(newLen, oldLen);
  auto keep = [&](size_t to, size_t from) {
    newEntries[to] = std::move(entries[from]);
    newOrigins[to] = origins_[from];
    keptFrom[to] = from;
    taken[from] = 1;
  };
  for (size_t pos = 0; pos < newLen; ++pos)
    if (reportedId[pos] < 0) keep(pos, pos);

  // Where each queue id was: ids are small numbers the daemon hands out in
  // turn, so a table by id is cheaper to build than a hash map.
  std::vector<long> oldAt;
  long shift = 0;  // how far the last entry found had moved
  auto findOld = [&](int id, size_t near) -> long {
    // Edits move runs of entries by the same distance: look there first.
    for (long guess : {static_cast<long>(near) + shift, static_cast<long>(near) + 1,
                       static_cast<long>(near) - 1})
      if (guess >= 0 && static_cast<size_t>(guess) < oldLen &&
          entries[static_cast<size_t>(guess)].id == id) {
        shift = guess - static_cast<long>(near);
        return guess;
      }
    if (oldAt.empty()) {
      int maxId = 0;
      for (size_t i = 0; i < oldLen; ++i) maxId = std::max(maxId, entries[i].id);
      oldAt.assign(static_cast<size_t>(maxId) + 1, -1);
      for (size_t i = 0; i < oldLen; ++i)
        if (entries[i].id >= 0) oldAt[static_cast<size_t>(entries[i].id)] = static_cast<long>(i);
    }
    if (id < 0 || static_cast<size_t>(id) >= oldAt.size()) return -1;
    const long from = oldAt[static_cast<size_t>(id)];
    if (from >= 0) shift = from - static_cast<long>(near);
    return from;
  };
  std::vector<size_t> fetch;
  for (size_t pos = 0; pos < newLen; ++pos) {
    const int id = reportedId[pos];
    if (id < 0) continue;
    // The same id at the same place was changed in itself (its tags); the
    // current song is read again for a stream's changing title.
    const bool current = static_cast<int>(pos) == status.song && id == status.songid;
    const long from = current ? -1 : findOld(id, pos);
    if (from < 0 || static_cast<size_t>(from) == pos || taken[static_cast<size_t>(from)]) {
      fetch.push_back(pos);
    } else {
      keep(pos, static_cast<size_t>(from));
    }
  }
  if (fetch.size() > kMaxFetch) {
    // Put back what was taken: the rows stay as they were until read again.
    for (size_t to = 0; to < newLen; ++to)
      if (keptFrom[to] < oldLen) entries[keptFrom[to]] = std::move(newEntries[to]);
    return false;
  }

  entries = std::move(newEntries);
  origins_ = std::move(newOrigins);
  for (size_t pos : fetch) {
    std::unique_ptr<MpdSong> song = connection->queueSongById(reportedId[pos]);
    if (!song) return false;
    set(pos, std::move(*song));
  }
  return true;
}
