// The skin buttons and the seek bar: pictures read back from the pixels of a
// dummy-driver screen, fed with real daemon statuses; taps and seeks checked
// on the daemon. Layout tables use plain status records (pure arithmetic).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/statusHandOut.h"
#include "core/commands.h"
#include "core/main.h"
#include "player/button.h"
#include "player/seekButton.h"
#include "tests/support/dummyScreen.h"
#include "tests/support/testMpd.h"

namespace {


// Solid fixture colours, exact in RGB565 after conversion.
enum class Ink { Other, Ground, Red, Blue, Green };

// Fixture shared by the button tests. SetUp paints screen and background the same grey, writes
// solid pictures and a config into the skin, and each test then inits its buttons from config,
// feeds them a status, draws, and reads single pixels back as an Ink.
class ButtonsTest : public DummyScreenTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(openScreen());
    // The masks are RGB565, and at() reads the screen as 16-bit pixels too.
    bg.reset(SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xf800, 0x07e0, 0x001f, 0));
    SDL_FillRect(bg.get(), nullptr, SDL_MapRGB(bg->format, 40, 40, 40));
    // With the screen starting as a copy of bg, a pixel that reads Ground is either untouched or
    // properly restored from bg.
    SDL_BlitSurface(bg.get(), nullptr, screen, nullptr);
    runCommand("mkdir -p skins/t");
    // Back pictures are blue and front ones red, so the colour tells which of the two was drawn.
    // The bar is 100 pixels wide inside a configured width of 120, which keeps the picture's size
    // and the button's area apart.
    image("vol_back", 100, 10, "#0000ff");
    image("vol", 100, 10, "#ff0000");
    for (const char* name : {"rnd", "rpt"}) {
      image(std::string(name) + "_back", 20, 20, "#0000ff");
      image(name, 20, 20, "#ff0000");
    }
    image("rndrpt_back", 20, 20, "#0000ff");
    // The transparent right half lets through what lies beneath: ground in random mode, the blue
    // back picture when both modes are on.
    image("rndrpt", 20, 20, "#ff0000", true);  // left half only
    image("rndrpt2", 20, 20, "#00ff00");
    image("seek_back", 150, 10, "#0000ff");
    image("seek", 150, 10, "#00ff00");
    // The vertical offset of 4 puts the seek bar's top at 150 + 4 = 154, so the tests sample row
    // 158, inside its ten rows. Its area runs from x = 4 to the screen's right edge, 4 + 316 =
    // 320.
    writeFile("test.conf", std::string("skin=t\n") +
                               "sk_vol_x=10\nsk_vol_y=200\nsk_vol_width=120\nsk_vol_height=20\n"
                               "sk_rnd_x=150\nsk_rnd_y=200\nsk_rnd_width=30\nsk_rnd_height=30\n"
                               "sk_rpt_x=190\nsk_rpt_y=200\nsk_rpt_width=30\nsk_rpt_height=30\n"
                               "sk_rndrpt_x=230\nsk_rndrpt_y=200\nsk_rndrpt_width=30\n"
                               "sk_rndrpt_height=30\nsk_rndrpt_foreImage2=rndrpt2.png\n"
                               "sk_seek_x=4\nsk_seek_y=150\nsk_seek_width=316\nsk_seek_height=30\n"
                               "sk_seek_yOffset=4\nsk_seek_timeType=2\nsk_seek_font=" + kFont +
                               "\nsk_seek_font_size=10\nsk_seek_textColor=255,255,255\n");
    // Held by pointer so that it can be built here, after test.conf has been written.
    config = std::make_unique<Config>(std::string("test.conf"));
  }
  void TearDown() override {
    closeScreen();
  }

  // A solid PNG in the skin directory; halfLeft keeps only its left half.
  void image(const std::string& name, int w, int h, const std::string& colour,
             bool halfLeft = false) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // ImageMagick's rectangle includes both corners, hence the minus 1: a 20x20 picture fills 0,0
    // to 9,19, ten columns.
    const std::string draw = halfLeft ? "xc:none -fill '" + colour + "' -draw 'rectangle 0,0 " +
                                            std::to_string(w / 2 - 1) + "," +
                                            std::to_string(h - 1) + "'"
                                      : "xc:'" + colour + "'";
    int status = 0;
    // PNG32 forces RGBA output, so the transparent half survives and solid pictures come in the
    // same format.
    runCommand("convert -size " + size + " " + draw + " PNG32:skins/t/" + name + ".png", &status);
    ASSERT_EQ(status, 0) << name;
  }
  // Pitch is in bytes and may include padding, so a row is pitch / 2 pixels long. There is no
  // bounds check: callers keep x in 0..319 and y in 0..239.
  Ink at(int x, int y) const {
    const Uint16 p = static_cast<Uint16*>(screen->pixels)[y * screen->pitch / 2 + x];
    Uint8 r, g, b;
    SDL_GetRGB(p, screen->format, &r, &g, &b);
    // The background's 40 is stored in five or six bits and may come back slightly off, hence the
    // margin of 2 either way.
    if (r >= 38 && r <= 42 && g >= 38 && g <= 42 && b >= 38 && b <= 42) return Ink::Ground;
    if (r > 200 && g < 60 && b < 60) return Ink::Red;
    if (r < 60 && g < 60 && b > 200) return Ink::Blue;
    if (r < 60 && g > 200 && b < 60) return Ink::Green;
    // White text and its blended edges end up here, which is how the seek bar tests find the time
    // texts.
    return Ink::Other;
  }
  // Columns of one ink in a row from x0 on, for w pixels.
  int count(int y, int x0, int w, Ink ink) const {
    int n = 0;
    for (int x = x0; x < x0 + w; ++x) n += at(x, y) == ink;
    return n;
  }
  // Gives -1 when the ink is absent from the row, which the layout test expects for a bar without
  // fill.
  int firstOf(int y, Ink ink) const {
    for (int x = 0; x < 320; ++x)
      if (at(x, y) == ink) return x;
    return -1;
  }
  // A copy, so a later draw can be compared with it. It takes whole rows of 240 lines, padding
  // included.
  std::vector<Uint16> pixels() const {
    const Uint16* p = static_cast<Uint16*>(screen->pixels);
    return std::vector<Uint16>(p, p + screen->pitch / 2 * 240);
  }
  // Measures with the font and size that test.conf gives the seek bar, so expected positions
  // follow the font instead of being fixed numbers.
  int textWidth(const std::string& text) {
    FontPtr font = openFont(kFont, 10);
    int w = 0, h = 0;
    TTF_SizeText(font.get(), text.c_str(), &w, &h);
    return w;
  }

  // long.ogg, four minutes, for a daemon over music.
  static void makeLongSong(const TempDir& music) {
    int status = 0;
    // 240 seconds keep the seek arithmetic whole: half the song is 120 s, and a quarter of the bar
    // is 60 s.
    runCommand("sox -q -n -r 8000 -c 1 '" + music / "long.ogg" + "' synth 240 sine 440 vol 0.1",
               &status);
    ASSERT_EQ(status, 0);
  }
  SurfacePtr bg;
  std::unique_ptr<Config> config;
};

// Steps five apart: volume 42 lies between step 8 (40) and step 9 (45) and so takes step 9.
std::vector<int> fivesTable() {
  std::vector<int> table;
  initVolumeScale(table, "on");
  return table;
}
// Uneven steps: volume 70 gives step 15 and 71 gives step 16, so step 15 stands at exactly 70,
// where the even table has 75.
std::vector<int> curveTable() {
  std::vector<int> table;
  initVolumeScale(table, "off");
  return table;
}

}  // namespace

TEST(VolStepOf, SmallestStepAtLeastTheVolume) {
  // One entry for each volume from 0 to 100, both ends included.
  int fives[101], curve[101];
  buildVolStepOf(fivesTable(), fives);
  buildVolStepOf(curveTable(), curve);
  struct Case {
    int volume, fivesStep, curveStep;
  };
  // The volumes sit on and beside step limits: 70 is exactly step 14 of the even table, and 71
  // already needs step 15.
  for (const Case& c : {Case{0, 0, 0}, Case{3, 1, 1}, Case{5, 1, 2}, Case{42, 9, 10},
                        Case{70, 14, 15}, Case{71, 15, 16}, Case{99, 20, 20}, Case{100, 20, 20}}) {
    EXPECT_EQ(fives[c.volume], c.fivesStep) << c.volume;
    EXPECT_EQ(curve[c.volume], c.curveStep) << c.volume;
  }
  // Tables that do not end at 100 neither overrun nor leave entries unset.
  int shortTable[101], longTable[101];
  // Volume 15 takes index 2, whose value 20 is the first to reach it. No entry reaches 100, and
  // the lookup then gives 20, the full-scale step, not the table's last index.
  buildVolStepOf({0, 10, 20}, shortTable);
  EXPECT_EQ(shortTable[15], 2);
  EXPECT_EQ(shortTable[100], 20);
  // Here index 1 already holds 500, above any volume, so 100 stops at step 1.
  std::vector<int> big(21, 500);
  big[0] = 0;
  buildVolStepOf(big, longTable);
  EXPECT_EQ(longTable[100], 1);
  // Outside 0..100 the previous step stands.
  EXPECT_EQ(volStepFor(fives, -1, 7), 7);
  EXPECT_EQ(volStepFor(fives, 101, 7), 7);
  // Inside the range the previous step 7 has no say.
  EXPECT_EQ(volStepFor(fives, 42, 7), 9);
}

// The bar grows 5 pixels per step (100 pixels over 20 steps), so its width follows the step and
// not the raw volume: 42 is step 9 and 45 pixels in the even table, step 10 and 50 pixels in the
// curve.
TEST_F(ButtonsTest, VolumeBarWidthFollowsTheDaemonVolume) {
  TestMpd mpd;
  auto conn = mpd.connect();
  struct Case {
    const char* table;
    int volume;
    int width;  // of the 100-pixel bar
  };
  for (const Case& c : {Case{"on", 0, 0}, Case{"on", 3, 5}, Case{"on", 42, 45},
                        Case{"on", 100, 100}, Case{"off", 42, 50}, Case{"off", 3, 5},
                        Case{"off", 71, 80}}) {
    std::vector<int> table;
    initVolumeScale(table, c.table);
    VolButton vol;
    vol.init(*config, table);
    ASSERT_EQ(vol.barWidth, 100);
    ASSERT_TRUE(conn->setVolume(c.volume));
    auto status = conn->status();
    ASSERT_TRUE(status);
    // Makes sure the daemon really reports the volume asked for before the picture is judged by
    // it.
    ASSERT_EQ(status->volume, c.volume);
    vol.updateStatus(CHANGE_VOLUME, status.get(), false);
    vol.draw(screen, bg.get(), false);
    EXPECT_EQ(count(205, 10, 100, Ink::Red), c.width) << c.table << " " << c.volume;
    // Counting blue as well shows that the rest of the bar is the back picture, not ground or red
    // left by the case before.
    EXPECT_EQ(count(205, 10, 100, Ink::Blue), 100 - c.width) << c.table << " " << c.volume;
  }
}

TEST_F(ButtonsTest, VolumeOutsideTheTableKeepsTheBarAsItWas) {
  std::vector<int> table = fivesTable();
  VolButton vol;
  vol.init(*config, table);
  vol.draw(screen, bg.get(), false);
  EXPECT_EQ(count(205, 10, 100, Ink::Red), 100);  // full until a volume comes
  mpd_Status status;
  status.volume = 42;
  // A start at 45 pixels tells keeping from clamping: a clamped volume would give an empty or a
  // full bar.
  vol.updateStatus(CHANGE_VOLUME, &status, false);
  for (int volume : {-1, 101, 100000, -100000}) {
    status.volume = volume;
    vol.updateStatus(CHANGE_VOLUME, &status, false);
    // Forced, so the bar is painted again even if the update left nothing to redraw.
    vol.draw(screen, bg.get(), true);
    EXPECT_EQ(count(205, 10, 100, Ink::Red), 45) << volume;
  }
}

TEST_F(ButtonsTest, RandomAndRepeatShowTheStatusAndTheLoopsOwnPair) {
  TestMpd mpd;
  auto conn = mpd.connect();
  RndButton rnd;
  RptButton rpt;
  rnd.init(*config);
  rpt.init(*config);
  // Before any status: both on.
  rnd.draw(screen, bg.get(), false);
  rpt.draw(screen, bg.get(), false);
  EXPECT_EQ(at(160, 210), Ink::Red);
  EXPECT_EQ(at(200, 210), Ink::Red);

  ASSERT_TRUE(conn->setRandom(true));
  ASSERT_TRUE(conn->setRepeat(false));
  auto polled = conn->status();
  ASSERT_TRUE(polled);
  for (ToggleButton* b : {static_cast<ToggleButton*>(&rnd), static_cast<ToggleButton*>(&rpt)}) {
    // Both buttons get both bits and the same status; random on and repeat off show that each
    // reads its own field.
    b->updateStatus(CHANGE_RANDOM | CHANGE_REPEAT, polled.get(), false);
    b->draw(screen, bg.get(), false);
  }
  EXPECT_EQ(at(160, 210), Ink::Red);
  EXPECT_EQ(at(200, 210), Ink::Blue);
  EXPECT_EQ(at(175, 210), Ink::Ground);  // outside the image, inside the clear area

  // The loop toggled random itself this frame: its status is the freshest.
  ASSERT_TRUE(conn->setRandom(false));
  auto local = conn->status();
  StatusHandOut handOut;
  // The two sources disagree on purpose: the polled status has random on, the loop's own has it
  // off. Blue below means the loop's own pair won.
  handOut.take(CHANGE_RANDOM, polled.get(), CHANGE_RANDOM, local.get());
  rnd.updateStatus(handOut.changes(), handOut.status(), false);
  rnd.draw(screen, bg.get(), false);
  EXPECT_EQ(at(160, 210), Ink::Blue);

  // Local bits whose status never came: the thread's status, no crash.
  handOut.take(CHANGE_RANDOM, polled.get(), CHANGE_RANDOM, nullptr);
  rnd.updateStatus(handOut.changes(), handOut.status(), false);
  rnd.draw(screen, bg.get(), false);
  EXPECT_EQ(at(160, 210), Ink::Red);

  // No bits: nothing changes and an unforced draw paints nothing.
  SDL_FillRect(screen, nullptr, 0);
  const auto before = pixels();
  // This status has random off while the button shows it on, so a button that ignored the missing
  // bits would turn blue.
  rnd.updateStatus(0, local.get(), false);
  for (int frame = 0; frame < 5; ++frame) rnd.draw(screen, bg.get(), false);
  EXPECT_EQ(pixels(), before);
}

TEST_F(ButtonsTest, CombinedButtonShowsEachModeFromTheDaemon) {
  TestMpd mpd;
  auto conn = mpd.connect();
  RndRptButton both;
  both.init(*config);
  ASSERT_TRUE(both.enabled);
  struct Case {
    bool random, repeat;
    int mode;
    Ink left, right;
  };
  // The off case comes last, after red and blue have been drawn, so ground on both sides shows
  // that the old picture was cleared.
  for (const Case& c : {Case{false, true, RNDRPT_REPEAT, Ink::Blue, Ink::Blue},
                        Case{true, false, RNDRPT_RANDOM, Ink::Red, Ink::Ground},
                        Case{true, true, RNDRPT_BOTH, Ink::Red, Ink::Blue},
                        Case{false, false, RNDRPT_OFF, Ink::Ground, Ink::Ground}}) {
    ASSERT_TRUE(conn->setRandom(c.random));
    ASSERT_TRUE(conn->setRepeat(c.repeat));
    auto status = conn->status();
    // The random bit alone is passed, even where repeat changed too: the button has to take both
    // modes from the status.
    both.updateStatus(CHANGE_RANDOM, status.get(), false);
    both.draw(screen, bg.get(), false);
    EXPECT_EQ(both.rndRptMode, c.mode);
    // The picture covers columns 230 to 249; 234 samples its left half and 246 its right, where
    // the front picture is transparent.
    EXPECT_EQ(at(234, 210), c.left) << c.mode;
    EXPECT_EQ(at(246, 210), c.right) << c.mode;
  }
}

TEST_F(ButtonsTest, CombinedButtonWithoutItsThirdImageOnlyRestores) {
  // Changed in the loaded config before init, which is where the picture is looked up.
  config->setItem("sk_rndrpt_foreImage2", "missing.png");
  RndRptButton both;
  testing::internal::CaptureStdout();
  both.init(*config);
  std::fflush(stdout);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Unable to load alt 2 button image: "),
            std::string::npos);
  EXPECT_FALSE(both.enabled);
  mpd_Status status;
  status.random = status.repeat = 1;
  both.updateStatus(CHANGE_RANDOM | CHANGE_REPEAT, &status, false);
  both.draw(screen, bg.get(), false);
  // With all its pictures loaded, this status would give red on the left and blue on the right, as
  // in the mode table above.
  EXPECT_EQ(at(234, 210), Ink::Ground);
  EXPECT_EQ(at(246, 210), Ink::Ground);
}

TEST_F(ButtonsTest, TapsInsideGiveTheTogglesAndEdgesMiss) {
  RndButton rnd;
  RptButton rpt;
  RndRptButton both;
  std::vector<int> table = fivesTable();
  VolButton vol;
  rnd.init(*config);
  rpt.init(*config);
  both.init(*config);
  vol.init(*config, table);
  struct Target {
    // Wraps the three buttons' processCommand in one signature, so one loop can check them all.
    std::function<int(int, GuiPos&)> offer;
    int x, y, code;  // top-left corner of its 20x20 image, tap result
  };
  const std::vector<Target> targets = {
      {[&](int c, GuiPos& p) { return rnd.processCommand(c, p); }, 150, 200, PL_RND},
      {[&](int c, GuiPos& p) { return rpt.processCommand(c, p); }, 190, 200, PL_RPT},
      {[&](int c, GuiPos& p) { return both.processCommand(c, p); }, 230, 200, PL_TOGGLE_RND_RPT},
  };
  for (const Target& t : targets) {
    // The hit test leaves out all four borders. For the button at 150,200 the point 151,219 hits,
    // while x = 150 or 170 and y = 200 or 220 miss, although the configured area is 30 pixels
    // wide.
    GuiPos inside{t.x + 1, t.y + 19};
    EXPECT_EQ(t.offer(TOUCH_TAP, inside), t.code);
    // Codes other than a tap come back unchanged, even from inside the button.
    EXPECT_EQ(t.offer(TOUCH_HOLD, inside), TOUCH_HOLD);
    EXPECT_EQ(t.offer(0, inside), 0);
    EXPECT_EQ(t.offer(-1, inside), -1);
    for (GuiPos edge : {GuiPos{t.x, t.y + 10}, GuiPos{t.x + 20, t.y + 10}, GuiPos{t.x + 10, t.y},
                        GuiPos{t.x + 10, t.y + 20}})
      EXPECT_EQ(t.offer(TOUCH_TAP, edge), TOUCH_TAP) << t.code << " " << edge.x << "," << edge.y;
  }
  // On the volume bar, but this button passes a tap through as it came.
  GuiPos onVolume{50, 205};
  EXPECT_EQ(vol.processCommand(TOUCH_TAP, onVolume), TOUCH_TAP);
}

TEST_F(ButtonsTest, AMissingBackImageLeavesTheOffPictureEmpty) {
  ASSERT_EQ(unlink("skins/t/rnd_back.png"), 0);
  // An unusual size, so the checks below can tell that imageRect comes from the front picture when
  // the back one is absent.
  image("rnd", 12, 8, "#ff0000");
  RndButton rnd;
  testing::internal::CaptureStdout();
  rnd.init(*config);
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("Unable to load button image: "), 0u) << out;
  // Searching on from position 1 shows that the message was printed once.
  EXPECT_EQ(out.find("Unable to load button image: ", 1), std::string::npos);
  EXPECT_EQ(rnd.imageRect.w, 12);
  EXPECT_EQ(rnd.imageRect.h, 8);
  mpd_Status status;
  status.random = 0;
  rnd.updateStatus(CHANGE_RANDOM, &status, false);
  rnd.draw(screen, bg.get(), false);
  // Row 204 lies within the picture's 8 rows, and 30 columns are the button's whole configured
  // width.
  EXPECT_EQ(count(204, 150, 30, Ink::Ground), 30);
}

// Seek bar.

TEST(SeekTimes, Texts) {
  EXPECT_EQ(SeekButton::formattedTime(0), "0:00");
  EXPECT_EQ(SeekButton::formattedTime(187), "3:07");
  EXPECT_EQ(SeekButton::formattedTime(765), "12:45");
  // Minutes are not carried into hours: 6000 s is 100 minutes.
  EXPECT_EQ(SeekButton::formattedTime(6000), "100:00");
  EXPECT_EQ(SeekButton::formattedRemaining(83), "-1:23");
  // A negative remainder counts as zero but keeps the minus sign.
  EXPECT_EQ(SeekButton::formattedRemaining(-5), "-0:00");
}

TEST_F(ButtonsTest, SeekBarLayoutsPlaceTheBarAfterTheSampleWidth) {
  struct Case {
    int layout, total, elapsed;
    const char* sample;  // "" for no left text
    const char* right;
  };
  // The sample has as many minute digits as the total, not the elapsed time: at 300 of 765 s it is
  // 00:00 though 5:00 is shown, so the bar stays put as the song plays. Layouts -1 and 7 behave
  // like 2.
  const std::vector<Case> cases = {
      {0, 187, 65, "0:00/0:00", ""},        {1, 187, 65, "", "1:05/3:07"},
      {2, 187, 65, "0:00", "3:07"},         {3, 180, 5, "0:00", "-2:55"},
      {-1, 187, 65, "0:00", "3:07"},        {2, 765, 300, "00:00", "12:45"},
      {0, 765, 300, "00:00/00:00", ""},     {2, 6000, 600, "000:00", "100:00"},
      {1, 6000, 600, "", "10:00/100:00"},   {7, 6000, 600, "000:00", "100:00"},
  };
  for (const Case& c : cases) {
    config->setItem("sk_seek_timeType", std::to_string(c.layout));
    SeekButton seek("seek");
    seek.init(*config);
    ASSERT_EQ(seek.barWidth, 150);
    ASSERT_EQ(seek.imageRect.y, 154);
    mpd_Status status;
    status.totalTime = c.total;
    status.elapsedTime = c.elapsed;
    seek.updateStatus(CHANGE_SONG | CHANGE_ELAPSED, &status, false);
    seek.draw(screen, bg.get(), false, 66666, false);
    // The bar starts one pixel after the sample's width, or at the button's own x of 4 when there
    // is no left text.
    const int barX = 4 + (*c.sample ? textWidth(c.sample) + 1 : 0);
    // The fill is cut down, not rounded: 300 of 765 s over 150 pixels is 58.8 and gives 58.
    const int filled = static_cast<int>(static_cast<float>(c.elapsed) / c.total * 150);
    EXPECT_EQ(firstOf(158, Ink::Green), filled > 0 ? barX : -1) << c.layout << " " << c.total;
    EXPECT_EQ(count(158, barX, 150, Ink::Green), filled) << c.layout << " " << c.total;
    EXPECT_EQ(count(158, barX, 150, Ink::Blue), 150 - filled) << c.layout << " " << c.total;
    // barStart counts from the button's x, hence the minus 4.
    EXPECT_EQ(seek.barStart, barX - 4);
    // Texts: something white left of the bar only with a left text, and
    // right of it from the bar's end + 1 on.
    int leftInk = 0, rightInk = 0;
    for (int y = 154; y < 168; ++y) {
      leftInk += barX - count(y, 0, barX, Ink::Ground);
      rightInk += count(y, barX + 151, 320 - barX - 151, Ink::Other);
    }
    // The screen carries over from one case to the next, so text left uncleared by an earlier
    // layout would be counted here.
    EXPECT_EQ(leftInk > 0, *c.sample != 0) << c.layout;
    EXPECT_EQ(rightInk > 0, *c.right != 0) << c.layout;
    if (c.layout == 3) {
      EXPECT_EQ(seek.remainingText, c.right);
    }
  }
}

TEST_F(ButtonsTest, SeekBarFillIsClampedAndANewSongKeepsTheOldFill) {
  SeekButton seek("seek");
  seek.init(*config);
  mpd_Status status;
  status.songid = 1;
  status.totalTime = 200;
  status.elapsedTime = 30;
  seek.updateStatus(CHANGE_SONG | CHANGE_ELAPSED, &status, false);
  // 30 of 200 s is 22.5 pixels, cut to 22.
  EXPECT_EQ(seek.srcRect.w, 22);
  status.elapsedTime = 5000;  // a daemon reporting past the end
  seek.updateStatus(CHANGE_ELAPSED, &status, false);
  EXPECT_EQ(seek.srcRect.w, 150);
  status.elapsedTime = -40;
  seek.updateStatus(CHANGE_ELAPSED, &status, false);
  EXPECT_EQ(seek.srcRect.w, 0);
  status.elapsedTime = 100;
  seek.updateStatus(CHANGE_ELAPSED, &status, false);
  EXPECT_EQ(seek.srcRect.w, 75);
  status.songid = 2;
  status.totalTime = 400;
  // With the song bit alone, the total text moves on to 400 s, or 6:40, while the fill stays at
  // 75; computing it anew would give 37.
  seek.updateStatus(CHANGE_SONG, &status, false);
  EXPECT_EQ(seek.srcRect.w, 75);
  EXPECT_EQ(seek.totalText, "6:40");
}

// The queue emptied under a half-played song: the daemon reports no length,
// and the bar shows no fill, whichever bits the status brings.
TEST_F(ButtonsTest, SeekBarWithNoSongLengthShowsNoFill) {
  TempDir music;
  ASSERT_NO_FATAL_FAILURE(makeLongSong(music));
  TestMpd mpd(music.path());
  auto conn = mpd.connect();
  // The song's 4:00 has one minute digit, so the sample before the bar is 0:00.
  const int barX = 4 + textWidth("0:00") + 1;
  const struct {
    const char* name;
    int bits;
  } cases[] = {{"song, queue and elapsed", CHANGE_SONG | CHANGE_PLAYLIST | CHANGE_ELAPSED},
               {"queue only", CHANGE_PLAYLIST},
               {"elapsed only", CHANGE_ELAPSED}};
  for (const auto& c : cases) {
    ASSERT_TRUE(conn->add("long.ogg"));
    ASSERT_TRUE(conn->play(0));
    // Refused ("Not seekable") until the decoder has opened the song.
    ASSERT_TRUE(waitFor([&] { return conn->seek(0, 120); }));
    // Paused, so the elapsed time stays at 120 while the bar is checked.
    ASSERT_TRUE(conn->pause(true));
    ASSERT_TRUE(waitFor([&] {
      auto s = conn->status();
      return s && s->totalTime == 240 && s->elapsedTime == 120;
    }));
    SeekButton seek("seek");
    seek.init(*config);
    auto halfway = conn->status();
    seek.updateStatus(CHANGE_SONG | CHANGE_ELAPSED, halfway.get(), false);
    seek.draw(screen, bg.get(), true, 0, false);
    ASSERT_EQ(count(158, barX, 150, Ink::Green), 75) << c.name;

    // Drops the length, and also leaves the queue empty so that the next case's song is at
    // position 0 again.
    ASSERT_TRUE(conn->clear());
    auto emptied = conn->status();
    ASSERT_TRUE(emptied);
    ASSERT_EQ(emptied->totalTime, 0) << c.name;
    // The button still holds 120 of 240 s from before. Each set of bits alone has to make it drop
    // that, or the 75 green pixels would stay.
    seek.updateStatus(c.bits, emptied.get(), false);
    seek.draw(screen, bg.get(), true, 0, false);
    EXPECT_EQ(count(158, barX, 150, Ink::Green), 0) << c.name;
    EXPECT_EQ(count(158, barX, 150, Ink::Blue), 150) << c.name;
  }
}

TEST_F(ButtonsTest, SeekBarHoldsBackWhileCoveredButPaintsWhenForced) {
  SeekButton seek("seek");
  seek.init(*config);
  // Uses up the first paint, so the change below is the one thing waiting to be drawn.
  seek.draw(screen, bg.get(), false, 0, false);
  mpd_Status status;
  status.totalTime = 100;
  status.elapsedTime = 50;
  seek.updateStatus(CHANGE_ELAPSED, &status, false);
  const auto before = pixels();
  // The last argument says the bar is covered: the new fill is pending, yet no pixel may change.
  seek.draw(screen, bg.get(), false, 66666, true);
  EXPECT_EQ(pixels(), before);
  // Forcing wins over being covered, and the fill held back before now appears: 50 of 100 s is 75
  // pixels.
  seek.draw(screen, bg.get(), true, 66666, true);
  EXPECT_EQ(count(158, 4 + textWidth("0:00") + 1, 150, Ink::Green), 75);
}

TEST_F(ButtonsTest, TapOnTheBarSeeksTheDaemon) {
  TempDir music;
  ASSERT_NO_FATAL_FAILURE(makeLongSong(music));
  TestMpd mpd(music.path());
  auto conn = mpd.connect();
  ASSERT_TRUE(conn->add("long.ogg"));
  // Replaced before init, which takes the bar's width from the picture. At 200 pixels for 240 s,
  // one pixel is 1.2 s.
  image("seek_back", 200, 10, "#0000ff");
  image("seek", 200, 10, "#00ff00");
  SeekButton seek("seek");
  seek.init(*config);
  ASSERT_EQ(seek.barWidth, 200);

  // Stopped: no length, so a tap does nothing.
  auto stopped = conn->status();
  seek.updateStatus(CHANGE_SONG | CHANGE_ELAPSED, stopped.get(), false);
  seek.draw(screen, bg.get(), true, 0, false);
  ASSERT_EQ(seek.total, 0);
  // Left edge of the bar on the screen: the button's x plus barStart.
  const int left = 4 + seek.barStart;
  GuiPos onBar{left + 50, 160};
  testing::internal::CaptureStdout();
  EXPECT_EQ(seek.processCommand(TOUCH_TAP, onBar, conn.get()), TOUCH_TAP);
  std::fflush(stdout);
  // A seek prints its target second, as the hit further down shows, so empty output means none was
  // sent.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The daemon still answers, so the missing [playing] below is a real state and not a failed
  // query.
  EXPECT_NE(mpd.mpc("status").find("volume"), std::string::npos);
  EXPECT_EQ(mpd.mpc("status").find("[playing]"), std::string::npos);

  ASSERT_TRUE(conn->play(0));
  // Paused at the start, so that a later change of the elapsed time can come from the seek alone.
  ASSERT_TRUE(conn->pause(true));
  ASSERT_TRUE(waitFor([&] {
    auto s = conn->status();
    // The audio format shows once the decoder has opened the song; before
    // that the daemon refuses a seek ("Not seekable").
    return s && s->totalTime == 240 && s->state == MPD_STATUS_STATE_PAUSE && s->sampleRate > 0;
  }));
  auto paused = conn->status();
  seek.updateStatus(CHANGE_SONG | CHANGE_STATE | CHANGE_ELAPSED, paused.get(), false);
  seek.draw(screen, bg.get(), true, 0, false);
  ASSERT_EQ(seek.total, 240);

  // Misses: the bar's two ends, the time texts, above and below the bar.
  testing::internal::CaptureStdout();
  // The borders miss here too: x must lie strictly between left and left + 200, y strictly between
  // 154 and 164.
  for (GuiPos miss : {GuiPos{left, 160}, GuiPos{left + 200, 160}, GuiPos{6, 160},
                      GuiPos{left + 210, 160}, GuiPos{left + 50, 154}, GuiPos{left + 50, 164},
                      GuiPos{left + 50, 200}})
    EXPECT_EQ(seek.processCommand(TOUCH_TAP, miss, conn.get()), TOUCH_TAP);
  EXPECT_EQ(seek.processCommand(TOUCH_HOLD, onBar, conn.get()), TOUCH_HOLD);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(mpd.mpc("status").find("0:00/4:00"), std::string::npos) << mpd.mpc("status");

  testing::internal::CaptureStdout();
  // Unlike the toggles, the bar returns the tap code itself even on a hit; the seek goes straight
  // out over the connection.
  EXPECT_EQ(seek.processCommand(TOUCH_TAP, onBar, conn.get()), TOUCH_TAP);
  std::fflush(stdout);
  // Pixel 50 of 200 is a quarter of the bar, and a quarter of 240 s is 60.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "60\n");
  EXPECT_TRUE(waitFor([&] { return mpd.mpc("status").find("1:00/4:00") != std::string::npos; }))
      << mpd.mpc("status");
  // The bar moves only when a status says so.
  EXPECT_EQ(seek.srcRect.w, 0);
}
