#include "player/menuButton.h"

#include <SDL/SDL_image.h>

#include <cstdio>
#include <utility>

#include "core/hitTest.h"

namespace {

std::shared_ptr<SDL_Surface> share(SurfacePtr surface) {
  return std::shared_ptr<SDL_Surface>(surface.release(), SurfaceDeleter());
}

void blit(SDL_Surface* image, SDL_Surface* screen, int x, int y) {
  // SDL rewrites the destination rectangle of a clipped blit: a copy each time.
  SDL_Rect dst{static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
  SDL_BlitSurface(image, nullptr, screen, &dst);
}

}  // namespace

MenuButton::MenuButton(std::string label, std::string name, TTF_Font* font)
    : Button(name, "overlay"),
      label(std::move(label)),
      itemName(std::move(name)),
      font(font) {
  hasLabel = !this->label.empty();
}

MenuButton::MenuButton(const MenuButton& other) : Button(other.name, other.kind) {
  copyFrom(other);
}

MenuButton& MenuButton::operator=(const MenuButton& other) {
  if (this != &other) {
    name = other.name;
    kind = other.kind;
    copyFrom(other);
  }
  return *this;
}

void MenuButton::copyFrom(const MenuButton& other) {
  imageRect = other.imageRect;
  clearRect = other.clearRect;
  srcRect = other.srcRect;
  hasBack = other.hasBack;
  hasFore = other.hasFore;
  needsRedraw = other.needsRedraw;
  selected = other.selected;
  label = other.label;
  itemName = other.itemName;
  code = other.code;
  font = other.font;
  textColor = other.textColor;
  labelSurface = other.labelSurface;
  touchRect = other.touchRect;
  highlightRect = other.highlightRect;
  hasLabel = other.hasLabel;
  showsMark = other.showsMark;
  back_ = other.back_;
  fore_ = other.fore_;
}

void MenuButton::shareImages() {
  back_ = share(std::move(backImage));
  fore_ = share(std::move(foreImage));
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
  shareImages();

  this->code = code;
  srcRect = SDL_Rect{0, 0, imageRect.w, imageRect.h};
  renderLabel();
  touchRect = imageRect;
  needsRedraw = true;
}

void MenuButton::init(Config& config, int code) {
  this->code = code;
  Button::init(config);
  shareImages();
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
  labelSurface = share(renderText(font, label, textColor));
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
  if (hasBack && selected && showsMark && back_) blit(back_.get(), screen, highlightRect.x, highlightRect.y);
  if (hasFore && fore_) blit(fore_.get(), screen, imageRect.x, imageRect.y);
  if (hasLabel && labelSurface) {
    // Centred under the icon, or on the cell without one.
    const int left = hasFore && fore_ ? imageRect.x : clearRect.x;
    const int width = hasFore && fore_ ? fore_->w : clearRect.w;
    const int top = hasFore && fore_ ? imageRect.y : clearRect.y;
    blit(labelSurface.get(), screen, left + (width - labelSurface->w) / 2, top + 48);
  }
  needsRedraw = false;
}
