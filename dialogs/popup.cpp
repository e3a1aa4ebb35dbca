#include "dialogs/popup.h"

#include <SDL/SDL_ttf.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <utility>

#include "core/blit.h"
#include "core/listWrap.h"
#include "core/skinNumbers.h"

namespace {

FontPtr openPopupFont(Config& config) {
  const std::string path = config.getItem("sk_font_popup");
  FontPtr font = openFont(path, skinNumber(config, "sk_font_popup_size"));
  if (!font) throw std::runtime_error("Unable to open popup font: " + path);
  return font;
}

// Every placement divides by it, so a skin without a usable spacing stops
// the set-up with its reason instead of a division by zero later.
int popupRowHeight(TTF_Font* font, Config& config) {
  const std::optional<int> height =
      spacedRowHeight(TTF_FontLineSkip(font), config.getItemAsFloat("sk_font_popup_extra_spacing"));
  if (!height) {
    throw std::runtime_error("Popup row height below 1 pixel: check sk_font_popup_extra_spacing (\"" +
                             config.getItem("sk_font_popup_extra_spacing") + "\")");
  }
  return *height;
}

void readColor(Config& config, const char* key, SDL_Color& color) {
  config.getItemAsColor(key, color.r, color.g, color.b);
}

// SDL 1.2 clips the rectangle it is given in place; each fill gets a copy.
void fillRect(SDL_Surface* screen, SDL_Rect rect, const SDL_Color& color) {
  SDL_FillRect(screen, &rect, SDL_MapRGB(screen->format, color.r, color.g, color.b));
}

const char* const kVersion = "      tovik v0.4.6";

// The help's sections: the action names of "keys", in the order shown.
const std::vector<std::string> kGlobalActions = {
    "RIGHT", "LEFT", "UP", "DOWN", "SHOW_CONTROLS", "VOL_UP", "VOL_DOWN", "SHOW_MENU", "LOCK",
    "TOGGLE_MODE"};
const std::vector<std::string> kLibraryActions = {
    "LIB_SELECT", "LIB_PREV_DIR", "LIB_PLAY_PAUSE", "LIB_STOP", "LIB_ADD_TO_PL", "LIB_ADD_AS_PL",
    "LIB_QUEUE"};
const std::vector<std::string> kQueueActions = {
    "PL_PLAY_PAUSE", "PL_STOP", "PL_NEXT", "PL_FF", "PL_PREV", "PL_REW", "PL_TOGGLE_RND_RPT",
    "PL_RND", "PL_RPT", "PL_REMOVE_FROM_PL", "PL_MOVE_IN_PL", "PL_QUEUE_NEXT"};
const std::vector<std::string> kPlaylistsActions = {
    "PLBROWSE_SELECT", "PLBROWSE_PLAY_PAUSE", "PLBROWSE_STOP", "PLBROWSE_APPEND", "PLBROWSE_DEL"};
const std::vector<std::string> kBookmarkActions = {
    "BOOKMRK_SELECT", "BOOKMRK_PLAY_PAUSE", "BOOKMRK_STOP", "BOOKMRK_DEL"};

std::vector<std::string> sectionFor(bool global, int view) {
  if (global) return kGlobalActions;
  switch (view) {
    case MODE_LIBRARY: return kLibraryActions;
    case MODE_PLAYLIST: return kQueueActions;
    case MODE_NOW_PLAYING: return {kQueueActions.begin(), kQueueActions.begin() + 9};
    case MODE_PLAYLISTS: return kPlaylistsActions;
    case MODE_BOOKMARKS: return kBookmarkActions;
    default: return {};
  }
}

struct TouchRow {
  const char* key;  // language key of the text; nullptr: the blank row
  int command;      // 0: the row only closes the menu
};

// The rows after the first three (return, main menu, blank), by view.
std::vector<TouchRow> viewTouchRows(int view) {
  switch (view) {
    case MODE_LIBRARY:
      return {{"BIND_LIB_PLAY_PAUSE", PLAY_PAUSE},
              {"BIND_LIB_STOP", STOP},
              {"BIND_LIB_ADD_TO_PL", LIB_ADD_TO_PL},
              {"BIND_LIB_ADD_AS_PL", LIB_ADD_AS_PL},
              {"BIND_LIB_QUEUE", QUEUE}};
    case MODE_PLAYLIST:
      return {{"LANG_DISPLAY_OVERLAY", SHOW_CONTROLS},
              {"BIND_PL_REMOVE_FROM_PL", PL_REMOVE_FROM_PL},
              {"BIND_PL_MOVE_IN_PL", PL_MOVE_IN_PL},
              {"BIND_PL_QUEUE_NEXT", QUEUE}};
    case MODE_PLAYLISTS:
      return {{"BIND_PLBROWSE_PLAY_PAUSE", PLAY_PAUSE},
              {"BIND_PLBROWSE_STOP", STOP},
              {"BIND_PLBROWSE_DEL", PLBROWSE_DEL},
              {"BIND_PLBROWSE_APPEND", PLBROWSE_APPEND}};
    case MODE_BOOKMARKS:
      return {{"BIND_BOOKMRK_PLAY_PAUSE", PLAY_PAUSE},
              {"BIND_BOOKMRK_STOP", STOP},
              {"BIND_BOOKMRK_DEL", BOOKMRK_DEL}};
    default:
      return {};
  }
}

}  // namespace

Popup::Popup(mpd_Connection* connection, SDL_Surface* screen, Config& config, SDL_Rect& area,
             int /*unusedRowHeight*/, int rowsMinusOne, GP2XRegs& regs)
    : Popup(connection, screen, config, area, rowsMinusOne, regs, openPopupFont(config)) {}

// The base paints rows with the popup's own font, so the font is opened
// before the base is built and handed to the member that owns it afterwards.
Popup::Popup(mpd_Connection* connection, SDL_Surface* screen, Config& config, SDL_Rect& area,
             int rowsMinusOne, GP2XRegs& regs, FontPtr font)
    : Scroller(connection, screen, nullptr, font.get(), area, config,
               popupRowHeight(font.get(), config), rowsMinusOne),
      popupFont_(std::move(font)),
      regs_(regs) {
  readColor(config, "sk_popup_backColor", backColor);
  readColor(config, "sk_popup_itemColor", itemColor);
  readColor(config, "sk_popup_curItemColor", curItemColor);
  readColor(config, "sk_popup_borderColor", borderColor);
  borderRect.x = static_cast<Sint16>(area.x - 1);
  borderRect.y = static_cast<Sint16>(area.y - 1);
  borderRect.w = static_cast<Uint16>(area.w + 2);
  borderRect.h = static_cast<Uint16>(area.h + 2);
  initItemIndexLookup();
}

Popup::~Popup() = default;

// Like the base's table, but the first row starts under the title band, 5
// lines lower, and the last 5 lines of the area hold no row.
void Popup::initItemIndexLookup() {
  rowLookup.clear();
  const int size = listRect->y + listRect->h - 5;  // lines 0 .. area bottom - 6
  if (size <= 0) return;
  rowLookup.assign(static_cast<size_t>(size), 0);
  const int firstRow = listRect->y + 2 * rowHeight + 5;
  for (int y = std::max(0, firstRow + rowHeight + 1); y < size; ++y)
    rowLookup[static_cast<size_t>(y)] = 1 + (y - firstRow - rowHeight - 1) / rowHeight;
}

void Popup::setSize(SDL_Rect& rect) {
  *listRect = rect;
  textPos.x = rect.x;
  textPos.y = static_cast<Sint16>(rect.y + 5);
  rowRect = textPos;
  borderRect.x = static_cast<Sint16>(listRect->x - 1);
  borderRect.y = static_cast<Sint16>(listRect->y - 1);
  borderRect.w = static_cast<Uint16>(listRect->w + 2);
  borderRect.h = static_cast<Uint16>(listRect->h + 2);
  listTop = rect.y + 5;
  rowsMinusOne = (rect.h - 2 * rowHeight) / rowHeight;
  initItemIndexLookup();
}

int Popup::processCommand(int command, GuiPos& pos) {
  switch (command) {
    case UP:
      wrapUp(curItem, topItem, lastItem, rowsMinusOne);
      return 0;
    case DOWN:
      wrapDown(curItem, topItem, lastItem, rowsMinusOne);
      return 0;
    case MENU_SELECT:
      return MENU_SELECT;
    case TOUCH_TAP: {
      const SDL_Rect& area = *listRect;
      if (pos.y <= area.y || pos.y >= area.y + area.h) return 0;
      // The right-hand strip chooses nothing; there is no left edge test.
      if (pos.x >= area.x + area.w - 40) return 0;
      // The bottom margin lies below the row table: nothing there.
      if (pos.y < 0 || pos.y >= static_cast<int>(rowLookup.size())) return 0;
      if (listing.empty()) return 0;
      const int last = static_cast<int>(listing.size()) - 1;
      curItem = std::min(last, rowLookup[static_cast<size_t>(pos.y)] + topItem);
      return MENU_SELECT;
    }
    default:
      return command;
  }
}

int Popup::processPopupCommand() {
  if (popupType != SELECT_POPUP && popupType != MENU_POPUP) return 0;
  if (curItem < 0 || curItem >= static_cast<int>(listing.size())) return NONE;
  switch (listing[static_cast<size_t>(curItem)].second) {
    case ACTION_TOGGLE_BINDINGS:
      showGlobalBindings = !showGlobalBindings;
      return MENU_HELP;
    case ACTION_RUN_COMMAND:
      if (curItem >= static_cast<int>(rowCommands.size())) return NONE;
      return rowCommands[static_cast<size_t>(curItem)].command;
    default:
      return NONE;
  }
}

void Popup::draw() {
  if (popupType == SELECT_POPUP || popupType == MENU_POPUP) drawSelectList();
}

void Popup::drawSelectList() {
  if (!screen) return;
  SDL_SetClipRect(screen, &borderRect);
  fillRect(screen, borderRect, borderColor);
  fillRect(screen, *listRect, backColor);

  if (!title.empty()) blitAt(renderText(font, title, itemColor).get(), screen, textPos);
  startRowsUnderTitle();
  Scroller::draw(0, false, -1, -1);
}

void Popup::useRows(std::vector<ListEntry> rows) {
  listing = std::move(rows);
  curItem = 0;
  topItem = 0;
  lastItem = static_cast<int>(listing.size()) - 1;
  popupType = MENU_POPUP;
}

void Popup::placeCentred(SDL_Surface* screen, int width, int height) {
  SDL_Rect rect{};
  rect.x = static_cast<Sint16>((screen->w - width) / 2);
  rect.y = static_cast<Sint16>((screen->h - height) / 2);
  rect.w = static_cast<Uint16>(width);
  rect.h = static_cast<Uint16>(height);
  setSize(rect);
}

int Popup::showPopupTouch(SDL_Surface* screen, Config& store, int view) {
  rowCommands.clear();
  std::vector<ListEntry> rows;
  auto add = [&](const std::string& text, int action, int command) {
    rows.emplace_back(text, action);
    listingExtras_t extras;
    extras.command = command;
    rowCommands.push_back(extras);
  };
  add("   " + store.getItem("LANG_RET_TO_PLAYER"), ACTION_NONE, NONE);
  if (view != MODE_MENU) add("   " + store.getItem("LANG_MENU_MAIN"), ACTION_RUN_COMMAND, SHOW_MENU);
  add(" ", ACTION_NONE, NONE);
  for (const TouchRow& row : viewTouchRows(view))
    add("   " + store.getItem(row.key), ACTION_RUN_COMMAND, row.command);

  const int count = static_cast<int>(rows.size());
  useRows(std::move(rows));
  placeCentred(screen, 140, (count + 2) * rowHeight + 10);
  title = "   " + store.getItem("LANG_TS_POPUP");
  return 1;
}

int Popup::showPopupHelp(SDL_Surface* screen, Config& store, int view) {
  // Read at every opening, so the help shows the file as it is now. A file
  // gone since start-up costs the keys column, not the run.
  std::unique_ptr<Config> keys;
  try {
    keys = std::make_unique<Config>("keys");
  } catch (const std::runtime_error& e) {
    std::printf("Key help shows no keys: %s\n", e.what());
  }

  std::vector<ListEntry> rows;
  rows.emplace_back("  " + store.getItem(showGlobalBindings ? "LANG_BINDINGS"
                                                            : "LANG_GLOBAL_BINDINGS"),
                    ACTION_TOGGLE_BINDINGS);
  rows.emplace_back("  " + store.getItem("LANG_RET_TO_PLAYER"), ACTION_NONE);
  rows.emplace_back(" ", ACTION_NONE);
  for (const std::string& action : sectionFor(showGlobalBindings, view)) {
    const std::string value = keys ? keys->getItem(action) : std::string();
    rows.emplace_back("  " + store.getItem("BIND_" + action) + "   " + value, ACTION_NONE);
  }

  useRows(std::move(rows));
  placeCentred(screen, 220, 17 * rowHeight + 10);
  title = "  " + store.getItem("LANG_MENU") + kVersion;
  return 1;
}
