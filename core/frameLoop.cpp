// One frame of the main loop: input, the offer chain, the loop's own
// commands, the status hand-out, the active view, then pacing.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "core/app.h"
#include "core/frameLock.h"
#include "core/quitSignal.h"
#include "core/screenUpdate.h"

bool App::runFrame() {
  long long frameStart = 0;
  {
    FrameLock frameLock(statusRecord_.mutex);
    for (;;) {
      frameStart = frameClock_.elapsed();  // the frame's clock starts
      frameLock.lock();                    // the status record is ours until the flip
      followDaemon(statusRecord_.changes, statusRecord_.status.get());  // the loop's copies
      if (takeEvent()) break;              // at most one input event
      frameLock.unlock();                  // no input (pointer motion): no frame
    }
    // Held keys repeat, or turn into their hold commands.
    command_ = commandFactory_->checkRepeat(command_, prevCommand_, view_, pos_.x, pos_.y);
    offerChain();                          // keyboard, overlay, popup, menu, button bar
    runLoopCommand();                      // the loop's own commands
    clearPopupTrail();                     // before any screen draws
    clearOverlayTrail();                   // likewise
    handOutStatus();                       // every screen's status; the panels draw
    runActiveView();                       // the view's command and its drawing
    buttonManager_->updateStatus(handOut_.changes(), handOut_.status(), dirty_);  // the bar
    buttonManager_->draw(dirty_, frameDur_, covered());
    // A forced frame repaints everything; the dialogs on top draw anew (the
    // overlay marks what it paints).
    if (dirty_ || popupShown_ || keyboardShown_) markScreenDrawn();
    drawOnTop();                           // popup, keyboard or overlay over the views
    endLockedPart();                       // bits taken, quit flags, the start-up resume
  }
  if (!regs_->screenOff) showDrawn(screen_);  // only what the frame drew
  pace(frameStart);                        // the frame count, the sleep, the frame time
  return !quit_;
}

// The loop's copies of random, repeat and the volume step, which its toggles
// and steps start from, are the daemon's: whatever changed them (another
// client, a daemon that came back with other settings) counts as soon as it
// is seen. The volume maps to its step as at start-up.
void App::followDaemon(int changes, const mpd_Status* status) {
  if (!status) return;
  if (changes & CHANGE_RANDOM) random_ = status->random != 0;
  if (changes & CHANGE_REPEAT) repeat_ = status->repeat != 0;
  if (changes & CHANGE_VOLUME) volIndex_ = volStepFor(volStepOf_, status->volume, volIndex_);
}

int App::releaseKey(int key) {
  return popupShown_ ? commandFactory_->keyPopup(key, view_, command_)
                     : commandFactory_->keyUp(key, view_);
}

namespace {

// Events that are no input of ours and cost no frame: pointer motion; keys
// SDL cannot name (media keys), which come with symbol 0, the code of the
// handheld's button 0 (joystick button 0 is a joystick event and still
// counts); wheel notches, which are no touch.
bool noInput(const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEMOTION:
      return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return event.key.keysym.sym == SDLK_UNKNOWN;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return event.button.button == SDL_BUTTON_WHEELUP ||
             event.button.button == SDL_BUTTON_WHEELDOWN;
    default:
      return false;
  }
}

}  // namespace

// At most one event per frame; a burst is worked off one per frame.
bool App::takeEvent() {
  // SIGTERM counts as closing the window, and goes before any queued input:
  // presses still waiting must not each cost a time-out on a dead link first.
  if (takeQuitSignal()) {
    command_ = DETACH_CLIENT;
    return true;
  }
  SDL_Event event;
  if (!SDL_PollEvent(&event)) return true;
  if (noInput(event)) return false;
  switch (event.type) {
    case SDL_KEYDOWN:
      command_ = commandFactory_->keyDown(event.key.keysym.sym, view_);
      break;
    case SDL_KEYUP:
      command_ = releaseKey(event.key.keysym.sym);
      break;
    case SDL_MOUSEBUTTONDOWN:
      SDL_GetMouseState(&pos_.x, &pos_.y);
      command_ = commandFactory_->mouseDown(view_, pos_.x, pos_.y);
      break;
    case SDL_MOUSEBUTTONUP:
      SDL_GetMouseState(&pos_.x, &pos_.y);
      command_ = commandFactory_->mouseUp(view_, pos_.x, pos_.y);
      break;
    case SDL_JOYAXISMOTION:
      command_ = stickToKeys(*commandFactory_, stick_, event.jaxis.axis, event.jaxis.value, view_,
                             popupShown_, command_);
      break;
    case SDL_JOYBUTTONDOWN:
      // The button number goes out as one raw byte.
      std::printf("SDL_JOYBUTTONDOWN: %c\n", static_cast<char>(event.jbutton.button));
      command_ = commandFactory_->keyDown(event.jbutton.button, view_);
      break;
    case SDL_JOYBUTTONUP:
      std::printf("SDL_JOYBUTTONUP: %c\n", static_cast<char>(event.jbutton.button));
      command_ = releaseKey(event.jbutton.button);
      break;
    case SDL_QUIT:
      command_ = DETACH_CLIENT;
      break;
    default:
      break;
  }
  return true;
}

// The offer chain. Each stage takes the command and returns it, or what it
// made of it, in this order:
//   keyboard (while shown): SAVE_BOOKMARK, HIDE_KEYBOARD and
//     OPTION_TEXT_ENTERED hide it; a change sets dirty;
//   overlay (always; shown or not): SHOW_MENU hides it while shown;
//   popup (while shown): MENU_SELECT runs the chosen row's command;
//   menu (in its view): SHOW_TOUCH_POPUP opens the touch popup;
//   button bar (always): its result is the frame's final command.
void App::offerChain() {
  if (queued_ != 0) {
    command_ = queued_;
    queued_ = 0;
  }
  if (keyboardShown_) offerKeyboard();
  offerOverlay();
  if (popupShown_) {
    command_ = popup_->processCommand(command_, pos_);
    if (command_ == MENU_SELECT) {
      command_ = popup_->processPopupCommand();
      std::printf("command = %d\n", command_);
      hidePopup();
    }
  }
  if (view_ == MODE_MENU) {
    command_ = menu_->processCommand(command_, pos_);
    if (command_ == SHOW_TOUCH_POPUP) openPopup(false, MODE_MENU);
  }
  command_ = buttonManager_->processCommand(command_, pos_);
}

// The keyboard's stage. What the keyboard makes of the command travels on in its place.
void App::offerKeyboard() {
  const int result = keyboard_->processCommand(command_, pos_);
  if (result == SAVE_BOOKMARK || result == HIDE_KEYBOARD || result == OPTION_TEXT_ENTERED) {
    keyboardShown_ = false;
    dirty_ = true;
  }
  if (result != command_) dirty_ = true;
  command_ = result;
  // The keys and the echo box reach past the views' rectangles; a forced
  // frame starts from the background, so a closed keyboard or an echo that
  // has ended leaves nothing behind where no view paints.
  if (dirty_) restoreBackground(screen_, background_.get(), fullRect_);
}

// The overlay's stage. It answers also while hidden: it watches its tap regions.
void App::offerOverlay() {
  const int result = overlay_->processCommand(command_, pos_, overlayShown_, view_);
  if (overlayShown_) {
    if (result == SHOW_MENU) {
      overlayShown_ = false;
      dirty_ = true;
    }
    if (result != command_) dirty_ = true;
  }
  command_ = result;
}

void App::openPopup(bool help, int view) {
  const SDL_Rect before = popupRect_;
  const bool wasShown = popupShown_;
  popupShown_ = (help ? popup_->showPopupHelp(screen_, *config_, view)
                      : popup_->showPopupTouch(screen_, *config_, view)) != 0;
  // A smaller dialog in place of a larger one leaves the old frame's edges.
  if (wasShown && (before.x != popupRect_.x || before.y != popupRect_.y ||
                   before.w != popupRect_.w || before.h != popupRect_.h)) {
    popupTrail_ = true;
    popupTrailRect_ = before;
  }
}

void App::hidePopup() {
  if (popupShown_) {
    popupTrail_ = true;
    popupTrailRect_ = popupRect_;
  }
  popupShown_ = false;
  dirty_ = true;
}

namespace {

// The popup's rectangle with its one-pixel frame.
SDL_Rect popupFrame(const SDL_Rect& rect) {
  return SDL_Rect{static_cast<Sint16>(rect.x - 1), static_cast<Sint16>(rect.y - 1),
                  static_cast<Uint16>(rect.w + 2), static_cast<Uint16>(rect.h + 2)};
}

}  // namespace

// The popup also covers lines that no screen repaints (the gaps between the
// panels), so the background goes back under its frame, and every screen
// then draws forced over it.
void App::clearPopupTrail() {
  if (!popupTrail_) return;
  restoreBackground(screen_, background_.get(), popupFrame(popupTrailRect_));
  popupTrail_ = false;
  dirty_ = true;
}

// The overlay's buttons sit partly over gaps that no screen repaints, so once
// it is put away the background goes back under it and every screen draws
// forced over that.
void App::clearOverlayTrail() {
  if (!overlayDrawn_ || overlayVisible()) return;
  restoreBackground(screen_, background_.get(), fullRect_);
  overlayDrawn_ = false;
  dirty_ = true;
}

void App::handOutStatus() {
  if (statusRecord_.changes && statusRecord_.status) threadStatusSeen_ = true;
  handOut_.take(statusRecord_.changes, statusRecord_.status.get(), localChanges_,
                localStatus_.get());
  const int changes = handOut_.changes();
  const mpd_Status* status = handOut_.status();
  playlist_->updateStatus(changes, status, 0);
  nowPlaying_->updateStatus(changes, status);
  nowPlaying_->draw(dirty_, frameDur_, covered());
  if (classicStatsBar_) {
    statsBar_->updateStatus(changes, status, dirty_);
    statsBar_->draw(dirty_, measuredFps_);
  }
  browser_->updateStatus(changes, status, songDbRecord_.updating);
  fullPlaying_->updateStatus(changes, status, songDbRecord_.updating, 0);
  plBrowser_->updateStatus(changes, status);
  bookmarks_->updateStatus(changes, status);
}

// The library, the saved playlists, the bookmarks, the menu, the full-screen
// view and the settings screen answer in their views. Any other number the
// state file held shows the play queue; only view 1 opens the touch popup
// from it.
void App::runActiveView() {
  if (view_ == MODE_LIBRARY) {
    runListView(browser_->processCommand(command_, pos_));
    return;
  }
  if (view_ == MODE_PLAYLISTS) {
    runListView(plBrowser_->processCommand(command_, MODE_PLAYLISTS, pos_));
    return;
  }
  if (view_ == MODE_BOOKMARKS) {
    runListView(bookmarks_->processCommand(command_, pos_));
    return;
  }
  if (view_ == MODE_MENU) {  // the menu had the command in the offer chain
    menu_->draw(dirty_, frameDur_, covered());
    return;
  }
  if (view_ == MODE_NOW_PLAYING) {
    const int result =
        fullPlaying_->processCommand(command_, pos_, commandFactory_->getHoldTime());
    if (result == SHOW_TOUCH_POPUP) openPopup(false, MODE_NOW_PLAYING);
    fullPlaying_->draw(dirty_, frameDur_, covered());
    return;
  }
  if (view_ == MODE_SETTINGS) {
    runSettings();
    return;
  }
  const int result = playlist_->processCommand(command_, localChanges_, localStatus_.get(), 0,
                                               volIndex_, commandFactory_->getHoldTime(), pos_);
  if (view_ == MODE_PLAYLIST && result == SHOW_TOUCH_POPUP) openPopup(false, MODE_PLAYLIST);
  playlist_->draw(dirty_, frameDur_, covered());
}

// The settings screen's results: the keyboard it starts and the way back to
// the menu, which is drawn forced in its place.
void App::runSettings() {
  const int result = settings_->processCommand(command_, pos_);
  if (result == SHOW_KEYBOARD) {
    settings_->draw(true, frameDur_, true);
    keyboardShown_ = true;
    dirty_ = true;
  } else if (result == HIDE_KEYBOARD) {
    settings_->draw(true, frameDur_, overlayVisible());
    keyboardShown_ = false;
    dirty_ = true;
  } else if (result == SHOW_SETTINGS_MENU) {
    menu_->draw(true, frameDur_, covered());
    view_ = MODE_MENU;
    dirty_ = true;
  } else {
    settings_->draw(dirty_, frameDur_, covered());
  }
}

// What a list view's result does; the view draws itself after it.
void App::runListView(int result) {
  const int shown = view_;
  if (result == SHOW_KEYBOARD) {
    keyboardShown_ = true;
    dirty_ = true;
    drawListView(shown, true, true);
    return;
  }
  if (result == HIDE_KEYBOARD) {
    keyboardShown_ = false;
    dirty_ = true;
    // The keys reach past the list and the panels; the whole screen goes
    // back to the background, and the panel already drawn this frame is
    // drawn again over it.
    restoreBackground(screen_, background_.get(), fullRect_);
    nowPlaying_->draw(true, frameDur_, false);
    drawListView(shown, true, overlayVisible());
    return;
  }
  if (result == SHOW_TOUCH_POPUP) openPopup(false, shown);
  else view_ = result;
  drawListView(shown, dirty_, covered());
}

// The list view that handled the command draws itself, also when it has
// just chosen another view.
void App::drawListView(int view, bool force, bool covered) {
  switch (view) {
    case MODE_PLAYLISTS: plBrowser_->draw(force, frameDur_, covered); break;
    case MODE_BOOKMARKS: bookmarks_->draw(force, frameDur_, covered); break;
    default: browser_->draw(force, frameDur_, covered); break;
  }
}

// Over the views: the popup while shown, then on top the keyboard (which keeps the
// next frame forced while its echo shows) or the overlay.
void App::drawOnTop() {
  if (popupShown_) {
    popup_->draw();
    markDrawn(screen_, popupFrame(popupRect_));  // what the overlay goes over again
  }
  if (keyboardShown_) {
    const bool forced = dirty_;
    dirty_ = keyboard_->draw(dirty_);
    // A screen below may have painted this frame (a notice, a button): the
    // keys go over it again before the flip, so nothing ever covers them.
    if (!forced) keyboard_->repaint();
  } else if (overlayVisible()) {
    // Over whatever the screens drew this frame, every frame it shows.
    overlay_->draw(dirty_, !overlayDrawn_);
    overlayDrawn_ = true;
    dirty_ = false;
  } else {
    dirty_ = false;
  }
}

void App::endLockedPart() {
  if (mpdOk_) {
    statusRecord_.changes = 0;
    localChanges_ = 0;
    localStatus_.reset();
  }
  if (quit_) {
    artRecord_.quit = true;
    statusRecord_.quit = true;
    songDbRecord_.quit = true;
  }
  // Once, after the first frame: resume what start-up paused, or a paused
  // daemon that was playing when the last run ended.
  // A resume the daemon did not get (the link dropped) is sent again once the
  // polling thread has brought the link back, a few times at most: starting
  // the program must not stop the music. One the daemon refused stays refused.
  if ((mpdOk_ && initialState_ == MPD_STATUS_STATE_PAUSE && playingFlag_ != 0) ||
      initialState_ == MPD_STATUS_STATE_PLAY) {
    constexpr int kResumeTries = 3;
    if (!conn_) {
      initialState_ = 0;
    } else if (conn_->alive()) {
      const bool taken = conn_->pause(false);
      // A refusal (ACK) leaves the link up; only a lost link tries again.
      const bool refused = !taken && conn_->alive();
      if (taken || refused || ++resumeTries_ >= kResumeTries) initialState_ = 0;
    }
  }
  if (mpdOk_) statusRecord_.ready = true;
}

void App::pace(long long frameStart) {
  ++frameCount_;
  ++framesRun_;
  const long long window = windowClock_.elapsed();
  if (window > 5000000) {
    measuredFps_ = static_cast<int>(frameCount_ / (window / 1000000));
    windowClock_.restart();
    frameCount_ = 0;
  }
  // The sleep: never longer than one period, whatever the clock did.
  const long long remaining = framePeriod_ - (frameClock_.elapsed() - frameStart);
  if (remaining > 0) usleep(static_cast<useconds_t>(std::min<long long>(remaining, framePeriod_)));
  frameDur_ = static_cast<long>(frameClock_.elapsed() - frameStart);
  prevCommand_ = command_;
  command_ = 0;
}
