// The full-screen now-playing view over a real daemon, with the default
// skin's layout and the overlay set's images on a dummy-driver screen: the
// transport buttons' commands reach the daemon, play and pause swap, the art
// panel shows the song's cover and flips to the tags.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL/SDL_ttf.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/threadFunctions.h"
#include "dialogs/keyboard.h"
#include "player/fullPlaying.h"
#include "tests/support/testMpd.h"

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Rgb {
  int r, g, b;
};

Rgb pixel(SDL_Surface* s, int x, int y) {
  const Uint16 p = static_cast<Uint16*>(s->pixels)[y * s->pitch / 2 + x];
  Uint8 r, g, b;
  SDL_GetRGB(p, s->format, &r, &g, &b);
  return {r, g, b};
}

bool near(Rgb c, int r, int g, int b) {
  return std::abs(c.r - r) < 24 && std::abs(c.g - g) < 24 && std::abs(c.b - b) < 24;
}

bool light(Rgb c) { return c.r > 150 && c.g > 150 && c.b > 150; }

int bright(SDL_Surface* s, int x0, int y0, int w, int h) {
  int n = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) n += light(pixel(s, x, y)) ? 1 : 0;
  return n;
}

class ArtThread {
public:
  explicit ArtThread(artThreadParms_t& parms) : parms_(parms) {
    thread_ = SDL_CreateThread(loadAlbumArt, &parms);
  }
  ~ArtThread() {
    parms_.quit = true;
    if (thread_) SDL_WaitThread(thread_, nullptr);
  }

private:
  artThreadParms_t& parms_;
  SDL_Thread* thread_ = nullptr;
};

class FullPlayingTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ASSERT_EQ(symlink(TOVIK_SOURCE_DIR "/overlays", "overlays"), 0);
    runCommand("convert -size 16x16 xc:'#00ff00' default.jpg");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    ASSERT_EQ(TTF_Init(), 0);
    screen = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
    ASSERT_TRUE(screen);
    writeFile("test.conf", readFile(TOVIK_SOURCE_DIR "/skins/default/skin.conf"));
    config = std::make_unique<Config>(std::string("test.conf"));
    config->setItem("sk_font_id3", kFont);
    config->setItem("albumArtRoot", TestMpd::sharedLibrary() + "/");
    rect = SDL_Rect{static_cast<Sint16>(config->getItemAsNum("sk_main_x")),
                    static_cast<Sint16>(config->getItemAsNum("sk_main_y")),
                    static_cast<Uint16>(config->getItemAsNum("sk_main_width")),
                    static_cast<Uint16>(config->getItemAsNum("sk_main_height"))};
    font = openFont(kFont, 12);
    ASSERT_TRUE(font);
    bg.reset(SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xf800, 0x07e0, 0x001f, 0));
    SDL_FillRect(bg.get(), nullptr, SDL_MapRGB(bg->format, 0, 0, 64));
    SDL_BlitSurface(bg.get(), nullptr, screen, nullptr);
    parms.width = 160;
    parms.height = 160;

    mpd = std::make_unique<TestMpd>();
    conn = mpd->connect();
    ASSERT_TRUE(conn && conn->alive());
    for (const char* file : {"Kraftstrom/Maschinen/01 Motor.ogg", "Kraftstrom/Maschinen/02 Strom.ogg",
                             "Les Éclairs/Café Noir/01 Ça va.flac"})
      ASSERT_TRUE(conn->add(file));
    keyboard = std::make_unique<Keyboard>(screen, *config);
    view = std::make_unique<FullPlaying>(conn.get(), screen, bg.get(), font.get(), rect, *config,
                                         17, 10, *keyboard, parms);
  }
  void TearDown() override {
    thread.reset();
    view.reset();
    keyboard.reset();
    SDL_FreeSurface(parms.art);
    parms.art = nullptr;
    font.reset();
    TTF_Quit();
    SDL_Quit();
    if (chdir("/") != 0) ADD_FAILURE();
  }

  std::unique_ptr<mpd_Status> daemon() { return conn->status(); }
  // The daemon's whole status handed over as the polling thread would.
  void report() {
    auto status = daemon();
    ASSERT_TRUE(status);
    view->updateStatus(CHANGE_SONG | CHANGE_STATE | CHANGE_ELAPSED | CHANGE_BITRATE, status.get(),
                       false, 0);
  }
  int command(int code, int x = 0, int y = 0, int holdTime = 0) {
    GuiPos pos{x, y};
    return view->processCommand(code, pos, holdTime);
  }
  // The centre of a transport button in the default skin.
  int tap(const char* name) {
    const int x = config->getItemAsNum(std::string("sk_") + name + "_x") + 24;
    const int y = config->getItemAsNum(std::string("sk_") + name + "_y") + 24;
    return command(TOUCH_TAP, x, y);
  }
  // The play glyph lights the middle of its button, pause leaves it dark
  // between its bars and lights its left bar.
  bool showsPlay() {
    const int x = config->getItemAsNum("sk_play_x"), y = config->getItemAsNum("sk_play_y");
    return light(pixel(screen, x + 24, y + 24)) && !light(pixel(screen, x + 17, y + 16));
  }
  bool showsPause() {
    const int x = config->getItemAsNum("sk_pause_x"), y = config->getItemAsNum("sk_pause_y");
    return !light(pixel(screen, x + 24, y + 24)) && light(pixel(screen, x + 17, y + 16));
  }
  void drawFrames(int n) {
    for (int i = 0; i < n; ++i) view->draw(false, 0, false);
  }

  TempDir dir;
  SDL_Surface* screen = nullptr;
  SurfacePtr bg;
  FontPtr font;
  SDL_Rect rect{};
  std::unique_ptr<Config> config;
  artThreadParms_t parms;
  std::unique_ptr<TestMpd> mpd;
  std::unique_ptr<mpd_Connection> conn;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<FullPlaying> view;
  std::unique_ptr<ArtThread> thread;
};

}  // namespace

TEST_F(FullPlayingTest, PlayPauseFollowsTheDaemonAndSwapsTheButtons) {
  report();
  ASSERT_EQ(daemon()->state, MPD_STATUS_STATE_STOP);
  EXPECT_EQ(command(PAUSE), PAUSE);  // stopped: nothing
  EXPECT_EQ(daemon()->state, MPD_STATUS_STATE_STOP);
  view->draw(true, 0, false);
  EXPECT_TRUE(showsPlay());

  EXPECT_EQ(command(PLAY_PAUSE), PLAY_PAUSE);  // stopped: plays the song position
  EXPECT_EQ(daemon()->state, MPD_STATUS_STATE_PLAY);
  EXPECT_EQ(daemon()->song, 0);
  view->draw(false, 0, false);
  EXPECT_TRUE(showsPause());

  EXPECT_EQ(tap("pause"), PLAY_PAUSE);  // playing: pauses, from the play button's place
  EXPECT_EQ(daemon()->state, MPD_STATUS_STATE_PAUSE);
  view->draw(false, 0, false);
  EXPECT_TRUE(showsPlay());
  EXPECT_EQ(command(PAUSE), PAUSE);  // paused: resumes
  EXPECT_EQ(daemon()->state, MPD_STATUS_STATE_PLAY);
  EXPECT_EQ(command(PLAY_PAUSE), PLAY_PAUSE);
  EXPECT_EQ(daemon()->state, MPD_STATUS_STATE_PAUSE);
}

TEST_F(FullPlayingTest, TransportTapsAndSelectActOnTheDaemon) {
  ASSERT_TRUE(conn->play(0));
  report();
  EXPECT_EQ(command(UP), UP);                     // no button, not in the table
  EXPECT_EQ(command(MENU_SELECT), MENU_SELECT);  // nothing marked yet
  EXPECT_EQ(tap("next"), PL_NEXT);
  EXPECT_EQ(daemon()->song, 1);
  EXPECT_EQ(command(MENU_SELECT), PL_NEXT);  // the marked button again
  EXPECT_EQ(daemon()->song, 2);
  EXPECT_EQ(tap("prev"), PL_PREV);
  EXPECT_EQ(daemon()->song, 1);
  EXPECT_EQ(tap("stop"), STOP);
  EXPECT_EQ(daemon()->state, MPD_STATUS_STATE_STOP);
  ASSERT_TRUE(conn->play(0));
  EXPECT_EQ(command(MENU_SELECT), STOP);  // stop comes before next in offer order
  EXPECT_EQ(daemon()->state, MPD_STATUS_STATE_STOP);
}

// A tapped or held transport button looks as it did before: no ring stays
// round it for the rest of the run.
TEST_F(FullPlayingTest, TappedTransportButtonsKeepNoMark) {
  ASSERT_TRUE(conn->play(0));
  ASSERT_TRUE(conn->pause(true));
  report();
  view->draw(true, 0, false);
  const auto square = [&](const char* name) {
    const int x0 = config->getItemAsNum(std::string("sk_") + name + "_x");
    const int y0 = config->getItemAsNum(std::string("sk_") + name + "_y");
    std::vector<Uint16> pixels;
    for (int y = y0; y < y0 + 48; ++y)
      for (int x = x0; x < x0 + 48; ++x)
        pixels.push_back(static_cast<Uint16*>(screen->pixels)[y * screen->pitch / 2 + x]);
    return pixels;
  };
  const struct {
    const char* name;
    int touch;
    int code;
  } buttons[] = {{"next", TOUCH_TAP, PL_NEXT}, {"prev", TOUCH_TAP, PL_PREV},
                 {"ff", TOUCH_HOLD, PL_FF},    {"rw", TOUCH_HOLD, PL_REW},
                 {"stop", TOUCH_TAP, STOP}};
  for (const auto& b : buttons) {
    const std::vector<Uint16> before = square(b.name);
    const int x = config->getItemAsNum(std::string("sk_") + b.name + "_x") + 24;
    const int y = config->getItemAsNum(std::string("sk_") + b.name + "_y") + 24;
    EXPECT_EQ(command(b.touch, x, y), b.code) << b.name;
    view->draw(false, 0, false);
    EXPECT_TRUE(square(b.name) == before) << b.name;
  }
}

// A hold on fast-forward or rewind marks its button as a tap does: the key's
// select repeats it (rewind comes before fast-forward in offer order).
TEST_F(FullPlayingTest, AHoldOnASeekButtonMarksIt) {
  ASSERT_TRUE(conn->play(0));
  ASSERT_TRUE(conn->pause(true));
  report();
  view->draw(true, 0, false);
  const auto centre = [&](const char* name, const char* axis) {
    return config->getItemAsNum(std::string("sk_") + name + "_" + axis) + 24;
  };
  EXPECT_EQ(command(MENU_SELECT), MENU_SELECT);  // nothing marked yet
  EXPECT_EQ(command(TOUCH_HOLD, centre("ff", "x"), centre("ff", "y")), PL_FF);
  EXPECT_EQ(command(MENU_SELECT), PL_FF);
  EXPECT_EQ(command(TOUCH_HOLD, centre("rw", "x"), centre("rw", "y")), PL_REW);
  EXPECT_EQ(command(MENU_SELECT), PL_REW);
}

TEST_F(FullPlayingTest, SeeksStepByHoldTimeAndStayInsideTheSong) {
  ASSERT_TRUE(conn->play(1));
  ASSERT_TRUE(conn->pause(true));
  ASSERT_TRUE(conn->seek(1, 0));
  report();
  EXPECT_EQ(view->songPosition(), 1);
  EXPECT_EQ(view->elapsedSeconds(), 0);
  const int ffX = config->getItemAsNum("sk_ff_x") + 24, ffY = config->getItemAsNum("sk_ff_y") + 24;
  GuiPos pos{ffX, ffY};
  EXPECT_EQ(view->processCommand(TOUCH_HOLD, pos, 500000), PL_FF);  // held: 2 s
  EXPECT_EQ(command(PL_FF, 0, 0, 2000000), PL_FF);                   // still 2 s
  EXPECT_EQ(command(PL_FF, 0, 0, 3000000), PL_FF);                   // 4 s: they add up
  EXPECT_EQ(view->elapsedSeconds(), 8);
  EXPECT_TRUE(waitFor([&] { return daemon()->elapsedTime == 8; }));
  EXPECT_EQ(daemon()->song, 1);
  EXPECT_EQ(command(PL_REW, 0, 0, 7000000), PL_REW);  // 8 s back
  EXPECT_EQ(view->elapsedSeconds(), 0);
  EXPECT_EQ(command(PL_REW), PL_REW);  // before the start: the start, never a huge target
  EXPECT_EQ(view->elapsedSeconds(), 0);
  EXPECT_TRUE(waitFor([&] { return daemon()->elapsedTime == 0; }));
  EXPECT_EQ(daemon()->state, MPD_STATUS_STATE_PAUSE);
  EXPECT_EQ(command(PL_FF, 0, 0, 50000000), PL_FF);  // 64 s, cut at the song's end
  EXPECT_LE(view->elapsedSeconds(), daemon()->totalTime + 1);
}

TEST_F(FullPlayingTest, ShowsTheCoverAndFlipsToTheTags) {
  thread = std::make_unique<ArtThread>(parms);
  ASSERT_TRUE(conn->play(0));
  // A command before the first draw (the view was entered this frame).
  EXPECT_EQ(command(NP_FLIP_ART), NP_FLIP_ART);
  EXPECT_EQ(command(NP_FLIP_ART), NP_FLIP_ART);
  report();  // a song change makes the art request, drawn or not
  EXPECT_EQ(parms.path, TestMpd::sharedLibrary() + "/Kraftstrom/Maschinen/01 Motor.ogg");
  const int artX = config->getItemAsNum("sk_full_art_x"), artY = config->getItemAsNum("sk_full_art_y");
  ASSERT_TRUE(waitFor([&] {
    drawFrames(1);
    return !parms.load && near(pixel(screen, artX + 80, artY + 40), 230, 57, 70);
  }, 20000));
  drawFrames(20);  // the slide from the two flips is over
  EXPECT_TRUE(near(pixel(screen, artX + 80, artY + 40), 230, 57, 70));   // folder.png's red band
  EXPECT_TRUE(near(pixel(screen, artX + 80, artY + 110), 241, 250, 238));  // and its white one
  EXPECT_TRUE(showsPause());

  // A hold on the panel asks for the touch popup; a tap flips to the tags.
  EXPECT_EQ(command(TOUCH_HOLD, artX + 80, artY + 80), SHOW_TOUCH_POPUP);
  EXPECT_EQ(command(TOUCH_TAP, artX + 80, artY + 80), NP_FLIP_ART);
  drawFrames(17);
  EXPECT_FALSE(view->artPanel().sliding);
  EXPECT_TRUE(near(pixel(screen, artX + 80, artY + 110), 0, 0, 64));  // no art
  EXPECT_GT(bright(screen, artX, artY, 160, 40), 40);                // "Title: Motor", "Artist: ..."
  EXPECT_EQ(view->artPanel().tagLine(TAG_TITLE)->text(), "Title: Motor");
  EXPECT_EQ(command(MENU_SELECT), NP_FLIP_ART);  // after a flip: the panel's code, no flip
  EXPECT_TRUE(view->artPanel().showInfo);

  // The next song: its art, with no cover the default.
  EXPECT_EQ(command(NP_FLIP_ART), NP_FLIP_ART);
  ASSERT_TRUE(conn->play(2));
  report();
  ASSERT_TRUE(waitFor([&] {
    drawFrames(1);
    return !parms.load && near(pixel(screen, artX + 80, artY + 80), 0, 255, 0);
  }, 20000));
  EXPECT_EQ(view->artPanel().tagLine(TAG_TYPE)->text(), "Type: FLAC");
}

TEST_F(FullPlayingTest, CoveredPaintsOnlyWhenForced) {
  report();
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 0, 255));
  view->draw(false, 0, true);
  EXPECT_TRUE(near(pixel(screen, 100, 100), 255, 0, 255));
  view->draw(true, 0, true);
  EXPECT_TRUE(near(pixel(screen, 100, 100), 0, 0, 64));
  EXPECT_TRUE(near(pixel(screen, 2, 2), 255, 0, 255));  // only the view's rectangle
  EXPECT_TRUE(showsPlay());
}

TEST(FullPlayingNoDaemon, CommandsWithoutAConnectionSendNothing) {
  TempDir dir;
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
  ASSERT_EQ(TTF_Init(), 0);
  SDL_Surface* screen = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
  ASSERT_TRUE(screen);
  writeFile("test.conf", readFile(TOVIK_SOURCE_DIR "/skins/default/skin.conf"));
  {
    Config config(std::string("test.conf"));
    SDL_Rect rect{4, 42, 312, 170};
    artThreadParms_t parms;
    Keyboard keyboard(screen, config);
    FullPlaying view(nullptr, screen, nullptr, nullptr, rect, config, 17, 10, keyboard, parms);
    GuiPos pos{0, 0};
    for (int code : {PLAY_PAUSE, PAUSE, STOP, PL_NEXT, PL_PREV, PL_FF, PL_REW})
      EXPECT_EQ(view.processCommand(code, pos, 0), code);
    view.updateStatus(CHANGE_SONG, nullptr, false, 0);
    view.draw(true, 0, false);  // images missing: still no crash
  }
  TTF_Quit();
  SDL_Quit();
  if (chdir("/") != 0) ADD_FAILURE();
}

// Another client deletes an entry above the current song: the song moves up
// without a new song id, and the seek still acts on it, not on the song now
// at its old position.
TEST_F(FullPlayingTest, ASeekAfterAnEditAboveTheSongActsOnTheSong) {
  ASSERT_TRUE(conn->play(2));
  ASSERT_TRUE(conn->pause(true));
  ASSERT_TRUE(conn->seek(2, 0));
  report();
  ASSERT_EQ(view->songPosition(), 2);
  auto other = mpd->connect();
  ASSERT_TRUE(other->deletePos(0));
  auto moved = daemon();
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->song, 1);
  view->updateStatus(CHANGE_PLAYLIST, moved.get(), false, 0);
  EXPECT_EQ(view->songPosition(), 1);
  EXPECT_EQ(command(PL_FF, 0, 0, 2000000), PL_FF);
  EXPECT_TRUE(waitFor([&] { return daemon()->elapsedTime == 2; })) << daemon()->elapsedTime;
  EXPECT_EQ(daemon()->song, 1);
}
