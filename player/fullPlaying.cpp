#include "player/fullPlaying.h"

#include <algorithm>

#include "core/pauseToggle.h"
#include "core/seek.h"
#include "core/statusHandOut.h"

namespace {

struct TransportKind {
  const char* name;
  int code;
};

const TransportKind kTransport[TR_COUNT] = {{"play", PLAY_PAUSE}, {"pause", PLAY_PAUSE},
                                            {"stop", STOP},       {"rw", PL_REW},
                                            {"ff", PL_FF},        {"prev", PL_PREV},
                                            {"next", PL_NEXT}};

// Drawn in this order; play and pause share a place and one of them shows.
const int kDrawOrder[] = {TR_STOP, TR_FF, TR_RW, TR_PREV, TR_NEXT};

}  // namespace

FullPlaying::FullPlaying(mpd_Connection* connection, SDL_Surface* screen, SDL_Surface* bg,
                         TTF_Font* font, SDL_Rect& rect, Config& config, int rowHeight,
                         int rowsPlusOne, Keyboard& keyboard, artThreadParms_t& artParms)
    : Scroller(connection, screen, bg, font, rect, config, rowHeight, rowsPlusOne),
      keyboard_(keyboard),
      artParms_(artParms),
      art_(std::make_unique<ArtButton>(artParms, "", "full_art")) {
  art_->init(config, NP_FLIP_ART);
}

FullPlaying::~FullPlaying() = default;

void FullPlaying::initAll() {
  for (int i = 0; i < TR_COUNT; ++i) {
    auto button = std::make_unique<MenuButton>("", kTransport[i].name, font);
    button->init(*config, kTransport[i].code);
    buttons_[static_cast<size_t>(i)] = std::move(button);
  }
  initialised = true;
}

int FullPlaying::processCommand(int command, GuiPos& pos, int holdTime) {
  if (command <= 0) return command;
  // The view can be entered and offered a command in one frame, before its
  // first draw: the buttons must exist by then.
  if (!initialised) initAll();
  int result = command;
  for (auto& button : buttons_) {
    result = button->processCommand(command, pos);
    if (result != command) break;
  }
  if (result == command) result = art_->processCommand(command, pos);
  act(result, holdTime);
  return result;
}

void FullPlaying::act(int result, int holdTime) {
  if (result == NP_FLIP_ART) {
    refresh = true;
    return;
  }
  // Without a daemon there is nothing to send.
  if (!connection) return;
  switch (result) {
    case PLAY_PAUSE:
      // Stopped, the play key starts the current song.
      if (!togglePause(connection, playState)) {
        connection->play(songPos_);
        playState = MPD_STATUS_STATE_PLAY;
      }
      break;
    case PAUSE:
      togglePause(connection, playState);
      break;
    case STOP: connection->stop(); break;
    case PL_PREV: connection->previous(); break;
    case PL_NEXT: connection->next(); break;
    case PL_FF: seekBy(seekStep(holdTime)); break;
    case PL_REW: seekBy(-seekStep(holdTime)); break;
    default: break;
  }
}

void FullPlaying::seekBy(int seconds) {
  const int target = seekTarget(elapsed_, seconds, total_);
  connection->seek(songPos_, target);
  elapsed_ = target;
}

void FullPlaying::updateStatus(int changes, const mpd_Status* status, bool updating, int keepElapsed) {
  const bool artRedraw =
      art_->updateStatus(changes, status, updating, connection, *config);
  if (!status) {
    refresh = artRedraw;
    if (daemonGone(status, connection)) showNoDaemon();
    return;
  }
  daemonGone_ = false;
  if ((changes & CHANGE_ELAPSED) && keepElapsed == 0) {
    elapsed_ = status->elapsedTime;
    total_ = status->totalTime;
  }
  if (changes & CHANGE_STATE) {
    playState = status->state;
    refresh = true;
  } else {
    refresh = artRedraw;
  }
  // From every status, as the queue does: an edit above the current song
  // moves it without a new song id.
  songPos_ = status->song;
  if (changes & CHANGE_SONG) total_ = status->totalTime;
}

// As the panel shows it: no song, the stopped transport. The link's return
// hands out every bit, which brings the daemon's state back.
void FullPlaying::showNoDaemon() {
  if (daemonGone_) return;
  daemonGone_ = true;
  playState = MPD_STATUS_STATE_STOP;
  elapsed_ = total_ = 0;
  art_->showNoSong();
  refresh = true;
}

void FullPlaying::draw(bool force, long, bool covered) {
  refresh = true;
  if (!initialised) initAll();
  if (!force && covered) return;
  restoreBackground(screen, bg, *listRect);
  buttons_[playState == MPD_STATUS_STATE_PLAY ? TR_PAUSE : TR_PLAY]->draw(screen, bg, true);
  for (int which : kDrawOrder) buttons_[static_cast<size_t>(which)]->draw(screen, bg, true);
  refresh = art_->draw2(screen, bg, true);
}
