// The touch overlay end to end: the installed program under Xvfb with the
// default skin and overlay images. The controls key shows the overlay
// (screenshot), clicks on its play/pause and next buttons drive the daemon
// (mpc confirms), and the controls key again puts it away, the queue
// repainting where the buttons were; its menu button puts it away too.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/sdlHandles.h"
#include "tests/support/e2e.h"

namespace {

Uint32 pixelAt(SDL_Surface* shot, int x, int y) {
  return static_cast<Uint32*>(shot->pixels)[y * shot->pitch / 4 + x] & 0xffffff;
}

void rgbAt(SDL_Surface* shot, int x, int y, Uint8& r, Uint8& g, Uint8& b) {
  SDL_GetRGB(pixelAt(shot, x, y), shot->format, &r, &g, &b);
}

// The 48x48 squares of the overlay's buttons.
struct Square {
  const char* name;
  int x, y;
};
const Square kSquares[] = {{"prev", 8, 8},   {"next", 264, 8},  {"rw", 8, 60},
                           {"ff", 264, 60},  {"play", 8, 112},  {"stop", 264, 112},
                           {"menu", 8, 184}, {"exit", 264, 184}};

// A button drawn in its square: the bright rim of its disc on the square's
// middle row, and a glyph in its middle: light, or the exit's warm power sign.
bool buttonShown(SDL_Surface* s, const Square& sq) {
  int rim = 0, glyph = 0;
  for (int x = sq.x; x < sq.x + 6; ++x) {
    Uint8 r, g, b;
    rgbAt(s, x, sq.y + 24, r, g, b);
    rim += (b > 150 && g > 120) || (r > 180 && g < 140);  // accent blue, or exit's red
  }
  for (int y = sq.y + 12; y < sq.y + 36; ++y)
    for (int x = sq.x + 12; x < sq.x + 36; ++x) {
      Uint8 r, g, b;
      rgbAt(s, x, y, r, g, b);
      glyph += (r > 200 && g > 200 && b > 200) || (r > 200 && g > 130 && g < 200 && b < 110);
    }
  return rim > 0 && glyph > 40;
}

bool allButtonsShown(SDL_Surface* s) {
  for (const auto& sq : kSquares)
    if (!buttonShown(s, sq)) return false;
  return true;
}

// The pixels of the squares over the list rows that neither the song change
// nor the play state moves (list rows 4 to 7, y 100..170).
bool sameListBand(SDL_Surface* a, SDL_Surface* b) {
  for (int y = 100; y < 170; ++y)
    for (int x : {8, 264})
      for (int dx = 0; dx < 48; ++dx)
        if (pixelAt(a, x + dx, y) != pixelAt(b, x + dx, y)) return false;
  return true;
}

// Light text in the now-playing header (8,4 304x34), right of the prev square.
int headerText(SDL_Surface* s) {
  int n = 0;
  for (int y = 4; y < 38; ++y)
    for (int x = 60; x < 312; ++x) {
      Uint8 r, g, b;
      rgbAt(s, x, y, r, g, b);
      n += r > 180 && g > 180 && b > 180;
    }
  return n;
}

class OverlayRun : public E2eRun {
public:
  OverlayRun() { dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n"); }
  void start() {
    ASSERT_EQ(dir.startDaemon(), 0);
    ASSERT_TRUE(dir.waitForDaemon());
    dir.mpc("add /");
    dir.mpc("random off");
    dir.mpc("play 1");
    dir.mpc("pause");
    launch();
  }
  bool statusHas(const std::string& text) {
    return waitFor([&] { return dir.mpc("status").find(text) != std::string::npos; }, kStart);
  }
};

}  // namespace

TEST(OverlayEndToEnd, ControlsKeyShowsItsButtonsDriveTheDaemonAndItHidesAgain) {
  OverlayRun run;
  run.start();
  ASSERT_EQ(keysymFor(run.dir.read("keys"), "SHOW_CONTROLS"), "c");
  // The queue as it stands before the overlay: the list rows painted.
  SurfacePtr before;
  ASSERT_TRUE(run.waitForShot("before.png", [&](SDL_Surface* s) {
    if (buttonShown(s, kSquares[4])) return false;
    SurfacePtr again = run.shot("before2.png");  // settled: two shots alike
    if (!again || !sameListBand(s, again.get())) return false;
    before = std::move(again);
    return true;
  })) << run.program->output();

  // The screens have had the daemon's first status (its update job among
  // it), so the overlay opens on the real play state.
  ASSERT_TRUE(run.program->waitForLine("updating db 0", kStart)) << run.program->output();
  run.press("SHOW_CONTROLS");
  ASSERT_TRUE(run.waitForShot("shown.png", allButtonsShown)) << run.program->output();
  // Paused: the play image, as the draw reports.
  EXPECT_TRUE(run.program->waitForLine("ps 3", 10000)) << run.program->output();
  {
    SurfacePtr s = run.shot("shown.png");
    ASSERT_TRUE(s);
    EXPECT_FALSE(sameListBand(s.get(), before.get()));
  }

  // Play/pause button: plays, then pauses again.
  run.click(32, 136);
  EXPECT_TRUE(run.statusHas("[playing]")) << run.dir.mpc("status");
  EXPECT_TRUE(run.program->waitForLine("ps 2", 10000)) << run.program->output();
  run.click(32, 136);
  EXPECT_TRUE(run.statusHas("[paused]")) << run.dir.mpc("status");

  // Next button: the second song of the queue.
  run.click(288, 32);
  EXPECT_TRUE(run.statusHas("#2/")) << run.dir.mpc("status");
  // The overlay stays up over it.
  EXPECT_TRUE(run.waitForShot("after-next.png", allButtonsShown));

  // The controls key again: the overlay goes, the list rows come back
  // exactly as they were, the gap above the list is the background again and
  // the header names the new song.
  run.press("SHOW_CONTROLS");
  EXPECT_TRUE(run.waitForShot("hidden.png", [&](SDL_Surface* s) {
    for (const auto& sq : kSquares)
      if (buttonShown(s, sq)) return false;
    return sameListBand(s, before.get()) &&
           pixelAt(s, 30, 40) == pixelAt(before.get(), 30, 40) && headerText(s) > 30;
  })) << run.program->output();

  // Shown again, its menu button puts it away as it opens the menu.
  run.press("SHOW_CONTROLS");
  ASSERT_TRUE(run.waitForShot("again.png", allButtonsShown)) << run.program->output();
  run.click(32, 208);
  EXPECT_TRUE(run.waitForShot("menu.png", [&](SDL_Surface* s) {
    for (const auto& sq : kSquares)
      if (buttonShown(s, sq)) return false;
    return true;
  })) << run.program->output();

  run.program->terminate();
  EXPECT_EQ(run.program->waitExit(), 0);
}
