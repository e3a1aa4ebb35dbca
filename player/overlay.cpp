#include "player/overlay.h"

#include <cstdio>

#include "core/blit.h"
#include "core/hitTest.h"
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

void Overlay::draw(bool force) {
  if (!initialised) initAll();
  if (!force) return;
  std::printf("should be after \n");
  drawImage(IMG_PREV, squares[SQ_PREV]);
  drawImage(IMG_NEXT, squares[SQ_NEXT]);
  drawImage(IMG_RW, squares[SQ_RW]);
  drawImage(IMG_FF, squares[SQ_FF]);
  std::printf("ps %d\n", playlist.getPlayState());
  drawImage(playlist.getPlayState() == MPD_STATUS_STATE_PLAY ? IMG_PAUSE : IMG_PLAY,
            squares[SQ_PLAY]);
  drawImage(IMG_STOP, squares[SQ_STOP]);
  drawImage(IMG_MENU, squares[SQ_MENU]);
  drawImage(IMG_EXIT, squares[SQ_EXIT]);
  SDL_SetClipRect(screen, nullptr);
}

// An image cut to its square; a button without an image leaves the view showing.
void Overlay::drawImage(Image image, const SDL_Rect& square) {
  if (!images[image]) return;
  SDL_SetClipRect(screen, &square);
  blitAt(images[image].get(), screen, square);
}

void Overlay::initAll() {
  const std::string set = config.getItem("sk_overlay");
  for (int i = 0; i < IMAGES; ++i) {
    images[i] = loadImage("overlays/" + set + "/" + kImageFiles[i], true);
    if (!images[i]) images[i] = loadImage(std::string("overlays/default/") + kImageFiles[i], true);
    if (!images[i])
      std::printf("Unable to load overlay image %s: %s\n", kImageFiles[i], SDL_GetError());
  }
  initialised = true;
}
