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
  if (status_ && !hadStatus_) changes_ |= allChangeBits();
  hadStatus_ = status_ != nullptr;
}
