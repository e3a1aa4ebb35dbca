// Blits that leave the caller's rectangles alone: SDL 1.2 writes the clipped
// rectangle back into the destination of a blit, so each blit here gets a
// copy, and a narrow image cannot shrink a band the caller clips to later.
#pragma once

#include <SDL/SDL.h>

// The image, or its part, with its top-left corner at (x, y). Nothing
// without an image or a screen.
inline void blitAt(SDL_Surface* image, SDL_Surface* screen, int x, int y,
                   const SDL_Rect* part = nullptr) {
  if (!image || !screen) return;
  SDL_Rect src = part ? *part : SDL_Rect{};
  SDL_Rect dst{static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
  SDL_BlitSurface(image, part ? &src : nullptr, screen, &dst);
}

// The same with the corner at where's x and y (its size is not used).
inline void blitAt(SDL_Surface* image, SDL_Surface* screen, const SDL_Rect& where,
                   const SDL_Rect* part = nullptr) {
  blitAt(image, screen, where.x, where.y, part);
}

// The background's part under rect, blitted back to the same place.
inline void copyBackground(SDL_Surface* bg, SDL_Surface* screen, const SDL_Rect& rect) {
  blitAt(bg, screen, rect, &rect);
}
