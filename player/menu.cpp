/*
 * Lays out three pages of menu items, keeps the selected one marked, and turns keys and taps into
 * command codes. Nothing is built until the first command above zero or the first draw, which
 * calls initAll. That fills the three page lists, and showPage copies one of them into
 * shownItems_, which painting and commands work on. Codes that ask for a page switch it here and
 * are returned to the caller as well.
 */
#include "player/menu.h"

#include <cstdio>
#include <string>

#include "core/blit.h"
#include "core/screenUpdate.h"
#include "core/skinNumbers.h"

namespace {

struct ItemDef {
  const char* name;
  const char* labelKey;
  int code;
};

}  // namespace

Menu::Menu(mpd_Connection* connection, SDL_Surface* screen, SDL_Surface* background,
           TTF_Font*, SDL_Rect& area, Config& config, int, int, SongDb&, Keyboard&, Playlist&)
    : connection_(connection), screen_(screen), background_(background), area_(area),
      config_(config) {}

void Menu::initAll() {
  // The margins follow the skin's main area, whatever rectangle was given.
  // Judged numbers: the margins and item places below are sums of them.
  const int mainWidth = skinNumber(config_, "sk_main_width");
  const int mainHeight = skinNumber(config_, "sk_main_height");
  numPerRow_ = skinNumber(config_, "sk_menu_numPerRow");
  rowHeight_ = skinNumber(config_, "sk_menu_rowHeight");
  colWidth_ = skinNumber(config_, "sk_menu_colWidth");
  // Three columns are centred: a width of 400 with columns of 100 gives (400 - 300) / 2 = 50.
  // yMarginMain_ centres two rows and yMarginSub_ one.
  xMargin_ = (mainWidth - 3 * colWidth_) / 2;
  yMarginMain_ = (mainHeight - 2 * rowHeight_) / 2;
  yMarginSub_ = (mainHeight - rowHeight_) / 2;
  initItems();
  showPage(mainItems_, false);
  initialised_ = true;
}

void Menu::initItems() {
  menuFont_ = openFont(config_.getItem("sk_font_menu"), skinNumber(config_, "sk_font_menu_size"));
  if (!menuFont_) {
    std::printf("Unable to open the menu font %s: %s\n", config_.getItem("sk_font_menu").c_str(),
                TTF_GetError());
  }
  const auto add = [this](std::vector<MenuButton>& page, const ItemDef& def, int x, int y) {
    MenuButton item(config_.getItem(def.labelKey), def.name, menuFont_.get());
    item.init(config_, x, y, def.code, colWidth_, rowHeight_);
    page.push_back(item);
  };
  const int x = area_.x;
  const int top = area_.y + yMarginMain_;
  const int mainRow2 = top + rowHeight_;
  const ItemDef mainItems[] = {
      {"np", "LANG_MENU_NP", SHOW_NOW_PLAYING},   {"cur_pl", "LANG_MENU_PL", SHOW_PLAYLIST},
      {"lib", "LANG_MENU_LIB", SHOW_LIBRARY},     {"pls", "LANG_MENU_PLS", SHOW_PLAYLISTS},
      {"bkmrks", "LANG_MENU_BKMRKS", SHOW_BOOKMARKS},
      {"settings", "LANG_MENU_SET", SHOW_SETTINGS_MENU},
      {"exit", "LANG_MENU_EXIT", SHOW_EXIT_MENU},
  };
  mainItems_.clear();
  // Four items fill the first row from the left edge with no margin; the other three are centred
  // below. With columns of 100 and a margin of 50 the items stand at offsets 0, 100, 200, 300 and
  // then 50, 150, 250.
  for (int i = 0; i < 4; ++i) add(mainItems_, mainItems[i], x + i * colWidth_, top);
  for (int i = 4; i < 7; ++i)
    add(mainItems_, mainItems[i], x + xMargin_ + (i - 4) * colWidth_, mainRow2);

  const int subTop = area_.y + yMarginSub_;
  const ItemDef settingsItems[] = {
      {"main", "LANG_MENU_MAIN", SHOW_MENU},
      {"update", "LANG_MENU_UPDATE", UPDATE_DB},
      {"options", "LANG_MENU_OPTIONS", SHOW_SETTINGS},
  };
  const ItemDef exitItems[] = {
      {"main", "LANG_MENU_MAIN", SHOW_MENU},
      {"detach", "LANG_MENU_DETACH", DETACH_CLIENT},
      {"exit", "LANG_MENU_EXIT", EXIT},
  };
  settingsItems_.clear();
  exitItems_.clear();
  for (int i = 0; i < 3; ++i) {
    add(settingsItems_, settingsItems[i], x + xMargin_ + i * colWidth_, subTop);
    add(exitItems_, exitItems[i], x + xMargin_ + i * colWidth_, subTop);
  }
}

void Menu::showPage(const std::vector<MenuButton>& items, bool subPage) {
  onSubPage_ = subPage;
  // A copy is shown, so the selected mark goes on the copy and the stored page stays unmarked for
  // its next showing.
  shownItems_ = items;
  const int sel = selection();
  if (sel >= 0 && sel < static_cast<int>(shownItems_.size())) shownItems_[sel].selected = true;
  needsRedraw_ = true;
}

void Menu::moveTo(int sel) {
  // current is a reference, so the assignment below stores the new index. The old mark has to be
  // cleared before it, while the old index is still known.
  int& current = selection();
  const int count = static_cast<int>(shownItems_.size());
  if (current >= 0 && current < count) shownItems_[current].selected = false;
  current = sel;
  if (current >= 0 && current < count) shownItems_[current].selected = true;
  needsRedraw_ = true;
}

int Menu::processCommand(int command, GuiPos& pos) {
  if (command <= 0) return command;
  // Commands before the first draw find no pages yet; build them now so
  // the first key already acts on the menu it will show.
  if (!initialised_) initAll();

  int result = command;
  const int count = static_cast<int>(shownItems_.size());
  for (int i = 0; i < count; ++i) {
    const int answer = shownItems_[i].processCommand(command, pos);
    if (answer == command) continue;
    result = answer;
    if (command == TOUCH_TAP) {
      int& sel = selection();
      if (sel >= 0 && sel < count && sel != i) shownItems_[sel].selected = false;
      sel = i;
      shownItems_[i].selected = true;
      needsRedraw_ = true;
    }
    break;
  }

  const int sel = selection();
  switch (command) {
    case UP:
      // With four per row, UP from item 5 goes to 0 and DOWN from item 2 goes to 4: both land on
      // the first item of the other row. A sub page of three then has no second row, so DOWN
      // stays.
      moveTo(sel >= numPerRow_ ? 0 : sel);
      break;
    case DOWN:
      moveTo(sel < numPerRow_ && count > numPerRow_ ? numPerRow_ : sel);
      break;
    case LEFT:
      moveTo(sel > 0 ? sel - 1 : sel);
      break;
    case RIGHT:
      moveTo(sel + 1 < count ? sel + 1 : sel);
      break;
    default:
      break;
  }

  // Page changes come last because showPage replaces shownItems_, which count and the moves above
  // still refer to.
  if (result == SHOW_SETTINGS_MENU) showPage(settingsItems_, true);
  if (result == SHOW_EXIT_MENU) showPage(exitItems_, true);
  if (result == SHOW_MENU) showPage(mainItems_, false);
  return result;
}

void Menu::draw(bool force, long, bool covered) {
  if (!initialised_) initAll();
  // A covered, unforced call leaves needsRedraw_ as it was, so a pending paint is made up once the
  // cover is gone.
  if (!force && (covered || !needsRedraw_)) return;
  SDL_SetClipRect(screen_, &area_);
  markDrawn(screen_, area_);
  copyBackground(background_, screen_, area_);
  for (auto& item : shownItems_) item.draw(screen_, background_, true);
  needsRedraw_ = false;
}
