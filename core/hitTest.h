// The hit test of every touch target: strict on each edge, so a touch on a
// rectangle's border is outside it.
#pragma once

#include <SDL/SDL.h>

#include "core/commands.h"

inline bool strictlyInside(const GuiPos& pos, int x, int y, int w, int h) {
  return pos.x > x && pos.x < x + w && pos.y > y && pos.y < y + h;
}

inline bool strictlyInside(const GuiPos& pos, const SDL_Rect& r) {
  return strictlyInside(pos, r.x, r.y, r.w, r.h);
}
