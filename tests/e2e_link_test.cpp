// The link to the daemon end to end: the installed program under Xvfb while
// its daemon is stopped and started again through the launcher. The program
// finds the new daemon by itself, plays and skips on it, and its panel shows
// the new song.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <string>
#include <vector>

#include "core/sdlHandles.h"
#include "tests/support/e2e.h"

namespace {

bool statusHas(const RunDir& dir, const std::string& text) {
  return dir.mpc("status").find(text) != std::string::npos;
}

// The now-playing panel of the default skin, as a list of its pixels.
std::vector<Uint32> panelPixels(SDL_Surface* shot) {
  std::vector<Uint32> out;
  for (int y = 4; y < 38; ++y)
    for (int x = 8; x < 312; ++x)
      out.push_back(static_cast<Uint32*>(shot->pixels)[y * shot->pitch / 4 + x]);
  return out;
}

}  // namespace

TEST(LinkEndToEnd, ADaemonStartedAgainUnderTheProgramIsPlayedSkippedAndShown) {
  E2eRun run;
  ASSERT_EQ(run.dir.startDaemon(), 0);
  ASSERT_TRUE(run.dir.waitForDaemon());
  run.dir.mpc("add /");
  run.dir.mpc("play");
  run.dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n");
  run.launch();
  // The first song's title on the panel.
  std::vector<Uint32> first;
  ASSERT_TRUE(run.waitForShot("first.png", [&](SDL_Surface* s) {
    if (brightPixels(s, 8, 4, 304, 34) <= 20) return false;
    first = panelPixels(s);
    return true;
  })) << run.program->output();

  // The daemon goes (it keeps its queue in its state file, paused); the
  // panel says so instead of freezing on the song.
  run.dir.mpc("pause");
  run.dir.stopDaemon();
  ASSERT_TRUE(run.program->waitForText("Lost connection to mpd", kStart)) << run.program->output();
  EXPECT_TRUE(run.waitForShot("down.png", [&](SDL_Surface* s) {
    return brightPixels(s, 8, 4, 304, 34) > 20 && panelPixels(s) != first;
  })) << run.program->output();

  // Started again through the launcher: found again without a key press.
  ASSERT_EQ(run.dir.startDaemon(), 0);
  ASSERT_TRUE(run.dir.waitForDaemon());
  ASSERT_TRUE(run.program->waitForLine("Connected to mpd again", kStart)) << run.program->output();
  EXPECT_TRUE(run.waitForShot("back.png", [&](SDL_Surface* s) { return panelPixels(s) == first; }))
      << run.program->output();

  // Play and skip reach the new daemon.
  run.press("PL_PLAY_PAUSE");
  EXPECT_TRUE(waitFor([&] { return statusHas(run.dir, "[playing] #1/10"); }, kStart))
      << run.dir.mpc("status");
  run.press("PL_NEXT");
  EXPECT_TRUE(waitFor([&] { return statusHas(run.dir, "[playing] #2/10"); }, kStart))
      << run.dir.mpc("status");
  // The panel names the new song.
  EXPECT_TRUE(run.waitForShot("next.png", [&](SDL_Surface* s) {
    return brightPixels(s, 8, 4, 304, 34) > 20 && panelPixels(s) != first;
  })) << run.program->output();

  run.program->terminate();
  EXPECT_EQ(run.program->waitExit(), 0) << run.program->output();
}
