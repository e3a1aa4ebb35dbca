// A message a screen shows in place of its title when something the user
// asked for failed: the handheld has no terminal, so stdout alone says
// nothing to its user.
#pragma once

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <string>

#include "core/config.h"

class Notice {
public:
  // The language text of key; fallback when the language file has none.
  void show(Config& config, const char* key, const char* fallback);
  void clear() { text_.clear(); }
  const std::string& text() const { return text_; }

  // Draws the message in colour, or the title when there is none, at where.
  void drawInPlaceOf(SDL_Surface* title, SDL_Surface* screen, TTF_Font* font, SDL_Color colour,
                     SDL_Rect where) const;

private:
  std::string text_;
};
