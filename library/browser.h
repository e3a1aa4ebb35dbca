// The library screen: the daemon's folder tree and the artist, album, genre
// and song listings of the song database, with typed filters, and the ways
// of putting what is chosen into the play queue.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/commands.h"
#include "core/notice.h"
#include "core/scroller.h"
#include "dialogs/keyboard.h"
#include "library/pathList.h"
#include "library/playlist.h"
#include "library/songDb.h"

// The screen's own browse views, independent of the frame loop's views.
constexpr int BROWSE_ROOT = 0;
constexpr int BROWSE_FILESYSTEM = 1;
constexpr int BROWSE_ARTISTS = 2;
constexpr int BROWSE_ALBUMS = 3;
constexpr int BROWSE_SONGS = 4;
constexpr int BROWSE_GENRES = 5;

class Browser : public Scroller {
public:
  // rows: the page size plus one; the base gets rows - 1.
  Browser(mpd_Connection* connection, SDL_Surface* screen, SDL_Surface* bg, TTF_Font* font,
          SDL_Rect& listRect, Config& config, int rowHeight, int rows, SongDb& songDb,
          Keyboard& keyboard, Playlist& playlist);

  // The next view (0 to stay, 1 for the play queue) or SHOW_KEYBOARD,
  // HIDE_KEYBOARD or SHOW_TOUCH_POPUP.
  int processCommand(int command, GuiPos& pos);
  // The polling thread's pair only, and the rebuild's updating flag.
  void updateStatus(int changes, const mpd_Status* status, bool updating);
  // What the title line shows in place of the title ("" for none).
  const std::string& noticeText() const { return notice.text(); }
  void draw(bool force, long frameDuration, bool covered);
  void initAll();

  // The one entry point of every move between listings.
  void ls(std::string name);

  void browseRoot();
  void browseFileSystem(std::string path);
  void browseArtists();
  void browseAlbums();
  void browseGenres();
  void browseAlbumsByArtist(std::string artist);
  void browseAlbumsByGenre(std::string genre);
  void browseSongsByArtist(std::string artist);
  void browseSongsByAlbum(std::string album, std::string artist);
  void browseSongsByGenre(std::string genre, std::string album);
  void browseSongs();

  void addFolderAsPlaylist(bool append);
  void artistAsPlaylist(std::string artist, bool append);
  void albumAsPlaylist(std::string album, std::string artist, bool append);
  void genreAsPlaylist(std::string genre, std::string album, bool append);
  void folderAsPlaylist(std::string folder, bool append);

protected:
  std::string curDir;
  int browseView = BROWSE_ROOT;
  std::vector<std::pair<std::string, int>> history;
  PathList songPaths;
  int nowPlayingPos = 0;
  bool dbUpdating = false;
  bool songDbUpdating = false;
  std::vector<std::string> filters;
  SurfacePtr updatingImg;
  SurfacePtr appendedImg;
  SurfacePtr queuedImg;
  SurfacePtr browseIcon;
  SongDb& songDb;
  Keyboard& keyboard;
  Playlist& playlist;
  bool showIcons = false;
  bool queuedNotice = false;
  bool appendedNotice = false;
  int noticeDraws = 0;
  // A failed rescan's message, in place of the title until the user does
  // something after seeing it (it may come while another view is shown).
  Notice notice;
  bool noticeSeen = false;

private:
  // Navigation steps.
  void resetCursor();
  void enter();
  bool goUp();  // false when the history was empty (the root listing is shown)
  std::string historyPath() const;
  std::string lang(const char* key) { return config->getItem(key); }
  std::string patternOf(int view) const;
  void levelListing(const char* filterKey, const std::vector<std::string>& values);
  void finishListing();
  void relistLevelZero();  // the view's level 0 again, cursor on the first row
  // The unknown row's text: the language's, or the stored value when the
  // language has none, so the row is never mistaken for "no restriction".
  std::string unknownText();
  // A row's text as the song database holds it (the unknown row stands for
  // the stored unknown value, whatever the language calls it). An empty
  // text, no restriction, stays empty.
  std::string stored(const std::string& text);
  void songsOfArtist(const std::string& artist, const SongDb::SongVisitor& each);
  void songsOfAlbum(const std::string& album, const std::string& artist,
                    const SongDb::SongVisitor& each);
  void songsOfGenre(const std::string& genre, std::string album, const SongDb::SongVisitor& each);
  void songListing(bool keepUntitled, const std::string& untitled,
                   const std::function<void(const SongDb::SongVisitor&)>& query);
  void backToRoot();

  // Commands.
  int select();
  void prevDir();
  std::string songPath() const;
  void addSongs(const std::function<void(const SongDb::SongVisitor&)>& query, bool append);
  void playNow(const std::string& path);
  void queueNext(const std::string& path);

  void drawTitle();
  void drawNotices();

  int queueLength = -1;  // the queue length as last reported, -1 before any status
  bool rootShown = false;  // the listing is the root listing
};
