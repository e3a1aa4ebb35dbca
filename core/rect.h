// A rectangle from plain numbers; a negative size counts as 0.
#pragma once

#include <SDL/SDL.h>

inline SDL_Rect rectOf(int x, int y, int w, int h) {
  SDL_Rect rect{};
  rect.x = static_cast<Sint16>(x);
  rect.y = static_cast<Sint16>(y);
  rect.w = static_cast<Uint16>(w < 0 ? 0 : w);
  rect.h = static_cast<Uint16>(h < 0 ? 0 : h);
  return rect;
}
