// The frame loop while the daemon goes away and comes back, in-process in a
// run directory with its real daemon: presses on a dead link, another
// client's changes, the start-up resume, the quit signal, the screens'
// no-daemon state and what the link's return hands them.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/quitSignal.h"
#include "tests/support/e2e.h"
#include "tests/support/inProcessLoop.h"
#include "tests/support/scriptedPeer.h"

namespace {

bool statusHas(const RunDir& dir, const std::string& text) {
  return dir.mpc("status").find(text) != std::string::npos;
}

int volumeOf(const RunDir& dir) {
  const std::string out = dir.mpc("volume");
  const auto colon = out.find(':');
  return colon == std::string::npos ? -1 : std::atoi(out.c_str() + colon + 1);
}

class LoopLink : public InProcessLoop {
protected:
  void SetUp() override {
    dir.setConf("softwareVolume", "on");  // steps of 5 %
    dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n");
  }
  void startApp() {
    ASSERT_EQ(dir.startDaemon(), 0);
    ASSERT_TRUE(dir.waitForDaemon());
    ASSERT_NO_FATAL_FAILURE(start());
  }
  // Set-up, as after a launch that reported a daemon, then frames until the
  // screens have the daemon's status.
  void start() {
    ASSERT_NO_FATAL_FAILURE(launch(true));
    ASSERT_TRUE(framesUntil([&] { return app->threadStatusSeen(); }));
  }
  // Frames until cond holds; false when it did not within the time.
  bool framesUntil(const std::function<bool()>& cond, int timeoutMs = kStart) {
    Stopwatch clock;
    clock.start();
    while (clock.elapsed() < timeoutMs * 1000LL) {
      if (!app->runFrame()) return false;
      if (cond()) return true;
    }
    return cond();
  }
  // Frames until the polling thread's own fetch has seen what the daemon now
  // holds, and one more that hands it out.
  void settle() {
    mpd_Connection other("127.0.0.1", dir.port(), 5);
    const auto daemon = other.status();
    ASSERT_TRUE(daemon);
    ASSERT_TRUE(framesUntil([&] {
      const auto shown = app->polledStatus();
      return shown && shown->volume == daemon->volume && shown->random == daemon->random &&
             shown->repeat == daemon->repeat;
    }));
    ASSERT_TRUE(app->runFrame());
  }
  // The daemon ends under the running loop: frames until the polling
  // thread has no status.
  void loseDaemon() {
    dir.stopDaemon();
    ASSERT_TRUE(framesUntil([&] { return !app->polledStatus(); }));
  }
  // The daemon starts again on its own files (no update of its database):
  // frames until the polling thread has its status again, and one that
  // hands it out.
  void bringDaemonBack() {
    ASSERT_EQ(dir.startDaemon(), 0);
    ASSERT_TRUE(waitFor([&] { return dir.daemonAnswers(); }, kStart));
    ASSERT_TRUE(framesUntil([&] { return app->polledStatus().has_value(); }));
    ASSERT_TRUE(app->runFrame());
  }

};

}  // namespace

// A press while the link is down reaches nothing and is not counted: the
// first press after the daemon is back acts from the daemon's own state, and
// the state file keeps the step the daemon has.
TEST_F(LoopLink, APressOnADeadLinkIsNotCountedAsDone) {
  ASSERT_NO_FATAL_FAILURE(startApp());
  const struct {
    int command;
    std::function<bool()> after;  // one press after the return did this
    const char* what;
  } cases[] = {
      {PL_RND, [&] { return statusHas(dir, "random: on"); }, "random on"},
      {PL_RPT, [&] { return statusHas(dir, "repeat: on"); }, "repeat on"},
      {PL_TOGGLE_RND_RPT, [&] { return statusHas(dir, "random: on"); }, "random on"},
      {VOL_UP, [&] { return volumeOf(dir) == 55; }, "volume 55"},
      {VOL_DOWN, [&] { return volumeOf(dir) == 45; }, "volume 45"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(settle());
    dir.mpc("random off");
    dir.mpc("repeat off");
    dir.mpc("volume 50");
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(loseDaemon());
    ASSERT_TRUE(frameWith(c.command));
    ASSERT_NO_FATAL_FAILURE(bringDaemonBack());
    ASSERT_TRUE(frameWith(c.command));
    EXPECT_TRUE(waitFor(c.after)) << dir.mpc("status");
  }
  ASSERT_NO_FATAL_FAILURE(settle());
  dir.mpc("volume 50");
  ASSERT_NO_FATAL_FAILURE(settle());
  ASSERT_NO_FATAL_FAILURE(loseDaemon());
  ASSERT_TRUE(frameWith(VOL_UP));
  ASSERT_FALSE(frameWith(DETACH_CLIENT));
  ASSERT_EQ(app->shutdown(), 0);
  EXPECT_EQ(dir.read(".tovkState"), "mode=1\nvol=10\nplaying=0\n");
}

// After another client set the volume, a step starts from the daemon's
// volume, mapped to a step as at start-up (the smallest step at or above
// it), and the bar's segments show the daemon's volume.
TEST_F(LoopLink, VolumeStepsStartFromAnotherClientsVolume) {
  dir.write(".tovkState", "mode=1\nvol=20\nplaying=0\n");
  ASSERT_NO_FATAL_FAILURE(startApp());
  const struct {
    int set;
    int command;
    int after;
  } cases[] = {{20, VOL_UP, 25}, {80, VOL_DOWN, 75}, {53, VOL_DOWN, 50},
               {53, VOL_UP, 60}, {0, VOL_DOWN, 0},   {100, VOL_UP, 100}};
  const VolButton* bar = app->buttonBar().volume();
  ASSERT_TRUE(bar);
  const auto barShows = [&](int volume) {
    const int step = (volume + 4) / 5;
    return bar->srcRect.w == bar->barWidth * step / 20;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.set) + " then command " + std::to_string(c.command));
    ASSERT_NO_FATAL_FAILURE(settle());
    dir.mpc("volume " + std::to_string(c.set));
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_TRUE(framesUntil([&] { return barShows(c.set); }));
    ASSERT_TRUE(frameWith(c.command));
    EXPECT_EQ(volumeOf(dir), c.after);
    EXPECT_TRUE(framesUntil([&] { return barShows(c.after); }, 5000)) << bar->srcRect.w;
  }
}

// The start-up pause and resume of a daemon that refuses them (it lets
// anyone read but only the password holder play): the resume is sent once,
// not again every frame.
TEST_F(LoopLink, AResumeTheDaemonRefusesIsNotSentAgain) {
  ASSERT_EQ(dir.startDaemon(), 0);
  ASSERT_TRUE(dir.waitForDaemon());
  dir.mpc("add /");
  dir.mpc("play");
  dir.stopDaemon();
  dir.write("mpd.conf", "log_level \"verbose\"\npassword \"secret@read,add,control,admin\"\n"
                        "default_permissions \"read\"\n" + dir.read("mpd.conf"));
  ASSERT_EQ(dir.startDaemon(), 0);  // plays on from its state file
  ASSERT_TRUE(waitFor([&] { return statusHas(dir, "[playing]"); }, kStart)) << dir.mpc("status");
  ASSERT_NO_FATAL_FAILURE(start());
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(app->runFrame());
  const auto count = [&](const std::string& text) {
    const std::string log = dir.read(".mpdlog");
    int n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("process command \"pause \"1\"\""), 1);
  EXPECT_EQ(count("process command \"pause \"0\"\""), 1);
  EXPECT_TRUE(statusHas(dir, "[playing]"));
}

// A quit signal is this frame's event, whatever input is queued: against a
// daemon that has stopped answering (SIGSTOP: its kernel still accepts),
// queued volume presses would each wait for the time-out first.
TEST_F(LoopLink, AQuitSignalGoesBeforeQueuedPresses) {
  dir.setConf("timeout", "2");
  ASSERT_NO_FATAL_FAILURE(startApp());
  installQuitSignals();
  const pid_t daemon = dir.daemonPid();
  ASSERT_GT(daemon, 0);
  ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
  struct Continue {
    pid_t pid;
    ~Continue() { ::kill(pid, SIGCONT); }
  } continueDaemon{daemon};
  for (int i = 0; i < 10; ++i) {
    pushKey(SDL_KEYDOWN, SDLK_EQUALS);  // volume up
    pushKey(SDL_KEYUP, SDLK_EQUALS);
  }
  ASSERT_EQ(::raise(SIGTERM), 0);
  int frames = 1;
  while (app->runFrame() && frames < 100) ++frames;
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(app->shutdown(), 0);
  SDL_Event left[40];
  EXPECT_EQ(SDL_PeepEvents(left, 40, SDL_PEEKEVENT, SDL_ALLEVENTS), 20)
      << "presses were worked through";
}

namespace {

SDL_Surface* screen() { return SDL_GetVideoSurface(); }

std::vector<Uint16> pixelsOf(int x0, int y0, int w, int h) {
  std::vector<Uint16> pixels;
  SDL_Surface* s = screen();
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x)
      pixels.push_back(static_cast<Uint16*>(s->pixels)[y * s->pitch / 2 + x]);
  return pixels;
}

// The screen's own pixels (16 bits).
Rgb pixel(SDL_Surface* s, int x, int y) {
  const Uint16 pixel = static_cast<Uint16*>(s->pixels)[y * s->pitch / 2 + x];
  Uint8 r, g, b;
  SDL_GetRGB(pixel, s->format, &r, &g, &b);
  return {r, g, b};
}

bool near(const Rgb& c, int r, int g, int b) {
  return std::abs(c.r - r) < 24 && std::abs(c.g - g) < 24 && std::abs(c.b - b) < 24;
}
bool light(const Rgb& c) { return c.r > 150 && c.g > 150 && c.b > 150; }

// The default skin: the art at 8,47; play and pause share 219,73; the seek
// bar's times start at 122,220.
constexpr int kArtX = 8, kArtY = 47, kPlayX = 219, kPlayY = 73;

// folder.png of the Maschinen album: a red band over a white one.
bool showsMaschinenCover() {
  return near(pixel(screen(), kArtX + 80, kArtY + 40), 230, 57, 70) &&
         near(pixel(screen(), kArtX + 80, kArtY + 110), 241, 250, 238);
}
// Pause: its left bar lit, dark between the bars.
bool showsPause() {
  return light(pixel(screen(), kPlayX + 17, kPlayY + 16)) && !light(pixel(screen(), kPlayX + 24, kPlayY + 24));
}
int litTimePixels() {
  int lit = 0;
  for (int y = 218; y < 234; ++y)
    for (int x = 122; x < 318; ++x) lit += light(pixel(screen(), x, y)) ? 1 : 0;
  return lit;
}

}  // namespace

// A short blip of the daemon (the same database when it is back) leaves the
// library where the user was, three levels down.
TEST_F(LoopLink, ABlipKeepsTheLibrarysPlace) {
  dir.write(".tovkState", "mode=0\nvol=10\nplaying=0\n");
  ASSERT_NO_FATAL_FAILURE(startApp());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(frameWith(DOWN));  // to "Folders"
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(frameWith(LIB_SELECT));  // a folder, an album in it
  ASSERT_TRUE(frameWith(DOWN));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(app->runFrame());
  const std::vector<Uint16> place = pixelsOf(4, 42, 312, 170);
  const size_t told = out->text().find("updating db");
  ASSERT_NO_FATAL_FAILURE(loseDaemon());
  ASSERT_NO_FATAL_FAILURE(bringDaemonBack());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(app->runFrame());
  EXPECT_TRUE(place == pixelsOf(4, 42, 312, 170)) << "the list lost its place";
  EXPECT_EQ(out->text().find("updating db"), told) << out->text();
}

// While the daemon is gone the full-screen view says so as the panel does:
// no song (the default art), the stopped transport, no time. It shows the
// daemon's state again by itself once the daemon is back.
TEST_F(LoopLink, TheFullScreenViewShowsTheNoDaemonState) {
  ASSERT_EQ(dir.startDaemon(), 0);
  ASSERT_TRUE(dir.waitForDaemon());
  dir.mpc("add Kraftstrom/Maschinen");
  dir.mpc("play 1");
  dir.write(".tovkState", "mode=2\nvol=10\nplaying=1\n");
  ASSERT_NO_FATAL_FAILURE(start());
  const auto playing = [&] { return showsMaschinenCover() && showsPause() && litTimePixels() > 20; };
  ASSERT_TRUE(framesUntil(playing));
  dir.stopDaemon();
  EXPECT_TRUE(framesUntil([&] {
    return !showsMaschinenCover() && !showsPause() && litTimePixels() == 0;
  })) << "cover " << showsMaschinenCover() << ", pause " << showsPause() << ", time "
      << litTimePixels();
  ASSERT_EQ(dir.startDaemon(), 0);  // plays on from its state file
  EXPECT_TRUE(framesUntil(playing)) << "cover " << showsMaschinenCover() << ", pause "
                                    << showsPause() << ", time " << litTimePixels();
}


// A resume lost to a transport fault is sent again, a few times at most: a
// peer that closes the connection on every resume (no daemon does that on
// purpose) gets no flood of them.
TEST_F(LoopLink, AResumeLostOnTheLinkIsSentAgainAFewTimesAtMost) {
  std::atomic<int> resumes{0};
  ScriptedPeer peer([&](const std::string& line, int) -> std::string {
    if (line == "status") return "volume: 50\nstate: play\nOK\n";
    if (line == "pause \"0\"") {
      ++resumes;
      return ScriptedPeer::kClose;
    }
    // An idle ended by noidle answers once, as the daemon does.
    if (line.rfind("idle", 0) == 0) return "";
    return "OK\n";
  });
  dir.setConf("port", std::to_string(peer.port()));
  ASSERT_NO_FATAL_FAILURE(start());
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(app->runFrame());
  EXPECT_GE(resumes, 2);
  EXPECT_LE(resumes, 3);
}
