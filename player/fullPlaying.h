// The full-screen now-playing view (view 2): seven transport buttons and the
// album-art panel. It shows no list; of the list base it keeps only the
// shared fields and flags.
#pragma once

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <array>
#include <memory>

#include "core/commands.h"
#include "core/config.h"
#include "core/mpdClient.h"
#include "core/scroller.h"
#include "core/threadFunctions.h"
#include "dialogs/keyboard.h"
#include "player/artButton.h"
#include "player/menuButton.h"

// The transport buttons in the order they are offered commands.
enum Transport { TR_PLAY, TR_PAUSE, TR_STOP, TR_RW, TR_FF, TR_PREV, TR_NEXT, TR_COUNT };

class FullPlaying final : public Scroller {
public:
  FullPlaying(mpd_Connection* connection, SDL_Surface* screen, SDL_Surface* bg, TTF_Font* font,
              SDL_Rect& rect, Config& config, int rowHeight, int rowsPlusOne, Keyboard& keyboard,
              artThreadParms_t& artParms);
  ~FullPlaying() override;

  // The buttons, then the art panel, then the daemon command for the result;
  // returns the result (SHOW_TOUCH_POPUP: a hold on the panel).
  int processCommand(int command, GuiPos& pos, int holdTime);
  // Every frame in every view, so the art and tags follow the song.
  void updateStatus(int changes, const mpd_Status* status, bool updating, int keepElapsed);
  // Repaints the whole view unless covered and not forced.
  void draw(bool force, long frameDuration, bool covered);

  ArtButton& artPanel() { return *art_; }
  MenuButton* transport(int which) const { return buttons_[static_cast<size_t>(which)].get(); }
  int songPosition() const { return songPos_; }
  int elapsedSeconds() const { return elapsed_; }

private:
  void initAll();
  void act(int result, int holdTime);
  void seekBy(int seconds);
  void showNoDaemon();

  Keyboard& keyboard_;
  artThreadParms_t& artParms_;
  std::array<std::unique_ptr<MenuButton>, TR_COUNT> buttons_;
  std::unique_ptr<ArtButton> art_;
  int songPos_ = 0;
  int elapsed_ = 0;
  int total_ = 0;  // the song's length as last reported; bounds a seek
  bool daemonGone_ = false;  // the no-daemon state is shown
};
