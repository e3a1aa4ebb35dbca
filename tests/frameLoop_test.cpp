// The frame loop: its own commands by real key presses under Xvfb, checked
// on the daemon, and in-process runs of the loop for what no key reaches yet
// (EXIT and UPDATE_DB come from the menu) and for exact frame-by-frame order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "core/app.h"
#include "tests/support/dummyScreen.h"
#include "tests/support/program.h"
#include "tests/support/xvfb.h"

namespace {

constexpr int kStart = 60000;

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

TEST(FrameLoopKeys, LockSwitchesScreenAndClock) {
  KeysRun run;
  // The two clocks must differ, or the lock would have no clock change to make, as the next test
  // shows.
  run.dir.setConf("cpuSpeed", "200");
  run.dir.setConf("cpuSpeedLocked", "100");
  ASSERT_EQ(run.dir.startDaemon(), 0);
  ASSERT_TRUE(run.dir.waitForDaemon());
  run.dir.mpc("add /");
  run.dir.mpc("play");
  run.dir.mpc("pause");
  run.start();
  run.press("LOCK");
  ASSERT_TRUE(run.program->waitForLine("setting clock to 100")) << run.program->output();
  EXPECT_TRUE(run.program->hasLine("We would be toggleing the screen now"));
  // The pauses around the clock change end with "pause 0", which also
  // resumes a song paused before the lock.
  EXPECT_TRUE(waitFor([&] { return statusHas(run.dir, "[playing]"); }));
  run.press("LOCK");
  // The last argument asks for the second such line: start-up already printed the first, and
  // unlocking prints the next.
  ASSERT_TRUE(run.program->waitForLine("setting clock to 200", 30000, 2)) << run.program->output();
  EXPECT_TRUE(run.program->hasLine("We would be toggleing the screen now", 2));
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
  // The keys must come after the daemon is really gone; otherwise the commands might still reach
  // it and the test would show nothing.
  ASSERT_TRUE(waitFor([&] { return !run.dir.daemonAnswers(); }));
  run.press("VOL_UP");
  run.press("PL_TOGGLE_RND_RPT");
  run.press("PL_STOP");
  run.hold("DETACH_CLIENT");
  ASSERT_EQ(run.program->waitExit(), 0) << run.program->output();
  EXPECT_TRUE(run.program->hasLine("Exited cleanly"));
  // The step still moves from 10 to 11 though no daemon took the volume. A run launched without a
  // daemon behaves differently and keeps its step, as a later test checks.
  EXPECT_EQ(run.dir.read(".tovkState"), "mode=1\nvol=11\nplaying=0\n");
}

// ---------------------------------------------------------------------------
// In-process: the loop driven frame by frame in a run directory.

namespace {

// Runs App inside the test process, so a test can queue one command, run one frame and look at the
// result before the next. Each test writes its configuration and state files before calling
// startApp() or launch(), since set-up reads them.
class ThreadLoopInProcess : public ::testing::Test {
protected:
  // The daemon as the launcher would have started it; then set-up.
  void startApp() {
    ASSERT_EQ(dir.startDaemon(), 0);
    ASSERT_TRUE(dir.waitForDaemon());
    launch(true);
  }
  // Set-up in the run directory, as after a launch that reported mpdOk.
  void launch(bool mpdOk) {
    // The final 0 leaves a video driver that is already set in the environment in place.
    setenv("SDL_VIDEODRIVER", "dummy", 0);  // also when run by hand
    // The order matters: output is captured first so that set-up's lines land in the log, and the
    // working directory changes before App is built, as it finds its files from there.
    out = std::make_unique<CapturedStdout>(dir.scratch("app.log"));
    cwd = std::make_unique<InRunDir>(dir);
    app = std::make_unique<App>(mpdOk);
    // Set-up answers -1 when the loop may run; with another value the test has no usable App.
    ASSERT_EQ(app->setUp(), -1) << out->text();
  }
  void startPlaying() {
    ASSERT_EQ(dir.startDaemon(), 0);
    ASSERT_TRUE(dir.waitForDaemon());
    dir.mpc("add /");
    dir.mpc("play");
  }
  void TearDown() override {
    // Taken down in reverse order, so App still closes inside the run directory and with its
    // output captured.
    app.reset();
    cwd.reset();
    out.reset();
  }
  // Queues a command and runs the frame that works it off. False means that the loop should end,
  // which EXIT and DETACH_CLIENT bring about.
  bool frameWith(int code) {
    app->queueCommand(code);
    return app->runFrame();
  }

  RunDir dir;
  std::unique_ptr<CapturedStdout> out;
  std::unique_ptr<InRunDir> cwd;
  std::unique_ptr<App> app;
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
  // The pid is taken now, because after the exit there is no running daemon left to ask for it.
  const pid_t daemon = dir.daemonPid();
  ASSERT_GT(daemon, 0);
  EXPECT_FALSE(frameWith(EXIT));
  EXPECT_EQ(app->shutdown(), 0);
  // No state file was written, so mode 0 and step 10 are the defaults. The saved playing=1 tells
  // that a song was playing when EXIT came, although the exit pauses it.
  EXPECT_EQ(readFile(dir.file(".tovkState")), "mode=0\nvol=10\nplaying=1\n");
  // Signal 0 sends nothing and just tests whether the process exists; the call fails once it is
  // gone.
  EXPECT_TRUE(waitFor([&] { return ::kill(daemon, 0) != 0; }, 20000));
  EXPECT_FALSE(dir.daemonAnswers());
  EXPECT_NE(out->text().find("Exited cleanly\n"), std::string::npos);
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
  // Closing the window leaves the daemon playing, where EXIT stops it. The saved state is the same
  // for both.
  EXPECT_TRUE(statusHas(dir, "[playing]"));
  EXPECT_EQ(readFile(dir.file(".tovkState")), "mode=0\nvol=10\nplaying=1\n");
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
