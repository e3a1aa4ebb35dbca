#include "player/menuButton.h"

#include <SDL/SDL_image.h>

#include <cstdio>
#include <utility>

#include "core/blit.h"
#include "core/hitTest.h"

MenuButton::MenuButton(std::string label, std::string name, TTF_Font* font)
    : Button(name, "overlay"),
      label(std::move(label)),
      itemName(std::move(name)),
      font(font) {
  hasLabel = !this->label.empty();
}

void MenuButton::init(Config& config, int x, int y, int code, int width, int height) {
  unsigned char r = 0, g = 0, b = 0;
  config.getItemAsColor("sk_seek_textColor", r, g, b);
  textColor = SDL_Color{r, g, b, 0};

  const SDL_Rect cell{static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(width),
                      static_cast<Uint16>(height)};
  clearRect = cell;
  imageRect = cell;
  highlightRect = cell;

  backImage = loadImage("skins/" + config.getItem("skin") + "/bg_menuItem.png");
  hasBack = backImage != nullptr;
  if (hasBack) {
    highlightRect.x = static_cast<Sint16>(x + (width - backImage->w) / 2);
    highlightRect.y = static_cast<Sint16>(y);
    highlightRect.w = static_cast<Uint16>(backImage->w);
    highlightRect.h = static_cast<Uint16>(backImage->h);
  } else {
    std::printf("Unable to load button image: %s\n", IMG_GetError());
  }
  foreImage = loadImage(imageDir(config) + "menu_" + itemName + ".png");
  hasFore = foreImage != nullptr;
  if (hasFore) {
    imageRect.x = static_cast<Sint16>(x + (width - foreImage->w) / 2);
    if (!hasBack) {
      imageRect.w = static_cast<Uint16>(foreImage->w);
      imageRect.h = static_cast<Uint16>(foreImage->h);
    }
  } else {
    std::printf("Unable to load alt button image: %s\n", IMG_GetError());
  }

  this->code = code;
  srcRect = SDL_Rect{0, 0, imageRect.w, imageRect.h};
  renderLabel();
  touchRect = imageRect;
  needsRedraw = true;
}

void MenuButton::init(Config& config, int code) {
  this->code = code;
  Button::init(config);
  touchRect = imageRect;
  highlightRect = imageRect;
  showsMark = false;
  renderLabel();
  needsRedraw = true;
}

void MenuButton::renderLabel() {
  labelSurface.reset();
  if (!hasLabel) return;
  if (!font) {
    std::printf("No font for the label \"%s\"\n", label.c_str());
    return;
  }
  labelSurface = renderText(font, label, textColor);
}

int MenuButton::processCommand(int command, GuiPos& pos) {
  if (command <= 0) return command;
  const bool inside = strictlyInside(pos, touchRect);
  switch (command) {
    case TOUCH_TAP:
      if (!inside) return command;
      selected = true;
      return code;
    case TOUCH_HOLD:
      if (!inside || (code != PL_FF && code != PL_REW)) return command;
      selected = true;
      return code;
    case MENU_SELECT:
      return selected ? code : command;
    default:
      return command;
  }
}

void MenuButton::updateStatus(int, const mpd_Status*, bool) {}

void MenuButton::draw(SDL_Surface* screen, SDL_Surface* bg, bool force) {
  if (!force && !needsRedraw) return;
  restore(screen, bg);
  if (hasBack && selected && showsMark) blitAt(backImage.get(), screen, highlightRect.x, highlightRect.y);
  if (hasFore) blitAt(foreImage.get(), screen, imageRect.x, imageRect.y);
  if (hasLabel && labelSurface) {
    // Centred under the icon, or on the cell without one.
    const int left = hasFore ? imageRect.x : clearRect.x;
    const int width = hasFore ? foreImage->w : clearRect.w;
    const int top = hasFore ? imageRect.y : clearRect.y;
    blitAt(labelSurface.get(), screen, left + (width - labelSurface->w) / 2, top + 48);
  }
  needsRedraw = false;
}
