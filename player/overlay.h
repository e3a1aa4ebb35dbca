// The touch overlay: eight 48-pixel transport buttons laid over whatever
// view is active. The frame loop keeps whether it is shown; the overlay only
// turns taps and holds into commands and paints itself on request. While
// hidden it watches two skin regions where a tap asks for it.
#pragma once

#include <SDL/SDL.h>

#include <array>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/config.h"
#include "core/mpdClient.h"
#include "core/sdlHandles.h"

class Playlist;

class Overlay {
public:
  Overlay(mpd_Connection* connection, SDL_Surface* screen, Config& config, SDL_Rect& rect,
          Playlist& playlist);
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  // The full-screen view and the menu have touch buttons of their own: the
  // overlay neither acts nor shows there.
  static bool actsIn(int view) { return view != MODE_MENU && view != MODE_NOW_PLAYING; }
  // Every frame's command, shown or not; the code that travels on in its place.
  int processCommand(int command, GuiPos& pos, bool shown, int view);
  // Paints the buttons over whatever the frame drew under them, and the
  // play button when the play state changed; fresh: the first frame shown,
  // nothing of the overlay on the screen yet. The first call loads the images.
  void draw(bool force, bool fresh);
  void initAll();

  bool isInitialised() const { return initialised; }

private:
  enum Image {
    IMG_PLAY, IMG_PAUSE, IMG_FF, IMG_RW, IMG_PREV, IMG_NEXT, IMG_MENU, IMG_EXIT, IMG_STOP, IMAGES
  };
  enum Square { SQ_PREV, SQ_NEXT, SQ_RW, SQ_FF, SQ_PLAY, SQ_STOP, SQ_MENU, SQ_EXIT, SQUARES };

  static bool inside(const SDL_Rect& rect, const GuiPos& pos);
  SDL_Rect readRegion(int number);
  bool takeUnder(int square, bool whole, const std::vector<SDL_Rect>& drawn);

  bool initialised = false;
  mpd_Connection* connection;  // not used: the overlay only returns commands
  SDL_Surface* screen;         // SDL's
  SDL_Rect& rect;              // the whole screen; the buttons have fixed places
  Config& config;
  Playlist& playlist;
  std::array<SDL_Rect, SQUARES> squares{};
  SDL_Rect clickRegion1{};
  SDL_Rect clickRegion2{};
  std::array<SurfacePtr, IMAGES> images;
  std::array<SurfacePtr, SQUARES> under;  // the screen under each square
  Image shownPlay = IMAGES;               // the play button's image on the screen
};
