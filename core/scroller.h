// The base of every list screen: the rows, the window onto them, movement
// with wrap and paging, the touch-to-row table, and row painting in the
// one-line and the label-and-value styles with the skin's list images.
#pragma once

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <string>
#include <utility>
#include <vector>

#include "core/commands.h"
#include "core/config.h"
#include "core/mpdClient.h"
#include "core/sdlHandles.h"
#include "core/textCache.h"

using ListEntry = std::pair<std::string, int>;  // display text, item type

// Where a list screen's touches differ from the common rule.
struct ListTouchRules {
  bool holdOpensMenu = true;  // false: a screen (or level) without a touch menu
  // The queue also pages on a hold level with the strip above or below the band.
  bool holdPagesBesideTheBand = false;
};

class Scroller {
public:
  Scroller(mpd_Connection* connection, SDL_Surface* screen, SDL_Surface* bg, TTF_Font* font,
           SDL_Rect& listRect, Config& config, int rowHeight, int rowsMinusOne);
  virtual ~Scroller();

  // UP, SWIPE_UP, DOWN, SWIPE_DOWN, LEFT and RIGHT move the selection and
  // return 1 (even when nothing moved); anything else returns 0.
  int processCommand(int& command);
  // One line per row; icons by item type; rows selFrom..selTo (selTo -1:
  // selFrom alone; -1, -1: none) over selBg.
  void draw(long frameDuration, bool icons, int selFrom, int selTo);
  // A label line and a value line per row.
  void draw(std::vector<std::string>& values);
  int skipVal();
  void initAllS();

  virtual void initItemIndexLookup();
  virtual void makeCurItemVisible();

  // The row under screen y, or -1 when y lies outside the rows (strict on
  // every edge, bounds-checked against the table, the list and the rows
  // painted).
  int rowAt(int y) const;
  // The daemon's play state as the list last saw it (1 stop, 2 play, 3 pause).
  int getPlayState() const { return playState; }

protected:
  // The touch pre-pass of the screens that pick a row by name: a tap or hold
  // strictly inside the band of rows left of the 40-pixel right strip moves
  // the cursor to the row (type and text too); a tap goes on as
  // selectCommand, a hold makes result SHOW_TOUCH_POPUP. Off the rows the
  // cursor goes to 0. In the strip, the top and bottom 40 pixels page up
  // (LEFT) and down (RIGHT); nothing happens outside the band. The rules
  // say where a screen differs.
  void touchListPrePass(int& command, int& result, const GuiPos& pos, int selectCommand,
                        ListTouchRules rules = ListTouchRules());
  // The page of a list whose rows start under a title two rows high: the
  // whole rows the list rectangle holds there. The movement keeps the
  // cursor off the last painted row, so it always stands on a painted one.
  // Every titled list takes its page from here.
  void fitPageUnderTitle();
  // Moves the rows of this draw under that title; either draw puts them
  // back at listTop when it is done.
  void startRowsUnderTitle();

  // The rows the list shows: listing's, unless a screen keeps its rows
  // elsewhere (the queue labels only the rows on screen). A row stays
  // valid until a row outside the page it lies on is asked for.
  virtual size_t rowCount() const { return listing.size(); }
  virtual const ListEntry& row(size_t i) { return listing[i]; }

  mpd_Connection* connection;
  std::vector<ListEntry> listing;
  std::vector<int> rowLookup;
  SDL_Surface* screen;
  TTF_Font* font;
  SDL_Rect textPos{};
  SDL_Rect* listRect;
  SDL_Rect rowRect{};
  SDL_Rect iconRect{};
  SDL_Rect upArrowRect{};
  SDL_Rect downArrowRect{};
  Config* config;
  int listTop = 0;
  int topItem = 0;
  int curItem = 0;
  int lastItem = 0;
  std::string curItemName;
  int curItemType = 0;
  int playState = 0;
  int rowHeight;
  int rowsMinusOne;
  SDL_Color itemColor{};
  SDL_Color curItemColor{};
  SDL_Surface* bg;
  SurfacePtr curItemBg;
  SurfacePtr selBg;
  SurfacePtr pauseImg;
  SurfacePtr downImg;
  SurfacePtr upImg;
  SurfacePtr folderIcon;
  SurfacePtr fileIcon;
  SurfacePtr filterIcon;
  TextCache rowTexts;  // the rows of the last draw
  bool refresh = true;
  bool imagesLoaded = false;
  bool initialised = false;
};
