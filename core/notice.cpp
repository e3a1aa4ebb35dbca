/*
 * Holds one text, looked up by key when show() is called, and paints it in the place the caller's
 * title would otherwise take.
 */
#include "core/notice.h"

#include "core/blit.h"
#include "core/sdlHandles.h"

void Notice::show(Config& config, const char* key, const char* fallback) {
  text_ = config.getItem(key);
  if (text_.empty()) text_ = fallback;
}

void Notice::drawInPlaceOf(SDL_Surface* title, SDL_Surface* screen, TTF_Font* font,
                           SDL_Color colour, SDL_Rect where) const {
  if (!screen) return;
  const SurfacePtr message = text_.empty() ? nullptr : renderText(font, text_, colour);
  // Without a rendered message, the title is drawn.
  SDL_Surface* shown = message ? message.get() : title;
  blitAt(shown, screen, where);
}
