// The main menu (view 5): icon buttons on three pages, the main page, the
// settings page and the exit page, from which the other views, the settings
// screen, the database update, detaching and exiting are reached.
#pragma once

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <vector>

#include "core/commands.h"
#include "core/config.h"
#include "core/mpdClient.h"
#include "core/sdlHandles.h"
#include "player/menuButton.h"

class Keyboard;
class Playlist;
class SongDb;

class Menu {
public:
  // Keeps what it needs; the pages are built at the first draw. The font,
  // row height, row count, song database, keyboard and queue are not used.
  Menu(mpd_Connection* connection, SDL_Surface* screen, SDL_Surface* background, TTF_Font* font,
       SDL_Rect& area, Config& config, int rowHeight, int rowCount, SongDb& songDb,
       Keyboard& keyboard, Playlist& playlist);
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  // Every command while view 5 is active: the chosen item's code or the
  // command. Switches pages on SHOW_SETTINGS_MENU, SHOW_EXIT_MENU, SHOW_MENU.
  int processCommand(int command, GuiPos& pos);
  // Paints when forced, or when the grid changed and nothing covers it.
  void draw(bool force, long frameDur, bool covered);

  // For tests: the page shown and its marked item.
  bool onSubPage() const { return onSubPage_; }
  const std::vector<MenuButton>& shownItems() const { return shownItems_; }
  int mainSel() const { return mainSel_; }
  int subSel() const { return subSel_; }
  bool initialised() const { return initialised_; }

private:
  void initAll();
  void initItems();
  void showPage(const std::vector<MenuButton>& items, bool subPage);
  int& selection() { return onSubPage_ ? subSel_ : mainSel_; }
  void moveTo(int sel);

  mpd_Connection* connection_;
  SDL_Surface* screen_;
  SDL_Surface* background_;
  SDL_Rect area_;
  Config& config_;
  std::vector<MenuButton> mainItems_;
  std::vector<MenuButton> settingsItems_;
  std::vector<MenuButton> exitItems_;
  std::vector<MenuButton> shownItems_;
  bool onSubPage_ = false;
  int mainSel_ = 0;
  int subSel_ = 0;
  int numPerRow_ = 0;
  int rowHeight_ = 0;
  int colWidth_ = 0;
  int xMargin_ = 0;
  int yMarginMain_ = 0;
  int yMarginSub_ = 0;
  FontPtr menuFont_;
  bool needsRedraw_ = true;
  bool initialised_ = false;
};
