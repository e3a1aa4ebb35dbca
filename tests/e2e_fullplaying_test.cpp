// The full-screen now-playing view end to end: the installed program under
// Xvfb with the default skin. The mode key moves from the queue to the view
// while a song with a cover plays; the screenshot shows the cover and the
// pause button; the flip key slides the cover away to the tag lines.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/e2e.h"

namespace {

bool near(const Rgb& c, int r, int g, int b) {
  return std::abs(c.r - r) < 24 && std::abs(c.g - g) < 24 && std::abs(c.b - b) < 24;
}

bool light(const Rgb& c) { return c.r > 150 && c.g > 150 && c.b > 150; }

int lightPixels(SDL_Surface* shot, int x0, int y0, int w, int h) {
  return brightPixels(shot, x0, y0, w, h, 150);
}

// The default skin: the art at 8,47 (160x160); play and pause share 219,73.
constexpr int kArtX = 8, kArtY = 47, kPlayX = 219, kPlayY = 73;

// folder.png of the Maschinen album: a red band over a white one.
bool showsMaschinenCover(SDL_Surface* s) {
  return near(at(s, kArtX + 80, kArtY + 40), 230, 57, 70) &&
         near(at(s, kArtX + 80, kArtY + 110), 241, 250, 238);
}

// Pause: its left bar lit, dark between the bars.
bool showsPause(SDL_Surface* s) {
  return light(at(s, kPlayX + 17, kPlayY + 16)) && !light(at(s, kPlayX + 24, kPlayY + 24));
}

// The slide is over: no pixel of the cover is left in the panel, and the
// tag lines are there.
bool showsTags(SDL_Surface* s) {
  for (int y = kArtY; y < kArtY + 160; ++y) {
    const Rgb c = at(s, kArtX + 80, y);
    if (near(c, 230, 57, 70) || near(c, 241, 250, 238)) return false;
  }
  return lightPixels(s, kArtX, kArtY, 160, 40) > 40;
}

class FullPlayingRun : public E2eRun {
public:
  FullPlayingRun() { dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n"); }
  void start() {
    ASSERT_EQ(dir.startDaemon(), 0);
    ASSERT_TRUE(dir.waitForDaemon());
    dir.mpc("add Kraftstrom/Maschinen");
    dir.mpc("play 1");
    ASSERT_NO_FATAL_FAILURE(launch());
  }
};

}  // namespace

TEST(FullPlayingEndToEnd, ShowsTheCoverAndFlipsToTheTags) {
  FullPlayingRun run;
  ASSERT_NO_FATAL_FAILURE(run.start());
  EXPECT_TRUE(waitFor([&] { return run.dir.mpc("status").find("[playing]") != std::string::npos; },
                      kStart));
  // The queue first: no cover on the screen.
  ASSERT_TRUE(run.waitForShot("queue.png", [](SDL_Surface* s) {
    return lightPixels(s, 8, 42, 300, 170) > 100 && !showsMaschinenCover(s);
  })) << run.program->output();

  ASSERT_NO_FATAL_FAILURE(run.press("TOGGLE_MODE"));  // view 1 to view 2
  ASSERT_TRUE(run.waitForShot("art.png", [](SDL_Surface* s) {
    return showsMaschinenCover(s) && showsPause(s);
  })) << run.program->output();
  std::printf("art screenshot: %s\n", run.dir.scratch("art.png").c_str());

  ASSERT_NO_FATAL_FAILURE(run.press("NP_FLIP_ART"));
  ASSERT_TRUE(run.waitForShot("tags.png", showsTags)) << run.program->output();
  std::printf("tags screenshot: %s\n", run.dir.scratch("tags.png").c_str());
  // The view still answers: the flip key brings the cover back.
  ASSERT_NO_FATAL_FAILURE(run.press("NP_FLIP_ART"));
  ASSERT_TRUE(run.waitForShot("art2.png", showsMaschinenCover)) << run.program->output();

  run.program->terminate();
  EXPECT_EQ(run.program->waitExit(kStart), 0) << run.program->output();
}

// Another client changes to the album's other song and back: every
// screenshot from the change on still shows the album's cover (the panel
// never goes blank while the art is looked up; the shared cover is kept).
TEST(FullPlayingEndToEnd, TheCoverStaysAcrossSongChangesWithinItsAlbum) {
  FullPlayingRun run;
  ASSERT_NO_FATAL_FAILURE(run.start());
  ASSERT_NO_FATAL_FAILURE(run.press("TOGGLE_MODE"));
  ASSERT_TRUE(run.waitForShot("first.png", showsMaschinenCover)) << run.program->output();
  int shots = 0;
  for (const char* change : {"next", "prev", "next", "prev"}) {
    SCOPED_TRACE(change);
    const std::string before = run.dir.mpc("current");
    run.dir.mpc(change);
    ASSERT_NE(run.dir.mpc("current"), before);
    // About a second of screenshots: the old art stayed blank up to half a second.
    for (int i = 0; i < 8; ++i) {
      const std::string name = std::string("change") + std::to_string(++shots) + ".png";
      SurfacePtr shot = run.shot(name);
      ASSERT_TRUE(shot);
      ASSERT_TRUE(showsMaschinenCover(shot.get())) << run.dir.scratch(name);
    }
  }
  run.program->terminate();
  EXPECT_EQ(run.program->waitExit(kStart), 0) << run.program->output();
}
