// The saved-playlists screen (view 3): four action rows (save the queue,
// empty it, a random queue, the whole library) and the playlists the daemon
// stores, to load, append or delete.
#pragma once

#include <string>

#include "core/commands.h"
#include "core/notice.h"
#include "core/scroller.h"
#include "dialogs/keyboard.h"
#include "library/playlist.h"

class PLBrowser : public Scroller {
public:
  PLBrowser(mpd_Connection* connection, SDL_Surface* screen, SDL_Surface* bg, TTF_Font* font,
            SDL_Rect& listRect, Config& config, int rowHeight, int rows, Playlist& playlist,
            Keyboard& keyboard);

  // Rebuilds the rows; dir is always the top level ("").
  void ls(std::string dir);
  void updateListing() { ls(""); }
  void updateStatus(int changes, const mpd_Status* status);
  // view to stay, MODE_PLAYLIST, SHOW_KEYBOARD, HIDE_KEYBOARD or SHOW_TOUCH_POPUP.
  int processCommand(int command, int view, GuiPos& pos);
  void draw(bool force, long frameDuration, bool covered);
  void initAll();

  // The name the save row proposes: the language's prefix and the counter.
  std::string proposedName();
  // What the title line shows in place of the title ("" for none).
  const std::string& noticeText() const { return notice.text(); }

protected:
  Playlist& playlist;
  Keyboard& keyboard;
  SurfacePtr titleSurface;
  Notice notice;

private:
  void syncCursorRow();
  int select(int view);
  void save();
  bool storedPlaylistExists(const std::string& name);
  void clampCursor();
};
