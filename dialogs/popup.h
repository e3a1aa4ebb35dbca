// The one modal list dialog: a framed, titled list drawn over the active
// view. Its two contents are a view's touch context menu and the key-binding
// help; the chosen row becomes a command code for the frame loop.
#pragma once

#include <SDL/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/config.h"
#include "core/gp2xregs.h"
#include "core/mpdClient.h"
#include "core/scroller.h"
#include "core/sdlHandles.h"

// What a touch-menu row runs; the second field is spare.
struct listingExtras_t {
  int32_t command = 0;
  int32_t unused = 0;
};

class Popup : public Scroller {
public:
  // area is the frame loop's popup rectangle; every opening rewrites it in
  // place. The on-screen keyboard joins the arguments after regs (as
  // Keyboard&, held but unused here) once it exists. Throws
  // std::runtime_error when the popup font cannot be opened or the skin
  // gives a row height below one pixel.
  Popup(mpd_Connection* connection, SDL_Surface* screen, Config& config, SDL_Rect& area,
        int unusedRowHeight, int rowsMinusOne, GP2XRegs& regs);
  ~Popup() override;
  Popup(const Popup&) = delete;
  Popup& operator=(const Popup&) = delete;

  void initItemIndexLookup() override;
  // Places the dialog at rect (copied into the area).
  void setSize(SDL_Rect& rect);

  // The offer while shown: 0 for a command used up, MENU_SELECT when a row
  // was chosen, anything else unchanged.
  int processCommand(int command, GuiPos& pos);
  // The command the current row stands for.
  int processPopupCommand();
  void draw();

  // Fill, place and title the dialog; each returns 1, the popup-shown flag.
  int showPopupTouch(SDL_Surface* screen, Config& store, int view);
  // Reads "keys" afresh. When it cannot be read, says so on stdout and shows
  // the labels without keys.
  int showPopupHelp(SDL_Surface* screen, Config& store, int view);

protected:
  void drawSelectList();
  void useRows(std::vector<ListEntry> rows);
  void placeCentred(SDL_Surface* screen, int width, int height);

  std::string title;
  SDL_Rect borderRect{};
  SDL_Color borderColor{};
  SDL_Color backColor{};
  int popupType = SELECT_POPUP;
  bool showGlobalBindings = false;
  std::vector<listingExtras_t> rowCommands;

private:
  Popup(mpd_Connection* connection, SDL_Surface* screen, Config& config, SDL_Rect& area,
        int rowsMinusOne, GP2XRegs& regs, FontPtr font);

  FontPtr popupFont_;
  GP2XRegs& regs_;
};
