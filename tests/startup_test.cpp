// The installed program from launch to exit: the daemon launch and its exit
// status, set-up order and its fatal errors, the state file across runs,
// playback across the start, detach.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/support/longTagLibrary.h"
#include "tests/support/program.h"
#include "tests/support/scriptedPeer.h"

namespace {

// Tests build a run directory, alter its settings, files or daemon, and only then start the
// program on it as a separate process. The outcome is judged from outside: the lines the program
// printed, its exit status, what the daemon answers, and the .tovkState file it leaves behind. A
// test that wants a normal detach first waits for the "target fps=" line, which comes after the
// other set-up lines, and then sends SIGTERM. The parameterised suites keep one body each and take
// their variations from a table of cases, so most new situations need only another row.
constexpr int kStart = 60000;  // generous: the daemon loads its database first

// The first line that starts with prefix, "" when none.
std::string lineStarting(const Program& program, const std::string& prefix) {
  for (const std::string& line : program.lines()) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that never scans the rest of the line.
    if (line.rfind(prefix, 0) == 0) return line;
  }
  return "";
}

// Reduces mpc's answer to the bare number so that it can be compared as text: "volume: 50%" is cut
// after the colon to " 50%", loses its leading blanks, then its newline and percent sign from the
// end, and becomes "50".
std::string volumeOf(const RunDir& dir) {
  // "volume: 50%" (mpc prints a padded number).
  std::string out = dir.mpc("volume");
  const auto colon = out.find(':');
  // Without a colon the whole answer is returned, so a failed comparison shows what mpc really
  // said.
  if (colon == std::string::npos) return out;
  std::string value = out.substr(colon + 1);
  value.erase(0, value.find_first_not_of(' '));
  while (!value.empty() && (value.back() == '\n' || value.back() == '%')) value.pop_back();
  return value;
}

// Starts, waits until the frame loop runs, detaches by SIGTERM.
void runAndDetach(const RunDir& dir, Program& program) {
  // ASSERT macros return from the enclosing function, which is why this helper is void. A failure
  // here is recorded but ends only the helper; the calling test carries on with its own checks.
  ASSERT_TRUE(program.waitForText("target fps=", kStart)) << program.output();
  program.terminate();
  ASSERT_EQ(program.waitExit(), 0) << program.output();
  (void)dir;
}

}  // namespace

TEST(Startup, PrintsSetUpInOrderAndDetachesCleanly) {
  RunDir dir;
  // This value comes back in the "setting clock to 200" line, which gives the order check below a
  // clock line to look for.
  dir.setConf("cpuSpeed", "200");
  Program program(dir, headless());
  // The frame rate line is the last of the four compared, so once it has been printed the other
  // three can be looked up without further waiting.
  ASSERT_TRUE(program.waitForLine("target fps=15", kStart)) << program.output();
  const int launched = program.lineIndex("child exit status 0");
  const int joysticks = program.lineIndex("0 joysticks were found.");
  const int clock = program.lineIndex("setting clock to 200");
  const int fps = program.lineIndex("target fps=15");
  // The first index must not be negative and each later one must be strictly greater, so a line
  // that is present but out of order fails, and so does a negative index for any of the four.
  EXPECT_GE(launched, 0) << program.output();
  EXPECT_LT(launched, joysticks);
  EXPECT_LT(joysticks, clock);
  EXPECT_LT(clock, fps);
  EXPECT_TRUE(waitFor([&] { return dir.daemonAnswers(); }, kStart));

  program.terminate();
  ASSERT_EQ(program.waitExit(), 0) << program.output();
  EXPECT_TRUE(program.hasLine("Exited cleanly")) << program.output();
  // Nothing may be printed after the farewell, so it has to be the last line and not merely one of
  // them.
  EXPECT_EQ(program.lines().back(), "Exited cleanly");
  // A detach leaves the daemon running and records the run.
  EXPECT_TRUE(waitFor([&] { return dir.daemonAnswers(); }, kStart));
  // No saved state: the step is the daemon's volume (a new daemon: 100 %, step 20).
  EXPECT_EQ(dir.read(".tovkState"), "mode=0\nvol=20\nplaying=0\n");
}

// Launchers standing in for the daemon: what their exit status means.
struct LauncherCase {
  const char* name;
  const char* script;  // "" removes the launcher
  // The number expected in the "child exit status" line. It need not be the script's own exit
  // code: the launcher that kills itself is reported as 0, and the removed one as 1.
  int status;
  // Whether the run should count a daemon as available, seen from outside by whether .tovkState
  // exists after the detach.
  bool available;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the case in failure
// messages, so it must stay in the namespace of LauncherCase. Without it the parameter would be
// printed as raw bytes.
void PrintTo(const LauncherCase& c, std::ostream* os) { *os << c.name; }

class LauncherStatus : public ::testing::TestWithParam<LauncherCase> {};

TEST_P(LauncherStatus, CountsZeroAndOneAsAvailable) {
  const LauncherCase& c = GetParam();
  RunDir dir;
  if (std::string(c.script).empty()) {
    dir.remove("mpd/mpd");
  } else {
    dir.replaceLauncher(c.script);
  }
  Program program(dir, headless());
  runAndDetach(dir, program);
  EXPECT_TRUE(program.hasLine("child exit status " + std::to_string(c.status)))
      << program.output();
  if (std::string(c.script).empty()) {
    // Error number 2 is ENOENT. It distinguishes a launcher that could not be run at all from one
    // that ran and exited with 1, since both give the same status line.
    EXPECT_TRUE(program.hasLine("2 No such file or directory")) << program.output();
  }
  // Only a run that counted a daemon as available keeps a state file, even
  // when nothing answers on the port.
  EXPECT_EQ(dir.exists(".tovkState"), c.available) << program.output();
  if (c.available) {
    EXPECT_EQ(dir.read(".tovkState"), "mode=0\nvol=10\nplaying=0\n");
  }
  EXPECT_TRUE(program.hasLine("Exited cleanly"));
}

// The rows cover both sides of the limit: 0 and 1 count as available, 2 and 255 do not. The last
// two rows reach 0 and 1 without a normal exit of the script, once by SIGKILL and once because
// there is no file to run.
INSTANTIATE_TEST_SUITE_P(
    Launchers, LauncherStatus,
    ::testing::Values(LauncherCase{"exit0", "exit 0", 0, true},
                      LauncherCase{"exit1", "exit 1", 1, true},
                      LauncherCase{"exit2", "exit 2", 2, false},
                      LauncherCase{"exit255", "exit 255", 255, false},
                      LauncherCase{"killed", "kill -9 $$", 0, true},
                      LauncherCase{"missing", "", 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, DaemonAlreadyRunningCountsAsAvailable) {
  RunDir dir;
  ASSERT_EQ(dir.startDaemon(), 0);
  ASSERT_TRUE(dir.waitForDaemon());
  Program program(dir, headless());
  runAndDetach(dir, program);
  // The launcher runs even though a daemon is up, and its status 1 is then the normal answer. That
  // is why 1 has to count as available and the state file is still written.
  EXPECT_TRUE(program.hasLine("child exit status 1")) << program.output();
  // No saved state: the step is the daemon's volume (a new daemon: 100 %, step 20).
  EXPECT_EQ(dir.read(".tovkState"), "mode=0\nvol=20\nplaying=0\n");
}

// The README's recipe for a daemon that already runs: host and port in
// tovik.conf name it, and the program uses it without starting its own.
TEST(Startup, ADaemonRunningElsewhereIsUsedAndNoneIsStarted) {
  TempDir remote;
  const int port = TestMpd::freePort();
  std::string conf = readFile(TestMpd::writeConfig(remote.path(), TestMpd::sharedLibrary(), port));
  const std::string bind = "\"127.0.0.1\"";
  // std::string::replace throws when its position is npos, so the address must be found before it
  // is replaced.
  ASSERT_NE(conf.find(bind), std::string::npos);
  conf.replace(conf.find(bind), bind.size(), "\"127.0.0.2\"");
  writeFile(remote / "mpd.conf", conf);
  const pid_t daemon = forkMpd(remote / "mpd.conf");
  // Ends the daemon on every way out of the test, including a failed ASSERT, and waits for it so
  // that no zombie is left. It is declared after the remote directory and therefore destroyed
  // first, so the daemon is gone before its directory object is.
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } reap{daemon};
  ASSERT_TRUE(waitFor([port] { return mpd_Connection("127.0.0.2", port, 2).alive(); }, kStart));
  const std::string mpc = "mpc -h 127.0.0.2 -p " + std::to_string(port) + " ";
  // 77 differs from the 100 % of a new daemon, so a saved step of 16 instead of 20 shows which
  // daemon the program talked to.
  runCommand(mpc + "volume 77 2>&1");

  RunDir dir;
  dir.setConf("host", "127.0.0.2");
  dir.setConf("port", std::to_string(port));
  Program program(dir, headless());
  runAndDetach(dir, program);
  EXPECT_TRUE(program.hasLine("child exit status 1")) << program.output();
  // The run directory must have no daemon process of its own, and nothing may answer on its own
  // address. Either would mean that the launcher had started a second daemon.
  EXPECT_EQ(dir.daemonPid(), -1) << program.output();
  EXPECT_FALSE(dir.daemonAnswers());
  // The step saved is the remote daemon's 77 % (step 16): that is the one it used.
  EXPECT_EQ(dir.read(".tovkState"), "mode=0\nvol=16\nplaying=0\n");
  // The detach must leave the remote daemon running as well.
  EXPECT_TRUE(mpd_Connection("127.0.0.2", port, 2).alive());
}

// A music directory that does not exist makes the launch end with 255. This status does not count
// as available, so no state file is kept, yet the program still runs its frame loop and detaches
// normally.
TEST(Startup, BadPathsStartNoDaemon) {
  RunDir dir;
  dir.setConf("musicRoot", dir.file("no-such-music"));
  Program program(dir, headless());
  runAndDetach(dir, program);
  EXPECT_TRUE(program.hasLine("bad paths...not starting mpd")) << program.output();
  EXPECT_TRUE(program.hasLine("child exit status 255"));
  EXPECT_FALSE(dir.daemonAnswers());
  EXPECT_FALSE(dir.exists(".tovkState"));
  EXPECT_TRUE(program.hasLine("Exited cleanly"));
}

TEST(Startup, FrameRateFromSettings) {
  struct Case {
    const char* fps;  // nullptr: absent
    const char* line;
  };
  // An absent key and a value of 0 both give the default of 15, while 30 is taken as it stands.
  // Each round uses a new run directory, so no setting carries over.
  for (const Case& c : {Case{nullptr, "target fps=15"}, Case{"0", "target fps=15"},
                        Case{"30", "target fps=30"}}) {
    RunDir dir;
    if (c.fps) dir.setConf("fps", c.fps);
    else dir.eraseKey("tovik.conf", "fps");
    Program program(dir, headless());
    EXPECT_TRUE(program.waitForLine(c.line, kStart)) << program.output();
    program.terminate();
    EXPECT_EQ(program.waitExit(), 0);
  }
}

// Fatal set-up errors: the outer handler's line and status 0.
struct FatalCase {
  const char* name;
  // A plain function pointer, so only functions and lambdas without captures fit. Everything a
  // case needs must come through the RunDir.
  void (*breakIt)(const RunDir&);
  const char* line;
};

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

class FatalSetUp : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalSetUp, EndsThroughTheOuterHandler) {
  const FatalCase& c = GetParam();
  RunDir dir;
  c.breakIt(dir);
  Program program(dir, headless());
  // No signal is sent here: the program has to end by itself within the limit. The status is 0
  // although set-up failed, so the printed line is what tells this from a normal run.
  ASSERT_EQ(program.waitExit(kStart), 0) << program.output();
  EXPECT_TRUE(program.hasLine(c.line)) << program.output();
  // The farewell belongs to a run that got through set-up. Its absence, together with the missing
  // state file, shows that the normal shutdown was not taken.
  EXPECT_FALSE(program.hasLine("Exited cleanly"));
  EXPECT_FALSE(dir.exists(".tovkState"));
}

// The rows go from missing files to unusable values. NaN has its own row because every ordered
// comparison with it is false, so a plain "height < 1" test would let it through. The messages
// quote the configured text, so they must change together with the values set here.
INSTANTIATE_TEST_SUITE_P(
    Errors, FatalSetUp,
    ::testing::Values(
        FatalCase{"noConfig", [](const RunDir& d) { d.remove("tovik.conf"); },
                  "Process Exception: CONFIG: Unable to open config file: tovik.conf"},
        FatalCase{"noSkinConfig", [](const RunDir& d) { d.remove("skins/default/skin.conf"); },
                  "Process Exception: CONFIG: Unable to open skin config file: default/skin.conf"},
        FatalCase{"noKeys", [](const RunDir& d) { d.remove("keys"); },
                  "Process Exception: CONFIG: Unable to open key config file: keys"},
        FatalCase{"noFont", [](const RunDir& d) { d.setSkin("sk_font_main", "skins/default/none.ttf"); },
                  "Process Exception: Unable to open font: skins/default/none.ttf"},
        FatalCase{"noRowHeight",
                  [](const RunDir& d) { d.eraseKey("skins/default/skin.conf", "sk_font_main_extra_spacing"); },
                  "Process Exception: Row height below 1 pixel: check sk_font_main_extra_spacing (\"\")"},
        FatalCase{"notANumberRowHeight",
                  [](const RunDir& d) { d.setSkin("sk_font_main_extra_spacing", "nan"); },
                  "Process Exception: Row height below 1 pixel: check sk_font_main_extra_spacing (\"nan\")"},
        FatalCase{"hugeRowHeight",
                  [](const RunDir& d) { d.setSkin("sk_font_main_extra_spacing", "100000000"); },
                  "Process Exception: Row height above 32767 pixels: check sk_font_main_extra_spacing (\"100000000\")"}),
    [](const auto& info) { return std::string(info.param.name); });

// A start that cannot set up stops the daemon its launcher started, and
// leaves one that was already running alone.
struct StoppedCase {
  const char* name;
  void (*breakIt)(const RunDir&);
  // The environment is part of the case because a display failure is caused by variables and not
  // by a file in the run directory.
  std::vector<std::string> env;
  // Missing keys or a missing font end with 0, as in the fatal cases above; a display that cannot
  // be opened ends with 1.
  int exitStatus;
  bool alreadyRunning;
};

void PrintTo(const StoppedCase& c, std::ostream* os) { *os << c.name; }

class FailedSetUpDaemon : public ::testing::TestWithParam<StoppedCase> {};

// The same failure is run with and without an earlier daemon. The launcher's status tells the two
// apart: 0 means this run started the daemon and must stop it, 1 means that one was there before
// and must survive.
TEST_P(FailedSetUpDaemon, IsStoppedOnlyWhenThisRunStartedIt) {
  const StoppedCase& c = GetParam();
  RunDir dir;
  pid_t before = -1;
  if (c.alreadyRunning) {
    ASSERT_EQ(dir.startDaemon(), 0);
    ASSERT_TRUE(dir.waitForDaemon());
    // Taken before the program runs, so the comparison at the end shows that the same process
    // survived and was not stopped and replaced.
    before = dir.daemonPid();
  }
  c.breakIt(dir);
  Program program(dir, c.env);
  ASSERT_EQ(program.waitExit(kStart), c.exitStatus) << program.output();
  EXPECT_FALSE(program.hasLine("Exited cleanly")) << program.output();
  if (c.alreadyRunning) {
    EXPECT_TRUE(program.hasLine("child exit status 1")) << program.output();
    EXPECT_TRUE(dir.daemonAnswers());
    EXPECT_EQ(dir.daemonPid(), before);
  } else {
    EXPECT_TRUE(program.hasLine("child exit status 0")) << program.output();
    // Polled, because the daemon may need a moment to close its port after the program has ended.
    EXPECT_TRUE(waitFor([&] { return !dir.daemonAnswers(); }, kStart)) << program.output();
  }
}

// The x11 driver needs a display to open, while the dummy audio driver needs no device. The
// failure expected is therefore the video one, after the daemon has been launched.
std::vector<std::string> noDisplay() {
  return {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "-DISPLAY"};
}

void noKeys(const RunDir& d) { d.remove("keys"); }
void noFont(const RunDir& d) { d.setSkin("sk_font_main", "skins/default/none.ttf"); }
// For the cases where the environment alone causes the failure and the run directory stays intact.
void nothing(const RunDir&) {}

INSTANTIATE_TEST_SUITE_P(
    Daemons, FailedSetUpDaemon,
    ::testing::Values(StoppedCase{"noKeysStarted", noKeys, headless(), 0, false},
                      StoppedCase{"noKeysRunning", noKeys, headless(), 0, true},
                      StoppedCase{"noFontStarted", noFont, headless(), 0, false},
                      StoppedCase{"noDisplayStarted", nothing, noDisplay(), 1, false},
                      StoppedCase{"noDisplayRunning", nothing, noDisplay(), 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, VideoModeFailureEndsWithOne) {
  RunDir dir;
  dir.setSkin("sk_screen_width", "0");
  Program program(dir, headless());
  // A refused video mode ends with 1, unlike the configuration errors above, which end with 0.
  ASSERT_EQ(program.waitExit(kStart), 1) << program.output();
  EXPECT_EQ(lineStarting(program, "Unable to set 320x240 video: "),
            "Unable to set 320x240 video: Invalid width or height")
      << program.output();
  EXPECT_FALSE(dir.exists(".tovkState"));
}

// Unlike the font, the background image is optional: its absence is printed, and the run then goes
// on to the frame loop and a normal detach.
TEST(Startup, MissingBackgroundIsReportedAndTheRunGoesOn) {
  RunDir dir;
  dir.remove("skins/default/bg.png");
  Program program(dir, headless());
  runAndDetach(dir, program);
  EXPECT_NE(lineStarting(program, "Unable to load skin image: "), "") << program.output();
  EXPECT_TRUE(program.hasLine("Exited cleanly"));
}

// The state file: view and volume step restored, the step's percent sent.
struct StateCase {
  const char* name;
  const char* state;  // nullptr: no file
  // The exact spelling matters. With "on" each step is five percent, so step 12 gives 60. With
  // "On" step 7 gives 30 instead of 35, and with "off" step 10 gives 45 instead of 50.
  const char* softwareVolume;
  const char* volume;  // what the daemon reports after start-up
  const char* saved;   // the file after the detach
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class StateFile : public ::testing::TestWithParam<StateCase> {};

TEST_P(StateFile, RestoresViewAndVolumeStep) {
  const StateCase& c = GetParam();
  RunDir dir;
  dir.setConf("softwareVolume", c.softwareVolume);
  ASSERT_EQ(dir.startDaemon(), 0);
  ASSERT_TRUE(dir.waitForDaemon());
  // Set before the program starts and equal to none of the restored volumes, so any other reading
  // afterwards must have been sent by the program. Without a state file it has to stay at 77.
  dir.mpc("volume 77");
  if (c.state) dir.write(".tovkState", c.state);
  Program program(dir, headless());
  ASSERT_TRUE(program.waitForText("target fps=", kStart)) << program.output();
  // Read while the program is still running, so it shows what start-up sent and not something done
  // at the detach.
  EXPECT_EQ(volumeOf(dir), c.volume);
  program.terminate();
  ASSERT_EQ(program.waitExit(), 0) << program.output();
  EXPECT_EQ(dir.read(".tovkState"), c.saved);
}

// Steps 1 to 20 are valid: 0, 21 and -3 all fall back to 10. A file without a usable vol also
// gives 10; only a missing file takes the step from the daemon, where 15 * 5 = 75 is below 77 and
// 16 * 5 = 80 is the first to reach it. The order of the keys does not matter, a missing playing
// is saved as 0, and an unusual mode such as 7 is kept.
INSTANTIATE_TEST_SUITE_P(
    Steps, StateFile,
    ::testing::Values(
        // No file: the step is the daemon's 77 % (the smallest step at least that, 16).
        StateCase{"none", nullptr, "on", "77", "mode=0\nvol=16\nplaying=0\n"},
        StateCase{"zero", "mode=1\nvol=0\nplaying=0\n", "on", "50", "mode=1\nvol=10\nplaying=0\n"},
        StateCase{"above", "mode=1\nvol=21\nplaying=0\n", "on", "50", "mode=1\nvol=10\nplaying=0\n"},
        StateCase{"negative", "mode=1\nvol=-3\n", "on", "50", "mode=1\nvol=10\nplaying=0\n"},
        StateCase{"top", "vol=20\nmode=2\n", "on", "100", "mode=2\nvol=20\nplaying=0\n"},
        StateCase{"curve", "mode=1\nvol=7\n", "On", "30", "mode=1\nvol=7\nplaying=0\n"},
        StateCase{"noVol", "mode=7\n", "off", "45", "mode=7\nvol=10\nplaying=0\n"},
        StateCase{"menu", "mode=5\nvol=12\n", "on", "60", "mode=5\nvol=12\nplaying=0\n"},
        StateCase{"garbage", "\x01\xff\xfe=\n\x80zz\nmode\n===\n", "on", "50",
                  "mode=0\nvol=10\nplaying=0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, PlayingDaemonPlaysOnAfterStartAndDetach) {
  RunDir dir;
  ASSERT_EQ(dir.startDaemon(), 0);
  ASSERT_TRUE(dir.waitForDaemon());
  dir.mpc("add /");
  dir.mpc("play");
  ASSERT_NE(dir.mpc("status").find("[playing]"), std::string::npos);
  Program program(dir, headless());
  ASSERT_TRUE(program.waitForText("target fps=", kStart)) << program.output();
  EXPECT_TRUE(waitFor([&] { return dir.mpc("status").find("[playing]") != std::string::npos; }));
  program.terminate();
  ASSERT_EQ(program.waitExit(), 0) << program.output();
  // Asked again after the program has gone, because the detach must not stop the music either.
  EXPECT_NE(dir.mpc("status").find("[playing]"), std::string::npos);
  // No saved state: the step is the daemon's volume (100 %, step 20).
  EXPECT_EQ(dir.read(".tovkState"), "mode=0\nvol=20\nplaying=1\n");
}

TEST(Startup, PausedDaemonResumesWhenTheLastRunWasPlaying) {
  RunDir dir;
  ASSERT_EQ(dir.startDaemon(), 0);
  ASSERT_TRUE(dir.waitForDaemon());
  dir.mpc("add /");
  dir.mpc("play");
  dir.mpc("pause");
  ASSERT_NE(dir.mpc("status").find("[paused]"), std::string::npos);
  // The daemon is paused, so playing=1 in this file is what records that the last run was playing,
  // and the start has to resume from it.
  dir.write(".tovkState", "mode=1\nvol=10\nplaying=1\n");
  Program program(dir, headless());
  ASSERT_TRUE(program.waitForText("target fps=", kStart)) << program.output();
  EXPECT_TRUE(waitFor([&] { return dir.mpc("status").find("[playing]") != std::string::npos; }));
  program.terminate();
  EXPECT_EQ(program.waitExit(), 0);
}

TEST(Startup, DaemonThatDiesMidRunEndsNothing) {
  RunDir dir;
  Program program(dir, headless());
  ASSERT_TRUE(program.waitForText("target fps=", kStart)) << program.output();
  // Wait for a real pid before the kill: daemonPid() can be -1, and kill() with -1 signals every
  // process the user is allowed to signal.
  ASSERT_TRUE(waitFor([&] { return dir.daemonPid() > 0; }));
  ::kill(dir.daemonPid(), SIGKILL);
  ASSERT_TRUE(waitFor([&] { return !dir.daemonAnswers(); }));
  // The polling thread keeps asking a dead connection; the frames go on.
  EXPECT_TRUE(program.running());
  program.terminate();
  ASSERT_EQ(program.waitExit(), 0) << program.output();
  EXPECT_TRUE(program.hasLine("Exited cleanly"));
  // No saved state: the step is the daemon's volume (a new daemon: 100 %, step 20).
  EXPECT_EQ(dir.read(".tovkState"), "mode=0\nvol=20\nplaying=0\n");
}

TEST(Startup, ALongTagSongQueuedAtStartUpLeavesTheMusicPlaying) {
  // Declared before the run directory that uses it as its library, so it outlives both that
  // directory and the program.
  TempDir music;
  ASSERT_TRUE(writeLongTagLibrary(music.path()));
  RunDir dir(music.path());
  ASSERT_EQ(dir.startDaemon(), 0);
  ASSERT_TRUE(dir.waitForDaemon());
  // The plain song comes first, so it is the one playing while the long title waits further down
  // the queue.
  dir.mpc("add plain.ogg");
  dir.mpc("add longtitle.ogg");
  dir.mpc("play");
  ASSERT_NE(dir.mpc("status").find("[playing]"), std::string::npos);
  Program program(dir, headless());
  ASSERT_TRUE(program.waitForText("target fps=", kStart)) << program.output();
  // The queue read that the long title breaks has come and gone.
  ASSERT_TRUE(program.waitForText("Response line too large")) << program.output();
  EXPECT_TRUE(waitFor([&] { return dir.mpc("status").find("[playing]") != std::string::npos; }))
      << program.output();
  program.terminate();
  ASSERT_EQ(program.waitExit(), 0) << program.output();
  // Only the playing flag matters here; the view and the volume step are left open.
  EXPECT_NE(dir.read(".tovkState").find("\nplaying=1\n"), std::string::npos)
      << dir.read(".tovkState");
}

// A peer that greets like mpd and answers status with lines that never end:
// set-up ends within its exchanges' deadlines, and a SIGTERM sent meanwhile
// ends the program.
TEST(Startup, AnEndlessReplyDuringSetUpDoesNotKeepTheProgramFromEnding) {
  // Only "status" gets the endless reply. Every other command is answered with OK, so set-up gets
  // as far as asking for the status.
  ScriptedPeer peer([](const std::string& line, int) -> std::string {
    return line == "status" ? ScriptedPeer::kEndless : "OK\n";
  });
  RunDir dir;
  dir.replaceLauncher("exit 1");  // "a daemon already answers"
  dir.setConf("port", std::to_string(peer.port()));
  // A short deadline lets each stuck exchange give up soon, so the program can get round to the
  // signal within the wait below.
  dir.setConf("timeout", "1");
  Program program(dir, headless());
  // The signal must arrive after the program has connected; sent earlier, it would not test a
  // set-up that is busy with the peer.
  ASSERT_TRUE(waitFor([&] { return peer.connections() > 0; }, kStart)) << program.output();
  program.terminate();
  EXPECT_EQ(program.waitExit(60000), 0) << program.output();
  EXPECT_TRUE(program.hasLine("Exited cleanly")) << program.output();
}
