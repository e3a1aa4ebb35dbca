// The button bar: which buttons the skin's list builds, the fixed order in
// which they are offered commands and drawn, its elapsed time, and a
// daemon without a volume; pixels of a dummy-driver screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/main.h"
#include "player/buttonManager.h"
#include "tests/support/program.h"
#include "tests/support/dummyScreen.h"
#include "tests/support/testMpd.h"

namespace {


// The skin puts the buttons 40 pixels apart on row 200, so one pixel per button, five columns and
// rows into its picture, tells whether it painted. The ground is black while front and back
// pictures are the same red, so painted() reports that a button drew, not which state it showed.
class ButtonManagerTest : public DummyScreenTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(openScreen());
    bg.reset(SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xf800, 0x07e0, 0x001f, 0));
    SDL_FillRect(bg.get(), nullptr, 0);
    SDL_FillRect(screen, nullptr, 0);
    runCommand("mkdir -p skins/t");
    // Every picture solid red, 20x20 (seek 100x10), so a painted button shows red.
    for (const char* name : {"vol", "rnd", "rpt", "rndrpt", "rndrpt2"}) {
      runCommand(std::string("convert -size 20x20 xc:'#ff0000' PNG32:skins/t/") + name + ".png");
      runCommand(std::string("convert -size 20x20 xc:'#ff0000' PNG32:skins/t/") + name +
                 "_back.png");
    }
    runCommand("convert -size 100x10 xc:'#ff0000' PNG32:skins/t/seek.png");
    runCommand("convert -size 100x10 xc:'#ff0000' PNG32:skins/t/seek_back.png");
    writeFile("test.conf", std::string("skin=t\n") +
                               "sk_vol_x=10\nsk_vol_y=200\nsk_vol_width=30\nsk_vol_height=30\n"
                               "sk_rndrpt_x=50\nsk_rndrpt_y=200\nsk_rndrpt_width=30\n"
                               "sk_rndrpt_height=30\nsk_rndrpt_foreImage2=rndrpt2.png\n"
                               "sk_rnd_x=90\nsk_rnd_y=200\nsk_rnd_width=30\nsk_rnd_height=30\n"
                               "sk_rpt_x=130\nsk_rpt_y=200\nsk_rpt_width=30\nsk_rpt_height=30\n"
                               "sk_seek_x=170\nsk_seek_y=200\nsk_seek_width=150\n"
                               "sk_seek_height=30\nsk_seek_timeType=1\nsk_seek_font=" + kFont +
                               "\nsk_seek_font_size=10\n");
    config = std::make_unique<Config>(std::string("test.conf"));
    initVolumeScale(table, "on");
  }
  void TearDown() override {
    closeScreen();
  }
  // The list has to be in the config before the constructor runs, because the buttons are chosen
  // there. Tests that need no daemon leave the connection null and feed the bar plain status
  // records.
  std::unique_ptr<ButtonManager> bar(const std::string& list, mpd_Connection* conn = nullptr) {
    config->setItem("sk_btn_list", list);
    return std::make_unique<ButtonManager>(conn, nullptr, screen, bg.get(), *config, table);
  }
  // Painters leave their clip rectangle set.
  void clear() {
    // SDL_FillRect stays inside the clip rectangle, so without this reset only the last painter's
    // area would turn black and older red would be counted again.
    SDL_SetClipRect(screen, nullptr);
    SDL_FillRect(screen, nullptr, 0);
  }
  bool red(int x, int y) const {
    // The pitch is in bytes and may include row padding, so it is halved to step in 16-bit pixels.
    const Uint16 p = static_cast<Uint16*>(screen->pixels)[y * screen->pitch / 2 + x];
    return p == 0xf800;
  }
  // Which buttons painted: v(ol) c(ombined) r(andom) p (repeat) s(eek).
  std::string painted() const {
    // The letters follow the screen from left to right, not the list or the paint order:
    // "seek,vol," also reads "vs".
    std::string out;
    if (red(15, 205)) out += 'v';
    if (red(55, 205)) out += 'c';
    if (red(95, 205)) out += 'r';
    if (red(135, 205)) out += 'p';
    if (red(175, 205)) out += 's';
    return out;
  }

  SurfacePtr bg;
  std::unique_ptr<Config> config;
  std::vector<int> table;
};

}  // namespace

TEST(ButtonList, ItemsEndAtACommaAndTheRestIsIgnored) {
  using List = std::vector<std::string>;
  // Without a final comma the last button is lost. Spaces stay part of a name, and two bare commas
  // give two empty names.
  EXPECT_EQ(buttonListItems("vol,rndrpt,seek,"), (List{"vol", "rndrpt", "seek"}));
  EXPECT_EQ(buttonListItems("vol,rndrpt,seek"), (List{"vol", "rndrpt"}));
  EXPECT_EQ(buttonListItems("seek"), List{});
  EXPECT_EQ(buttonListItems(""), List{});
  EXPECT_EQ(buttonListItems(",,"), (List{"", ""}));
  EXPECT_EQ(buttonListItems("vol, rpt,"), (List{"vol", " rpt"}));
}

TEST_F(ButtonManagerTest, TheListDecidesWhichButtonsPaint) {
  struct Case {
    const char* list;
    const char* painted;
  };
  for (const Case& c : {Case{"vol,rndrpt,rnd,rpt,seek,", "vcrps"}, Case{"rnd,rpt,", "rp"},
                        Case{"vol, rndrpt, seek,", "v"}, Case{"seek", ""}, Case{"", ""},
                        Case{"seek,vol,", "vs"}, Case{"rnd,rnd,", "r"}, Case{"Vol,vol ,x,", ""}}) {
    clear();
    auto b = bar(c.list);
    // Random and repeat on, so the combined button shows a picture.
    mpd_Status status;
    status.random = status.repeat = 1;
    b->updateStatus(CHANGE_RANDOM | CHANGE_REPEAT, &status, false);
    b->draw(false, 66666, false);
    EXPECT_EQ(painted(), c.painted) << c.list;
    // Painted once: nothing more without a change.
    clear();
    b->draw(false, 66666, false);
    EXPECT_EQ(painted(), "") << c.list;
    b->draw(true, 66666, false);
    EXPECT_EQ(painted(), c.painted) << c.list;
  }
}

// With the classic stats bar on, it has the bottom strip to itself: the
// button bar paints nothing there, not even each second's seek bar, and no
// hidden button answers a tap.
TEST_F(ButtonManagerTest, TheClassicStatsBarTakesTheStripInstead) {
  config->setItem("sk_classicStatsBar", "true");
  auto b = bar("vol,rndrpt,rnd,rpt,seek,");
  mpd_Status status;
  status.random = status.repeat = 1;
  status.totalTime = 100;
  for (int second = 0; second < 3; ++second) {
    status.elapsedTime = second;
    b->updateStatus(CHANGE_RANDOM | CHANGE_REPEAT | CHANGE_ELAPSED, &status, false);
    b->draw(second == 0, 66666, false);
    EXPECT_EQ(painted(), "") << second;
  }
  for (GuiPos tap : {GuiPos{55, 205}, GuiPos{95, 205}, GuiPos{135, 205}, GuiPos{250, 205}}) {
    EXPECT_EQ(b->processCommand(TOUCH_TAP, tap), TOUCH_TAP) << tap.x;
  }
  EXPECT_EQ(b->elapsedTime(), 0);
}

TEST_F(ButtonManagerTest, CoveredOnlyTheSeekBarHoldsBack) {
  auto b = bar("vol,rnd,seek,");
  b->draw(false, 66666, true);
  EXPECT_EQ(painted(), "vr");
  // The seek bar's paint stayed pending while it was covered, and this draw delivers it. The
  // screen is not cleared in between, so v and r are left from the first draw.
  b->draw(false, 66666, false);
  EXPECT_EQ(painted(), "vrs");
}

TEST_F(ButtonManagerTest, TapsGiveTheFirstButtonsToggle) {
  struct Case {
    const char* list;
    int command, x, y, result;
  };
  for (const Case& c : {
           // A hit replaces the tap with the button's own command; everything else comes back
           // unchanged, including 0 and -1. Hits are strict: random's picture starts at x 90, so
           // 90 misses and 100 hits.
           Case{"rnd,rpt,", TOUCH_TAP, 100, 210, PL_RND},
           Case{"rnd,rpt,", TOUCH_TAP, 140, 210, PL_RPT},
           Case{"rnd,rpt,", TOUCH_TAP, 60, 210, TOUCH_TAP},   // no combined button built
           Case{"rnd,rpt,", TOUCH_TAP, 90, 210, TOUCH_TAP},   // on the edge
           Case{"rnd,rpt,", TOUCH_HOLD, 100, 210, TOUCH_HOLD},
           Case{"rnd,rpt,", 0, 100, 210, 0},
           Case{"rnd,rpt,", -1, 100, 210, -1},
           Case{"vol,rndrpt,rnd,rpt,seek,", TOUCH_TAP, 60, 210, PL_TOGGLE_RND_RPT},
           Case{"vol,rndrpt,rnd,rpt,seek,", TOUCH_TAP, 15, 210, TOUCH_TAP},
           Case{"vol,rndrpt,rnd,rpt,seek,", TOUCH_TAP, 200, 205, TOUCH_TAP},  // seek, no song
           Case{"vol,rndrpt,rnd,rpt,seek,", UP, 100, 210, UP},
           Case{"", TOUCH_TAP, 100, 210, TOUCH_TAP},
       }) {
    auto b = bar(c.list);
    GuiPos pos{c.x, c.y};
    EXPECT_EQ(b->processCommand(c.command, pos), c.result) << c.list << " " << c.x;
  }
}

TEST_F(ButtonManagerTest, ElapsedTimeFromTheSeekBar) {
  auto none = bar("vol,");
  EXPECT_EQ(none->elapsedTime(), 0);
  EXPECT_EQ(none->formattedElapsedTime(), "000_00");
  auto b = bar("seek,");
  mpd_Status status;
  status.totalTime = 7000;
  for (auto [seconds, text] : std::vector<std::pair<int, std::string>>{
           {59, "000_59"}, {60, "001_00"}, {125, "002_05"}, {187, "003_07"}, {6000, "100_00"}}) {
    status.elapsedTime = seconds;
    b->updateStatus(CHANGE_ELAPSED, &status, false);
    EXPECT_EQ(b->elapsedTime(), seconds);
    EXPECT_EQ(b->formattedElapsedTime(), text);
  }
}

TEST_F(ButtonManagerTest, ATapOnTheSeekBarSeeksAndPassesOn) {
  TestMpd mpd;
  auto conn = mpd.connect();
  ASSERT_TRUE(conn->add("Aurora Vale/Quiet Hours/01 Dusk.ogg"));
  ASSERT_TRUE(conn->play(0));
  ASSERT_TRUE(conn->pause(true));
  ASSERT_TRUE(waitFor([&] {
    auto s = conn->status();
    // The audio format shows once the decoder has opened the song; before
    // that the daemon refuses a seek ("Not seekable").
    return s && s->totalTime == 30 && s->state == MPD_STATUS_STATE_PAUSE && s->sampleRate > 0;
  }));
  auto b = bar("vol,seek,", conn.get());
  auto status = conn->status();
  b->updateStatus(CHANGE_SONG | CHANGE_ELAPSED | CHANGE_VOLUME, status.get(), true);
  b->draw(true, 0, false);
  // Layout 1: the bar starts at the skin's x; 100 pixels for 30 seconds.
  GuiPos pos{170 + 50, 205};
  EXPECT_EQ(b->processCommand(TOUCH_TAP, pos), TOUCH_TAP);
  EXPECT_TRUE(waitFor([&] { return mpd.mpc("status").find("0:15/0:30") != std::string::npos; }))
      << mpd.mpc("status");
}

TEST_F(ButtonManagerTest, ADaemonWithoutAVolumeLeavesTheBarAsItWas) {
  // The installed daemon set-up, its mixer taken away: status has no volume.
  RunDir run;
  std::string conf = run.read("mpd.conf");
  const auto at = conf.find("\"software\"");
  ASSERT_NE(at, std::string::npos);
  conf.replace(at, 10, "\"none\"");
  run.write("mpd.conf", conf);
  ASSERT_EQ(run.startDaemon(), 0);
  ASSERT_TRUE(run.waitForDaemon());
  mpd_Connection conn("127.0.0.1", run.port(), 5);
  auto status = conn.status();
  ASSERT_TRUE(status);
  ASSERT_EQ(status->volume, -1);

  runCommand("convert -size 20x20 xc:'#0000ff' PNG32:skins/t/vol_back.png");
  auto b = bar("vol,", &conn);
  b->updateStatus(0xff, status.get(), false);
  b->draw(false, 0, false);
  EXPECT_EQ(b->volume()->srcRect.w, 20);
  EXPECT_TRUE(red(29, 205));
}
