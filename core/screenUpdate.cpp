/*
 * Collects the rectangles painted on the screen during a frame in one shared Marks, and showDrawn
 * sends them and empties it for the next frame. rects and all decide what is sent, while kept
 * holds the marks for whatever is drawn on top and must be read before showDrawn clears it. shown
 * outlives the call until the next one.
 */
#include "core/screenUpdate.h"

namespace {

// More rectangles than this go as the whole screen.
constexpr size_t kMostRects = 16;
// More than this are not kept for what draws on top.
constexpr size_t kMostKept = 256;

struct Marks {
  std::vector<SDL_Rect> rects;
  bool all = false;
  std::vector<SDL_Rect> shown;
  std::vector<SDL_Rect> kept;  // every mark of the frame, whole-screen or not
  bool keptAll = false;
};

Marks& marks() {
  static Marks m;
  return m;
}

}  // namespace

void markDrawn(const SDL_Surface* target, const SDL_Rect& rect) {
  if (!target || target != SDL_GetVideoSurface() || rect.w == 0 || rect.h == 0) return;
  Marks& m = marks();
  if (m.kept.size() >= kMostKept) m.keptAll = true;
  else m.kept.push_back(rect);
  if (m.all) return;
  // The 17th rectangle makes the frame a whole-screen one; the 16 before it are then covered and
  // dropped.
  if (m.rects.size() >= kMostRects) {
    m.all = true;
    m.rects.clear();
    return;
  }
  m.rects.push_back(rect);
}

void markScreenDrawn() {
  Marks& m = marks();
  m.all = true;
  m.rects.clear();
}

void showDrawn(SDL_Surface* screen) {
  Marks& m = marks();
  m.shown.clear();
  if (m.all) {
    m.shown.push_back(SDL_Rect{0, 0, static_cast<Uint16>(screen->w), static_cast<Uint16>(screen->h)});
    SDL_Flip(screen);
  } else if (!m.rects.empty()) {
    // SDL_UpdateRects wants rectangles within the screen.
    for (SDL_Rect r : m.rects) {
      // A rectangle at x -5 and 20 wide becomes x 0, 15 wide.
      const int x0 = r.x < 0 ? 0 : r.x, y0 = r.y < 0 ? 0 : r.y;
      const int x1 = r.x + r.w > screen->w ? screen->w : r.x + r.w;
      const int y1 = r.y + r.h > screen->h ? screen->h : r.y + r.h;
      // Wholly off the screen; a negative width would wrap in Uint16.
      if (x1 <= x0 || y1 <= y0) continue;
      m.shown.push_back(SDL_Rect{static_cast<Sint16>(x0), static_cast<Sint16>(y0),
                                 static_cast<Uint16>(x1 - x0), static_cast<Uint16>(y1 - y0)});
    }
    if (!m.shown.empty()) SDL_UpdateRects(screen, static_cast<int>(m.shown.size()), m.shown.data());
  }
  m.rects.clear();
  m.all = false;
  m.kept.clear();
  m.keptAll = false;
}

bool markedSinceShown(std::vector<SDL_Rect>& rects) {
  const Marks& m = marks();
  rects = m.kept;
  return !m.keptAll;
}

const std::vector<SDL_Rect>& lastShown() { return marks().shown; }
