// The commands the frame loop acts on itself (after the offer chain, before
// the active view, which still sees the same command).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/app.h"

namespace {

// View switches: command -> view.
const std::map<int, int>& viewCommands() {
  static const std::map<int, int> table = {
      {SHOW_MENU, MODE_MENU},          {SHOW_SETTINGS, MODE_SETTINGS},
      {SHOW_NOW_PLAYING, MODE_NOW_PLAYING}, {SHOW_LIBRARY, MODE_LIBRARY},
      {SHOW_PLAYLIST, MODE_PLAYLIST},  {SHOW_PLAYLISTS, MODE_PLAYLISTS},
      {SHOW_BOOKMARKS, MODE_BOOKMARKS},
  };
  return table;
}

}  // namespace

const std::map<int, App::LoopCommand>& App::loopCommands() {
  static const std::map<int, LoopCommand> table = {
      {STOP, &App::stop},
      {VOL_UP, &App::volumeUp},
      {VOL_DOWN, &App::volumeDown},
      {UPDATE_DB, &App::updateDb},
      {MENU_CANCEL, &App::menuCancel},
      {TOGGLE_MODE, &App::toggleMode},
      {SHOW_MENU, &App::showView},
      {DETACH_CLIENT, &App::detach},
      {LOCK, &App::lock},
      {SAVE_BOOKMARK, &App::saveBookmark},
      {SHOW_SETTINGS, &App::showView},
      {PL_RND, &App::toggleRandom},
      {PL_RPT, &App::toggleRepeat},
      {PL_TOGGLE_RND_RPT, &App::toggleRandomRepeat},
      {EXIT, &App::exitProgram},
      {SHOW_CONTROLS, &App::showControls},
      {SHOW_NOW_PLAYING, &App::showView},
      {SHOW_LIBRARY, &App::showView},
      {SHOW_PLAYLIST, &App::showView},
      {SHOW_PLAYLISTS, &App::showView},
      {SHOW_BOOKMARKS, &App::showView},
      {SHOW_SETTINGS_MENU, &App::showSettingsMenu},
      {MENU_HELP, &App::menuHelp},
  };
  return table;
}

void App::runLoopCommand() {
  const auto& table = loopCommands();
  const auto found = table.find(command_);
  if (found != table.end()) (this->*found->second)();
}

// Without a daemon there is no connection: the commands that need one send
// nothing and change nothing, and no local change bits are set.

void App::stop() {
  if (conn_) conn_->stop();
}

void App::fetchLocalStatus(int changeBit) {
  localChanges_ |= changeBit;
  localStatus_ = conn_->status();  // none when no reply came
}

void App::setVolumeStep(int step) {
  volIndex_ = step;
  conn_->setVolume(volumeTable_[volIndex_]);
  fetchLocalStatus(CHANGE_VOLUME);
}

void App::volumeUp() {
  if (conn_ && volIndex_ < 20) setVolumeStep(volIndex_ + 1);
}

void App::volumeDown() {
  if (conn_ && volIndex_ > 0) setVolumeStep(volIndex_ - 1);
}

// Refused while the daemon's own update or our rebuild still runs. A status
// that does not arrive starts nothing.
void App::updateDb() {
  if (!conn_) return;
  {
    auto status = conn_->status();
    if (!status) return;
    if (status->updatingDb != 0 || songDb_->busy) {
      std::printf("already updating....\n");
      return;
    }
  }
  if (rebuildThread_) SDL_WaitThread(rebuildThread_, nullptr);
  rebuildThread_ = nullptr;
  conn_->update("");
  // Marked before the thread runs, so the next frame's test already sees it.
  songDbRecord_.updating = true;
  songDb_->busy = true;
  rebuildThread_ = SDL_CreateThread(updateSongDb, &songDbRecord_);
  if (!rebuildThread_) {
    // As for the threads of set-up: the run ends at once, leaving the
    // records to the threads that still run.
    std::printf("unable to create song database thread\n");
    std::fflush(stdout);
    _exit(255);
  }
}

void App::menuCancel() { hidePopup(); }

void App::toggleMode() {
  // Compared before adding: a saved view near the top of int must not overflow.
  view_ = view_ >= 4 ? MODE_LIBRARY : view_ + 1;
  dirty_ = true;
}

void App::showView() {
  view_ = viewCommands().at(command_);
  dirty_ = true;
}

void App::detach() {
  quit_ = true;
  popupShown_ = false;
}

void App::exitProgram() {
  quit_ = true;
  stopDaemon_ = true;
  popupShown_ = false;
}

// The screen switch, and the locked clock when it has one of its own. The
// play state stays as it is: a paused song stays paused.
void App::lock() {
  regs_->toggleScreen();
  const int speed = config_->getItemAsNum("cpuSpeed");
  const int locked = config_->getItemAsNum("cpuSpeedLocked");
  if (speed == locked) return;
  regs_->setClock(static_cast<unsigned>(regs_->screenOff ? locked : speed));
}

// The keyboard already hid itself. The one save, whatever the view: the
// bookmarks screen takes the same command without saving again.
void App::saveBookmark() { bookmarks_->doSave(); }

void App::toggleRandom() {
  if (!conn_) return;
  random_ = !random_;
  conn_->setRandom(random_);
  fetchLocalStatus(CHANGE_RANDOM);
}

void App::toggleRepeat() {
  if (!conn_) return;
  repeat_ = !repeat_;
  conn_->setRepeat(repeat_);
  fetchLocalStatus(CHANGE_REPEAT);
}

// off -> random -> random and repeat -> repeat -> off, one flag per step.
void App::toggleRandomRepeat() {
  if (!conn_) return;
  if (random_ == repeat_) {
    random_ = !random_;
    conn_->setRandom(random_);
    fetchLocalStatus(CHANGE_RANDOM);
  } else {
    repeat_ = !repeat_;
    conn_->setRepeat(repeat_);
    fetchLocalStatus(CHANGE_REPEAT);
  }
}

void App::showControls() {
  overlayShown_ = !overlayShown_;
  dirty_ = true;
}

void App::showSettingsMenu() {
  std::printf("command menu stetet\n");
  view_ = MODE_MENU;
  dirty_ = true;
}

void App::menuHelp() { openPopup(true, view_); }
