// The button bar end to end: the installed program under Xvfb with the
// default skin; the volume keys move the volume wedge (screenshots), a
// click on the random key toggles random and a click on the seek bar seeks,
// as the daemon confirms.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <functional>
#include <memory>
#include <string>

#include "core/sdlHandles.h"
#include "tests/support/e2e.h"

namespace {

void rgbAt(SDL_Surface* shot, int x, int y, Uint8& r, Uint8& g, Uint8& b) {
  const Uint32 pixel = static_cast<Uint32*>(shot->pixels)[y * shot->pitch / 4 + x];
  SDL_GetRGB(pixel, shot->format, &r, &g, &b);
}

// Lit columns of the volume wedge (skin: 60x18 at 6,218): its bottom row,
// where every segment has a pixel; the empty bar is a dim grey-blue.
int litVolumeColumns(SDL_Surface* shot) {
  int lit = 0;
  for (int x = 6; x < 66; ++x) {
    Uint8 r, g, b;
    rgbAt(shot, x, 235, r, g, b);
    if (r > 120 || g > 120) ++lit;
  }
  return lit;
}

// The random key (22x22 at 72,216) lit: its accent-tinted face.
bool randomLit(SDL_Surface* shot) {
  Uint8 r, g, b;
  rgbAt(shot, 74, 227, r, g, b);
  return b > 60 && g > 40;
}

// Anything painted in the bottom strip.
int stripPixels(SDL_Surface* shot) {
  int n = 0;
  for (int y = 214; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      Uint8 r, g, b;
      rgbAt(shot, x, y, r, g, b);
      n += r + g + b > 60;
    }
  return n;
}

class ButtonsRun : public E2eRun {
public:
  ButtonsRun() {
    dir.setConf("softwareVolume", "on");
    dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n");
  }
  void start() {
    ASSERT_EQ(dir.startDaemon(), 0);
    ASSERT_TRUE(dir.waitForDaemon());
    dir.mpc("add \"Aurora Vale/Quiet Hours/01 Dusk.ogg\"");
    dir.mpc("play");
    dir.mpc("pause");
    dir.mpc("random off");
    launch();
  }
};

}  // namespace

TEST(ButtonsEndToEnd, VolumeKeysMoveTheWedgeAndClicksToggleRandomAndSeek) {
  ButtonsRun run;
  run.start();
  // The first status: volume step 10 of 20, so 10 of the 20 two-pixel
  // segments are lit.
  ASSERT_TRUE(run.waitForShot("first.png", [](SDL_Surface* s) {
    return litVolumeColumns(s) == 20;
  })) << run.program->output();
  {
    SurfacePtr s = run.shot("first.png");
    ASSERT_TRUE(s);
    EXPECT_GT(stripPixels(s.get()), 500);
    EXPECT_FALSE(randomLit(s.get()));
  }

  run.press("VOL_UP");
  EXPECT_TRUE(run.waitForShot("up.png", [](SDL_Surface* s) { return litVolumeColumns(s) == 22; }));
  EXPECT_NE(run.dir.mpc("volume").find("55%"), std::string::npos);
  run.press("VOL_DOWN");
  run.press("VOL_DOWN");
  EXPECT_TRUE(
      run.waitForShot("down.png", [](SDL_Surface* s) { return litVolumeColumns(s) == 18; }));
  EXPECT_NE(run.dir.mpc("volume").find("45%"), std::string::npos);

  // A click on the random key.
  run.click(83, 227);
  EXPECT_TRUE(waitFor([&] {
    return run.dir.mpc("status").find("random: on") != std::string::npos;
  })) << run.dir.mpc("status");
  EXPECT_TRUE(run.waitForShot("random.png", randomLit));

  // A click a quarter into the seek bar of the 30-second song: the bar
  // starts after the width kept for "0:00" in the skin's seek font.
  ASSERT_EQ(TTF_Init(), 0);
  int textW = 0, textH = 0;
  {
    FontPtr font = openFont(run.dir.file("skins/default/DejaVuSans.ttf"), 10);
    ASSERT_TRUE(font);
    TTF_SizeText(font.get(), "0:00", &textW, &textH);
  }
  TTF_Quit();
  const int left = 122 + textW + 1;
  run.click(left + 31, 227);
  EXPECT_TRUE(waitFor([&] {
    return run.dir.mpc("status").find("0:07/0:30") != std::string::npos;
  })) << run.dir.mpc("status");
  EXPECT_TRUE(run.program->waitForLine("7", 10000)) << run.program->output();
  // The bar fills up to the new place once the next status reports it.
  EXPECT_TRUE(run.waitForShot("seeked.png", [&](SDL_Surface* s) {
    Uint8 r, g, b;
    rgbAt(s, left + 10, 227, r, g, b);
    return b > 150;
  }));

  run.program->terminate();
  EXPECT_EQ(run.program->waitExit(), 0);
}
