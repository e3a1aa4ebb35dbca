/*
 * Sends the opposite of the caller's play state and updates that variable in the same call, so the
 * next press toggles back.
 */
#include "core/pauseToggle.h"

#include "core/mpdClient.h"

bool togglePause(mpd_Connection* connection, int& playState) {
  if (!connection) return false;
  if (playState == MPD_STATUS_STATE_PAUSE) {
    connection->pause(false);
    playState = MPD_STATUS_STATE_PLAY;
    return true;
  }
  if (playState == MPD_STATUS_STATE_PLAY) {
    connection->pause(true);
    playState = MPD_STATUS_STATE_PAUSE;
    return true;
  }
  return false;
}
