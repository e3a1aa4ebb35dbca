// The classic text status bar: volume step and codec, elapsed/total time,
// bit rate, repeat and random, as four short texts in a grid. It also keeps
// the current song's elapsed time for the bookmarks screen.
#pragma once

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/mpdClient.h"
#include "core/sdlHandles.h"
#include "library/playlist.h"

class StatsBar {
public:
  // The connection, the mutex and the flag are accepted for symmetry with
  // the other bar screens and not used.
  StatsBar(mpd_Connection* connection, SDL_mutex* mutex, SDL_Surface* screen, SDL_Surface* bg,
           Config& config, SDL_Rect& rect, bool& volumeDirty, Playlist& playlist, bool,
           std::vector<int>& volumeTable);

  void initAll();
  // The pair rule: the loop's own pair when it has changes, else the
  // polling thread's. force is not used.
  void updateStatus(int changes, const mpd_Status* status, bool force);
  // Paints the whole bar on every call; neither argument is used.
  void draw(bool force, int fps);

  int elapsedTime() const { return elapsed; }
  // At least three minute digits, "_", two second digits: 187 gives 003_07.
  std::string formattedElapsedTime() const;
  const std::string& cellText(int cell) const { return cellTexts[cell]; }

  // MM:SS, three minute digits past 99 minutes.
  static std::string minutesSeconds(int seconds);

private:
  bool initialised = false;
  SDL_Surface* screen;
  SDL_Surface* bg;
  SDL_Rect& statsRect;
  Config& config;
  FontPtr font;
  std::string elapsedText;
  std::string totalText;
  std::string cellTexts[4];
  int elapsed = 0;
  int numCols = 0;
  int lineHeight = 0;
  int itemWidth = 0;
  int itemSpacing = 0;
  SDL_Color itemColor{255, 255, 255, 0};
  bool& volumeDirty;
  Playlist& playlist;
  int volStepOf[101] = {};
  int volStep = 10;  // the last step shown, for a volume outside 0 to 100
};
