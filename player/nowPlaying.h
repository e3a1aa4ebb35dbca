// The two-line panel naming the current song on every view; a line wider
// than the panel scrolls back and forth (the marquee).
#pragma once

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <string>

#include "core/config.h"
#include "core/mpdClient.h"
#include "core/sdlHandles.h"

class Playlist;

class NowPlaying {
public:
  NowPlaying(mpd_Connection* connection, SDL_mutex* mutex, SDL_Surface* screen, SDL_Surface* bg,
             Config& config, SDL_Rect& rect, Playlist& playlist);

  void updateStatus(int changes, const mpd_Status* status);
  void draw(bool force, long frameDuration, bool covered);

private:
  mpd_Connection* connection;
  SDL_Surface* screen;
  SDL_Rect line1Pos{};
  SDL_Rect line2Pos{};
  SDL_Rect line1Rect{};
  SDL_Rect line2Rect{};
  Config& config;
  FontPtr largeFont;
  FontPtr smallFont;
  Playlist& playlist;
  std::string title;
  std::string artist;
  std::string line1Text;
  SurfacePtr line1Surface;
  SurfacePtr line2Surface;
  // The text over its background, for the marquee: columns left to right
  // of the line come from image, and in rows top to bottom the whole width.
  struct Strip {
    SurfacePtr image;
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
  };
  Strip line1Strip;
  Strip line2Strip;
  int npFormat = 0;
  int lineHeight = 0;
  bool line1Reverse = false;
  bool line2Reverse = false;
  int framesPerStep = 0;
  int wait1 = 0;
  int wait2 = 0;
  int line1Offset = 0;
  int line2Offset = 0;
  bool line2Static = false;
  bool line1Static = false;
  bool line1Shown = false;  // a still line is on the screen as it is now
  bool line2Shown = false;
  int songPos = 0;
  bool refresh = true;
  SDL_Color itemColor{};
  SDL_Surface* bg;

  // One line of the panel, as the drawing steps see it.
  struct Line {
    const SDL_Rect& rect;
    const SDL_Rect& pos;
    TTF_Font* font;
    const std::string& text;
    SurfacePtr& surface;
    Strip& strip;
    int& offset;
    bool& reverse;
    bool& isStatic;
    bool& shown;
  };
  SurfacePtr renderLine(TTF_Font* font, const std::string& text) const;
  Strip stripOf(const Line& line) const;
  // The panel's text while there is no daemon to ask.
  void showNotStarted();
  Line line1();
  Line line2();
  void drawUnscrolled(Line line, bool force);
  bool fits(Line line) const;
  void paintScrolled(Line line);
  void step(Line line);
  void drawLine(Line line, int& wait, int steps, bool force);
};
