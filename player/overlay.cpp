#include "player/overlay.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/blit.h"
#include "core/hitTest.h"
#include "core/screenUpdate.h"
#include "core/skinNumbers.h"
#include "library/playlist.h"

namespace {

constexpr int kSide = 48;

// In the order of the Image enum.
const char* const kImageFiles[] = {"play.png", "pause.png", "ff.png",   "rw.png",  "prev.png",
                                   "next.png", "menu.png",  "exit.png", "stop.png"};

SDL_Rect square(int x, int y) {
  return SDL_Rect{static_cast<Sint16>(x), static_cast<Sint16>(y), kSide, kSide};
}

}  // namespace

Overlay::Overlay(mpd_Connection* connection, SDL_Surface* screen, Config& config, SDL_Rect& rect,
                 Playlist& playlist)
    : connection(connection), screen(screen), rect(rect), config(config), playlist(playlist) {
  // Two columns at the screen's sides, four rows; fixed for 320x240.
  squares[SQ_PREV] = square(8, 8);
  // The right column ends at 264 + 48 = 312, which leaves the same 8 pixels as on the left. The
  // last row ends at 184 + 48 = 232, again 8 short of the edge.
  squares[SQ_NEXT] = square(264, 8);
  squares[SQ_RW] = square(8, 60);
  squares[SQ_FF] = square(264, 60);
  squares[SQ_PLAY] = square(8, 112);
  squares[SQ_STOP] = square(264, 112);
  squares[SQ_MENU] = square(8, 184);
  squares[SQ_EXIT] = square(264, 184);
  clickRegion1 = readRegion(1);
  clickRegion2 = readRegion(2);
}

SDL_Rect Overlay::readRegion(int number) {
  const std::string key = "sk_overlay_click_" + std::to_string(number) + "_";
  SDL_Rect region{};
  region.x = static_cast<Sint16>(skinNumber(config, key + "x"));
  region.y = static_cast<Sint16>(skinNumber(config, key + "y"));
  region.w = static_cast<Uint16>(std::max(0, skinNumber(config, key + "w")));
  region.h = static_cast<Uint16>(std::max(0, skinNumber(config, key + "h")));
  return region;
}

bool Overlay::inside(const SDL_Rect& r, const GuiPos& pos) {
  return strictlyInside(pos, r);
}

int Overlay::processCommand(int command, GuiPos& pos, bool shown, int view) {
  if (!actsIn(view) || command <= 0) return command;
  if (!shown) {
    if (command == TOUCH_TAP && (inside(clickRegion1, pos) || inside(clickRegion2, pos)))
      return SHOW_CONTROLS;
    return command;
  }
  if (command == TOUCH_TAP) {
    static const struct {
      Square square;
      int code;
    } kTaps[] = {{SQ_PREV, PL_PREV}, {SQ_PLAY, PLAY_PAUSE}, {SQ_STOP, STOP},
                 {SQ_NEXT, PL_NEXT}, {SQ_MENU, SHOW_MENU},  {SQ_EXIT, EXIT}};
    for (const auto& tap : kTaps)
      if (inside(squares[tap.square], pos)) return tap.code;
    return SHOW_CONTROLS;  // a tap beside the buttons puts the overlay away
  }
  if (command == TOUCH_HOLD) {
    if (inside(squares[SQ_RW], pos)) return PL_REW;
    if (inside(squares[SQ_FF], pos)) return PL_FF;
  }
  return command;
}

// The buttons are partly transparent, so one is never blended over itself:
// each square keeps what the screens drew under it, taken from what they
// drew this frame, and a square is painted again from that and its image
// whenever something was drawn under it or its image changed.
void Overlay::draw(bool force, bool fresh) {
  if (!initialised) initAll();
  const Image play = playlist.getPlayState() == MPD_STATUS_STATE_PLAY ? IMG_PAUSE : IMG_PLAY;
  const bool playChanged = shownPlay != IMAGES && play != shownPlay;
  if (force || playChanged) {
    std::printf("should be after \n");
    std::printf("ps %d\n", playlist.getPlayState());
  }
  std::vector<SDL_Rect> drawn;
  // Too much drawn to tell: the screen under the buttons counts as new.
  const bool whole = fresh || !markedSinceShown(drawn);
  static const Image kImages[SQUARES] = {IMG_PREV, IMG_NEXT, IMG_RW,   IMG_FF,
                                         IMG_PLAY, IMG_STOP, IMG_MENU, IMG_EXIT};
  for (int i = 0; i < SQUARES; ++i) {
    const SDL_Rect& sq = squares[i];
    bool changed = takeUnder(i, whole, drawn);
    const Image image = i == SQ_PLAY ? play : kImages[i];
    if (i == SQ_PLAY && playChanged) changed = true;
    if (!changed) continue;
    SDL_SetClipRect(screen, &sq);
    blitAt(under[i].get(), screen, sq);
    // A button without an image leaves the view showing.
    blitAt(images[image].get(), screen, sq);
    markDrawn(screen, sq);
  }
  if (under[SQ_PLAY]) shownPlay = play;
  SDL_SetClipRect(screen, nullptr);
}

// Copies what was drawn in square i this frame (all of it when whole) to
// the square's copy of the screen under it; true when there was any.
bool Overlay::takeUnder(int i, bool whole, const std::vector<SDL_Rect>& drawn) {
  const SDL_Rect& sq = squares[i];
  if (!under[i]) {
    if (!whole) return false;  // never shown: nothing of it is on the screen
    const SDL_PixelFormat* f = screen->format;
    under[i].reset(SDL_CreateRGBSurface(SDL_SWSURFACE, sq.w, sq.h, f->BitsPerPixel, f->Rmask,
                                        f->Gmask, f->Bmask, 0));
    if (!under[i]) return false;
  }
  SDL_SetClipRect(screen, nullptr);
  if (whole) {
    blitAt(screen, under[i].get(), 0, 0, &sq);
    return true;
  }
  bool any = false;
  for (const SDL_Rect& r : drawn) {
    const int x0 = std::max<int>(r.x, sq.x), y0 = std::max<int>(r.y, sq.y);
    const int x1 = std::min(r.x + r.w, sq.x + sq.w), y1 = std::min(r.y + r.h, sq.y + sq.h);
    if (x1 <= x0 || y1 <= y0) continue;
    const SDL_Rect part{static_cast<Sint16>(x0), static_cast<Sint16>(y0),
                        static_cast<Uint16>(x1 - x0), static_cast<Uint16>(y1 - y0)};
    blitAt(screen, under[i].get(), x0 - sq.x, y0 - sq.y, &part);
    any = true;
  }
  return any;
}

void Overlay::initAll() {
  const std::string set = config.getItem("sk_overlay");
  for (int i = 0; i < IMAGES; ++i) {
    images[i] = loadImage("overlays/" + set + "/" + kImageFiles[i], true);
    // The fallback works image by image, so a set may bring only some of the files.
    if (!images[i]) images[i] = loadImage(std::string("overlays/default/") + kImageFiles[i], true);
    if (!images[i])
      std::printf("Unable to load overlay image %s: %s\n", kImageFiles[i], SDL_GetError());
  }
  // Set even when images failed to load, so that later draws do not search the disk again.
  initialised = true;
}
