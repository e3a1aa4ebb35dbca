/*
 * Renders a label and a song tag into one text surface and blits it at the skin's position. init
 * sets the colour and corner before the first render, since render copies clearRect, with the new
 * text size, into imageRect; each setText renders again at the same corner.
 */
#include "player/id3Button.h"

#include <utf8.h>

#include <cstdio>
#include <utility>

#include "core/blit.h"
#include "core/skinNumbers.h"

ID3Button::ID3Button(std::string label, std::string name, TTF_Font* font)
    : Button(name, "skin"), label(std::move(label)), itemName(std::move(name)), font(font) {
  // The parameter was moved from just above, so the test must read the member.
  hasLabel = !this->label.empty();
}

void ID3Button::init(Config& config) {
  unsigned char r = 0, g = 0, b = 0;
  config.getItemAsColor("sk_seek_textColor", r, g, b);
  textColor = SDL_Color{r, g, b, 0};
  clearRect.x = static_cast<Sint16>(skinNumber(config, "sk_" + itemName + "_x"));
  clearRect.y = static_cast<Sint16>(skinNumber(config, "sk_" + itemName + "_y"));
  render(label + " ");
}

void ID3Button::setText(const std::string& value) {
  // Tags come from the peer; the renderer gets well-formed UTF-8 only.
  std::string clean;
  utf8::replace_invalid(value.begin(), value.end(), std::back_inserter(clean));
  render(label + clean);
}

void ID3Button::render(const std::string& text) {
  text_ = text;
  textSurface.reset();
  if (font) textSurface = renderText(font, text, textColor);
  // With no surface both rectangles shrink to zero size.
  clearRect.w = static_cast<Uint16>(textSurface ? textSurface->w : 0);
  clearRect.h = static_cast<Uint16>(textSurface ? textSurface->h : 0);
  imageRect = clearRect;
}

void ID3Button::draw(SDL_Surface* screen, SDL_Surface*, bool force) {
  if ((force || needsRedraw) && hasLabel) blitAt(textSurface.get(), screen, imageRect);
  needsRedraw = false;
}
