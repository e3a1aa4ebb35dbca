// A copy of the daemon's play queue kept in step with it. The first read
// goes in windows, so no reply nears the daemon's output buffer limit; after
// that only what the daemon reports as changed since the version the copy
// reflects is read, and entries that only moved are reused by queue id.
// Needs no screen: the queue screen draws its rows from it. The texts are
// packed (library/queueTexts.h), so a whole library queued stays small.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/mpdClient.h"
#include "library/queueTexts.h"

// One entry as the copy holds it; the texts stay valid until the next
// sync or clear.
struct QueueEntry {
  std::string_view title;  // the file path when the song has no title tag
  std::string_view artist;
  std::string_view file;
  int id = -1;          // queue id
  bool titled = false;  // the song has a title tag
};

class QueueMirror {
public:
  // A full read spends about budgetMs per sync and goes on at the next one,
  // so a frame that meets a long queue stays short (one window at least).
  explicit QueueMirror(mpd_Connection* connection, int budgetMs = 100)
      : connection(connection), budgetMs(budgetMs) {}

  // Brings the copy towards the queue the daemon holds; status is a status
  // fetched just before (its version is what the copy then reflects, so an
  // edit made while reading is reported again next time). True when the
  // entries changed; origins() then says where each one came from. While a
  // full read is under way the entries read so far replace the ones at
  // their places, version() stays behind the status and the next sync goes
  // on reading; an edit by another client meanwhile is applied to the part
  // read so far, as it is to a copy read in full, and the read goes on. A
  // listing holding something other than a song throws
  // std::runtime_error("Unknown mpd entity for playlist"); the entries read
  // so far stay (and origins() covers them).
  bool sync(const mpd_Status& status);
  // A full read has begun and not ended.
  bool reading() const { return fillVersion >= 0; }
  // Empties the copy (no daemon); true when it held anything.
  bool clear();

  size_t size() const { return entries.size(); }
  bool empty() const { return entries.empty(); }
  QueueEntry operator[](size_t pos) const;
  // The queue version the entries reflect; -1 until read in full.
  long long version() const { return loadedVersion; }
  // Bytes the copy holds: its entries, their texts (with those not yet
  // dropped) and the origins.
  size_t memoryBytes() const {
    return entries.capacity() * sizeof(Slot) + texts.bytes() +
           origins_.capacity() * sizeof(int);
  }
  // For each entry after the last change: its position before that change,
  // or -1 when it is new or was read again.
  const std::vector<int>& origins() const { return origins_; }

private:
  // An entry: its queue id and where its texts are.
  struct Slot {
    QueueTexts::Ref text = 0;
    int id = -1;
  };
  Slot slotOf(const mpd_Connection::QueueTags& tags);
  // Texts no entry refers to any more are dropped once they are as many as
  // the rest.
  void dropStaleTexts();

  void startFill(long long version);
  void fill();
  // The entry at the place the read goes on at (made when the copy is that
  // short), marked as read; the read then goes on past it.
  Slot& claim();
  void skipUnreadable();
  // Applies the daemon's report since the version held; while a full read
  // runs, to the part read so far. False when the queue must be read again
  // from its start.
  bool catchUp(const mpd_Status& status);
  // Makes the places of the plan source (an old place, or newEntry's for
  // the others) and keeps the rows past it; known places are those held.
  void rearrange(const std::vector<long>& source, size_t known, size_t total,
                 const std::function<Slot(size_t)>& newEntry);

  mpd_Connection* connection;
  std::vector<Slot> entries;
  QueueTexts texts;
  size_t textsChecked = 0;  // bytes of texts when last looked over
  std::vector<int> origins_;
  long long loadedVersion = -1;
  int budgetMs;
  long long fillVersion = -1;  // version a full read under way will reflect
  size_t fillNext = 0;         // where that read goes on
  // How the read goes on: in windows, one entry at a time after a reply
  // broke off, or past an entry that cannot be read.
  enum class Step { Window, One, Skip };
  Step fillStep = Step::Window;
  std::string fillFault;  // why the last reply broke off
};
