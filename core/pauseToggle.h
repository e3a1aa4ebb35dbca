// The pause key of every screen: a playing song pauses, a paused one plays
// on, and the screen's own idea of the play state follows at once.
#pragma once

class mpd_Connection;

// False when there is no daemon or the daemon is stopped: nothing was sent.
bool togglePause(mpd_Connection* connection, int& playState);
