// Owners for SDL handles: each surface and font the program makes has
// exactly one owner, and the free calls live only in these deleters.
#pragma once

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <memory>
#include <string>

struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const;
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

struct FontDeleter {
  void operator()(TTF_Font* font) const;
};
using FontPtr = std::unique_ptr<TTF_Font, FontDeleter>;

// Loads an image and converts it to the display format (with its alpha
// channel when asked). Null when the file does not load; the reason is then
// in SDL_GetError(). Without a video mode the image is returned unconverted.
SurfacePtr loadImage(const std::string& path, bool withAlpha = true);

// Opens a font; null when it cannot be opened.
FontPtr openFont(const std::string& path, int pointSize);

// Blended text. An empty text (for which SDL_ttf gives no surface) becomes a
// transparent surface of width 0 and the font's height, so callers never
// handle a null text image.
SurfacePtr renderText(TTF_Font* font, const std::string& text, SDL_Color color,
                      bool latin1 = false);

// Blits the part of the background under rect back onto the screen, clipped
// to rect. The first step of every repaint.
void restoreBackground(SDL_Surface* screen, SDL_Surface* bg, SDL_Rect rect);
