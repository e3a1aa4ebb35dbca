#include "library/plBrowser.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/pauseToggle.h"

namespace {

// A control byte would end the command line the name travels in; the daemon
// judges everything else about a name itself.
bool sendableName(const std::string& name) {
  if (name.empty()) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

std::string lastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

PLBrowser::PLBrowser(mpd_Connection* connection, SDL_Surface* screen, SDL_Surface* bg,
                     TTF_Font* font, SDL_Rect& listRect, Config& config, int rowHeight, int rows,
                     Playlist& playlist, Keyboard& keyboard)
    : Scroller(connection, screen, bg, font, listRect, config, rowHeight, rows),
      playlist(playlist),
      keyboard(keyboard) {
  curItemType = -1;
}

std::string PLBrowser::proposedName() {
  return config->getItem("LANG_DEFAULT_PL_PREFIX") +
         std::to_string(config->getItemAsNum("nextPlaylistNum"));
}

// The stored playlists come from "listplaylists": the same names the top
// level's "lsinfo" reports, without the songs and folders beside them.
void PLBrowser::ls(std::string /*dir*/) {
  if (connection) {
    std::vector<std::string> names;
    const bool ok = connection->listPlaylists(names);
    if (!ok) std::printf("unable to list the saved playlists: %s\n", connection->lastError().c_str());
    listing.clear();
    listing.emplace_back(config->getItem("LANG_SAVE_PL"), ITEM_SAVE_PL);
    listing.emplace_back(config->getItem("LANG_NEW_PL"), ITEM_NEW_PL);
    listing.emplace_back(config->getItem("LANG_RAND_PL"), ITEM_RAND_PL);
    listing.emplace_back(config->getItem("LANG_ADD_ALL_SONGS"), ITEM_ADD_ALL);
    for (const std::string& name : names) listing.emplace_back(lastComponent(name), ITEM_PLAYLIST);
  }
  lastItem = static_cast<int>(listing.size()) - 1;
  clampCursor();
  refresh = true;
}

// After a delete the cursor may point past the rows.
void PLBrowser::clampCursor() {
  const int count = static_cast<int>(listing.size());
  if (curItem > count - 1) curItem = std::max(0, count - 1);
  if (topItem > curItem) topItem = curItem;
}

void PLBrowser::updateStatus(int changes, const mpd_Status* status) {
  if (status && (changes & CHANGE_STATE)) {
    playState = status->state;
    refresh = true;
  }
}

// The row the command acts on is the cursor's own, also when no paint has
// recorded it since the rows changed.
void PLBrowser::syncCursorRow() {
  if (curItem >= 0 && curItem < static_cast<int>(listing.size())) {
    curItemName = listing[static_cast<size_t>(curItem)].first;
    curItemType = listing[static_cast<size_t>(curItem)].second;
  } else {
    curItemName.clear();
    curItemType = -1;
  }
}

int PLBrowser::processCommand(int command, int view, GuiPos& pos) {
  if (command <= 0) return view;
  int result = view;
  if (command == TOUCH_TAP || command == TOUCH_HOLD) touchListPrePass(command, result, pos, PLBROWSE_SELECT);
  refresh = true;
  notice.clear();  // a failed save's message stays until the user does something else
  if (Scroller::processCommand(command)) return result;
  syncCursorRow();

  switch (command) {
    case PLAY_PAUSE:
      togglePause(connection, playState);
      break;
    case PLBROWSE_APPEND:
      if (curItemType != ITEM_PLAYLIST) break;
      if (connection) connection->loadPlaylist(curItemName);
      return MODE_PLAYLIST;
    case PLBROWSE_SELECT:
      return select(view);
    case PLBROWSE_DEL:
      // Only a stored playlist's row: an action row must not remove a
      // playlist that happens to carry the action's text as its name.
      if (curItemType != ITEM_PLAYLIST || !connection) break;
      if (!connection->removePlaylist(curItemName))
        std::printf("unable to delete playlist %s: %s\n", curItemName.c_str(),
                    connection->lastError().c_str());
      ls("");
      break;
    case PL_NAME_ENTERED:
      save();
      refresh = true;
      return HIDE_KEYBOARD;
    default:
      break;
  }
  return result;
}

bool PLBrowser::storedPlaylistExists(const std::string& name) {
  std::vector<std::string> names;
  if (!connection->listPlaylists(names)) return false;
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return lastComponent(n) == name; });
}

int PLBrowser::select(int view) {
  switch (curItemType) {
    case ITEM_PLAYLIST:
      if (!connection) return MODE_PLAYLIST;
      // The queue is replaced only by a playlist that is still there (another
      // client may have removed or renamed it since the list was read).
      if (!storedPlaylistExists(curItemName)) {
        std::printf("unable to load playlist %s: it is no longer stored\n", curItemName.c_str());
        ls("");
        return view;
      }
      connection->clear();
      if (!connection->loadPlaylist(curItemName))
        std::printf("unable to load playlist %s: %s\n", curItemName.c_str(),
                    connection->lastError().c_str());
      connection->play(0);
      return MODE_PLAYLIST;
    case ITEM_NEW_PL:
      if (connection) connection->clear();
      return view;
    case ITEM_RAND_PL:
      playlist.initRandomPlaylist();  // empties the queue once the library is listed
      return MODE_PLAYLIST;
    case ITEM_SAVE_PL:
      keyboard.init(PL_NAME_ENTERED, proposedName(), Keyboard::kMaxNameBytes);
      return SHOW_KEYBOARD;
    case ITEM_ADD_ALL:
      if (connection) {
        connection->clear();
        connection->add("/");
      }
      return MODE_PLAYLIST;
    default:
      return view;
  }
}

// The typed name goes to the daemon as the one argument of "save" and
// nowhere else: no file or path is ever made of it.
void PLBrowser::save() {
  const std::string proposed = proposedName();
  const std::string name = keyboard.getText();
  if (!connection) {
    std::printf("unable to save playlist %s: no daemon\n", name.c_str());
    notice.show(*config, "LANG_PL_NOT_SAVED", "Playlist not saved");
    return;
  }
  if (!sendableName(name)) {
    std::printf("unable to save playlist: the name is empty or holds control characters\n");
    notice.show(*config, "LANG_PL_NOT_SAVED", "Playlist not saved");
    return;
  }
  const bool saved = connection->savePlaylist(name);
  const std::string error = saved ? std::string() : connection->lastError();
  if (!saved) {
    std::printf("unable to save playlist %s: %s\n", name.c_str(), error.c_str());
    notice.show(*config, "LANG_PL_NOT_SAVED", "Playlist not saved");
  }
  ls("");
  // A proposal that names a playlist already there is used up as well, so
  // the next proposal is a new name.
  const bool taken = error.find("already exists") != std::string::npos;
  if ((saved || taken) && name == proposed) playlist.setNextNumOnSave(proposed);
}

void PLBrowser::initAll() {
  config->getItemAsColor("sk_main_itemColor", itemColor.r, itemColor.g, itemColor.b);
  config->getItemAsColor("sk_main_curItemColor", curItemColor.r, curItemColor.g,
                         curItemColor.b);
  fitPageUnderTitle();
  initItemIndexLookup();
  ls("");
  titleSurface = renderText(font, config->getItem("LANG_PL"), itemColor);
  initialised = true;
}

void PLBrowser::draw(bool force, long frameDuration, bool covered) {
  if (!initialised) initAll();
  if (!force && !(refresh && !covered)) return;
  restoreBackground(screen, bg, *listRect);
  notice.drawInPlaceOf(titleSurface.get(), screen, font, curItemColor, textPos);
  startRowsUnderTitle();
  Scroller::draw(frameDuration, false, -1, -1);
  refresh = false;
}
