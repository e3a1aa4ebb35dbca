// An icon with a label under it: the items of the main menu and the
// transport buttons of the full-screen now-playing view.
#pragma once

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <memory>
#include <string>

#include "core/commands.h"
#include "core/config.h"
#include "player/button.h"

class MenuButton final : public Button {
public:
  MenuButton(std::string label, std::string name, TTF_Font* font);
  // Items are held and copied by value: copies share the images and the
  // label surface, and each copy has its own mark.

  using Button::init;
  // A menu item in the cell (x, y, width, height): the highlight image
  // centred at the cell's top, the icon centred above the label.
  void init(Config& config, int x, int y, int code, int width, int height);
  // A transport button: place and images from the skin keys of its name;
  // taps hit the image. Its mark is never drawn (nothing clears it), so the
  // back image only sizes the button.
  void init(Config& config, int code);

  // TOUCH_TAP strictly inside touchRect (TOUCH_HOLD too for seeking
  // buttons, which marks them as a tap does) and MENU_SELECT on a marked
  // button give the button's code; everything else comes back unchanged.
  int processCommand(int command, GuiPos& pos);
  void updateStatus(int changes, const mpd_Status* status, bool force) override;
  void draw(SDL_Surface* screen, SDL_Surface* bg, bool force) override;

  bool selected = false;
  std::string label;
  std::string itemName;
  int code = 0;
  TTF_Font* font = nullptr;
  SDL_Color textColor{};
  std::shared_ptr<SDL_Surface> labelSurface;
  SDL_Rect touchRect{};
  SDL_Rect highlightRect{};
  bool hasLabel = false;
  // The highlight shows behind a marked item; transport buttons show none.
  bool showsMark = true;

private:
  void renderLabel();
};
