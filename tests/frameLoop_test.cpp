// The frame loop: its own commands by real key presses under Xvfb, checked
// on the daemon, and in-process runs of the loop for what no key reaches yet
// (EXIT and UPDATE_DB come from the menu) and for exact frame-by-frame order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/appDriver.h"
#include "tests/support/dummyScreen.h"
#include "tests/support/e2e.h"
#include "tests/support/inProcessLoop.h"
#include "tests/support/program.h"
#include "tests/support/screenshot.h"
#include "tests/support/xvfb.h"

namespace {

// Cuts the number out of mpc's answer: "volume: 90%" gives "90". An answer without a colon comes
// back whole, so a failed comparison shows what mpc really said.
std::string volumeOf(const RunDir& dir) {
  std::string out = dir.mpc("volume");
  const auto colon = out.find(':');
  if (colon == std::string::npos) return out;
  std::string value = out.substr(colon + 1);
  value.erase(0, value.find_first_not_of(' '));
  while (!value.empty() && (value.back() == '\n' || value.back() == '%')) value.pop_back();
  return value;
}

// "random: on" and the like, from mpc's status line.
bool statusHas(const RunDir& dir, const std::string& text) {
  // Looks once and does not wait. A change made by a key press takes a while to reach the daemon,
  // so such checks wrap this in waitFor.
  return dir.mpc("status").find(text) != std::string::npos;
}

// A run directory with its daemon up and the program running under Xvfb.
class KeysRun {
public:
  // An empty state writes no state file. Both files are written here, ahead of start(), because
  // the program must find them when it launches.
  explicit KeysRun(const std::string& state = "mode=1\nvol=10\nplaying=0\n") {
    if (!state.empty()) dir.write(".tovkState", state);
    dir.setConf("softwareVolume", "on");
  }
  void start() {
    program = std::make_unique<Program>(
        dir, std::vector<std::string>{"-SDL_VIDEODRIVER", x.displayEnv()});
    ASSERT_TRUE(program->waitForText("target fps=", kStart)) << program->output();
    // The text alone is not enough: a key pressed before the window exists would have nothing to
    // receive it.
    ASSERT_TRUE(waitFor([&] { return x.hasWindow(); }, kStart));
  }
  void press(const std::string& command) {
    // The key is looked up by command name in the run's own keys file, so the tests follow the
    // shipped bindings. A command without a key fails here rather than as a timeout later.
    const std::string sym = keysymFor(dir.read("keys"), command);
    ASSERT_NE(sym, "") << "the shipped keys bind no key to " << command;
    x.key(sym);
  }
  // Commands bound only as holds (the detach).
  void hold(const std::string& command) {
    const std::string sym = holdKeysymFor(dir.read("keys"), command);
    ASSERT_NE(sym, "") << "the shipped keys bind no hold to " << command;
    x.hold(sym);
  }
  // Members are destroyed in reverse order, so the program goes first, while its display and run
  // directory still exist. Keep this order.
  RunDir dir;
  Xvfb x;
  std::unique_ptr<Program> program;
};

}  // namespace

TEST(FrameLoopKeys, VolumeStepsStopAtTheEnds) {
  // The state file holds a step, not a percentage: 20 steps of 5 percent, so step 18 is 90.
  KeysRun run("mode=1\nvol=18\nplaying=0\n");
  run.start();
  ASSERT_EQ(volumeOf(run.dir), "90");
  run.press("VOL_UP");
  EXPECT_TRUE(waitFor([&] { return volumeOf(run.dir) == "95"; }));
  run.press("VOL_UP");
  EXPECT_TRUE(waitFor([&] { return volumeOf(run.dir) == "100"; }));
  run.press("VOL_UP");  // at step 20: nothing
  run.press("VOL_DOWN");
  // The ignored press cannot be waited for, so the step down proves it. Had the third press
  // counted on to 21, this one would lead back to 100 instead of 95.
  EXPECT_TRUE(waitFor([&] { return volumeOf(run.dir) == "95"; })) << volumeOf(run.dir);
  run.program->terminate();
  ASSERT_EQ(run.program->waitExit(), 0);
  // 18, two steps up, one ignored, one down: step 19 is saved.
  EXPECT_EQ(run.dir.read(".tovkState"), "mode=1\nvol=19\nplaying=0\n");
}

TEST(FrameLoopKeys, VolumeDownAtZeroSendsNothing) {
  KeysRun run("mode=1\nvol=1\nplaying=0\n");
  run.start();
  ASSERT_EQ(volumeOf(run.dir), "5");
  run.press("VOL_DOWN");
  EXPECT_TRUE(waitFor([&] { return volumeOf(run.dir) == "0"; }));
  run.press("VOL_DOWN");  // at step 0: nothing
  run.press("VOL_UP");
  // The same proof at the lower end: a step that had slipped to -1 would come up to 0, not 5.
  EXPECT_TRUE(waitFor([&] { return volumeOf(run.dir) == "5"; })) << volumeOf(run.dir);
}

TEST(FrameLoopKeys, RandomRepeatCycleAndToggles) {
  KeysRun run;
  run.start();
  ASSERT_TRUE(statusHas(run.dir, "repeat: off   random: off"));
  // One command walks through all four combinations and ends where it began. The uneven spaces are
  // mpc's own padding after "on" and "off", and the search needs them exact.
  const char* cycle[] = {"repeat: off   random: on", "repeat: on    random: on",
                         "repeat: on    random: off", "repeat: off   random: off"};
  for (const char* expected : cycle) {
    run.press("PL_TOGGLE_RND_RPT");
    EXPECT_TRUE(waitFor([&] { return statusHas(run.dir, expected); })) << run.dir.mpc("status");
  }
  // The cycle ended with both off, so from here each single toggle must change its own setting and
  // leave the other alone.
  run.press("PL_RND");
  EXPECT_TRUE(waitFor([&] { return statusHas(run.dir, "random: on"); }));
  run.press("PL_RPT");
  EXPECT_TRUE(waitFor([&] { return statusHas(run.dir, "repeat: on    random: on"); }));
  run.press("PL_RND");
  EXPECT_TRUE(waitFor([&] { return statusHas(run.dir, "repeat: on    random: off"); }));
}

TEST(FrameLoopKeys, StopStopsTheDaemon) {
  KeysRun run;
  // The daemon is started and filled before the program, so that there is a song playing for the
  // stop key to act on.
  ASSERT_EQ(run.dir.startDaemon(), 0);
  ASSERT_TRUE(run.dir.waitForDaemon());
  run.dir.mpc("add /");
  run.dir.mpc("play");
  run.start();
  ASSERT_TRUE(waitFor([&] { return statusHas(run.dir, "[playing]"); }));
  run.press("PL_STOP");
  // A stopped daemon's status has neither bracketed word. Checking both tells a stop from a mere
  // pause.
  EXPECT_TRUE(waitFor([&] { return !statusHas(run.dir, "[playing]") && !statusHas(run.dir, "[paused]"); }))
      << run.dir.mpc("status");
}

// Lock and unlock switch the screen and the clock and leave the play state
// as it was: a paused song stays paused, a playing one plays on.
TEST(FrameLoopKeys, LockSwitchesScreenAndClock) {
  for (const char* state : {"[paused]", "[playing]"}) {
    KeysRun run;
    run.dir.setConf("cpuSpeed", "200");
    run.dir.setConf("cpuSpeedLocked", "100");
    ASSERT_EQ(run.dir.startDaemon(), 0);
    ASSERT_TRUE(run.dir.waitForDaemon());
    run.dir.mpc("add /");
    run.dir.mpc("play");
    if (std::string(state) == "[paused]") run.dir.mpc("pause");
    // A run that ended playing: start-up resumes what it paused.
    if (std::string(state) == "[playing]") run.dir.write(".tovkState", "mode=1\nvol=10\nplaying=1\n");
    run.start();
    ASSERT_TRUE(waitFor([&] { return statusHas(run.dir, state); })) << state;
    run.press("LOCK");
    ASSERT_TRUE(run.program->waitForLine("setting clock to 100")) << run.program->output();
    EXPECT_TRUE(run.program->hasLine("We would be toggleing the screen now"));
    run.press("LOCK");
    ASSERT_TRUE(run.program->waitForLine("setting clock to 200", 30000, 2)) << run.program->output();
    EXPECT_TRUE(run.program->hasLine("We would be toggleing the screen now", 2));
    // Keys are worked off in order: by the detach both locks have run.
    run.hold("DETACH_CLIENT");
    ASSERT_EQ(run.program->waitExit(), 0) << run.program->output();
    EXPECT_TRUE(statusHas(run.dir, state)) << state << "\n" << run.dir.mpc("status");
  }
}

namespace {

bool samePixels(SDL_Surface* a, SDL_Surface* b) {
  if (!a || !b || a->w != b->w || a->h != b->h) return false;
  for (int y = 0; y < a->h; ++y)
    for (int x = 0; x < a->w; ++x) {
      const Rgb p = at(a, x, y), q = at(b, x, y);
      if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
    }
  return true;
}

// Where two shots differ, for the failure message.
std::string differences(SDL_Surface* a, SDL_Surface* b) {
  if (!a || !b) return "no shot";
  int n = 0, x0 = a->w, y0 = a->h, x1 = -1, y1 = -1;
  for (int y = 0; y < a->h; ++y)
    for (int x = 0; x < a->w; ++x) {
      const Rgb p = at(a, x, y), q = at(b, x, y);
      if (p.r == q.r && p.g == q.g && p.b == q.b) continue;
      ++n;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  return std::to_string(n) + " pixels differ in " + std::to_string(x0) + "," + std::to_string(y0) +
         " to " + std::to_string(x1) + "," + std::to_string(y1);
}

}  // namespace

// While locked the screen is not flipped: the cursor moved under the lock
// shows only once the screen is unlocked.
TEST(FrameLoopKeys, LockedScreenIsNotFlipped) {
  KeysRun run;
  ASSERT_EQ(run.dir.startDaemon(), 0);
  ASSERT_TRUE(run.dir.waitForDaemon());
  run.dir.mpc("add /");
  run.start();
  const std::string shotPath = run.dir.scratch("lock.png");
  // The queue and the button bar drawn, then still for half a second.
  SurfacePtr before;
  ASSERT_TRUE(waitFor([&] {
    usleep(500000);
    if (!run.x.screenshot(shotPath)) return false;
    SurfacePtr next = loadShot(shotPath);
    const bool still = before && samePixels(before.get(), next.get());
    before = std::move(next);
    return still;
  }, kStart));
  run.press("LOCK");
  ASSERT_TRUE(run.program->waitForLine("We would be toggleing the screen now"));
  run.press("DOWN");
  run.press("DOWN");
  // Long enough for several frames to have painted the moved cursor.
  usleep(1000000);
  ASSERT_TRUE(run.x.screenshot(shotPath));
  SurfacePtr locked = loadShot(shotPath);
  EXPECT_TRUE(samePixels(before.get(), locked.get())) << differences(before.get(), locked.get());
  run.press("LOCK");
  ASSERT_TRUE(run.program->waitForLine("We would be toggleing the screen now", 30000, 2));
  EXPECT_TRUE(waitFor([&] {
    if (!run.x.screenshot(shotPath)) return false;
    SurfacePtr unlocked = loadShot(shotPath);
    return unlocked && !samePixels(before.get(), unlocked.get());
  }));
}

TEST(FrameLoopKeys, LockWithOneClockOnlySwitchesTheScreen) {
  KeysRun run;
  run.dir.setConf("cpuSpeed", "200");
  run.dir.setConf("cpuSpeedLocked", "200");
  run.start();
  run.press("LOCK");
  run.press("LOCK");
  ASSERT_TRUE(run.program->waitForLine("We would be toggleing the screen now", 30000, 2));
  run.hold("DETACH_CLIENT");
  // The output is complete once the program has exited, so the missing second clock line below
  // cannot simply be late.
  ASSERT_EQ(run.program->waitExit(), 0);
  // Only the start-up's clock line.
  EXPECT_TRUE(run.program->hasLine("setting clock to 200", 1));
  EXPECT_FALSE(run.program->hasLine("setting clock to 200", 2)) << run.program->output();
}

TEST(FrameLoopKeys, ToggleModeCyclesTheViews) {
  struct Case {
    const char* state;
    int presses;
    const char* saved;
  };
  // Views 0 to 4 form the cycle: three presses from 0 give 3, and two from 3 pass 4 and wrap to 0.
  // From 5 or 7, which lie outside it, one press leads to 0.
  for (const Case& c : {Case{"mode=0\n", 3, "mode=3\n"}, Case{"mode=3\n", 2, "mode=0\n"},
                        Case{"mode=5\n", 1, "mode=0\n"}, Case{"mode=7\n", 1, "mode=0\n"}}) {
    KeysRun run(c.state);
    run.start();
    for (int i = 0; i < c.presses; ++i) run.press("TOGGLE_MODE");
    // Keys are worked off in order, one per frame: the detach comes last.
    run.hold("DETACH_CLIENT");
    ASSERT_EQ(run.program->waitExit(), 0) << run.program->output();
    // Compares just the start of the file, as the volume and playing lines follow the mode.
    EXPECT_EQ(run.dir.read(".tovkState").substr(0, std::string(c.saved).size()), c.saved)
        << c.state;
  }
}

TEST(FrameLoopKeys, DaemonDeathMidRunKeepsTheLoopGoing) {
  KeysRun run;
  run.start();
  ASSERT_TRUE(waitFor([&] { return run.dir.daemonPid() > 0; }));
  ::kill(run.dir.daemonPid(), SIGKILL);
  ASSERT_TRUE(waitFor([&] { return !run.dir.daemonAnswers(); }));
  run.press("VOL_UP");
  run.press("PL_TOGGLE_RND_RPT");
  run.press("PL_STOP");
  run.hold("DETACH_CLIENT");
  ASSERT_EQ(run.program->waitExit(), 0) << run.program->output();
  EXPECT_TRUE(run.program->hasLine("Exited cleanly"));
  // The volume step pressed on the dead link was never sent: not recorded.
  EXPECT_EQ(run.dir.read(".tovkState"), "mode=1\nvol=10\nplaying=0\n");
}

// ---------------------------------------------------------------------------
// In-process: the loop driven frame by frame in a run directory.

namespace {

class ThreadLoopInProcess : public InProcessLoop {
protected:
  // The daemon as the launcher would have started it; then set-up.
  void startApp() {
    ASSERT_EQ(dir.startDaemon(), 0);
    ASSERT_TRUE(dir.waitForDaemon());
    launch(true);
  }
  void startPlaying() {
    ASSERT_EQ(dir.startDaemon(), 0);
    ASSERT_TRUE(dir.waitForDaemon());
    dir.mpc("add /");
    dir.mpc("play");
  }
  // A detach and shutdown, then the run's objects go (a table case's end).
  void endRun() {
    app->queueCommand(DETACH_CLIENT);
    ASSERT_FALSE(app->runFrame());
    ASSERT_EQ(app->shutdown(), 0);
    TearDown();
  }
};

}  // namespace

TEST_F(ThreadLoopInProcess, PausesForStartUpAndResumesAfterTheFirstFrameOnly) {
  startPlaying();
  launch(true);
  // Set-up itself pauses the playing daemon, before any frame has run.
  EXPECT_TRUE(statusHas(dir, "[paused]")) << dir.mpc("status");
  ASSERT_TRUE(app->runFrame());
  EXPECT_TRUE(statusHas(dir, "[playing]")) << dir.mpc("status");
  // No later frame sends the resume again.
  dir.mpc("pause");
  // The pause now comes from outside the program. If the resume were sent on each frame, one of
  // these three would undo it.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(app->runFrame());
  EXPECT_TRUE(statusHas(dir, "[paused]"));
  app->queueCommand(DETACH_CLIENT);
  EXPECT_FALSE(app->runFrame());
  EXPECT_EQ(app->shutdown(), 0);
}

TEST_F(ThreadLoopInProcess, PausedDaemonStaysPausedWhenTheLastRunWasNot) {
  startPlaying();
  dir.mpc("pause");
  // With playing=0 saved and the song already paused, there is nothing to resume after the first
  // frame.
  dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n");
  launch(true);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(app->runFrame());
  EXPECT_TRUE(statusHas(dir, "[paused]")) << dir.mpc("status");
}

TEST_F(ThreadLoopInProcess, ExitPausesSavesAndStopsTheDaemon) {
  startPlaying();
  launch(true);
  ASSERT_TRUE(app->runFrame());
  ASSERT_TRUE(waitFor([&] { return statusHas(dir, "[playing]"); }));
  const pid_t daemon = dir.daemonPid();
  ASSERT_GT(daemon, 0);
  EXPECT_FALSE(frameWith(EXIT));
  EXPECT_EQ(app->shutdown(), 0);
  // No saved state: the step is the daemon's volume (100 %, step 20).
  EXPECT_EQ(readFile(dir.file(".tovkState")), "mode=0\nvol=20\nplaying=1\n");
  ASSERT_TRUE(waitFor([&] { return ::kill(daemon, 0) != 0; }, 20000));
  EXPECT_FALSE(dir.daemonAnswers());
  EXPECT_NE(out->text().find("Exited cleanly\n"), std::string::npos);
  // The pause came before the stop: the daemon's own state file, written as
  // it ended, holds it.
  std::string path;
  for (const std::string& line : splitLines(dir.read("mpd.conf"))) {
    if (line.compare(0, 10, "state_file") != 0) continue;
    const auto open = line.find('"'), close = line.rfind('"');
    if (open != std::string::npos && close > open) path = line.substr(open + 1, close - open - 1);
  }
  ASSERT_NE(path, "") << dir.read("mpd.conf");
  const std::string state = readFile(path);
  EXPECT_NE(state.find("state: pause\n"), std::string::npos) << state;
}

TEST_F(ThreadLoopInProcess, WindowCloseDetaches) {
  startPlaying();
  launch(true);
  ASSERT_TRUE(app->runFrame());
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_FALSE(app->runFrame());
  EXPECT_EQ(app->shutdown(), 0);
  EXPECT_TRUE(statusHas(dir, "[playing]"));
  // No saved state: the step is the daemon's volume (100 %, step 20).
  EXPECT_EQ(readFile(dir.file(".tovkState")), "mode=0\nvol=20\nplaying=1\n");
}

TEST_F(ThreadLoopInProcess, UpdateDbIsRefusedWhileARebuildRuns) {
  startApp();
  ASSERT_TRUE(app->runFrame());
  // Setting the flag by hand gives the effect of a running rebuild without having to hit the short
  // time of a real one.
  app->songDb().busy = true;
  ASSERT_TRUE(frameWith(UPDATE_DB));
  EXPECT_NE(out->text().find("already updating....\n"), std::string::npos);
  EXPECT_FALSE(statusHas(dir, "Updating DB"));
  app->songDb().busy = false;

  // Accepted: the daemon updates and the rebuild refills the song table.
  ASSERT_TRUE(frameWith(UPDATE_DB));
  const std::string count = "sqlite3 '" + dir.file("songdb") + "' 'select count(*) from songs'";
  EXPECT_TRUE(waitFor([&] { return runCommand(count) == "10\n"; }, kStart)) << runCommand(count);
  // First and last match are the same place, so the refusal was printed once, and the second
  // command was not refused.
  EXPECT_EQ(out->text().find("already updating....\n"),
            out->text().rfind("already updating....\n"));
}

TEST_F(ThreadLoopInProcess, ViewCommands) {
  startApp();
  struct Step {
    int command;
    int view;
  };
  // The steps share one App, so each starts from the view the last one left. Toggling counts 0 to
  // 4 and wraps, and from view 5 or 10 it returns to 0. The codes in the last two rows must all
  // leave view 5 standing.
  const Step steps[] = {
      {TOGGLE_MODE, 1},       {TOGGLE_MODE, 2},    {TOGGLE_MODE, 3},      {TOGGLE_MODE, 4},
      {TOGGLE_MODE, 0},       {SHOW_MENU, 5},      {TOGGLE_MODE, 0},      {SHOW_SETTINGS, 10},
      {TOGGLE_MODE, 0},       {SHOW_NOW_PLAYING, 2}, {SHOW_PLAYLISTS, 3}, {SHOW_BOOKMARKS, 4},
      {SHOW_PLAYLIST, 1},     {SHOW_LIBRARY, 0},   {SHOW_SETTINGS_MENU, 5},
      // Codes nothing produces, and unassigned ones, change nothing.
      {SAVE_PLAYLIST, 5},     {13, 5},             {27, 5},               {35, 5},
      {42, 5},                {MENU_SELECT_HOLD, 5},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(frameWith(step.command));
    EXPECT_EQ(app->view(), step.view) << "after command " << step.command;
  }
  const std::string text = out->text();
  EXPECT_NE(text.find("command menu stetet\n"), std::string::npos);
  // Printed once in the whole walk, though view 5 was opened twice.
  EXPECT_EQ(text.find("command menu stetet\n"), text.rfind("command menu stetet\n"));
  // The overlay has its own flag apart from the view, and the same command turns it on and off.
  ASSERT_TRUE(frameWith(SHOW_CONTROLS));
  EXPECT_TRUE(app->overlayShown());
  ASSERT_TRUE(frameWith(SHOW_CONTROLS));
  EXPECT_FALSE(app->overlayShown());
}

TEST_F(ThreadLoopInProcess, WithoutADaemonTheSettingsViewComesFirstAndNothingIsSent) {
  launch(false);
  EXPECT_EQ(app->view(), MODE_SETTINGS);
  for (int code : {VOL_UP, PL_RND, PL_TOGGLE_RND_RPT, STOP, UPDATE_DB, LOCK}) {
    ASSERT_TRUE(frameWith(code));
  }
  // The refused VOL_UP must not move the step either; it stays at the default 10.
  EXPECT_EQ(app->volIndex(), 10);
  ASSERT_FALSE(frameWith(DETACH_CLIENT));
  EXPECT_EQ(app->shutdown(), 0);
  // A run without a daemon saves no state.
  EXPECT_FALSE(dir.exists(".tovkState"));
}

TEST_F(ThreadLoopInProcess, BadPathsStartInSettingsWhateverTheStateFileSays) {
  dir.setConf("playlistRoot", dir.file("nowhere"));
  dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n");
  // The daemon is up and mpdOk is true here, so the bad playlist folder alone brings up the
  // settings, overriding the saved mode=1.
  startApp();
  EXPECT_EQ(app->view(), MODE_SETTINGS);
}

TEST_F(ThreadLoopInProcess, FramePeriodFromFps) {
  dir.setConf("fps", "30");
  startApp();
  // The period is in whole microseconds: 1000000 / 30 = 33333, the rest dropped.
  EXPECT_EQ(app->framePeriod(), 33333);
  EXPECT_NE(out->text().find("target fps=30\n"), std::string::npos);
}

TEST_F(ThreadLoopInProcess, PointerMotionCostsNoFrame) {
  startApp();
  ASSERT_TRUE(app->runFrame());
  const long long before = app->frames();
  for (int i = 0; i < 5; ++i) SDL_WarpMouse(static_cast<Uint16>(10 + i), 20);
  // Makes sure that motion events really are waiting; with an empty queue the checks below would
  // pass without proving anything.
  ASSERT_GT(SDL_PeepEvents(nullptr, 100, SDL_PEEKEVENT, SDL_MOUSEMOTIONMASK), 0);
  ASSERT_TRUE(app->runFrame());
  // One frame took all the motion events at once, rather than one frame for each, and left the
  // queue empty.
  EXPECT_EQ(app->frames(), before + 1);
  EXPECT_EQ(SDL_PeepEvents(nullptr, 100, SDL_PEEKEVENT, SDL_ALLEVENTS), 0);
}

TEST_F(ThreadLoopInProcess, JoystickButtonsPrintTheirNumberAsOneByte) {
  startApp();
  SDL_Event press{};
  press.type = SDL_JOYBUTTONDOWN;
  press.jbutton.button = 1;
  SDL_PushEvent(&press);
  ASSERT_TRUE(app->runFrame());
  SDL_Event release{};
  release.type = SDL_JOYBUTTONUP;
  release.jbutton.button = 1;
  SDL_PushEvent(&release);
  ASSERT_TRUE(app->runFrame());
  const std::string text = out->text();
  // The button number goes out as the raw byte 1, not as the digit "1", hence the escape in the
  // expected text.
  EXPECT_NE(text.find(std::string("SDL_JOYBUTTONDOWN: \x01\n")), std::string::npos);
  EXPECT_NE(text.find(std::string("SDL_JOYBUTTONUP: \x01\n")), std::string::npos);
}

TEST_F(ThreadLoopInProcess, VolumeCommandsWalkTheTable) {
  dir.setConf("softwareVolume", "on");
  // Starts one step below the top, so the first command reaches step 20 and the second meets the
  // limit.
  dir.write(".tovkState", "mode=1\nvol=19\nplaying=0\n");
  startApp();
  ASSERT_TRUE(frameWith(VOL_UP));
  EXPECT_EQ(app->volIndex(), 20);
  // No waitFor is needed here: the frame has sent its command by the time it returns.
  EXPECT_EQ(volumeOf(dir), "100");
  ASSERT_TRUE(frameWith(VOL_UP));
  EXPECT_EQ(app->volIndex(), 20);
  ASSERT_TRUE(frameWith(VOL_DOWN));
  EXPECT_EQ(app->volIndex(), 19);
  EXPECT_EQ(volumeOf(dir), "95");
}

namespace {

size_t queueLength(const RunDir& dir) {
  const std::string list = dir.mpc("playlist");
  size_t lines = 0;
  for (char c : list) lines += c == '\n';
  return lines;
}

// Joystick and mouse events as SDL delivers them, one per frame.
void pushJoyButton(SDL_EventType type, Uint8 button) {
  SDL_Event event{};
  event.type = static_cast<Uint8>(type);
  event.jbutton.type = static_cast<Uint8>(type);
  event.jbutton.button = button;
  SDL_PushEvent(&event);
}

void pushMouseButton(SDL_EventType type, Uint8 button, int x, int y) {
  SDL_Event event{};
  event.type = static_cast<Uint8>(type);
  event.button.type = static_cast<Uint8>(type);
  event.button.button = button;
  event.button.x = static_cast<Uint16>(x);
  event.button.y = static_cast<Uint16>(y);
  SDL_PushEvent(&event);
}

}  // namespace

// Media keys of desktop keyboards arrive with symbol 0, the code the keys
// file gives the handheld's button 0 (GAME_A): they act as no key, pressed,
// held or in any view. Joystick button 0 still is that button.
TEST_F(ThreadLoopInProcess, KeysWithSymbolZeroAreNoInput) {
  dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n");
  startApp();
  dir.mpc("add /");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(app->runFrame());
  const size_t queued = queueLength(dir);
  ASSERT_EQ(queued, 10u);
  ASSERT_TRUE(statusHas(dir, "random: off"));

  // GAME_A's release in the queue toggles random.
  pushKey(SDL_KEYDOWN, SDLK_UNKNOWN);
  pushKey(SDL_KEYUP, SDLK_UNKNOWN);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(app->runFrame());
  EXPECT_TRUE(statusHas(dir, "random: off")) << dir.mpc("status");

  // GAME_A held in the queue deletes the entry under the cursor.
  pushKey(SDL_KEYDOWN, SDLK_UNKNOWN);
  ASSERT_TRUE(app->runFrame());
  Stopwatch held;
  held.start();
  while (held.elapsed() < 1200000) ASSERT_TRUE(app->runFrame());
  pushKey(SDL_KEYUP, SDLK_UNKNOWN);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(app->runFrame());
  EXPECT_EQ(queueLength(dir), queued);

  // GAME_A's release in the library adds the folder under the cursor.
  ASSERT_TRUE(frameWith(SHOW_LIBRARY));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(app->runFrame());
  pushKey(SDL_KEYDOWN, SDLK_UNKNOWN);
  pushKey(SDL_KEYUP, SDLK_UNKNOWN);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(app->runFrame());
  EXPECT_EQ(queueLength(dir), queued);

  // Joystick button 0 is button 0: random toggles in the queue.
  ASSERT_TRUE(frameWith(SHOW_PLAYLIST));
  pushJoyButton(SDL_JOYBUTTONDOWN, 0);
  pushJoyButton(SDL_JOYBUTTONUP, 0);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(app->runFrame());
  EXPECT_TRUE(waitFor([&] { return statusHas(dir, "random: on"); })) << dir.mpc("status");
}

// A wheel notch over a queue row is no tap: the row does not play. The left
// button's click on the same row does.
TEST_F(ThreadLoopInProcess, WheelButtonsAreNoTouches) {
  dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n");
  startApp();
  dir.mpc("add /");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(app->runFrame());
  const int x = 100, y = 42 + 17 * 2 + 8;  // the third row of the list
  const struct {
    Uint8 button;
    bool plays;
  } cases[] = {{SDL_BUTTON_WHEELUP, false}, {SDL_BUTTON_WHEELDOWN, false}, {SDL_BUTTON_LEFT, true}};
  for (const auto& c : cases) {
    dir.mpc("stop");
    SDL_WarpMouse(static_cast<Uint16>(x), static_cast<Uint16>(y));
    pushMouseButton(SDL_MOUSEBUTTONDOWN, c.button, x, y);
    pushMouseButton(SDL_MOUSEBUTTONUP, c.button, x, y);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(app->runFrame());
    if (c.plays) {
      EXPECT_TRUE(waitFor([&] { return statusHas(dir, "[playing]"); })) << int{c.button};
    } else {
      EXPECT_FALSE(statusHas(dir, "[playing]")) << int{c.button};
    }
  }
}

// A frame rate of 0 or below, or above 1000, would leave the loop without
// a sleep: it counts as 15.
TEST_F(ThreadLoopInProcess, FrameRateOutOfRangeCountsAsFifteen) {
  ASSERT_EQ(dir.startDaemon(), 0);
  ASSERT_TRUE(dir.waitForDaemon());
  const struct {
    const char* fps;
    int period;
    const char* line;
  } cases[] = {{"0", 66666, "target fps=15\n"},      {"-5", 66666, "target fps=15\n"},
               {"1001", 66666, "target fps=15\n"},   {"2000000000", 66666, "target fps=15\n"},
               {"1000", 1000, "target fps=1000\n"}, {"1", 1000000, "target fps=1\n"}};
  for (const auto& c : cases) {
    dir.setConf("fps", c.fps);
    launch(true);
    EXPECT_EQ(app->framePeriod(), c.period) << c.fps;
    EXPECT_NE(out->text().find(c.line), std::string::npos) << c.fps << "\n" << out->text();
    ASSERT_NO_FATAL_FAILURE(endRun());
  }
}

// TOGGLE_MODE from any saved view: past 4 (and at the top of int) to the
// library, below it one view on.
TEST_F(ThreadLoopInProcess, ToggleModeNeverOverflows) {
  ASSERT_EQ(dir.startDaemon(), 0);
  ASSERT_TRUE(dir.waitForDaemon());
  const struct {
    const char* mode;
    int view;
  } cases[] = {{"2147483647", MODE_LIBRARY}, {"2147483646", MODE_LIBRARY}, {"4", MODE_LIBRARY},
               {"3", MODE_BOOKMARKS},        {"-1", MODE_LIBRARY},        {"-2147483648", -2147483647}};
  for (const auto& c : cases) {
    dir.write(".tovkState", std::string("mode=") + c.mode + "\nvol=10\nplaying=0\n");
    launch(true);
    ASSERT_TRUE(frameWith(TOGGLE_MODE));
    EXPECT_EQ(app->view(), c.view) << c.mode;
    ASSERT_NO_FATAL_FAILURE(endRun());
  }
}

// Without a saved state the volume step is the daemon's volume, so the
// first volume key moves one step from there.
TEST_F(ThreadLoopInProcess, WithoutSavedStateTheVolumeStepComesFromTheDaemon) {
  dir.setConf("softwareVolume", "on");
  ASSERT_EQ(dir.startDaemon(), 0);
  ASSERT_TRUE(dir.waitForDaemon());
  const struct {
    const char* volume;
    int step;
    int command;
    const char* after;
  } cases[] = {{"100", 20, VOL_UP, "100"},  {"100", 20, VOL_DOWN, "95"},
               {"40", 8, VOL_UP, "45"},     {"0", 0, VOL_DOWN, "0"},
               {"53", 11, VOL_DOWN, "50"}};
  for (const auto& c : cases) {
    dir.remove(".tovkState");
    dir.mpc(std::string("volume ") + c.volume);
    ASSERT_EQ(volumeOf(dir), c.volume);
    launch(true);
    EXPECT_EQ(app->volIndex(), c.step) << c.volume;
    ASSERT_TRUE(frameWith(c.command));
    EXPECT_EQ(volumeOf(dir), c.after) << c.volume;
    ASSERT_NO_FATAL_FAILURE(endRun());
  }
}

// While the daemon's own update runs, the rebuild is refused. A library of
// many links to one song keeps the daemon scanning for a while after its
// files change.
TEST_F(ThreadLoopInProcess, UpdateDbIsRefusedWhileTheDaemonUpdates) {
  TempDir music;
  int status = 0;
  runCommand("mkdir -p '" + music / "many" + "' && sox -q -n -r 8000 -c 1 '" + music / "one.ogg" +
                 "' synth 1 sine 440 vol 0.1 && cd '" + music.path() +
                 "' && for i in $(seq 1 3000); do ln one.ogg many/$i.ogg; done",
             &status);
  ASSERT_EQ(status, 0);
  RunDir many(music.path());
  // The program ends before the run directory goes.
  struct AtEnd {
    std::function<void()> run;
    ~AtEnd() { run(); }
  } endApp{[this] { TearDown(); }};
  ASSERT_EQ(many.startDaemon(), 0);
  ASSERT_TRUE(many.waitForDaemon());
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  out = std::make_unique<CapturedStdout>(many.scratch("app.log"));
  cwd = std::make_unique<InRunDir>(many);
  app = std::make_unique<AppDriver>(true);
  ASSERT_EQ(app->setUp(), -1) << out->text();
  ASSERT_TRUE(app->runFrame());

  // Every link has a new time stamp: the daemon scans all of them again.
  runCommand("touch '" + music / "one.ogg" + "'");
  many.mpc("update");
  ASSERT_TRUE(frameWith(UPDATE_DB));
  // Still scanning after the frame: the frame saw the daemon's update.
  ASSERT_TRUE(many.mpc("status").find("Updating DB") != std::string::npos)
      << "the daemon's scan ended too soon to tell";
  EXPECT_NE(out->text().find("already updating....\n"), std::string::npos) << out->text();
  EXPECT_FALSE(app->songDb().busy);
}

// The full-screen view and the menu pass every command on past the touch
// overlay, so it is not drawn there: its eight squares show the view. Over
// the queue it shows.
TEST_F(ThreadLoopInProcess, TheOverlayShowsOnlyWhereItActs) {
  dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n");
  startApp();
  dir.mpc("add /");
  SDL_Surface* screen = SDL_GetVideoSurface();
  ASSERT_TRUE(screen);
  const auto squares = [&] {
    std::vector<Uint16> pixels;
    for (int x0 : {8, 264})
      for (int y0 : {8, 60, 112, 184})
        for (int y = y0; y < y0 + 48; ++y)
          for (int x = x0; x < x0 + 48; ++x)
            pixels.push_back(static_cast<Uint16*>(screen->pixels)[y * screen->pitch / 2 + x]);
    return pixels;
  };
  // Frames until the squares stay alike for a second (the art thread looks
  // for work twice a second).
  const auto settled = [&] {
    std::vector<Uint16> last;
    Stopwatch still;
    still.start();
    for (int i = 0; i < 400; ++i) {
      if (!app->runFrame()) break;
      std::vector<Uint16> now = squares();
      if (now != last) still.restart();
      if (still.elapsed() > 1000000) return now;
      last = std::move(now);
    }
    return std::vector<Uint16>{};
  };
  const struct {
    int show;
    bool drawn;
  } cases[] = {{SHOW_NOW_PLAYING, false}, {SHOW_MENU, false}, {SHOW_PLAYLIST, true}};
  for (const auto& c : cases) {
    if (app->overlayShown()) {
      ASSERT_TRUE(frameWith(SHOW_CONTROLS));
    }
    ASSERT_TRUE(frameWith(c.show));
    const std::vector<Uint16> view = settled();
    ASSERT_FALSE(view.empty()) << c.show;
    ASSERT_TRUE(frameWith(SHOW_CONTROLS));
    ASSERT_TRUE(app->overlayShown());
    const std::vector<Uint16> shown = settled();
    ASSERT_FALSE(shown.empty()) << c.show;
    EXPECT_EQ(shown != view, c.drawn) << "view after command " << c.show;
  }
}
