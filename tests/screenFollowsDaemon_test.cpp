// What the screen shows is what the daemon does: the whole loop in-process
// on the dummy video driver against a real daemon, another client (mpc)
// making the change. The oracle is the screen itself: after a change, the
// pixels are those a fresh start in the same daemon state draws, under the
// touch overlay as without it; a song change never leaves the panel blank
// for a frame; the marquee moves again once nothing covers it; with no
// current song the panel names none.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/stopwatch.h"
#include "tests/support/appDriver.h"
#include "tests/support/dummyScreen.h"
#include "tests/support/inProcessLoop.h"
#include "tests/support/program.h"

namespace {

struct Area {
  int x, y, w, h;
};

// The overlay's eight buttons, and the now-playing panel of the default skin.
const std::vector<Area> kSquares = {{8, 8, 48, 48},    {264, 8, 48, 48},  {8, 60, 48, 48},
                                    {264, 60, 48, 48}, {8, 112, 48, 48},  {264, 112, 48, 48},
                                    {8, 184, 48, 48},  {264, 184, 48, 48}};
const std::vector<Area> kPlaySquare = {{8, 112, 48, 48}};
const std::vector<Area> kWholeScreen = {{0, 0, 320, 240}};
const Area kPanel{8, 4, 304, 34};

using Pixels = std::vector<Uint16>;

Pixels pixelsOf(const std::vector<Area>& areas) {
  SDL_Surface* s = SDL_GetVideoSurface();
  Pixels out;
  for (const Area& a : areas)
    for (int y = a.y; y < a.y + a.h; ++y)
      for (int x = a.x; x < a.x + a.w; ++x)
        out.push_back(static_cast<const Uint16*>(s->pixels)[y * s->pitch / 2 + x]);
  return out;
}

// Light pixels (the panel's text colour is near white) in an area.
int lightPixels(const Area& a) {
  SDL_Surface* s = SDL_GetVideoSurface();
  int n = 0;
  for (int y = a.y; y < a.y + a.h; ++y)
    for (int x = a.x; x < a.x + a.w; ++x) {
      Uint8 r, g, b;
      SDL_GetRGB(static_cast<const Uint16*>(s->pixels)[y * s->pitch / 2 + x], s->format, &r, &g,
                 &b);
      n += r > 180 && g > 180 && b > 180;
    }
  return n;
}

std::string differences(const Pixels& a, const Pixels& b) {
  if (a.size() != b.size()) return "sizes differ";
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  std::ostringstream out;
  out << n << " of " << a.size() << " pixels differ";
  return out.str();
}

class ScreenFollowsDaemon : public InProcessLoop {
public:  // the table cases act on it
  using InProcessLoop::app;
  using InProcessLoop::dir;
  using InProcessLoop::out;
  void SetUp() override {
    ASSERT_EQ(dir.startDaemon(), 0);
    ASSERT_TRUE(dir.waitForDaemon());
    dir.mpc("add /");
    dir.mpc("random off");
  }
  // The program on the queue, past its first status from the polling thread.
  void launch() {
    dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n");
    ASSERT_NO_FATAL_FAILURE(InProcessLoop::launch(true));
    Stopwatch clock;
    clock.start();
    while (!app->threadStatusSeen() && clock.elapsed() < 30000000) ASSERT_TRUE(app->runFrame());
    ASSERT_TRUE(app->threadStatusSeen());
  }
  void endRun() {
    app->queueCommand(DETACH_CLIENT);
    ASSERT_FALSE(app->runFrame());
    ASSERT_EQ(app->shutdown(), 0);
    TearDown();
  }
  void frameWith(int code) {
    app->queueCommand(code);
    ASSERT_TRUE(app->runFrame());
  }
  // A tap as SDL delivers it: the pointer moved there, pressed and released.
  void tap(int x, int y) {
    SDL_WarpMouse(static_cast<Uint16>(x), static_cast<Uint16>(y));
    for (const Uint8 type : {Uint8(SDL_MOUSEBUTTONDOWN), Uint8(SDL_MOUSEBUTTONUP)}) {
      SDL_Event e{};
      e.type = type;
      e.button.type = type;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.button.x = static_cast<Uint16>(x);
      e.button.y = static_cast<Uint16>(y);
      ASSERT_EQ(SDL_PushEvent(&e), 0);
      ASSERT_TRUE(app->runFrame());
    }
  }
  // Frames until the areas have stayed alike for a second and a half (the
  // polling thread asks twice a second); what they then show.
  Pixels settled(const std::vector<Area>& areas) {
    Pixels last;
    Stopwatch still, total;
    still.start();
    total.start();
    while (total.elapsed() < 20000000) {
      if (!app->runFrame()) break;
      Pixels now = pixelsOf(areas);
      if (now != last) still.restart();
      if (still.elapsed() > 1500000) return now;
      last = std::move(now);
    }
    ADD_FAILURE() << "the screen never settled";
    return {};
  }
  // Frames until the daemon's status holds text.
  void untilStatusHas(const std::string& text) {
    Stopwatch clock;
    clock.start();
    while (dir.mpc("status").find(text) == std::string::npos && clock.elapsed() < 30000000)
      ASSERT_TRUE(app->runFrame());
    ASSERT_NE(dir.mpc("status").find(text), std::string::npos) << dir.mpc("status");
  }

  // The daemon's status reply names a current song (asked directly: mpc
  // names none while stopped).
  bool daemonHasSong() const {
    const std::string reply =
        runCommand("bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(dir.port()) +
                   " && printf \"status\\nclose\\n\" >&3 && timeout 5 cat <&3'");
    EXPECT_NE(reply.find("\nstate: "), std::string::npos) << reply;
    return reply.find("\nsong: ") != std::string::npos;
  }
};

}  // namespace

// The overlay over the queue while something changes: what shows between and
// under its buttons follows the daemon, nothing drawn in the frame cuts a
// button, and its play button shows the play state: pixel for pixel what
// the overlay drawn anew over screens drawn anew shows.
TEST_F(ScreenFollowsDaemon, UnderTheOverlayTheScreenFollowsAndTheOverlayStaysOnTop) {
  const struct {
    const char* what;
    bool classicStatsBar;
    std::vector<std::string> before;        // mpc, before the program starts
    std::function<void(ScreenFollowsDaemon&)> change;
    std::string after;                      // in mpc status once it took
    std::string gone;                       // and not, when given
    const std::vector<Area>& areas;
  } cases[] = {
      {"another client's next, paused", false, {"play 1", "pause"},
       [](ScreenFollowsDaemon& t) {
         t.dir.mpc("next");
         t.dir.mpc("pause");
       },
       "#2/", "[playing]", kWholeScreen},
      {"another client's volume under the button bar", false, {"play 1", "pause"},
       [](ScreenFollowsDaemon& t) { t.dir.mpc("volume 30"); }, "volume: 30%", "", kSquares},
      {"the classic stats bar repainting", true, {"play 1", "pause"},
       [](ScreenFollowsDaemon& t) {
         t.dir.mpc("next");
         t.dir.mpc("pause");
       },
       "#2/", "[playing]", kSquares},
      {"the overlay's own stop", false, {"play 1"},
       [](ScreenFollowsDaemon& t) { t.tap(288, 136); }, "volume:", "[playing]", kSquares},
      {"another client's pause", false, {"play 1"},
       [](ScreenFollowsDaemon& t) { t.dir.mpc("pause"); }, "[paused]", "", kSquares},
      {"another client's play", false, {"play 1", "pause"},
       [](ScreenFollowsDaemon& t) { t.dir.mpc("play"); }, "[playing]", "", kPlaySquare},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.setSkin("sk_classicStatsBar", c.classicStatsBar ? "true" : "false");
    dir.mpc("stop");
    dir.mpc("volume 50");
    for (const std::string& command : c.before) dir.mpc(command);
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(frameWith(SHOW_CONTROLS));
    ASSERT_TRUE(app->overlayShown());
    const Pixels before = settled(c.areas);
    c.change(*this);
    ASSERT_NO_FATAL_FAILURE(untilStatusHas(c.after));
    if (!c.gone.empty()) {
      ASSERT_EQ(dir.mpc("status").find(c.gone), std::string::npos) << dir.mpc("status");
    }
    const Pixels changed = settled(c.areas);
    EXPECT_NE(changed, before) << "the change shows nowhere in the areas compared";
    // Put away, which repaints every screen, and shown again from scratch.
    ASSERT_NO_FATAL_FAILURE(frameWith(SHOW_CONTROLS));
    ASSERT_FALSE(app->overlayShown());
    settled(c.areas);
    ASSERT_NO_FATAL_FAILURE(frameWith(SHOW_CONTROLS));
    const Pixels anew = settled(c.areas);
    EXPECT_TRUE(changed == anew) << differences(changed, anew);
    ASSERT_NO_FATAL_FAILURE(endRun());
  }
}

// A song change replaces the panel's lines in one frame: every frame shows
// a title, never an empty panel between the old and the new.
TEST_F(ScreenFollowsDaemon, ASongChangeNeverLeavesThePanelBlank) {
  const struct {
    const char* what;
    const char* command;
    const char* after;
  } cases[] = {
      {"next, to a title that fits", "next", "#2/"},
      {"to a title wider than the panel", "play 3", "#3/"},
      {"back from the wide title", "prev", "#2/"},
      {"to the untagged file", "play 8", "#8/"},
  };
  dir.mpc("play 1");
  ASSERT_NO_FATAL_FAILURE(launch());
  settled({kPanel});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Pixels old = pixelsOf({kPanel});
    ASSERT_GT(lightPixels(kPanel), 30);
    dir.mpc(c.command);
    ASSERT_NE(dir.mpc("status").find(c.after), std::string::npos);
    Stopwatch clock;
    clock.start();
    int blank = 0;
    // Frame by frame until the panel has changed and a second more.
    long long changedAt = -1;
    while (clock.elapsed() < 30000000) {
      ASSERT_TRUE(app->runFrame());
      blank += lightPixels(kPanel) < 30;
      if (changedAt < 0 && pixelsOf({kPanel}) != old) changedAt = clock.elapsed();
      if (changedAt >= 0 && clock.elapsed() - changedAt > 1000000) break;
    }
    EXPECT_GE(changedAt, 0) << "the panel never showed the new song";
    EXPECT_EQ(blank, 0) << "frames with an empty panel";
  }
  ASSERT_NO_FATAL_FAILURE(endRun());
}

// The marquee of a title wider than the panel moves again once what was over
// the panel is gone, and under the overlay it never stops.
TEST_F(ScreenFollowsDaemon, TheMarqueeMovesAgainOnceNothingCoversThePanel) {
  // The panel between the overlay's top buttons.
  const Area between{60, 4, 200, 34};
  const auto moves = [&](const char* when) {
    Pixels first = pixelsOf({between});
    Stopwatch clock;
    clock.start();
    while (clock.elapsed() < 5000000) {
      if (!app->runFrame()) break;
      if (pixelsOf({between}) != first) return true;
    }
    ADD_FAILURE() << "the marquee stands still " << when;
    return false;
  };
  const struct {
    const char* what;
    std::function<void(ScreenFollowsDaemon&)> open;
    int close;
    bool movesWhileOpen;
  } cases[] = {
      {"the overlay", [](ScreenFollowsDaemon& t) { t.frameWith(SHOW_CONTROLS); }, SHOW_CONTROLS,
       true},
      {"the keyboard",
       [](ScreenFollowsDaemon& t) {
         t.app->showKeyboard(SAVE_PLAYLIST, "name");
         ASSERT_TRUE(t.app->runFrame());
       },
       MENU_CANCEL, false},
  };
  dir.mpc("play 3");  // the title wider than the panel
  dir.mpc("pause");
  ASSERT_NO_FATAL_FAILURE(launch());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(moves("before"));
    c.open(*this);
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(app->runFrame());
    if (c.movesWhileOpen) {
      EXPECT_TRUE(moves("under it"));
    }
    ASSERT_NO_FATAL_FAILURE(frameWith(c.close));
    ASSERT_FALSE(app->overlayShown());
    ASSERT_FALSE(app->keyboardShown());
    EXPECT_TRUE(moves("after it closed"));
  }
  ASSERT_NO_FATAL_FAILURE(endRun());
}

// A status without a current song (stopped, then random toggled) names no
// song on the panel: not the queue's first entry. Seen from a fresh start
// and as another client's change while the program runs.
TEST_F(ScreenFollowsDaemon, WithNoCurrentSongThePanelNamesNone) {
  const auto noSong = [&] {
    dir.mpc("play 4");
    dir.mpc("stop");
    dir.mpc("random on");
    dir.mpc("random off");
    ASSERT_FALSE(daemonHasSong());
  };
  // A fresh start with no current song.
  ASSERT_NO_FATAL_FAILURE(noSong());
  ASSERT_NO_FATAL_FAILURE(launch());
  settled({kPanel});
  EXPECT_EQ(lightPixels(kPanel), 0);
  ASSERT_NO_FATAL_FAILURE(endRun());

  // Stopped on a song, which the panel names; then another client's toggle.
  dir.mpc("play 1");
  dir.mpc("stop");
  ASSERT_TRUE(daemonHasSong());
  ASSERT_NO_FATAL_FAILURE(launch());
  settled({kPanel});
  ASSERT_GT(lightPixels(kPanel), 30);
  dir.mpc("random on");
  dir.mpc("random off");
  ASSERT_FALSE(daemonHasSong());
  settled({kPanel});
  EXPECT_EQ(lightPixels(kPanel), 0);
  ASSERT_NO_FATAL_FAILURE(endRun());
}
