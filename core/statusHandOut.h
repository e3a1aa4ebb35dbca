// The one rule for which daemon status the screens read in a frame.
#pragma once

#include "core/mpdClient.h"

// Every field's change bit, for a hand-out that must repaint everything.
int allChangeBits();

class StatusHandOut {
public:
  // Once per frame, after the loop's own commands: the union of the polling
  // thread's and the loop's change bits, with the freshest status of the
  // frame (the loop's own when it fetched one, else the thread's). A change
  // is never hidden because the loop changed something in the same frame.
  // When a status arrives after frames without one (the link came back),
  // every bit is set, so every screen shows the daemon's state again.
  void take(int threadChanges, const mpd_Status* threadStatus, int localChanges,
            const mpd_Status* localStatus);

  int changes() const { return changes_; }
  // Null while there is no answer from the daemon.
  const mpd_Status* status() const { return status_; }

private:
  int changes_ = 0;
  const mpd_Status* status_ = nullptr;
  bool hadStatus_ = true;  // the first status brings every bit by itself
};
