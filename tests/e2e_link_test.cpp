// The link to the daemon end to end: the installed program under Xvfb while
// its daemon is stopped and started again through the launcher (the program
// finds the new daemon by itself, plays and skips on it, and its panel shows
// the new song), and while it is paused under the library (SIGSTOP).
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/sdlHandles.h"
#include "tests/support/e2e.h"

namespace {

bool statusHas(const RunDir& dir, const std::string& text) {
  return dir.mpc("status").find(text) != std::string::npos;
}

// The pixels of rows y0 to y1 (not included), columns 8 to 311.
std::vector<Uint32> rowPixels(SDL_Surface* shot, int y0, int y1) {
  std::vector<Uint32> out;
  for (int y = y0; y < y1; ++y)
    for (int x = 8; x < 312; ++x)
      out.push_back(static_cast<Uint32*>(shot->pixels)[y * shot->pitch / 4 + x]);
  return out;
}

// The now-playing panel of the default skin.
std::vector<Uint32> panelPixels(SDL_Surface* shot) { return rowPixels(shot, 4, 38); }
// The library's list area of the default skin.
std::vector<Uint32> listPixels(SDL_Surface* shot) { return rowPixels(shot, 42, 212); }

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


// The daemon stopped while the user is three folders down in the library,
// then continued: the keys that need no daemon answer meanwhile, the list
// keeps its place, and play reaches the daemon once it runs again.
TEST(LinkEndToEnd, ADaemonStoppedUnderTheLibraryThreeLevelsDown) {
  E2eRun run;
  run.dir.setConf("timeout", "3");
  ASSERT_EQ(run.dir.startDaemon(), 0);
  ASSERT_TRUE(run.dir.waitForDaemon());
  run.dir.mpc("clear");
  run.dir.mpc("add /");
  run.dir.mpc("play");
  run.dir.mpc("pause");  // the play key resumes it
  run.dir.write(".tovkState", "mode=0\nvol=10\nplaying=0\n");
  run.launch();
  ASSERT_TRUE(run.program->waitForText("updating db 0", kStart)) << run.program->output();
  ASSERT_TRUE(run.waitForShot("root.png", [](SDL_Surface* s) {
    return brightPixels(s, 8, 42, 300, 170) > 100;
  }));
  // Folders, Kraftstrom, Maschinen; the cursor on its second song.
  run.press("DOWN", 3);
  run.press("LIB_SELECT");
  run.press("DOWN", 2);
  run.press("LIB_SELECT");
  ASSERT_TRUE(run.program->waitForLine("inum 2   iname   Kraftstrom", 20000)) << run.program->output();
  run.press("DOWN");
  run.press("LIB_SELECT");
  ASSERT_TRUE(run.program->waitForLine("inum 1   iname   Maschinen", 20000)) << run.program->output();
  run.press("DOWN", 2);
  // Settled: the keys typed are all worked off once the list has not
  // changed for a second.
  std::vector<Uint32> place;
  auto settledSince = std::chrono::steady_clock::now();
  ASSERT_TRUE(run.waitForShot("place.png", [&](SDL_Surface* s) {
    std::vector<Uint32> now = listPixels(s);
    if (now != place) {
      place = std::move(now);
      settledSince = std::chrono::steady_clock::now();
      return false;
    }
    return std::chrono::steady_clock::now() - settledSince > std::chrono::seconds(1);
  }));

  const pid_t daemon = run.dir.daemonPid();
  ASSERT_GT(daemon, 0);
  ::kill(daemon, SIGSTOP);
  struct Continue {
    pid_t pid;
    ~Continue() { ::kill(pid, SIGCONT); }
  } continueAtEnd{daemon};
  ASSERT_TRUE(run.program->waitForText("Lost connection to mpd", kStart)) << run.program->output();
  // After the first time-out a key that needs no daemon shows at once.
  for (int round = 0; round < 3; ++round) {
    run.press("DOWN");
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.waitForShot("moved.png", [&](SDL_Surface* s) { return listPixels(s) != place; }));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count(), 2.0)
        << "round " << round;
    run.press("UP");
    ASSERT_TRUE(run.waitForShot("back.png", [&](SDL_Surface* s) { return listPixels(s) == place; }));
  }

  ::kill(daemon, SIGCONT);
  ASSERT_TRUE(run.program->waitForLine("Connected to mpd again", 10000)) << run.program->output();
  // A second for the daemon's status to reach the screens again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  SurfacePtr after = run.shot("after.png");
  ASSERT_TRUE(after);
  EXPECT_TRUE(listPixels(after.get()) == place) << "the library lost its place";

  run.press("LIB_PLAY_PAUSE");
  EXPECT_TRUE(waitFor([&] { return statusHas(run.dir, "[playing]"); }, 5000)) << run.dir.mpc("status");
  run.program->terminate();
  EXPECT_EQ(run.program->waitExit(), 0) << run.program->output();
}
