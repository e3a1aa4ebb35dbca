// Each frame sends the display only what it drew. What the display shows is
// rebuilt here from the rectangles each frame sent; through a run of the
// loop over every view, with a song playing, it must always be the screen
// the program drew.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/appDriver.h"
#include "core/commands.h"
#include "core/screenUpdate.h"
#include "tests/support/dummyScreen.h"
#include "tests/support/inProcessLoop.h"
#include "tests/support/program.h"

namespace {

// The display: the screen's pixels as of the rectangles sent so far.
class Display {
public:
  explicit Display(SDL_Surface* screen)
      : screen_(screen), shown_(static_cast<size_t>(screen->h * screen->pitch)) {}
  void receive(const std::vector<SDL_Rect>& rects) {
    const auto* pixels = static_cast<const Uint8*>(screen_->pixels);
    const int bpp = screen_->format->BytesPerPixel;
    for (const SDL_Rect& r : rects)
      for (int y = r.y; y < r.y + r.h; ++y) {
        const size_t at = static_cast<size_t>(y * screen_->pitch + r.x * bpp);
        std::copy(pixels + at, pixels + at + static_cast<size_t>(r.w * bpp), shown_.begin() + at);
      }
  }
  // Where the display differs from the screen; "" when it does not.
  std::string difference() const {
    const auto* pixels = static_cast<const Uint8*>(screen_->pixels);
    const int bpp = screen_->format->BytesPerPixel;
    int count = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < screen_->h; ++y)
      for (int x = 0; x < screen_->w; ++x) {
        const size_t at = static_cast<size_t>(y * screen_->pitch + x * bpp);
        if (!std::equal(pixels + at, pixels + at + bpp, shown_.begin() + at)) {
          if (count++ == 0) firstX = x, firstY = y;
        }
      }
    if (count == 0) return "";
    std::ostringstream out;
    out << count << " pixels drawn but not sent, the first at " << firstX << "," << firstY;
    return out.str();
  }

private:
  SDL_Surface* screen_;
  std::vector<Uint8> shown_;
};

class ScreenUpdateInTheLoop : public InProcessLoop {
protected:
  void SetUp() override {
    ASSERT_EQ(dir.startDaemon(), 0);
    ASSERT_TRUE(dir.waitForDaemon());
    dir.mpc("add /");
    dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n");
    ASSERT_NO_FATAL_FAILURE(launch(true));
    display = std::make_unique<Display>(SDL_GetVideoSurface());
  }
  // Runs frames, the first with code, and checks the display after each.
  void frames(const std::string& what, int count, int code = 0) {
    for (int i = 0; i < count; ++i) {
      if (i == 0 && code != 0) app->queueCommand(code);
      ASSERT_TRUE(app->runFrame());
      display->receive(lastShown());
      const std::string difference = display->difference();
      ASSERT_EQ(difference, "") << what << ", frame " << i << " in view " << app->view();
    }
  }

  std::unique_ptr<Display> display;
};

}  // namespace

TEST_F(ScreenUpdateInTheLoop, TheDisplayAlwaysShowsWhatWasDrawn) {
  frames("start-up", 5);
  dir.mpc("play 3");  // a title longer than the panel
  frames("the queue while the title scrolls", 60);
  frames("the cursor moving", 3, DOWN);
  frames("the cursor moving", 3, DOWN);
  frames("paused", 20, PLAY_PAUSE);
  frames("playing again", 20, PLAY_PAUSE);
  // The overlay paints only its buttons over what the frame drew under them.
  frames("the overlay over the scrolling title", 60, SHOW_CONTROLS);
  dir.mpc("next");
  frames("the overlay over a song change", 40);
  dir.mpc("pause");
  frames("the overlay's play button after another client's pause", 40);
  frames("the overlay put away", 20, SHOW_CONTROLS);
  // Every view in turn, then the menu and the settings.
  for (int view = 0; view < 5; ++view) frames("the next view", 40, TOGGLE_MODE);
  frames("the menu", 20, SHOW_MENU);
  frames("the menu's cursor moving", 5, DOWN);
  frames("the settings", 20, SHOW_SETTINGS);
  frames("the library", 20, SHOW_LIBRARY);
  frames("a song queued from the library", 40, QUEUE);
  app->queueCommand(DETACH_CLIENT);
  app->runFrame();
  app->shutdown();
}

namespace {

class ScreenUpdateEdges : public DummyScreenTest {
protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(openScreen()); }
  void TearDown() override { closeScreen(); }
};

}  // namespace

// A text or an image that reaches past the screen marks a rectangle past it;
// what goes to the display is cut to the screen on every side, as
// SDL_UpdateRects wants it.
TEST_F(ScreenUpdateEdges, RectanglesPastTheScreenAreCutToIt) {
  const struct {
    const char* what;
    SDL_Rect marked;
    SDL_Rect sent;
  } cases[] = {
      {"inside", {10, 20, 30, 40}, {10, 20, 30, 40}},
      {"past the right edge", {300, 10, 60, 20}, {300, 10, 20, 20}},
      {"past the bottom", {10, 230, 20, 30}, {10, 230, 20, 10}},
      {"before the left edge", {-5, 10, 20, 20}, {0, 10, 15, 20}},
      {"above the top", {10, -8, 20, 20}, {10, 0, 20, 12}},
      {"past the right and the bottom", {310, 235, 40, 40}, {310, 235, 10, 5}},
      {"wider than the screen", {-10, 0, 400, 240}, {0, 0, 320, 240}},
  };
  for (const auto& c : cases) {
    markDrawn(screen, c.marked);
    showDrawn(screen);
    ASSERT_EQ(lastShown().size(), 1u) << c.what;
    const SDL_Rect& r = lastShown()[0];
    EXPECT_EQ(r.x, c.sent.x) << c.what;
    EXPECT_EQ(r.y, c.sent.y) << c.what;
    EXPECT_EQ(r.w, c.sent.w) << c.what;
    EXPECT_EQ(r.h, c.sent.h) << c.what;
  }
  // Wholly off the screen: nothing to send.
  markDrawn(screen, SDL_Rect{320, 0, 10, 10});
  showDrawn(screen);
  EXPECT_TRUE(lastShown().empty());
}
