// The touch overlay: what its taps and holds turn into, shown and hidden,
// and what it paints, read back from a dummy-driver screen. Each test image
// is one flat colour, so a square's pixels say which image went there.
#include "player/overlay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/commands.h"
#include "library/playlist.h"
#include "tests/support/testMpd.h"

namespace {

// Colours that survive the 16-bit screen unchanged.
struct Colour {
  // In the 565 surface red and blue keep five bits and green six, so red and blue here are
  // multiples of 8 and green of 4; 250 in red would read back changed and no longer match.
  Uint8 r, g, b;
};
// Keyed by file name without ".png". There are nine images for eight squares, because play and
// pause share one. The colours all differ, so an image drawn in the wrong square fails the
// comparison.
const std::map<std::string, Colour> kColours = {
    {"play", {248, 0, 0}},   {"pause", {0, 252, 0}},  {"ff", {0, 0, 248}},
    {"rw", {248, 252, 0}},   {"prev", {0, 252, 248}}, {"next", {248, 0, 248}},
    {"menu", {128, 128, 0}}, {"exit", {0, 128, 128}}, {"stop", {128, 0, 128}},
};
// Must differ from each entry of kColours, or a fallback to the default set could not be told from
// the chosen one.
const Colour kCustom{248, 128, 64};
// Must differ from the image colours too: a pixel still holding it counts as not painted.
const Colour kGround{64, 64, 64};

// x and y are the top left corner; the side is 48 for each square and is written out where it is
// used.
struct Square {
  const char* name;  // the image shown there (play/pause: "play" unless playing)
  int x, y;
  int tap;   // what a tap inside gives (SHOW_CONTROLS: none of its own)
  int hold;  // what a hold inside gives (TOUCH_HOLD: none of its own)
};
// The order matters in one place: the play state test takes the play square as index 4. The
// squares do not overlap, and neighbours in a column are at least 4 pixels apart, so an edge line
// of one is never inside another.
const Square kSquares[] = {
    {"prev", 8, 8, PL_PREV, TOUCH_HOLD},      {"next", 264, 8, PL_NEXT, TOUCH_HOLD},
    {"rw", 8, 60, SHOW_CONTROLS, PL_REW},     {"ff", 264, 60, SHOW_CONTROLS, PL_FF},
    {"play", 8, 112, PLAY_PAUSE, TOUCH_HOLD}, {"stop", 264, 112, STOP, TOUCH_HOLD},
    {"menu", 8, 184, SHOW_MENU, TOUCH_HOLD},  {"exit", 264, 184, EXIT, TOUCH_HOLD},
};

// A test first changes config keys or image files, then calls build(), then uses offer() for input
// or drawCaptured() for painting. Images are loaded by the first draw, not by build(), so they
// must be in place before that draw.
class OverlayTest : public ::testing::Test {
protected:
  // Config and image paths are relative, so the move into the temporary directory comes before any
  // file is written.
  void SetUp() override {
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    // This surface belongs to SDL and goes with SDL_Quit, so the fixture keeps a plain pointer and
    // never frees it.
    screen = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
    ASSERT_TRUE(screen);
    // Two tap regions: x 10..110, y 20..50 and x 200..250, y 150..190.
    writeFile("test.conf",
              "sk_overlay=default\n"
              "sk_overlay_click_1_x=10\nsk_overlay_click_1_y=20\n"
              "sk_overlay_click_1_w=100\nsk_overlay_click_1_h=30\n"
              "sk_overlay_click_2_x=200\nsk_overlay_click_2_y=150\n"
              "sk_overlay_click_2_w=50\nsk_overlay_click_2_h=40\n");
    config = std::make_unique<Config>(std::string("test.conf"));
    // Larger than the squares, so a draw that is not cut to 48x48 shows.
    for (const auto& [name, c] : kColours) image("default", name, c, 60);
    ground();
  }
  // The overlay was given a reference to the playlist, so it goes first, and both go before SDL
  // shuts down. Leaving the directory comes last, before the dir member is destroyed.
  void TearDown() override {
    overlay.reset();
    playlist.reset();
    SDL_Quit();
    if (chdir("/") != 0) ADD_FAILURE();
  }

  // Writes one square PNG, side pixels wide, under overlays/<set>/. The ASSERT returns from this
  // helper only: the test is marked failed, but its caller runs on.
  void image(const std::string& set, const std::string& name, Colour c, int side) {
    runCommand("mkdir -p overlays/" + set);
    const std::string colour =
        "rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
    int status = 0;
    // The single quotes keep the shell from reading the brackets of rgb(...). PNG32 forces an
    // alpha channel even for a flat opaque colour.
    runCommand("convert -size " + std::to_string(side) + "x" + std::to_string(side) +
                   " 'xc:" + colour + "' PNG32:overlays/" + set + "/" + name + ".png",
               &status);
    ASSERT_EQ(status, 0) << "ImageMagick's convert is needed for the test images";
  }
  // Both objects are built from *config, so keys are set before this call. With the default null
  // connection there is no daemon, and the play state reads 0.
  void build(mpd_Connection* conn = nullptr) {
    playlist =
        std::make_unique<Playlist>(conn, screen, nullptr, nullptr, *config, listRect, 15, 10);
    overlay = std::make_unique<Overlay>(conn, screen, *config, fullRect, *playlist);
  }
  // Returns what the overlay makes of one command at one point. Getting the same command back
  // means the overlay left it for others to handle.
  int offer(int command, int x, int y, bool shown, int view = MODE_PLAYLIST) {
    GuiPos pos;
    pos.x = x;
    pos.y = y;
    return overlay->processCommand(command, pos, shown, view);
  }
  void ground() {
    // A fill without a rectangle covers just the clip area, so a clip left by earlier drawing
    // would leave old pixels behind.
    SDL_SetClipRect(screen, nullptr);
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, kGround.r, kGround.g, kGround.b));
  }
  Uint16 pixel(int x, int y) const {
    // pitch is in bytes and a pixel takes two, so a row is pitch / 2 entries long, which may be
    // more than the width.
    return static_cast<Uint16*>(screen->pixels)[y * screen->pitch / 2 + x];
  }
  Uint16 mapped(Colour c) const {
    return static_cast<Uint16>(SDL_MapRGB(screen->format, c.r, c.g, c.b));
  }
  // The square holds only colour c.
  bool filled(const Square& sq, Colour c) const {
    for (int y = sq.y; y < sq.y + 48; ++y)
      for (int x = sq.x; x < sq.x + 48; ++x)
        if (pixel(x, y) != mapped(c)) return false;
    return true;
  }
  // Pixels of the ground colour outside the eight squares.
  int groundOutside() const {
    // Any pixel painted beside the squares lowers this count, so comparing it with kOutside finds
    // stray drawing wherever it lands.
    int n = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) {
        bool in = false;
        for (const auto& sq : kSquares)
          in = in || (x >= sq.x && x < sq.x + 48 && y >= sq.y && y < sq.y + 48);
        if (!in && pixel(x, y) == mapped(kGround)) ++n;
      }
    return n;
  }
  // 76800 screen pixels less 8 squares of 2304 leaves 58368. This holds because the squares lie
  // wholly on the screen and do not overlap.
  static constexpr int kOutside = 320 * 240 - 8 * 48 * 48;
  // A copy, not a view, so it can be compared after later draws have changed the screen.
  std::vector<Uint16> snapshot() const {
    const Uint16* p = static_cast<Uint16*>(screen->pixels);
    return std::vector<Uint16>(p, p + screen->h * screen->pitch / 2);
  }
  std::string drawCaptured(bool force) {
    testing::internal::CaptureStdout();
    overlay->draw(force, force);  // forced: drawn as on the first frame shown
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  TempDir dir;
  SDL_Surface* screen = nullptr;
  std::unique_ptr<Config> config;
  SDL_Rect listRect{0, 40, 320, 160};
  SDL_Rect fullRect{0, 0, 320, 240};
  std::unique_ptr<Playlist> playlist;
  std::unique_ptr<Overlay> overlay;
};

TEST_F(OverlayTest, HiddenItOpensOnlyOnATapStrictlyInsideARegion) {
  build();
  // Both edges of a region are outside it: with x 10 and width 100, 11 and 109 open the overlay
  // while 10 and 110 do not. Holds and other commands come back unchanged even inside a region.
  struct Case {
    int command, x, y, want;
  } cases[] = {
      {TOUCH_TAP, 11, 21, SHOW_CONTROLS},
      {TOUCH_TAP, 109, 49, SHOW_CONTROLS},
      {TOUCH_TAP, 60, 35, SHOW_CONTROLS},
      {TOUCH_TAP, 225, 170, SHOW_CONTROLS},
      {TOUCH_TAP, 10, 35, TOUCH_TAP},
      {TOUCH_TAP, 110, 35, TOUCH_TAP},
      {TOUCH_TAP, 60, 20, TOUCH_TAP},
      {TOUCH_TAP, 60, 50, TOUCH_TAP},
      {TOUCH_TAP, 200, 170, TOUCH_TAP},
      {TOUCH_TAP, 225, 190, TOUCH_TAP},
      {TOUCH_TAP, 160, 120, TOUCH_TAP},
      {TOUCH_TAP, 30, 130, TOUCH_TAP},  // play square
      {TOUCH_HOLD, 60, 35, TOUCH_HOLD},
      {TOUCH_HOLD, 30, 80, TOUCH_HOLD},  // rw square
      {PL_NEXT, 60, 35, PL_NEXT},
      {0, 60, 35, 0},
      {-1, 60, 35, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(offer(c.command, c.x, c.y, false), c.want)
        << "command " << c.command << " at " << c.x << "," << c.y;
}

TEST_F(OverlayTest, ShownEachSquareGivesItsCodeStrictlyInside) {
  build();
  for (const auto& sq : kSquares) {
    SCOPED_TRACE(sq.name);
    // Just inside each corner, and the middle.
    const int inside[][2] = {{sq.x + 1, sq.y + 1},
                             {sq.x + 47, sq.y + 47},
                             {sq.x + 1, sq.y + 47},
                             {sq.x + 47, sq.y + 1},
                             {sq.x + 24, sq.y + 24}};
    // For prev at 8,8 the inner corners are 9 and 55, since 8 + 48 = 56 is already the edge.
    for (const auto& p : inside) {
      // For rw and ff this gives SHOW_CONTROLS, the same as a tap beside the buttons, so the hold
      // below is what proves those squares are found.
      EXPECT_EQ(offer(TOUCH_TAP, p[0], p[1], true), sq.tap) << p[0] << "," << p[1];
      EXPECT_EQ(offer(TOUCH_HOLD, p[0], p[1], true), sq.hold) << p[0] << "," << p[1];
    }
    // On each edge line: a tap there puts the overlay away, a hold goes on.
    const int edges[][2] = {
        {sq.x, sq.y + 24}, {sq.x + 48, sq.y + 24}, {sq.x + 24, sq.y}, {sq.x + 24, sq.y + 48}};
    for (const auto& p : edges) {
      EXPECT_EQ(offer(TOUCH_TAP, p[0], p[1], true), SHOW_CONTROLS) << p[0] << "," << p[1];
      EXPECT_EQ(offer(TOUCH_HOLD, p[0], p[1], true), TOUCH_HOLD) << p[0] << "," << p[1];
    }
  }
}

TEST_F(OverlayTest, ShownOtherInputAndTheNamedSpots) {
  build();
  // Expected codes are written out here instead of taken from kSquares, so a mistake in that table
  // would show. The point 8,30 lies on the left edge of prev, and 160,120 is between the columns.
  struct Case {
    int command, x, y, want;
  } cases[] = {
      {TOUCH_TAP, 30, 130, PLAY_PAUSE},
      {TOUCH_TAP, 30, 80, SHOW_CONTROLS},
      {TOUCH_HOLD, 30, 80, PL_REW},
      {TOUCH_HOLD, 30, 130, TOUCH_HOLD},
      {TOUCH_TAP, 8, 30, SHOW_CONTROLS},
      {TOUCH_TAP, 290, 200, EXIT},
      {TOUCH_TAP, 30, 200, SHOW_MENU},
      {TOUCH_TAP, 160, 120, SHOW_CONTROLS},
      {TOUCH_TAP, 60, 35, SHOW_CONTROLS},  // a tap region while shown: just off the buttons
      {TOUCH_HOLD, 160, 120, TOUCH_HOLD},
      {PL_NEXT, 30, 130, PL_NEXT},
      {SHOW_CONTROLS, 0, 0, SHOW_CONTROLS},
      {0, 30, 130, 0},
      {-1, 30, 130, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(offer(c.command, c.x, c.y, true), c.want)
        << "command " << c.command << " at " << c.x << "," << c.y;
}

TEST_F(OverlayTest, NowPlayingAndMenuViewsPassEverythingThrough) {
  build();
  for (int view : {MODE_NOW_PLAYING, MODE_MENU}) {
    for (bool shown : {false, true}) {
      SCOPED_TRACE("view " + std::to_string(view) + (shown ? " shown" : " hidden"));
      // In a watched view these points would be a tap region, the play square, open space and the
      // rw square; here none of them may have an effect, shown or hidden.
      EXPECT_EQ(offer(TOUCH_TAP, 60, 35, shown, view), TOUCH_TAP);
      EXPECT_EQ(offer(TOUCH_TAP, 30, 130, shown, view), TOUCH_TAP);
      EXPECT_EQ(offer(TOUCH_TAP, 160, 120, shown, view), TOUCH_TAP);
      EXPECT_EQ(offer(TOUCH_HOLD, 30, 80, shown, view), TOUCH_HOLD);
    }
  }
  // Every other view, the unknown numbers of the state file included, is watched.
  for (int view : {MODE_LIBRARY, MODE_PLAYLISTS, MODE_BOOKMARKS, MODE_SETTINGS, 7, -3}) {
    // One hidden and one shown case per view is enough to tell a watched view from one that passes
    // input through.
    EXPECT_EQ(offer(TOUCH_TAP, 60, 35, false, view), SHOW_CONTROLS) << view;
    EXPECT_EQ(offer(TOUCH_TAP, 30, 130, true, view), PLAY_PAUSE) << view;
  }
}

TEST_F(OverlayTest, AbsentRegionKeysNeverOpenIt) {
  // This replaces the config with the two regions. The point 60,35 opened the overlay under the
  // old one; 0,0 and 1,1 try the corner, where a region without numbers might be taken to lie.
  writeFile("bare.conf", "sk_overlay=default\n");
  config = std::make_unique<Config>(std::string("bare.conf"));
  build();
  for (const auto& p : {std::make_pair(0, 0), std::make_pair(1, 1), std::make_pair(60, 35)})
    EXPECT_EQ(offer(TOUCH_TAP, p.first, p.second, false), TOUCH_TAP);
}

TEST_F(OverlayTest, UnforcedDrawLoadsButPaintsNothing) {
  build();
  // Building loads nothing; the first draw does, even when it paints nothing. The second unforced
  // draw shows that staying hidden remains silent and leaves the screen alone.
  EXPECT_FALSE(overlay->isInitialised());
  const auto before = snapshot();
  EXPECT_EQ(drawCaptured(false), "");
  EXPECT_TRUE(overlay->isInitialised());
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(drawCaptured(false), "");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(OverlayTest, ForcedDrawPaintsEachImageCutToItsSquareOverTheView) {
  build();
  const std::string out = drawCaptured(true);
  // An exact match, so a load message would fail it too. No status has been given to the playlist,
  // hence state 0 and the play image rather than pause.
  EXPECT_EQ(out, "should be after \nps 0\n");
  for (const auto& sq : kSquares) EXPECT_TRUE(filled(sq, kColours.at(sq.name))) << sq.name;
  EXPECT_EQ(groundOutside(), kOutside);  // nothing beside the squares, the 60-px images cut
  // The clip rectangle is given back, so later drawing reaches the whole screen.
  SDL_Rect clip;
  // A clip still set to the last square would read 48 by 48 here and cut off whatever is drawn
  // next.
  SDL_GetClipRect(screen, &clip);
  EXPECT_EQ(clip.w, 320);
  EXPECT_EQ(clip.h, 240);
}

TEST_F(OverlayTest, PlayPauseImageFollowsTheDaemonsPlayState) {
  TestMpd mpd;
  auto conn = mpd.connect();
  std::vector<std::string> files;
  conn->listAll("", files);
  ASSERT_FALSE(files.empty());
  // The daemon needs something in its queue before it can play or pause.
  ASSERT_TRUE(conn->add(files[0]));
  build(conn.get());
  const Square& playSquare = kSquares[4];
  // Only state 2 shows the pause image; paused (3) and stopped (1) both show play. Going back to
  // play in between makes each later step a real change of image.
  struct Step {
    const char* mpc;
    int state;
    const char* image;
  } steps[] = {
      {"play", 2, "pause"}, {"pause", 3, "play"}, {"play", 2, "pause"}, {"stop", 1, "play"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.mpc);
    mpd.mpc(step.mpc);
    auto status = conn->status();
    ASSERT_TRUE(status);
    ASSERT_EQ(status->state, step.state);
    // The new state is handed to the playlist, not to the overlay, and the draw that follows must
    // pick it up.
    playlist->updateStatus(CHANGE_STATE, status.get(), 0);
    // Wipes the previous step's image, so a draw that painted nothing cannot pass on old pixels.
    ground();
    const std::string out = drawCaptured(true);
    EXPECT_NE(out.find("ps " + std::to_string(step.state) + "\n"), std::string::npos) << out;
    EXPECT_TRUE(filled(playSquare, kColours.at(step.image)));
  }
}

TEST_F(OverlayTest, ChosenSetFallsBackToDefaultWithoutAMessage) {
  config->setItem("sk_overlay", "custom");
  // Only two images exist in this set; the other squares must come from the default set one by
  // one, not as a whole.
  image("custom", "play", kCustom, 48);
  image("custom", "exit", kCustom, 48);
  build();
  const std::string out = drawCaptured(true);
  EXPECT_EQ(out, "should be after \nps 0\n");
  for (const auto& sq : kSquares) {
    const bool own = std::string(sq.name) == "play" || std::string(sq.name) == "exit";
    EXPECT_TRUE(filled(sq, own ? kCustom : kColours.at(sq.name))) << sq.name;
  }
}

TEST_F(OverlayTest, UnknownSetUsesDefaultAndAnImageMissingEverywhereIsSkippedWithAMessage) {
  config->setItem("sk_overlay", "nosuchset");
  // With the chosen set absent as well, stop.png can be found nowhere, while the other images
  // still load from the default set.
  ASSERT_EQ(unlink("overlays/default/stop.png"), 0);
  build();
  const std::string out = drawCaptured(true);
  EXPECT_NE(out.find("Unable to load overlay image stop.png"), std::string::npos) << out;
  // Looks for a second message after the first mention of stop.png. Were that name absent, npos +
  // 1 wraps to 0 and the whole text is searched.
  EXPECT_EQ(out.find("Unable to load overlay image", out.find("stop.png") + 1), std::string::npos)
      << "only stop.png is missing: " << out;
  for (const auto& sq : kSquares) {
    if (std::string(sq.name) == "stop")
      EXPECT_TRUE(filled(sq, kGround));  // the view stays visible there
    else
      EXPECT_TRUE(filled(sq, kColours.at(sq.name))) << sq.name;
  }
  // Further draws go on without a new message.
  EXPECT_EQ(drawCaptured(true), "should be after \nps 0\n");
}

TEST_F(OverlayTest, ShippedImagesAreCompleteAndPaintTheirSquares) {
  // Removes the flat test images first, so a file absent from the shipped set cannot be covered by
  // one from SetUp. It runs before the first draw, which does the loading.
  runCommand("rm -rf overlays && mkdir -p overlays && cp -R '" TOVIK_SOURCE_DIR
             "/overlays/default' overlays/");
  build();
  // Only the names are used here. The list includes pause, which the draw below does not show in
  // state 0.
  for (const auto& [name, c] : kColours) {
    SurfacePtr img = loadImage("overlays/default/" + name + ".png", true);
    ASSERT_TRUE(img) << name;
    EXPECT_EQ(img->w, 48) << name;
    EXPECT_EQ(img->h, 48) << name;
  }
  EXPECT_EQ(drawCaptured(true), "should be after \nps 0\n");
  for (const auto& sq : kSquares) {
    // A glyph at each button's middle: the light colour, or on the exit
    // button the menu's warm power sign.
    const bool warm = std::string(sq.name) == "exit";
    // Counts in the middle 24 by 24 pixels, offsets 12 to 35, so a bright border cannot pass for a
    // glyph. More than 40 of the 576 must match.
    int glyph = 0;
    for (int y = sq.y + 12; y < sq.y + 36; ++y)
      for (int x = sq.x + 12; x < sq.x + 36; ++x) {
        Uint8 r, g, b;
        SDL_GetRGB(pixel(x, y), screen->format, &r, &g, &b);
        // The condition adds 1 or 0. The warm test bounds green on both sides and keeps blue low,
        // so white does not count as warm.
        glyph += warm ? r > 200 && g > 130 && g < 200 && b < 110 : r > 200 && g > 200 && b > 200;
      }
    EXPECT_GT(glyph, 40) << sq.name;
  }
  EXPECT_EQ(groundOutside(), kOutside);
}

// The exit button stops the daemon: it shows the menu's power sign (the
// same warm glyph, the same size), not a cross read as "close".
TEST(OverlayShippedExit, ShowsTheMenusPowerSign) {
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
  {
    // At 32 bits a pixel is four bytes, which the Uint32 reads and pitch / 4 below rely on. The
    // inner block frees the loaded surfaces before SDL_Quit.
    SDL_Surface* screen = SDL_SetVideoMode(320, 240, 32, SDL_SWSURFACE);
    ASSERT_TRUE(screen);
    // The bounding box and the count of the warm glyph's pixels.
    struct Glyph {
      // An inverted box: the first matching pixel replaces all four bounds. Without a match,
      // pixels stays 0 and the bounds mean nothing.
      int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1, pixels = 0;
    };
    const auto warmGlyph = [](SDL_Surface* image) {
      Glyph glyph;
      for (int y = 0; y < image->h; ++y)
        for (int x = 0; x < image->w; ++x) {
          const Uint32 p = static_cast<Uint32*>(image->pixels)[y * image->pitch / 4 + x];
          Uint8 r, g, b, a;
          SDL_GetRGBA(p, image->format, &r, &g, &b, &a);
          // The alpha limit leaves out faint edge pixels, whose colour would otherwise blur the
          // bounding box.
          if (!(a > 200 && r > 200 && g > 130 && g < 200 && b < 110)) continue;
          ++glyph.pixels;
          glyph.x0 = std::min(glyph.x0, x), glyph.y0 = std::min(glyph.y0, y);
          glyph.x1 = std::max(glyph.x1, x), glyph.y1 = std::max(glyph.y1, y);
        }
      return glyph;
    };
    SurfacePtr exit = loadImage(TOVIK_SOURCE_DIR "/overlays/default/exit.png", true);
    SurfacePtr menu = loadImage(TOVIK_SOURCE_DIR "/overlays/default/menu_exit.png", true);
    ASSERT_TRUE(exit && menu);
    const Glyph button = warmGlyph(exit.get()), item = warmGlyph(menu.get());
    // Without this, two images with no warm pixels at all would give equal boxes and counts and
    // pass.
    ASSERT_GT(item.pixels, 40);
    EXPECT_NEAR(button.x1 - button.x0, item.x1 - item.x0, 1);
    EXPECT_NEAR(button.y1 - button.y0, item.y1 - item.y0, 1);
    // Allows a fifth either way in whole numbers: for 200 pixels in the menu sign, the button may
    // have 160 to 240.
    EXPECT_NEAR(button.pixels, item.pixels, item.pixels / 5);
  }
  SDL_Quit();
}

}  // namespace
