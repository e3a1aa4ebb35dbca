// The bookmarks screen: a create row, then the bookmark files found in the
// bookmarks directory. A bookmark remembers a song and a position in it;
// choosing one queues the song after the current one and plays it from there.
#pragma once

#include <string>

#include "core/commands.h"
#include "core/notice.h"
#include "core/scroller.h"
#include "dialogs/keyboard.h"
#include "library/playlist.h"
#include "player/buttonManager.h"
#include "player/statsBar.h"

class Bookmarks : public Scroller {
public:
  Bookmarks(mpd_Connection* connection, SDL_Surface* screen, SDL_Surface* bg, TTF_Font* font,
            SDL_Rect& listRect, int rowHeight, int rows, Playlist& playlist, Config& config,
            StatsBar& statsBar, ButtonManager& buttonManager, bool classicStatsBar,
            Keyboard& keyboard);

  // The polling thread's pair only.
  void updateStatus(int changes, const mpd_Status* status);
  // MODE_BOOKMARKS to stay, MODE_PLAYLIST after a restore, SHOW_KEYBOARD or
  // SHOW_TOUCH_POPUP.
  int processCommand(int command, GuiPos& pos);
  // Writes the bookmark named by the keyboard's text.
  void doSave();
  // Rebuilds the rows from the bookmarks directory; the argument is unused.
  void ls(std::string dir);
  void draw(bool force, long frameDuration, bool covered);
  void initAll();

  const std::string& directory() const { return bookmarkDir; }
  // True for a name that stays one listed file inside the bookmarks directory.
  static bool safeName(const std::string& name);
  // What the keyboard starts with for the song's title and elapsed time.
  static std::string proposedName(const std::string& title, const std::string& elapsed);
  // What the title line shows in place of the title ("" for none).
  const std::string& noticeText() const { return notice.text(); }

private:
  // The bookmarks directory under the working directory, made when missing.
  void findDirectory();
  int elapsedSeconds() const;
  std::string formattedElapsed() const;
  int create();
  int restore(const std::string& name);
  void remove(const std::string& name);
  std::string fileOf(const std::string& name) const { return bookmarkDir + name + ".bkmrk"; }

  std::string bookmarkDir;
  int nowPlayingPos = -1;
  Playlist& playlist;
  StatsBar& statsBar;
  ButtonManager& buttonManager;
  bool classicStatsBar;
  Keyboard& keyboard;
  Notice notice;
};
