// The library screen's commands, status handling, set-up and drawing.
#include "library/browser.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "core/blit.h"
#include "core/pauseToggle.h"
#include "core/screenUpdate.h"

namespace {

// Half the spare width and height goes on either side: a 100 pixel wide image on a 320 pixel
// screen starts at x 110. An image larger than the screen gets a negative start. Neither pointer
// may be null.
SDL_Rect centredOn(const SDL_Surface* screen, const SDL_Surface* image) {
  SDL_Rect where{};
  where.x = static_cast<Sint16>((screen->w - image->w) / 2);
  where.y = static_cast<Sint16>((screen->h - image->h) / 2);
  where.w = static_cast<Uint16>(image->w);
  where.h = static_cast<Uint16>(image->h);
  return where;
}

// The browse view's own row in the root listing.
int rootRowOf(int view, int current) {
  // The numbers follow the order in which browseRoot lists its rows, so the two have to change
  // together.
  switch (view) {
    case BROWSE_FILESYSTEM: return 3;
    case BROWSE_ARTISTS: return 0;
    case BROWSE_ALBUMS: return 1;
    case BROWSE_SONGS: return 4;
    case BROWSE_GENRES: return 2;
    default: return current;
  }
}

}  // namespace

// No images are loaded and no rows built here; the first draw does that through initAll. Until
// then filters is empty, which is why each use of it checks the view against its size.
Browser::Browser(mpd_Connection* connection, SDL_Surface* screen, SDL_Surface* bg, TTF_Font* font,
                 SDL_Rect& listRect, Config& config, int rowHeight, int rows, SongDb& songDb,
                 Keyboard& keyboard, Playlist& playlist)
    : Scroller(connection, screen, bg, font, listRect, config, rowHeight, rows - 1),
      songDb(songDb),
      keyboard(keyboard),
      playlist(playlist) {}

int Browser::processCommand(int command, GuiPos& pos) {
  // Without a command nothing is marked for redrawing.
  if (command <= 0) return 0;
  refresh = true;
  // Only a notice that drawTitle has already drawn is dropped, so one that arrived while another
  // view was showing survives until the user has had it on screen.
  if (noticeSeen) {
    notice.clear();
    noticeSeen = false;
  }
  int result = 0;
  // The root rows have no touch menu.
  if (command == TOUCH_TAP || command == TOUCH_HOLD)
    touchListPrePass(command, result, pos, LIB_SELECT, {browseView != BROWSE_ROOT, false});
  if (Scroller::processCommand(command)) return result;

  switch (command) {
    case PLAY_PAUSE:
      togglePause(connection, playState);
      break;
    case LIB_ADD_TO_PL:
      // Leaving here also skips the appended image, as nothing can be added without a connection.
      if (!connection) break;
      if (curItemType == ITEM_SONG) {
        const std::string path = songPath();
        if (!path.empty()) connection->add(path);
      } else if (curItemType == ITEM_FOLDER || curItemType == ITEM_ALL_SONGS) {
        addFolderAsPlaylist(true);
      }
      appendedNotice = true;
      break;
    case LIB_SELECT:
    case SWIPE_RIGHT:
      return select();
    case TOGGLE_VIEW:
      backToRoot();
      break;
    case LIB_PREV_DIR:
    case SWIPE_LEFT:
      prevDir();
      break;
    // The text has to be stored before relisting, because the level 0 builders make their query
    // pattern from filters.
    case FILTER_ENTERED: {
      if (browseView >= 0 && browseView < static_cast<int>(filters.size()))
        filters[static_cast<size_t>(browseView)] = keyboard.getText();
      relistLevelZero();
      return HIDE_KEYBOARD;
    }
    case LIB_ADD_AS_PL:
      // A song or up row has nothing to replace the queue with, so the screen stays instead of
      // switching to the play queue.
      if (curItemType != ITEM_FOLDER && curItemType != ITEM_ALL_SONGS) return 0;
      if (connection) addFolderAsPlaylist(false);
      return MODE_PLAYLIST;
    case QUEUE:
      if (curItemType == ITEM_SONG && connection) {
        const std::string path = songPath();
        if (!path.empty()) queueNext(path);
      }
      break;
    default:
      break;
  }
  return result;
}

int Browser::select() {
  switch (curItemType) {
    case ITEM_FOLDER:
    case ITEM_UP:
    case ITEM_ALL_SONGS:
      // One call serves all three types because ls reads curItemType itself to tell going up from
      // going in.
      ls(curItemName);
      return 0;
    case ITEM_SONG: {
      const std::string path = songPath();
      if (connection && !path.empty()) playNow(path);
      return MODE_PLAYLIST;
    }
    case ITEM_FILTER: {
      // The keyboard starts with the view's present filter, so it can be edited rather than
      // retyped.
      const std::string filter =
          browseView >= 0 && browseView < static_cast<int>(filters.size())
              ? filters[static_cast<size_t>(browseView)]
              : std::string();
      keyboard.init(FILTER_ENTERED, filter);
      return SHOW_KEYBOARD;
    }
    default:
      return 0;
  }
}

// Works from any row by posing as the up row: ls goes by curItemType, and the name only has to be
// non-empty, since an empty one means the root listing. With no history left, goUp shows the root
// without moving the cursor, so it is put beforehand on the row of the view being left, row 2 for
// genres.
void Browser::prevDir() {
  curItemType = ITEM_UP;
  if (history.empty()) {
    topItem = 0;
    curItem = rootRowOf(browseView, curItem);
    curItemName.clear();
  }
  ls("..");
}

void Browser::backToRoot() {
  curItem = topItem = 0;
  curItemName.clear();
  // ls does not empty the history when it goes to the root. An entry left behind would make the
  // next view take its first level for a deeper one.
  history.clear();
  ls("");
}

// Empty when the current row has no song behind it (a stale cursor after
// the listing changed under it), so nothing is sent.
std::string Browser::songPath() const {
  if (browseView == BROWSE_FILESYSTEM) {
    // Levels "Rock" and "Live" with the row "a.mp3" give "Rock/Live/a.mp3"; in the top folder the
    // name stands alone, without a leading slash.
    const std::string dir = historyPath();
    return (dir.empty() ? dir : dir + "/") + curItemName;
  }
  // Row 0 of a song listing is the up row and has no path, so row 1 belongs to songPaths[0].
  const int index = curItem - 1;
  if (index < 0 || index >= static_cast<int>(songPaths.size())) return "";
  return songPaths[static_cast<size_t>(index)];
}

// Needs a connection, which select checks. The song is followed by its id because the move changes
// its position.
void Browser::playNow(const std::string& path) {
  const int id = connection->addId(path);
  std::printf(" id    %d\n", id);
  std::printf(" np    %d\n", nowPlayingPos);
  // A refused add must not start whatever song sits after the current one.
  if (id < 0) return;
  // With no current song (an empty queue) there is no place after it: the
  // new song stays where it was added and plays from there.
  if (connection->moveId(id, nowPlayingPos + 1)) connection->play(nowPlayingPos + 1);
  else connection->playId(id);
}

void Browser::queueNext(const std::string& path) {
  // queueEnd is the position of the last song queued this way, or -1 for none. It lets songs
  // queued one after another play in the order they were chosen.
  int end = playlist.queueEnd;
  // A band behind the current song or past the end of the queue is over.
  if (end != -1 && (end < nowPlayingPos || (queueLength >= 0 && end >= queueLength))) end = -1;
  // With the current song at 4 and no band, the first song goes to 5 and the next one to 6.
  const int target = (end == -1 ? nowPlayingPos : end) + 1;
  const int id = connection->addId(path);
  if (id < 0) return;
  if (connection->moveId(id, target)) {
    playlist.queueEnd = target;
  } else {
    // No song at the target yet (an empty queue): it stays at the end.
    playlist.queueEnd = std::max(0, queueLength);
  }
  // Counts the new song before the next status does. With 5 songs and the last one playing, the
  // first queued song lands at 5; were the length still 5, the next call would take that band as
  // over and put its song in front.
  if (queueLength >= 0) ++queueLength;
  queuedNotice = true;
}

void Browser::updateStatus(int changes, const mpd_Status* status, bool updating) {
  if (status) {
    // An edit above the current song moves it without a new song id.
    if (changes & (CHANGE_SONG | CHANGE_PLAYLIST)) nowPlayingPos = status->song;
    if (changes & CHANGE_STATE) {
      playState = status->state;
      refresh = true;
    }
    // The rows may name things the update has changed, so browsing starts again from the root.
    if (changes & CHANGE_DB_UPDATE) {
      dbUpdating = status->updatingDb != 0;
      backToRoot();
      refresh = true;
      std::printf("updating db %d\n", dbUpdating ? 1 : 0);
    }
    // A fetch made after this screen's own adds reports them with a new
    // queue version; until then the count kept here stands.
    if ((changes & CHANGE_PLAYLIST) || queueLength < 0) queueLength = status->playlistLength;
  }
  // Acts once when a rebuild starts and once when it ends. The start removes an older failure
  // message; the end shows a new one if the rebuild failed.
  if (updating != songDbUpdating) {
    songDbUpdating = updating;
    backToRoot();
    refresh = true;
    notice.clear();
    if (!updating && songDb.lastUpdateFailed()) {
      notice.show(*config, "LANG_LIB_NOT_UPDATED", "Rescan failed: the library is as it was");
      noticeSeen = false;
    }
  }
}

void Browser::initAll() {
  config->getItemAsColor("sk_main_itemColor", itemColor.r, itemColor.g, itemColor.b);
  config->getItemAsColor("sk_main_curItemColor", curItemColor.r, curItemColor.g,
                         curItemColor.b);
  const std::string dir = "skins/" + config->getItem("skin");
  showIcons = config->getItemAsNum("drawIcons") != 0;
  struct Slot {
    const char* name;
    bool fallback;
    SurfacePtr* image;
  };
  const Slot slots[] = {{"/updatingdb.png", false, &updatingImg},
                        {"/iconBrowse.png", true, &browseIcon},
                        {"/queued.png", true, &queuedImg},
                        {"/appended.png", true, &appendedImg},
                        {"/iconFolder.png", true, &folderIcon},
                        {"/iconFile.png", true, &fileIcon},
                        {"/iconFilter.png", true, &filterIcon}};
  for (const Slot& slot : slots) {
    *slot.image = loadImage(dir + slot.name, true);
    // A skin may lack these images and borrow the default skin's. One still missing is reported
    // and left null, and drawNotices then draws nothing for it.
    if (!*slot.image && slot.fallback)
      *slot.image = loadImage(std::string("skins/default") + slot.name, true);
    if (!*slot.image) std::printf("Unable to load image: %s\n", SDL_GetError());
  }
  fitPageUnderTitle();
  initItemIndexLookup();
  ls("");
  // One text for each browse view, 0 to 5, indexed by the view's number. A further view needs a
  // larger count, or the range checks will pass over its filter.
  filters.assign(6, "");
  initialised = true;
}

void Browser::drawTitle() {
  std::string title;
  // Asked before the view, because going up out of a view shows the root listing while browseView
  // keeps its old value.
  if (rootShown) {
    title = lang("LANG_BROWSE_MEDIA");
  } else {
    switch (browseView) {
      case BROWSE_ROOT: title = lang("LANG_BROWSE_MEDIA"); break;
      case BROWSE_FILESYSTEM: title = curDir; break;
      case BROWSE_ARTISTS: title = lang("LANG_BROWSE_ARTISTS"); break;
      case BROWSE_ALBUMS: title = lang("LANG_BROWSE_ALBUMS"); break;
      case BROWSE_GENRES: title = lang("LANG_BROWSE_GENRES"); break;
      default: break;
    }
    // A single row is the up row alone. The filtered levels have at least three rows: filter, up
    // and unknown.
    if (listing.size() == 1) title = lang("LANG_NO_SONGS");
  }
  if (showIcons) {
    textPos.x = static_cast<Sint16>(iconRect.x + 12);
    blitAt(browseIcon.get(), screen, iconRect);
  }
  const SurfacePtr titleText = renderText(font, title, itemColor);
  notice.drawInPlaceOf(titleText.get(), screen, font, curItemColor, textPos);
  if (!notice.text().empty()) noticeSeen = true;
}

void Browser::drawNotices() {
  // Tested before counting, so the image appears in ten draws and the eleventh clears it. Draws
  // that show the updating image are not counted, so a waiting notice keeps its full ten.
  if (noticeDraws >= 10) {
    queuedNotice = appendedNotice = false;
    noticeDraws = 0;
  }
  SDL_Surface* image = nullptr;
  if (dbUpdating || songDbUpdating) {
    image = updatingImg.get();
  } else if (queuedNotice || appendedNotice) {
    image = queuedNotice ? queuedImg.get() : appendedImg.get();
    ++noticeDraws;
  }
  if (!image || !screen) return;
  SDL_Rect where = centredOn(screen, image);
  // The image is centred on the screen, not in the list, so it gets a clip rectangle of its own.
  SDL_SetClipRect(screen, &where);
  markDrawn(screen, where);
  blitAt(image, screen, where);
}

void Browser::draw(bool force, long frameDuration, bool covered) {
  if (!initialised) initAll();
  const bool notice = queuedNotice || appendedNotice;
  // A pending notice forces a draw every time, which is what advances noticeDraws and finally
  // wipes the image. A refresh while covered returns here with the flag still set, so the redraw
  // happens once the screen is uncovered.
  if (!force && !(refresh && !covered) && !notice) return;
  restoreBackground(screen, bg, *listRect);
  drawTitle();
  startRowsUnderTitle();
  Scroller::draw(frameDuration, showIcons, -1, -1);
  drawNotices();
  refresh = false;
}
