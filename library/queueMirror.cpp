#include "library/queueMirror.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace {

// Entries read per playlistinfo window: a full queue never needs one reply
// near the daemon's output buffer limit.
constexpr unsigned kWindow = 1000;
// Up to this many changed entries are read again in full (plchanges), so
// their tags are exact; larger reports (everything after a delete or an
// insert near the top) reuse the entries already held, matched by queue id.
constexpr size_t kSmallChange = 64;
// More unknown entries than this in a large report: reading on in windows
// from the first of them is cheaper than one request per entry.
constexpr size_t kMaxFetch = 64;
// Where a place of the plan (see catchUp) takes its entry from, when not
// from a place held: the report read in full, or a request of its own.
constexpr long kFresh = -1, kFetch = -2;

// Where each queue id was among the places known: ids are small numbers
// the daemon hands out in turn, so a table by id is cheaper to build than a
// hash map, and it is built only when the guesses miss.
template <class Entries>
class OldPlaces {
public:
  OldPlaces(const Entries& entries, size_t known)
      : entries(entries), known(known) {}

  // The place held for id, -1 when none; near is the place it has now.
  long find(int id, size_t near) {
    // Edits move runs of entries by the same distance: look there first.
    for (long guess : {static_cast<long>(near) + shift, static_cast<long>(near) + 1,
                       static_cast<long>(near) - 1})
      if (guess >= 0 && static_cast<size_t>(guess) < known &&
          entries[static_cast<size_t>(guess)].id == id) {
        shift = guess - static_cast<long>(near);
        return guess;
      }
    if (at.empty()) {
      int maxId = 0;
      for (size_t i = 0; i < known; ++i) maxId = std::max(maxId, entries[i].id);
      at.assign(static_cast<size_t>(maxId) + 1, -1);
      for (size_t i = 0; i < known; ++i)
        if (entries[i].id >= 0) at[static_cast<size_t>(entries[i].id)] = static_cast<int32_t>(i);
    }
    if (id < 0 || static_cast<size_t>(id) >= at.size()) return -1;
    const long from = at[static_cast<size_t>(id)];
    if (from >= 0) shift = from - static_cast<long>(near);
    return from;
  }

private:
  const Entries& entries;
  size_t known;
  std::vector<int32_t> at;  // queue positions fit 32 bits (the daemon's own)
  long shift = 0;  // how far the last entry found had moved
};

}  // namespace

QueueEntry QueueMirror::operator[](size_t pos) const {
  const Slot& slot = entries[pos];
  const QueueTexts::View view = texts.at(slot.text);
  QueueEntry entry;
  entry.titled = view.titled;
  entry.title = view.titled ? view.title : view.file;
  entry.artist = view.artist;
  entry.file = view.file;
  entry.id = slot.id;
  return entry;
}

QueueMirror::Slot QueueMirror::slotOf(const mpd_Connection::QueueTags& tags) {
  Slot slot;
  slot.text = texts.add(tags.title, tags.artist, tags.file, !tags.title.empty());
  slot.id = tags.id;
  return slot;
}

void QueueMirror::dropStaleTexts() {
  // Looked over when the texts have doubled since the last look, so the
  // cost stays a small share of what was read.
  constexpr size_t kAtLeast = 256 * 1024;
  if (texts.bytes() < std::max(kAtLeast, 2 * textsChecked)) return;
  size_t live = 0;
  for (const Slot& slot : entries) live += texts.sizeOf(slot.text);
  if (2 * live < texts.bytes()) {
    std::vector<QueueTexts::Ref*> refs;
    refs.reserve(entries.size());
    for (Slot& slot : entries) refs.push_back(&slot.text);
    texts.compact(refs);
  }
  textsChecked = texts.bytes();
}

bool QueueMirror::clear() {
  const bool had = !entries.empty();
  entries.clear();
  entries.shrink_to_fit();
  texts.clear();
  textsChecked = 0;
  origins_.clear();
  origins_.shrink_to_fit();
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
  if ((!reading() || status.playlist != fillVersion) && !catchUp(status))
    startFill(status.playlist);
  if (reading()) fill();
  dropStaleTexts();
  return true;
}

void QueueMirror::startFill(long long version) {
  // From here on a database change is reported (see catchUp).
  connection->databaseChanged();
  loadedVersion = -1;
  fillVersion = version;
  fillNext = 0;
  fillStep = Step::Window;
}

QueueMirror::Slot& QueueMirror::claim() {
  if (fillNext == entries.size()) {
    entries.emplace_back();
    origins_.push_back(-1);
  }
  origins_[fillNext] = -1;
  return entries[fillNext++];
}

void QueueMirror::skipUnreadable() {
  // The entry keeps its place, so every later row stays at the daemon's
  // position; it is shown by its file name when the daemon gives that alone.
  std::string file;
  Slot entry;
  if (connection->queueFileAt(static_cast<unsigned>(fillNext), file, entry.id)) {
    entry.text = texts.add({}, {}, file, false);
    std::printf("queue entry %zu unreadable (%s), shown by its file name\n", fillNext,
                fillFault.c_str());
  } else {
    entry.text = texts.add({}, {}, {}, false);
    std::printf("queue entry %zu unreadable (%s), skipped\n", fillNext, fillFault.c_str());
  }
  claim() = entry;
  fillStep = Step::Window;
}

void QueueMirror::fill() {
  // Entries read replace the ones held at their places; the rest stay
  // until the read reaches them, so the rows do not empty while it runs.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(budgetMs);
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
    const size_t first = fillNext;
    bool songs = true;
    const bool ok = connection->queueRangeTags(
        static_cast<unsigned>(first), static_cast<unsigned>(first) + size,
        [&](const mpd_Connection::QueueTags& tags) {
          songs = songs && tags.song;
          if (songs) claim() = slotOf(tags);
        });
    if (!songs) {
      entries.resize(fillNext);
      origins_.resize(fillNext);
      fillVersion = -1;
      throw std::runtime_error("Unknown mpd entity for playlist");
    }
    const size_t got = fillNext - first;
    if (!ok && !connection->alive()) {
      // The reply broke off (a line longer than the client library reads):
      // the entries before the fault are kept, the read goes on one entry
      // at a time, and an entry that cannot be read alone is skipped.
      fillFault = connection->lastError();
      fillStep = fillStep == Step::One && got == 0 ? Step::Skip : Step::One;
      continue;
    }
    fillStep = Step::Window;
    // A window past the end is refused by the daemon: the queue is read.
    done = !ok || got < size;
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

bool QueueMirror::catchUp(const mpd_Status& status) {
  const long long since = reading() ? fillVersion : loadedVersion;
  if (since < 0 || status.playlist < since) return false;
  std::vector<std::pair<int, int>> changes;
  if (!connection->queueChangesPosId(since, changes)) return false;
  // A large report only names positions and ids, so it cannot tell an entry
  // that moved from one that moved and was retagged. One edit (one version
  // step) never does both; after several, the entries are read again unless
  // the daemon says its database has not changed since they were read.
  const bool few = changes.size() <= kSmallChange;
  // Whether an entry reported at its own place may have new tags; else it
  // was moved away and back by several edits.
  bool retagged = true;
  if (!few && status.playlist != since + 1) {
    if (connection->databaseChanged()) return false;
    retagged = false;
  }
  std::unordered_map<int, Slot> fresh;  // by queue id
  if (few && !changes.empty()) {
    bool songs = true;
    const bool ok = connection->queueChangesTags(since, [&](const mpd_Connection::QueueTags& tags) {
      songs = songs && tags.song;
      if (songs) fresh[tags.id] = slotOf(tags);
    });
    if (!ok || !songs) return false;  // the full read reports what is wrong
  }

  // The places that reflect the version held: all of them, or those a read
  // under way has reached.
  const size_t known = reading() ? fillNext : entries.size();
  const size_t newLen = static_cast<size_t>(std::max(0, status.playlistLength));
  std::vector<int> reportedId(newLen, -1);
  for (const auto& change : changes)
    if (change.first >= 0 && static_cast<size_t>(change.first) < newLen)
      reportedId[static_cast<size_t>(change.first)] = change.second;
  // An entry the report leaves out is where it was.
  std::vector<char> taken(known, 0);
  for (size_t pos = 0; pos < std::min(known, newLen); ++pos)
    if (reportedId[pos] < 0) taken[pos] = 1;

  OldPlaces<std::vector<Slot>> old(entries, known);

  // Where each new place takes its entry from: a place held, the report
  // read in full (kFresh), or a request of its own (kFetch). The plan ends
  // at the first place past the known ones that nothing held gives; a read
  // goes on from there.
  std::vector<long> source;
  source.reserve(newLen);
  for (size_t pos = 0; pos < newLen; ++pos) {
    const int id = reportedId[pos];
    long from = kFetch;
    if (id < 0) {
      if (pos >= known) break;
      from = static_cast<long>(pos);
    } else if (fresh.count(id)) {
      from = kFresh;
    } else if (static_cast<int>(pos) != status.song || id != status.songid) {
      // The current song is read again for a stream's changing title.
      const long was = old.find(id, pos);
      if (was >= 0 && (static_cast<size_t>(was) != pos || !retagged) &&
          !taken[static_cast<size_t>(was)])
        from = was;
    }
    if (from == kFetch && pos >= known) break;
    if (from >= 0) taken[static_cast<size_t>(from)] = 1;
    source.push_back(from);
  }
  // Entries at the end of the plan are read on with the rest, and so is
  // everything from the first unknown entry when there are many.
  while (!source.empty() && source.back() == kFetch) source.pop_back();
  if (static_cast<size_t>(std::count(source.begin(), source.end(), kFetch)) > kMaxFetch)
    source.resize(static_cast<size_t>(std::find(source.begin(), source.end(), kFetch) -
                                      source.begin()));
  std::vector<Slot> fetched;  // in the plan's order
  for (size_t pos = 0; pos < source.size(); ++pos) {
    if (source[pos] != kFetch) continue;
    Slot entry;
    bool got = false;
    const bool ok =
        connection->queueTagsById(reportedId[pos], [&](const mpd_Connection::QueueTags& tags) {
          if (tags.song && !got) entry = slotOf(tags);
          got = got || tags.song;
        });
    if (!ok || !got) {
      source.resize(pos);  // read on from here
      break;
    }
    fetched.push_back(entry);
  }

  const size_t settled = source.size();
  const bool whole = settled == newLen;
  // Rows past the plan stay as they were until the read reaches them.
  rearrange(source, known, whole ? newLen : std::max(settled, entries.size()),
            [&, next = fetched.begin()](size_t pos) mutable -> Slot {
              if (source[pos] == kFresh) return fresh.find(reportedId[pos])->second;
              return *next++;
            });
  if (whole) {
    loadedVersion = status.playlist;
    fillVersion = -1;
  } else {
    loadedVersion = -1;
    fillVersion = status.playlist;
    fillNext = settled;
    fillStep = Step::Window;
  }
  return true;
}

void QueueMirror::rearrange(const std::vector<long>& source, size_t known, size_t total,
                            const std::function<Slot(size_t)>& newEntry) {
  const size_t settled = source.size();
  bool inPlace = true;
  for (size_t pos = 0; inPlace && pos < settled; ++pos)
    inPlace = source[pos] < 0 || static_cast<size_t>(source[pos]) == pos;
  if (inPlace) {
    // Most edits keep every held entry at its place.
    entries.resize(total);
    origins_.resize(total, -1);
    for (size_t pos = 0; pos < settled; ++pos) {
      if (source[pos] >= 0) continue;
      entries[pos] = newEntry(pos);
      origins_[pos] = -1;
    }
    return;
  }
  std::vector<char> taken(known, 0);
  for (long from : source)
    if (from >= 0) taken[static_cast<size_t>(from)] = 1;
  std::vector<Slot> next;
  next.reserve(total + kWindow);  // room for the appends that tend to follow
  next.resize(total);
  std::vector<int> nextOrigins(total, -1);
  // A row past the plan whose entry moved into it keeps a copy.
  for (size_t pos = settled; pos < total; ++pos) {
    if (pos < known && taken[pos]) {
      next[pos] = entries[pos];
    } else {
      next[pos] = std::move(entries[pos]);
      nextOrigins[pos] = origins_[pos];
    }
  }
  for (size_t pos = 0; pos < settled; ++pos) {
    const long from = source[pos];
    if (from < 0) {
      next[pos] = newEntry(pos);
    } else {
      next[pos] = std::move(entries[static_cast<size_t>(from)]);
      nextOrigins[pos] = origins_[static_cast<size_t>(from)];
    }
  }
  entries = std::move(next);
  origins_ = std::move(nextOrigins);
}
