// Reading the pixels of an end-to-end screenshot: the PNG converted to a
// 32-bit surface, one colour at a point, light text in a rectangle.
#pragma once

#include <SDL/SDL.h>

#include <string>

#include "core/sdlHandles.h"

// The PNG at path as a 32-bit XRGB surface; null when it cannot be read.
SurfacePtr loadShot(const std::string& path);

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// The colour at x,y of a surface from loadShot.
Rgb at(SDL_Surface* shot, int x, int y);

// Pixels in the w x h rectangle at x0,y0 whose three channels all exceed level.
int brightPixels(SDL_Surface* shot, int x0, int y0, int w, int h, int level = 180);
