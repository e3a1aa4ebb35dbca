// Drives a whole App from a test or a benchmark: its three phases one at a
// time, a command injected into the next frame, and a look at the loop's
// state and at the screens. The program itself only ever calls App::run().
#pragma once

#include <string>

#include "core/app.h"

class AppDriver {
public:
  // mpdOk: as the launcher would report it.
  explicit AppDriver(bool mpdOk) : app_(mpdOk) {}

  // setUp returns -1 when the run can go on, else the exit status.
  int setUp() { return app_.setUp(); }
  // One frame; false when it was the last.
  bool runFrame() { return app_.runFrame(); }
  int shutdown() { return app_.shutdown(); }

  // The next frame starts with this code instead of 0, as if a stage of the
  // offer chain had produced it: reaches the loop's commands without
  // scripting the input that would make them.
  void queueCommand(int code) { app_.queued_ = code; }
  // Starts an entry and shows the keyboard, as a screen's SHOW_KEYBOARD would.
  void showKeyboard(int acceptCode, const std::string& text) {
    app_.keyboard_->init(acceptCode, text);
    app_.keyboardShown_ = true;
    app_.dirty_ = true;
  }

  int view() const { return app_.view_; }
  int volIndex() const { return app_.volIndex_; }
  int framePeriod() const { return app_.framePeriod_; }
  long long frames() const { return app_.framesRun_; }
  bool overlayShown() const { return app_.overlayShown_; }
  bool keyboardShown() const { return app_.keyboardShown_; }
  // A frame has handed the screens a status the polling thread fetched;
  // tests wait for the first, which resets the screens that follow it.
  bool threadStatusSeen() const { return app_.threadStatusSeen_; }

  Keyboard& keyboard() { return *app_.keyboard_; }
  SongDb& songDb() { return *app_.songDb_; }
  Menu& menu() { return *app_.menu_; }
  StatsBar& statsBar() { return *app_.statsBar_; }
  Playlist& playlist() { return *app_.playlist_; }
  PlayerSettings& settings() { return *app_.settings_; }
  Browser& browser() { return *app_.browser_; }

private:
  App app_;
};
