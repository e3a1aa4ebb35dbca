// The one rule for which daemon status the screens read in a frame.
#pragma once

#include <functional>
#include <utility>

#include "core/mpdClient.h"

// Every field's change bit, for a hand-out that must repaint everything.
int allChangeBits();

// No status and no link: the daemon is gone until the link comes back (which
// hands out every bit), and a screen shows the no-daemon state.
inline bool daemonGone(const mpd_Status* status, const mpd_Connection* connection) {
  return !status && connection && !connection->alive();
}

class StatusHandOut {
public:
  // The daemon's database time stamp, -1 when it cannot be read. Asked for
  // only at the first status, when the link comes back and when an update
  // of the daemon's has ended: it costs an exchange.
  using DatabaseStamp = std::function<long long()>;

  // Without a source of the stamp a returning link always brings the
  // database bit.
  explicit StatusHandOut(DatabaseStamp databaseStamp = {})
      : databaseStamp_(std::move(databaseStamp)) {}

  // Once per frame, after the loop's own commands: the union of the polling
  // thread's and the loop's change bits, with the freshest status of the
  // frame (the loop's own when it fetched one, else the thread's). A change
  // is never hidden because the loop changed something in the same frame.
  // When a status arrives after frames without one (the link came back),
  // every bit is set, so every screen shows the daemon's state again; all
  // but the database bit, which is set only when the database's stamp is
  // not the one of the last database change the screens heard of (or
  // cannot be told), since it sends the library back to its root.
  void take(int threadChanges, const mpd_Status* threadStatus, int localChanges,
            const mpd_Status* localStatus);

  int changes() const { return changes_; }
  // Null while there is no answer from the daemon.
  const mpd_Status* status() const { return status_; }

private:
  long long readStamp() const { return databaseStamp_ ? databaseStamp_() : -1; }

  DatabaseStamp databaseStamp_;
  int changes_ = 0;
  const mpd_Status* status_ = nullptr;
  bool hadStatus_ = true;  // the first status brings every bit by itself
  bool stampRead_ = false;
  long long stamp_ = -1;  // the database as the screens last heard of it
};
