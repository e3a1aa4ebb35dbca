/*
 * Turns key, stick and touch events into command codes, using bindings read from the "keys" file
 * into separate maps for plain keys, holds and two-key combinations. One press is tracked at a
 * time in pressedKey: keyDown or mouseDown opens it, checkRepeat turns it into holds or swipes
 * while it lasts, and keyUp, keyPopup or mouseUp closes it. Commands outside pressList wait for
 * the release, because until then the press can still become a hold or a combination. Once a press
 * has counted as a hold or a swipe, holdFired or touchMoved keeps its release from giving a second
 * command.
 */
#include "core/commandFactory.h"

#include <SDL.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "core/commands.h"
#include "core/keyValueFile.h"
#include "core/userFile.h"

namespace {

// Stands in pressedKey for a touch. keyCodeOf gives at most 276, so no binding can match it.
constexpr int TOUCH_KEY = 9999;
// Cannot be 0, which is a real key code (GAME_A).
constexpr int NO_KEY = -1;
constexpr long long HOLD_MICROSECONDS = 800000;
// Inclusive on both sides: a touch pressed at x 100 is still a tap when released anywhere from 82
// to 118.
constexpr int TAP_SLACK = 18;
constexpr int SWIPE_DISTANCE = 40;
constexpr int STICK_THRESHOLD = 11585;

// One row of a lookup list: the "keys" command name, the code it gives, and
// whether its hold comes again every frame.
struct Entry {
  const char* name;
  int code;
  // Read by processDelayKey only; on press and release the flag has no effect.
  bool repeats;
};

using List = std::vector<Entry>;

// Row order matters in these lists: when one key is bound to two commands of a list, firstMatch
// takes the earlier row.
const List pressList = {{"RIGHT", RIGHT, true},     {"LEFT", LEFT, true},
                        {"UP", UP, true},           {"DOWN", DOWN, true},
                        {"VOL_UP", VOL_UP, true},   {"VOL_DOWN", VOL_DOWN, true}};

const List globalReleaseList = {
    {"SHOW_CONTROLS", SHOW_CONTROLS, false}, {"DETACH_CLIENT", DETACH_CLIENT, false},
    {"SHOW_MENU", SHOW_MENU, false},         {"LOCK", LOCK, false},
    {"TOGGLE_MODE", TOGGLE_MODE, false},     {"TOGGLE_VIEW", TOGGLE_VIEW, false},
    {"MENU_SELECT", MENU_SELECT, false},     {"MENU_CANCEL", MENU_CANCEL, false},
    {"MENU_HELP", MENU_HELP, false}};

// The press commands first (they repeat), then the globals; MENU_HELP has no hold.
const List globalHoldList = [] {
  List list = pressList;
  // The end() - 1 leaves out the last row, so MENU_HELP has to stay last in globalReleaseList; a
  // row added after it would lose its own hold and give MENU_HELP one.
  list.insert(list.end(), globalReleaseList.begin(), globalReleaseList.end() - 1);
  return list;
}();

// Serves release and hold alike. Several names here and in the other view lists share a code such
// as PLAY_PAUSE or STOP, so each view can have its own key for the same action.
const List libraryList = {
    {"LIB_SELECT", LIB_SELECT, false},       {"LIB_PLAY_PAUSE", PLAY_PAUSE, false},
    {"LIB_PREV_DIR", LIB_PREV_DIR, false},   {"LIB_STOP", STOP, false},
    {"LIB_ADD_TO_PL", LIB_ADD_TO_PL, false}, {"LIB_ADD_AS_PL", LIB_ADD_AS_PL, false},
    {"LIB_QUEUE", QUEUE, false}};

const List playerList = {
    {"PL_PLAY_PAUSE", PLAY_PAUSE, false},    {"PL_STOP", STOP, false},
    {"PL_NEXT", PL_NEXT, false},             {"PL_FF", PL_FF, true},
    {"PL_PREV", PL_PREV, false},             {"PL_REW", PL_REW, true},
    {"PL_TOGGLE_RND_RPT", PL_TOGGLE_RND_RPT, false}, {"PL_RND", PL_RND, false},
    {"PL_RPT", PL_RPT, false}};

const List queueEditList = {{"PL_REMOVE_FROM_PL", PL_REMOVE_FROM_PL, false},
                            {"PL_MOVE_IN_PL", PL_MOVE_IN_PL, false},
                            {"PL_QUEUE_NEXT", QUEUE, false}};

List joined(const List& first, const List& second) {
  List list = first;
  list.insert(list.end(), second.begin(), second.end());
  return list;
}

const List queueList = joined(playerList, queueEditList);
const List nowPlayingReleaseList = joined(playerList, {{"NP_FLIP_ART", NP_FLIP_ART, false}});

const List playlistsList = {
    {"PLBROWSE_SELECT", PLBROWSE_SELECT, false}, {"PLBROWSE_PLAY_PAUSE", PLAY_PAUSE, false},
    {"PLBROWSE_STOP", STOP, false},              {"PLBROWSE_APPEND", PLBROWSE_APPEND, false},
    {"PLBROWSE_DEL", PLBROWSE_DEL, false}};

const List bookmarksList = {{"BOOKMRK_SELECT", BOOKMRK_SELECT, false},
                            {"BOOKMRK_PLAY_PAUSE", PLAY_PAUSE, false},
                            {"BOOKMRK_STOP", STOP, false},
                            {"BOOKMRK_DEL", BOOKMRK_DEL, false}};

// In the menu view MENU_SELECT's hold list stands for its own code, on release and on hold.
const List menuList = {{"MENU_SELECT", MENU_SELECT_HOLD, false}};

const List noList = {};

const List& releaseListOf(int view) {
  switch (view) {
    case MODE_LIBRARY: return libraryList;
    case MODE_PLAYLIST: return queueList;
    case MODE_NOW_PLAYING: return nowPlayingReleaseList;
    case MODE_PLAYLISTS: return playlistsList;
    case MODE_BOOKMARKS: return bookmarksList;
    // A view without a list still answers to the global commands. The menu view ends here too,
    // since processKeyUp looks up menuList for it directly.
    default: return noList;
  }
}

const List& holdListOf(int view) {
  switch (view) {
    case MODE_LIBRARY: return libraryList;
    case MODE_PLAYLIST:
    // Now playing takes the queue's list for holds, not its own release list: the queue editing
    // commands work there by hold, while NP_FLIP_ART works only on release.
    case MODE_NOW_PLAYING: return queueList;
    case MODE_PLAYLISTS: return playlistsList;
    case MODE_BOOKMARKS: return bookmarksList;
    case MODE_MENU: return menuList;
    default: return noList;
  }
}

template <class Pred>
const Entry* firstMatch(const List& list, Pred matches) {
  for (const Entry& entry : list) {
    if (matches(entry.name)) return &entry;
  }
  return nullptr;
}

bool isPressCommand(const std::string& name) {
  return std::any_of(pressList.begin(), pressList.end(),
                     [&](const Entry& entry) { return name == entry.name; });
}

int keyCodeOf(const std::string& name) {
  static const std::map<std::string, int> names = {
      {"GAME_A", 0},        {"GAME_X", 1},         {"GAME_B", 2},      {"GAME_Y", 3},
      {"GAME_L", 4},        {"GAME_R", 5},         {"GAME_SELECT", 8}, {"GAME_START", 9},
      {"GAME_VOL_UP", 48},  {"GAME_VOL_DOWN", 57}, {"GAME_UP", 273},   {"GAME_DOWN", 274},
      {"GAME_RIGHT", 275},  {"GAME_LEFT", 276},    {"Up", 273},        {"Down", 274},
      {"Right", 275},       {"Left", 276},         {"Escape", 27},     {"Space", 32}};
  const auto known = names.find(name);
  if (known != names.end()) return known->second;
  // Any name not in the table counts by its first byte alone: "a" gives 97, and so does "abc". An
  // empty name gives 0, the same code as GAME_A.
  if (name.empty()) return 0;
  // Unsigned, so a name starting with a byte above 127 binds an SDL key symbol
  // (160-255 are SDL's world keys) instead of a negative code nothing sends.
  return static_cast<unsigned char>(name[0]);
}

// The items of a binding value: with commas, only the texts each followed by one.
std::vector<std::string> itemsOf(const std::string& value) {
  // A lone item needs no comma, but in a list the last one does: "a,b," gives a and b, while "a,b"
  // gives only a.
  if (value.find(',') == std::string::npos) return {value};
  std::vector<std::string> items;
  std::string::size_type begin = 0;
  for (auto comma = value.find(','); comma != std::string::npos;
       comma = value.find(',', begin)) {
    items.push_back(value.substr(begin, comma - begin));
    begin = comma + 1;
  }
  return items;
}

// The first item of a line opens the command's entry in a map that has none;
// every later item joins an entry that exists. Anything else is dropped.
template <class Map, class Value>
void file(Map& map, const std::string& command, bool firstItem, const Value& value) {
  // For a plain command with the line "a,b," followed by a second line "c,d,", the keys end up as
  // a, b and d: c is a first item and finds the entry already there.
  auto entry = map.find(command);
  if (firstItem) {
    if (entry == map.end()) map[command].push_back(value);
  } else if (entry != map.end()) {
    entry->second.push_back(value);
  }
}

}  // namespace

CommandFactory::CommandFactory(mpd_Connection* /*connection*/, std::vector<int>& /*volumeTable*/) {
  const auto text = readUserFile("keys", kUserTextBytes);
  // The exception leaves App::setUp through constructScreens, so the program does not run without
  // key bindings.
  if (!text) throw std::runtime_error("CONFIG: Unable to open key config file: keys");
  std::istringstream file(*text);
  readKeyConfigFile(file);
}

void CommandFactory::readKeyConfigFile(std::istream& file) {
  // Every line counts in file order: a repeated command name adds items.
  readKeyValueLines(file, [this](std::string name, std::string value) {
    processValue(std::move(name), std::move(value));
  });
}

void CommandFactory::processValue(std::string name, std::string value) {
  const bool pressCommand = isPressCommand(name);
  // Both flags stay set for the rest of the line once an item sets them: "HOLD_a,b," makes a and b
  // holds alike.
  bool hold = false;
  bool combo = false;
  bool firstItem = true;
  for (std::string item : itemsOf(value)) {
    if (item.compare(0, 5, "HOLD_") == 0) {
      hold = true;
      item.erase(0, 5);
    }
    const auto plus = item.find('+');
    if (plus != std::string::npos) combo = true;
    if (combo) {
      const int first = keyCodeOf(item.substr(0, plus));
      const int second = plus == std::string::npos ? 0 : keyCodeOf(item.substr(plus + 1));
      // Combinations have one map, whether or not the item carried HOLD_.
      file(comboBindings, name, firstItem, std::make_pair(first, second));
    } else {
      const int key = keyCodeOf(item);
      // A press command goes into both maps whatever its prefix: keyBindings makes it act at once
      // on the press, holdBindings makes it repeat while the key stays down.
      if (hold || pressCommand) file(holdBindings, name, firstItem, key);
      if (!hold || pressCommand) file(keyBindings, name, firstItem, key);
    }
    firstItem = false;
  }
}

bool CommandFactory::checkKey(const std::string& name) {
  // The pair matches in either order, so "a+b" also fires when b goes down first. Outside
  // combination mode only pressedKey counts.
  if (comboMode) {
    const auto entry = comboBindings.find(name);
    if (entry == comboBindings.end()) return false;
    const auto& pairs = entry->second;
    return std::find(pairs.begin(), pairs.end(), std::make_pair(pressedKey, secondKey)) !=
               pairs.end() ||
           std::find(pairs.begin(), pairs.end(), std::make_pair(secondKey, pressedKey)) !=
               pairs.end();
  }
  const auto entry = keyBindings.find(name);
  if (entry == keyBindings.end()) return false;
  return std::find(entry->second.begin(), entry->second.end(), pressedKey) != entry->second.end();
}

bool CommandFactory::checkDelayKey(const std::string& name) {
  const auto entry = holdBindings.find(name);
  if (entry == holdBindings.end()) return false;
  return std::find(entry->second.begin(), entry->second.end(), pressedKey) != entry->second.end();
}

int CommandFactory::processKeyDown(int /*view*/) {
  // Only the press commands act on the way down, in every view; other bindings are left to the
  // release or the hold.
  const Entry* match = firstMatch(pressList, [this](const char* name) { return checkKey(name); });
  return match ? match->code : NONE;
}

int CommandFactory::processKeyUp(int view) {
  int result = NONE;
  if (const Entry* global =
          firstMatch(globalReleaseList, [this](const char* name) { return checkKey(name); })) {
    result = global->code;
  }
  // The view's own match replaces a global one, so a key bound to both gives the view's command.
  // The menu view asks the hold bindings even on release, which is how a short press of
  // MENU_SELECT's hold key gives MENU_SELECT_HOLD there.
  const Entry* local =
      view == MODE_MENU
          ? firstMatch(menuList, [this](const char* name) { return checkDelayKey(name); })
          : firstMatch(releaseListOf(view), [this](const char* name) { return checkKey(name); });
  return local ? local->code : result;
}

int CommandFactory::processDelayKey(int view) {
  // A touch has no bindings to look up, so it is answered before the lists are searched.
  if (pressedKey == TOUCH_KEY) return TOUCH_HOLD;
  auto held = [this](const char* name) { return checkDelayKey(name); };
  int result = NONE;
  if (const Entry* global = firstMatch(globalHoldList, held)) {
    result = global->code;
    if (global->repeats) repeatOn = true;
  }
  if (const Entry* local = firstMatch(holdListOf(view), held)) {
    result = local->code;
    if (local->repeats) repeatOn = true;
  }
  return result;
}

// Leaves repeatOn as it is; keyDown and mouseDown clear it when the next press begins.
void CommandFactory::resetPress() {
  pressedKey = NO_KEY;
  holdFired = false;
  touchMoved = false;
  holdTimer.stop();
}

int CommandFactory::keyDown(int key, int view) {
  if (pressedKey == NO_KEY) {
    pressedKey = key;
    repeatOn = false;
    holdTimer.start();
    return processKeyDown(view);
  }
  // A repeated down event for the held key changes nothing, so the hold timer keeps counting from
  // the first one.
  if (key == pressedKey) return NONE;
  // A second key while one is held: the pair is looked up as a combination,
  // and the press of both ends here, so neither release gives anything.
  secondKey = key;
  // checkKey reads this flag, so it is set only around the lookup; left on, later single keys
  // would be compared as pairs.
  comboMode = true;
  const int result = processKeyUp(view);
  secondKey = NO_KEY;
  comboMode = false;
  resetPress();
  return result;
}

int CommandFactory::keyUp(int key, int view) {
  // After a fired hold the release gives NONE. Releasing a key other than the tracked one also
  // gives NONE, yet still ends the current press.
  const int result = (key == pressedKey && !holdFired) ? processKeyUp(view) : NONE;
  resetPress();
  return result;
}

int CommandFactory::keyPopup(int key, int /*view*/, int current) {
  // While a popup is open a release can only select; otherwise the command the caller already had
  // is passed back unchanged.
  const int result =
      (key == pressedKey && !holdFired && checkKey("MENU_SELECT")) ? MENU_SELECT : current;
  resetPress();
  return result;
}

int CommandFactory::mouseDown(int /*view*/, int x, int y) {
  // A touch that begins while a key is held is ignored and leaves that key's press intact.
  if (pressedKey != NO_KEY) return NONE;
  pressedKey = TOUCH_KEY;
  pressX = x;
  pressY = y;
  repeatOn = false;
  holdTimer.start();
  return NONE;
}

int CommandFactory::mouseUp(int /*view*/, int x, int y) {
  const bool tap = pressedKey == TOUCH_KEY && !holdFired && !touchMoved &&
                   x >= pressX - TAP_SLACK && x <= pressX + TAP_SLACK &&
                   y >= pressY - TAP_SLACK && y <= pressY + TAP_SLACK;
  resetPress();
  return tap ? TOUCH_TAP : NONE;
}

int CommandFactory::checkRepeat(int command, int /*prevCommand*/, int view, int& x, int& y) {
  if (pressedKey == NO_KEY || !holdTimer.running()) return command;
  const bool longPress = holdTimer.elapsed() > HOLD_MICROSECONDS;

  if (pressedKey == TOUCH_KEY) {
    // The caller's x and y are overwritten with the pointer's present position on every call
    // during a touch, swipe or not.
    SDL_GetMouseState(&x, &y);
    // The timer keeps running here, so TOUCH_HOLD comes back on each call until the release. A
    // touch that has already swiped never becomes a hold.
    if (longPress && !touchMoved) {
      holdFired = true;
      return processDelayKey(view);
    }
    // Horizontal swipes count travel from the last one; vertical ones from the
    // press point, so they repeat while the finger stays beyond. A diagonal drag
    // reports its vertical swipe, and pressX has moved all the same.
    int swipe = NONE;
    // Pressed at 200, the finger gives SWIPE_LEFT at 159; pressX is then 159, so the next one
    // needs x below 119.
    if (x < pressX - SWIPE_DISTANCE) {
      swipe = SWIPE_LEFT;
      pressX = x;
    } else if (x > pressX + SWIPE_DISTANCE) {
      swipe = SWIPE_RIGHT;
      pressX = x;
    }
    if (y < pressY - SWIPE_DISTANCE) {
      swipe = SWIPE_UP;
    } else if (y > pressY + SWIPE_DISTANCE) {
      swipe = SWIPE_DOWN;
    }
    if (swipe == NONE) return command;
    touchMoved = true;
    return swipe;
  }

  if (!longPress) return command;
  // Set even when no hold command is bound, so a key held too long gives nothing on release
  // either.
  holdFired = true;
  const int result = processDelayKey(view);
  // With the timer stopped, later calls return at the top and the hold fires once. A repeating
  // command leaves it running and is looked up again on each call.
  if (!repeatOn) holdTimer.stop();
  return result;
}

long CommandFactory::getHoldTime() {
  // Keeps growing through a repeating hold, and drops to 0 once a single hold has fired or the
  // press has ended.
  return holdTimer.running() ? static_cast<long>(holdTimer.elapsed()) : 0;
}

// Turns stick positions into key presses with the arrow codes of keyCodeOf, so bindings for Up or
// GAME_UP cover the stick too. The flags in state make each push one press: an axis 1 value of
// -20000 presses 273 once, further such values do nothing, and a return to 0 releases it. At
// exactly 11585 either way nothing changes. Other axes leave command as it was.
int stickToKeys(CommandFactory& factory, StickState& state, int axis, int value, int view,
                bool popupShown, int command) {
  auto press = [&](int key) { command = factory.keyDown(key, view); };
  auto release = [&](int key) {
    command = popupShown ? factory.keyPopup(key, view, command) : factory.keyUp(key, view);
  };
  if (axis == 1) {
    if (value < -STICK_THRESHOLD && !state.up) { press(273); state.up = true; }
    if (value > -STICK_THRESHOLD && state.up) { release(273); state.up = false; }
    if (value > STICK_THRESHOLD && !state.down) { press(274); state.down = true; }
    if (value < STICK_THRESHOLD && state.down) { release(274); state.down = false; }
  } else if (axis == 0) {
    if (value < -STICK_THRESHOLD && !state.left) { press(276); state.left = true; }
    if (value > -STICK_THRESHOLD && state.left) { release(276); state.left = false; }
    if (value > STICK_THRESHOLD && !state.right) { press(275); state.right = true; }
    if (value < STICK_THRESHOLD && state.right) { release(275); state.right = false; }
  }
  return command;
}
