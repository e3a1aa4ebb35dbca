// What a frame drew on the screen, so that the frame sends only that to the
// display: a frame that drew nothing costs no X round trip, a marquee step
// sends one line. Restoring the background marks its rectangle; whatever
// draws on the screen outside a rectangle restored in the same frame marks
// its own. Main thread only.
#pragma once

#include <SDL/SDL.h>

#include <vector>

// Marks rect of target as drawn when target is the screen.
void markDrawn(const SDL_Surface* target, const SDL_Rect& rect);
// Marks the whole screen: a forced frame, a dialog drawn on top.
void markScreenDrawn();
// Sends what was marked since the last call to the display (nothing, the
// rectangles, or the whole screen) and starts over.
void showDrawn(SDL_Surface* screen);
// Every rectangle marked since the last showDrawn, as marked (a
// whole-screen mark adds none), for what is drawn on top of the frame; false
// when more were marked than are kept.
bool markedSinceShown(std::vector<SDL_Rect>& rects);
// What the last showDrawn sent; the whole screen is one rectangle of its
// size. For tests.
const std::vector<SDL_Rect>& lastShown();
