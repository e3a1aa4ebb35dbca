#include "library/bookmarks.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <memory>

#include "core/fileWriter.h"
#include "core/pauseToggle.h"
#include "core/userFile.h"

Bookmarks::Bookmarks(mpd_Connection* connection, SDL_Surface* screen, SDL_Surface* bg,
                     TTF_Font* font, SDL_Rect& listRect, int rowHeight, int rows,
                     Playlist& playlist, Config& config, StatsBar& statsBar,
                     ButtonManager& buttonManager, bool classicStatsBar, Keyboard& keyboard)
    // The page less the title, as the library screen counts it.
    : Scroller(connection, screen, bg, font, listRect, config, rowHeight, rows - 1),
      playlist(playlist),
      statsBar(statsBar),
      buttonManager(buttonManager),
      classicStatsBar(classicStatsBar),
      keyboard(keyboard) {
  curItemType = -1;
}

// A name starting with "." would make a hidden file, which the list never
// shows: such a bookmark could be neither restored nor deleted.
bool Bookmarks::safeName(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Must pick the same source as formattedElapsed, or the time in a proposed name and the stored
// seconds would come from different displays.
int Bookmarks::elapsedSeconds() const {
  return classicStatsBar ? statsBar.elapsedTime() : buttonManager.elapsedTime();
}

std::string Bookmarks::formattedElapsed() const {
  return classicStatsBar ? statsBar.formattedElapsedTime() : buttonManager.formattedElapsedTime();
}

void Bookmarks::initAll() {
  findDirectory();
  config->getItemAsColor("sk_main_itemColor", itemColor.r, itemColor.g, itemColor.b);
  config->getItemAsColor("sk_main_curItemColor", curItemColor.r, curItemColor.g,
                         curItemColor.b);
  initItemIndexLookup();
  ls("");
  initialised = true;
  fitPageUnderTitle();
}

// Sets bookmarkDir even when mkdir fails, so an empty bookmarkDir means only that this has not run
// yet, which doSave relies on.
void Bookmarks::findDirectory() {
  std::string cwd;
  if (char* here = getcwd(nullptr, 0)) {
    cwd = here;
    std::free(here);
  }
  bookmarkDir = cwd + "/bookmarks/";
  struct stat info;
  if (stat(bookmarkDir.c_str(), &info) != 0) {
    std::printf("bookmark directory does not exist, creating\n");
    mkdir(bookmarkDir.c_str(), 0755);
  }
}

// Rebuilds the rows, ignoring its argument. The create row comes first, so the list is never
// empty, even when the folder cannot be opened.
void Bookmarks::ls(std::string /*dir*/) {
  listing.clear();
  listing.emplace_back(config->getItem("LANG_CREATE_BKMRK"), ITEM_CREATE_BKMRK);
  if (DIR* dir = opendir(bookmarkDir.c_str())) {
    static const std::string suffix = "bkmrk";
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // "xbkmrk" lists with an empty text; a bare "bkmrk" has no room for
      // the dot and is left out.
      if (name.size() < suffix.size() + 1 || name[0] == '.') continue;
      if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
      // Cuts the suffix and the character before it: "A.bkmrk" has 7 characters, and 7 - 5 - 1
      // leaves "A".
      listing.emplace_back(name.substr(0, name.size() - suffix.size() - 1), ITEM_BOOKMARK);
    }
    closedir(dir);
  }
  refresh = true;
  lastItem = static_cast<int>(listing.size()) - 1;
  // A delete can leave the cursor past the last row.
  if (curItem > lastItem) curItem = lastItem;
  // Keeps the cursor's row on the page after the list has shrunk.
  if (topItem > curItem) topItem = curItem;
}

void Bookmarks::updateStatus(int changes, const mpd_Status* status) {
  if (!status) return;
  // A queue edit above the current song moves it without a new song.
  if (changes & (CHANGE_SONG | CHANGE_PLAYLIST)) nowPlayingPos = status->song;
  if (changes & CHANGE_STATE) {
    playState = status->state;
    refresh = true;
  }
}

void Bookmarks::draw(bool force, long frameDuration, bool covered) {
  if (!initialised) initAll();
  if (!force && !(refresh && !covered)) return;
  restoreBackground(screen, bg, *listRect);
  if (screen) {
    SurfacePtr title = renderText(font, config->getItem("LANG_BKMRKS"), itemColor);
    notice.drawInPlaceOf(title.get(), screen, font, curItemColor, textPos);
  }
  startRowsUnderTitle();
  Scroller::draw(frameDuration, false, -1, -1);
  refresh = false;
}

int Bookmarks::processCommand(int command, GuiPos& pos) {
  if (command <= 0) return MODE_BOOKMARKS;
  refresh = true;
  // A failed save's message stays until the user does something else.
  if (command != SAVE_BOOKMARK) notice.clear();
  int result = MODE_BOOKMARKS;
  if (command == TOUCH_TAP || command == TOUCH_HOLD) touchListPrePass(command, result, pos, BOOKMRK_SELECT);
  try {
    if (Scroller::processCommand(command)) return result;
    switch (command) {
      case PLAY_PAUSE:
        togglePause(connection, playState);
        break;
      case BOOKMRK_SELECT:
        result = curItemName == config->getItem("LANG_CREATE_BKMRK") ? create()
                                                                       : restore(curItemName);
        break;
      case SAVE_BOOKMARK:
        break;  // the loop has saved it, in whatever view
      case BOOKMRK_DEL:
        remove(curItemName);
        ls("");
        refresh = true;
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    std::printf("%s\n", e.what());
  }
  return result;
}

// A song without tags has its file path as its title: the proposal takes
// its last part, since a name with "/" cannot be saved, and without leading
// dots, which would hide it.
std::string Bookmarks::proposedName(const std::string& title, const std::string& elapsed) {
  std::string name = title.substr(title.rfind('/') + 1);
  name.erase(0, name.find_first_not_of('.'));
  return name + "_" + elapsed;
}

int Bookmarks::create() {
  keyboard.init(SAVE_BOOKMARK, proposedName(playlist.nowPlayingTitle(-1), formattedElapsed()),
                Keyboard::kMaxNameBytes);
  return SHOW_KEYBOARD;
}

void Bookmarks::doSave() {
  // The loop saves in any view, also before this screen was first drawn.
  if (bookmarkDir.empty()) findDirectory();
  const int seconds = elapsedSeconds();
  const std::string name = keyboard.getText();
  const std::string path = fileOf(name);
  std::string song;
  if (connection) {
    if (auto current = connection->currentSong()) song = current->file;
  }
  // A typed name (or a song title proposed as one) must stay one file in
  // the bookmarks directory; the file is written whole or not at all.
  if (!safeName(name) || !writeFileAtomically(path, song + "\n" + std::to_string(seconds) + "\n")) {
    std::printf("unable to create bookmark: can't open %s\n", path.c_str());
    notice.show(*config, "LANG_BKMRK_NOT_SAVED", "Bookmark not saved");
  }
  ls("");
  refresh = true;
}

void Bookmarks::remove(const std::string& name) {
  if (!safeName(name)) return;
  unlink(fileOf(name).c_str());
}

int Bookmarks::restore(const std::string& name) {
  if (!safeName(name)) return MODE_BOOKMARKS;
  std::string why;
  const auto text = readUserFile(fileOf(name), kUserTextBytes, &why);
  if (!text) {
    std::printf("unable to read bookmark %s: %s\n", name.c_str(), why.c_str());
    return MODE_BOOKMARKS;
  }
  std::istringstream file(*text);
  std::string song, second;
  std::getline(file, song);
  std::getline(file, second);
  for (std::string* line : {&song, &second})
    if (!line->empty() && line->back() == '\r') line->pop_back();
  const long parsed = std::strtol(second.c_str(), nullptr, 10);
  const int seconds = static_cast<int>(std::clamp(parsed, 0L, 1000000000L));
  std::printf("%s    %d\n", song.c_str(), seconds);
  if (!connection) return MODE_PLAYLIST;
  if (song.empty()) {
    std::printf("bookmark %s names no song; nothing restored\n", name.c_str());
    return MODE_BOOKMARKS;
  }
  const int id = connection->addId(song);
  std::printf("id %d\n", id);
  std::printf("np %d\n", nowPlayingPos);
  if (id < 0) {
    // An unchecked id would play whatever song sits after the current one.
    std::printf("unable to restore bookmark %s: %s\n", name.c_str(),
                connection->lastError().c_str());
    return MODE_BOOKMARKS;
  }
  const int target = std::max(0, nowPlayingPos + 1);
  connection->moveId(id, target);
  // Where the entry really is: a move the daemon refused leaves it at the end.
  int at = target;
  if (auto entry = connection->queueSongById(id)) at = entry->pos;
  // One command that starts the entry at its second: a seek sent after
  // "play" can meet a decoder not yet open, which the daemon refuses ("Not
  // seekable"), and the song would play from the start. Should the seek
  // itself be refused, the song still plays, from its start.
  if (!connection->seek(at, seconds)) connection->play(at);
  // A seek leaves a paused player paused; a restored bookmark plays.
  connection->pause(false);
  return MODE_PLAYLIST;
}
