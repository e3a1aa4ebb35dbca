#include "core/statusHandOut.h"

#include "core/commands.h"

int allChangeBits() {
  return CHANGE_SONG | CHANGE_PLAYLIST | CHANGE_REPEAT | CHANGE_RANDOM | CHANGE_BITRATE |
         CHANGE_ELAPSED | CHANGE_VOLUME | CHANGE_STATE | CHANGE_DB_UPDATE | CHANGE_SAMPLERATE;
}

void StatusHandOut::take(int threadChanges, const mpd_Status* threadStatus, int localChanges,
                         const mpd_Status* localStatus) {
  status_ = localStatus ? localStatus : threadStatus;
  changes_ = (threadChanges > 0 ? threadChanges : 0) | (localChanges > 0 ? localChanges : 0);
  if (status_ && !hadStatus_) {
    const long long stamp = readStamp();
    changes_ |= allChangeBits() & ~CHANGE_DB_UPDATE;
    if (stamp < 0 || stamp != stamp_) changes_ |= CHANGE_DB_UPDATE;
    stamp_ = stamp;
    stampRead_ = true;
  } else if (status_ && (!stampRead_ || ((changes_ & CHANGE_DB_UPDATE) && status_->updatingDb == 0))) {
    // The first status, or an update just ended: the screens hear of that
    // database through the bit they have now.
    stamp_ = readStamp();
    stampRead_ = true;
  }
  hadStatus_ = status_ != nullptr;
}
