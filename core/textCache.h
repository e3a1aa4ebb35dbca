// Rendered texts kept from one draw of a list to the next: rows that did not
// change are blitted again instead of rendered again with the font.
#pragma once

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <map>
#include <string>
#include <tuple>

#include "core/sdlHandles.h"

class TextCache {
public:
  // The text as renderText draws it, rendered at its first use. Stays valid
  // until the end of the next draw that does not use it.
  SDL_Surface* get(TTF_Font* font, const std::string& text, SDL_Color color,
                   bool latin1 = false);
  // Ends a draw: whatever it did not use is dropped.
  void endDraw();

private:
  using Key = std::tuple<TTF_Font*, Uint32, bool, std::string>;
  struct Entry {
    SurfacePtr image;
    bool used = false;
  };
  std::map<Key, Entry> entries_;
};
