/*
 * Loads a screenshot and reads its pixels; loadShot brings the image into one fixed 32-bit layout,
 * which at and brightPixels depend on.
 */
#include "tests/support/screenshot.h"

#include <SDL/SDL_image.h>

SurfacePtr loadShot(const std::string& path) {
  SurfacePtr raw(IMG_Load(path.c_str()));
  if (!raw) return nullptr;
  SDL_PixelFormat format{};
  format.BitsPerPixel = 32;
  format.BytesPerPixel = 4;
  format.Rmask = 0x00ff0000;
  format.Gmask = 0x0000ff00;
  format.Bmask = 0x000000ff;
  format.Rshift = 16;
  format.Gshift = 8;
  format.Bshift = 0;
  return SurfacePtr(SDL_ConvertSurface(raw.get(), &format, SDL_SWSURFACE));
}

Rgb at(SDL_Surface* shot, int x, int y) {
  // The pitch is in bytes, so y * pitch / 4 counts 4-byte pixels: with pitch 1280, x 5 and y 2
  // give index 645. The point must lie inside the surface.
  const Uint32 pixel = static_cast<Uint32*>(shot->pixels)[y * shot->pitch / 4 + x];
  Uint8 r, g, b;
  SDL_GetRGB(pixel, shot->format, &r, &g, &b);
  return {r, g, b};
}

int brightPixels(SDL_Surface* shot, int x0, int y0, int w, int h, int level) {
  int count = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const Rgb c = at(shot, x, y);
      if (c.r > level && c.g > level && c.b > level) ++count;
    }
  return count;
}
