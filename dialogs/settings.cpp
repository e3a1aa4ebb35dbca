#include "dialogs/settings.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "core/keyValueFile.h"
#include "core/listWrap.h"
#include "core/strings.h"
#include "core/userFile.h"

namespace {

struct Item {
  const char* text;
  const char* prefix;
  int action;
  const char* key;  // nullptr: no setting behind the row
};

// A row's place here is its number everywhere else: in listing, valueLists, selectedValues and the
// constants below. Rows 0 to 8 need a key, since saveOptions hands it to setItem. Adding or moving
// a row means adjusting kItemCount, the path range, kSpacer and kSettingItems too.
const Item kItems[] = {
    {"LANG_CLOCK", "  ", SETTING_CLOCK, "cpuSpeed"},
    {"LANG_CLOCK_LOCKED", "  ", SETTING_CLOCK_LOCKED, "cpuSpeedLocked"},
    {"LANG_SEL_LANG", "  ", SETTING_LANGUAGE, "language"},
    {"LANG_SKIN", "  ", SETTING_SKIN, "skin"},
    {"LANG_SOFT_VOL", "  ", SETTING_SOFT_VOLUME, "softwareVolume"},
    {"LANG_INSTALL_PATH", "  ", SETTING_INSTALL_PATH, "programRoot"},
    {"LANG_MUSIC_PATH", "  ", SETTING_MUSIC_PATH, "musicRoot"},
    {"LANG_PL_PATH", "  ", SETTING_PLAYLIST_PATH, "playlistRoot"},
    {"LANG_ART_PATH", "  ", SETTING_ART_PATH, "albumArtRoot"},
    {nullptr, " ", SETTING_SPACER, nullptr},
    {"LANG_SAVE", " ", SETTING_SAVE, nullptr},
    {"LANG_CANCEL", " ", SETTING_CANCEL, nullptr},
};
constexpr int kItemCount = 12;
constexpr int kFirstPath = 5;
constexpr int kLastPath = 8;
constexpr int kSpacer = 9;

const char* const kDefaultSkin = "default";

// What the title says when a typed folder or a Save is refused (the
// language file's texts stand first).
const char* const kPathNotTaken = "Folder not taken: it is empty or holds \" or \\";
const char* const kSettingsNotSaved = "Not saved: the settings file cannot be written";
const char* const kMpdConfNotSaved = "Saved, but mpd.conf could not be written";

bool isPathItem(int item) { return item >= kFirstPath && item <= kLastPath; }

// Gives 16 values from 100 to 600, as text, so that setOptionsText can find the stored clock by
// comparing strings.
std::vector<std::string> clockValues() {
  std::vector<std::string> values;
  // 33 MHz a step, one more at every third step: 100, 133, 166, 200, ...
  for (int mhz = 100, step = 1; mhz <= 600; ++step) {
    values.push_back(std::to_string(mhz));
    mhz += step % 3 == 0 ? 34 : 33;
  }
  return values;
}

// The entries of dir in the order it is read, without hidden ones. An entry
// that cannot be examined (a dangling link, say) is skipped with a message:
// it must not keep the settings screen, the way to repair things, from opening.
std::vector<std::string> listEntries(const std::string& dir, bool directoriesOnly) {
  std::vector<std::string> names;
  DIR* handle = ::opendir(dir.c_str());
  // A folder that cannot be opened gives an empty list; setOptionsText then offers just the stored
  // value.
  if (!handle) return names;
  while (const dirent* entry = ::readdir(handle)) {
    const std::string name = entry->d_name;
    // The dot test also drops the entries "." and ".." that readdir returns.
    if (name.empty() || name[0] == '.') continue;
    const std::string path = dir + "/" + name;
    struct stat info {};
    // stat follows links, so a link to a folder passes the folder test below.
    if (::stat(path.c_str(), &info) != 0) {
      std::printf("Settings: skipping %s: %s\n", path.c_str(), std::strerror(errno));
      continue;
    }
    if (directoriesOnly && !S_ISDIR(info.st_mode)) continue;
    names.push_back(name);
  }
  ::closedir(handle);
  return names;
}

// Languages the user can choose: files the settings store will read. A
// directory, a pipe or an unreadable file saved as the language would blank
// every text.
std::vector<std::string> languageValues() {
  std::vector<std::string> languages;
  for (const std::string& name : listEntries("languages", false)) {
    std::string why;
    const int fd = openUserFile("languages/" + name, kUserTextBytes, &why);
    if (fd < 0) {
      std::printf("Settings: skipping language %s: %s\n", name.c_str(), why.c_str());
      continue;
    }
    ::close(fd);
    languages.push_back(name);
  }
  return languages;
}

// Skins the user can choose: a skin without skin.conf would make every later
// start fail once saved, so it is not offered. The default skin always is.
std::vector<std::string> skinValues() {
  std::vector<std::string> skins;
  for (const std::string& name : listEntries("skins", true)) {
    if (name != kDefaultSkin && (startsWith(name, "default") || startsWith(name, "fonts"))) continue;
    if (!isUserFile("skins/" + name + "/skin.conf", kUserTextBytes)) {
      std::printf("Settings: skipping skin %s: it has no skin.conf\n", name.c_str());
      continue;
    }
    skins.push_back(name);
  }
  if (std::find(skins.begin(), skins.end(), kDefaultSkin) == skins.end())
    skins.push_back(kDefaultSkin);
  return skins;
}

}  // namespace

PlayerSettings::PlayerSettings(mpd_Connection* connection, SDL_Surface* screen, SDL_Surface* bg,
                               TTF_Font* font, SDL_Rect& listRect, Config& config, int rowHeight,
                               int rows, GP2XRegs& regs, Keyboard& keyboard)
    : Scroller(connection, screen, bg, font, listRect, config, rowHeight, rows),
      regs(regs),
      keyboard(keyboard) {}

PlayerSettings::~PlayerSettings() = default;

// Runs once, on the first draw or command, guarded by initialised; a second run would halve
// rowsMinusOne again.
void PlayerSettings::initAll() {
  config->getItemAsColor("sk_main_itemColor", itemColor.r, itemColor.g, itemColor.b);
  config->getItemAsColor("sk_main_curItemColor", curItemColor.r, curItemColor.g, curItemColor.b);
  titleSurface = renderText(font, config->getItem("LANG_MENU_OPTIONS"), itemColor);
  listing.clear();
  for (const Item& item : kItems) {
    listing.emplace_back(std::string(item.prefix) + (item.text ? config->getItem(item.text) : ""),
                         item.action);
  }
  curItem = 0;
  topItem = 0;
  lastItem = kItemCount - 1;
  setOptionsText();
  // From here on this counts items of two lines, not text lines: 13 becomes 6. UP and DOWN scroll
  // by that count.
  rowsMinusOne /= 2;
  initItemIndexLookup();
  initialised = true;
}

void PlayerSettings::setOptionsText() {
  valueLists.assign(kSettingItems, {});
  selectedValues.assign(kSettingItems, 0);
  valueLists[0] = clockValues();
  valueLists[1] = clockValues();
  valueLists[2] = languageValues();
  valueLists[3] = skinValues();
  valueLists[4] = {"off", "on"};
  for (int item = kFirstPath; item <= kLastPath; ++item) {
    const std::string value = config->getItem(kItems[item].key);
    valueLists[static_cast<size_t>(item)] = {value.empty() ? "Undefined" : value};
  }
  for (int item = 0; item < kFirstPath; ++item) {
    std::string stored = config->getItem(item == 3 ? "realSkin" : kItems[item].key);
    // An empty language is read as the default one.
    if (item == 2 && stored.empty()) stored = kDefaultLanguage;
    auto& values = valueLists[static_cast<size_t>(item)];
    // The stored value is always offered (last, when the folder does not
    // hold it), so a Save never changes a setting the user did not touch.
    // The clocks are the exception: only the listed ones can be set.
    auto match = std::find(values.begin(), values.end(), stored);
    if (match == values.end() && (item >= 2 || values.empty())) {
      values.push_back(stored);
      match = values.end() - 1;
    }
    selectedValues[static_cast<size_t>(item)] =
        match == values.end() ? 0 : static_cast<size_t>(match - values.begin());
  }
}

// Maps a screen y to an item offset within the page, to which tap adds topItem. The index is the
// absolute y, so everything above the first item is filled with zeros.
void PlayerSettings::initItemIndexLookup() {
  rowLookup.clear();
  const int start = listRect->y + 2 * rowHeight + 5;
  const int end = listRect->y + listRect->h - 5;
  // The table stays empty here, and tap then ignores touches.
  if (rowHeight <= 0 || end <= 0) return;
  rowLookup.assign(static_cast<size_t>(std::max(0, std::min(start, end))), 0);
  // Offset 0 is one line taller; every later item keeps its two lines, as
  // drawn, also past the tenth.
  for (int y = std::max(0, start); y < end; ++y) {
    // With a rowHeight of 16, distances 0 to 32 from start give offset 0, 33 to 64 give 1, and 65
    // begins offset 2.
    const int offset = y - start < 2 * rowHeight + 1 ? 0 : 1 + (y - start - 2 * rowHeight - 1) / (2 * rowHeight);
    rowLookup.push_back(offset);
  }
}

// Both callers have checked that curItem is a path row; past row 8 the tables would be indexed out
// of range.
void PlayerSettings::startEntry() {
  const size_t item = static_cast<size_t>(curItem);
  keyboard.init(OPTION_TEXT_ENTERED, valueLists[item][selectedValues[item]]);
}

void PlayerSettings::stepValue(int direction) {
  if (curItem < 0 || curItem > kLastPath) return;
  const size_t item = static_cast<size_t>(curItem);
  const size_t count = valueLists[item].size();
  if (count == 0) return;
  size_t& selected = selectedValues[item];
  // The index is unsigned, so stepping back from 0 needs its own case. With 16 clocks, left goes
  // from 0 to 15 and right from 15 to 0.
  selected = direction < 0 ? (selected == 0 ? count - 1 : selected - 1) : (selected + 1) % count;
}

// Typed paths end up between the quotes of mpd.conf and in tovik.conf's
// one-line format, which trims blanks; what cannot go there is refused, the
// old value stays and the title says so.
void PlayerSettings::acceptText() {
  if (!isPathItem(curItem)) return;
  std::string text = keyboard.getText();
  trimKeyValueText(text);
  std::string reason = unquotableReason(text);
  if (text.empty()) reason = "it is empty";
  if (!reason.empty()) {
    std::printf("Settings: typed path not taken: %s\n", reason.c_str());
    notice.show(*config, "LANG_PATH_NOT_TAKEN", kPathNotTaken);
    return;
  }
  const size_t item = static_cast<size_t>(curItem);
  valueLists[item][selectedValues[item]] = text;
}

int PlayerSettings::select() {
  if (isPathItem(curItem)) {
    startEntry();
    return SHOW_KEYBOARD;
  }
  const int action = listing[static_cast<size_t>(curItem)].second;
  if (curItem == kSpacer || curItem < kFirstPath) return MENU_SELECT;
  // A failed Save stays here, its message in place of the title.
  if (action == SETTING_SAVE && !saveOptions()) return 0;
  notice.clear();
  curItem = topItem = 0;
  return SHOW_SETTINGS_MENU;
}

int PlayerSettings::processCommand(int command, GuiPos& pos) {
  if (!initialised) initAll();
  // A message stays until the user does something else, so it never
  // outlives its cause: coming back to the screen is something else too.
  if (command > 0 && !notice.text().empty()) {
    notice.clear();
    refresh = true;
  }
  switch (command) {
    case UP:
      wrapUp(curItem, topItem, lastItem, rowsMinusOne);
      refresh = true;
      return 0;
    case DOWN:
      wrapDown(curItem, topItem, lastItem, rowsMinusOne);
      refresh = true;
      return 0;
    case MENU_SELECT:
      return select();
    case LEFT:
    case RIGHT:
      stepValue(command == LEFT ? -1 : 1);
      refresh = true;
      return 0;
    case OPTION_TEXT_ENTERED:
      acceptText();
      refresh = true;
      return command;
    case TOUCH_TAP:
      refresh = true;
      return tap(pos);
    default:
      return command;
  }
}

// A first tap on a value row only moves the cursor there; tapping the current row steps its value,
// backwards within 55 pixels of the left edge and forwards elsewhere. Path rows open the keyboard
// at once, and Save and Cancel act at once.
int PlayerSettings::tap(const GuiPos& pos) {
  const int x = pos.x;
  const int y = pos.y;
  if (y <= listRect->y || y >= listRect->y + listRect->h || y < 0 ||
      y >= static_cast<int>(rowLookup.size())) {
    return 0;
  }
  const int right = listRect->x + listRect->w;
  // The lookup knows page offsets only, so a touch below the last item is taken as the last item.
  const int touched = std::min(rowLookup[static_cast<size_t>(y)] + topItem, lastItem);
  if (x < right) {
    const int previous = curItem;
    curItem = touched;
    if (isPathItem(curItem)) {
      startEntry();
      return SHOW_KEYBOARD;
    }
    if (curItem > kLastPath) {
      const int result = select();
      // Tapping the spacer makes select return MENU_SELECT, which must not leave here as a result.
      return result == SHOW_SETTINGS_MENU ? result : 0;
    }
    if (previous == curItem) stepValue(x < listRect->x + 55 ? -1 : 1);
    return 0;
  }
  // To the right of the list, a touch steps the current item, and only when it is level with it.
  if (x > right && touched == curItem) stepValue(1);
  return 0;
}

void PlayerSettings::draw(bool force, long /*frameDur*/, bool covered) {
  if (!initialised) initAll();
  if (!force && (covered || !refresh)) return;
  if (!screen) return;
  restoreBackground(screen, bg, *listRect);
  notice.drawInPlaceOf(titleSurface.get(), screen, font, curItemColor, textPos);
  startRowsUnderTitle();
  drawValues.clear();
  for (size_t item = 0; item < kSettingItems; ++item)
    drawValues.push_back(valueLists[item][selectedValues[item]]);
  Scroller::draw(drawValues);
  SDL_SetClipRect(screen, nullptr);
  refresh = false;
}

MpdConfInputs PlayerSettings::mpdConfInputs() const {
  return {config->getItem("softwareVolume"), config->getItem("musicRoot"),
          config->getItem("playlistRoot"), config->getItem("programRoot")};
}

bool PlayerSettings::saveOptions() {
  const Config::Snapshot before = config->snapshot();
  const std::string clockBefore = config->getItem("cpuSpeed");
  const MpdConfInputs daemonBefore = mpdConfInputs();

  for (size_t item = 0; item < kSettingItems; ++item) {
    std::string& value = valueLists[item][selectedValues[item]];
    if (isPathItem(static_cast<int>(item)) && (value.empty() || value.back() != '/')) value += "/";
    config->setItem(kItems[item].key, value);
  }
  try {
    config->saveConfigFile();
  } catch (const std::runtime_error& e) {
    // The old tovik.conf is intact, and so is the store: nothing else may
    // save the unsaved values later. The choices stay for another try.
    config->restore(before);
    std::printf("Settings: not saved: %s\n", e.what());
    notice.show(*config, "LANG_SETTINGS_NOT_SAVED", kSettingsNotSaved);
    refresh = true;
    return false;
  }

  if (connection && config->getItem("cpuSpeed") != clockBefore) applyClock();
  // mpd.conf is the user's file as much as ours: it is rewritten only when
  // a setting it holds changed, or to catch up on a rewrite that failed
  // earlier in this run. Any other Save leaves hand edits alone.
  if (mpdConfInputs() != daemonBefore || mpdConfBehind) mpdConfBehind = !updateMpdConf();
  config->init();
  if (mpdConfBehind) {
    notice.show(*config, "LANG_MPD_CONF_NOT_SAVED", kMpdConfNotSaved);
    refresh = true;
    return false;
  }
  notice.clear();
  return true;
}

// The clock changes with playback paused; a paused or stopped daemon is
// left as it was.
void PlayerSettings::applyClock() {
  const auto status = connection->status();
  const bool playing = status && status->state == MPD_STATUS_STATE_PLAY;
  if (playing) connection->pause(true);
  regs.setClock(static_cast<unsigned>(config->getItemAsNum("cpuSpeed")));
  if (playing) connection->pause(false);
}

bool PlayerSettings::updateMpdConf() {
  const MpdConfInputs inputs = mpdConfInputs();
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) {
    std::printf("Settings: mpd.conf not rewritten: no working directory: %s\n",
                std::strerror(errno));
    return false;
  }
  const std::string path = std::string(cwd) + "/mpd.conf";
  std::free(cwd);
  return rewriteMpdConfFile(path, inputs);
}
