// The classic stats bar: its four cells from a real daemon (volume step and
// codec, times, bit rate, repeat and random), the pair rule for the volume
// cell, its grid on a dummy-driver screen, and the bar inside real frames.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/appDriver.h"
#include "core/commands.h"
#include "core/main.h"
#include "core/threadFunctions.h"
#include "library/playlist.h"
#include "player/statsBar.h"
#include "tests/support/program.h"
#include "tests/support/dummyScreen.h"
#include "tests/support/testMpd.h"

namespace {


// The fixture gives each test a black 16-bit screen and background, a small skin config and a
// five-percent volume table, from which queue() and bar() build the two objects under test. A
// status, polled from a real daemon or filled in by hand, reaches the bar as change bits plus
// values, and the test then reads the cell texts or the screen's pixels. The bar shares
// volumeDirty with the fixture, so tests can set the flag and see it cleared. The last test leaves
// the fixture and runs the whole application frame by frame in a run directory.
class StatsBarTest : public DummyScreenTest {
protected:
  void SetUp() override {
    // A failed ASSERT inside openScreen() would return only from that function; this wrapper ends
    // SetUp as well, before the screen is used.
    ASSERT_NO_FATAL_FAILURE(openScreen());
    // The masks describe 5-6-5 pixels of 16 bits, the pixel size that inked() reads.
    bg.reset(SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xf800, 0x07e0, 0x001f, 0));
    SDL_FillRect(bg.get(), nullptr, 0);
    SDL_FillRect(screen, nullptr, 0);
    // The grid numbers are used again in the paint test: two columns, 140 wide, with a spacing of
    // 2. Changing them here moves the places checked there.
    writeFile("test.conf", std::string("sk_font_stats=") + kFont +
                               "\nsk_font_stats_size=10\nsk_stats_numCols=2\n"
                               "sk_stats_itemWidth=140\nsk_stats_itemSpacing=2\n"
                               "sk_stats_itemColor=255,255,255\n");
    config = std::make_unique<Config>(std::string("test.conf"));
    initVolumeScale(table, "on");
  }
  void TearDown() override {
    closeScreen();
  }
  std::unique_ptr<Playlist> queue(mpd_Connection* conn) {
    return std::make_unique<Playlist>(conn, screen, bg.get(), nullptr, *config, mainRect, 17, 9);
  }
  std::unique_ptr<StatsBar> bar(Playlist& playlist) {
    return std::make_unique<StatsBar>(nullptr, nullptr, screen, bg.get(), *config, statsRect,
                                      volumeDirty, playlist, true, table);
  }
  // One status hand-out as the loop gives it: the queue first, then the bar.
  void frame(StatusPoller& poller, Playlist& playlist, StatsBar& stats) {
    // One poll serves both objects, so the queue and the bar see the same bits and the same status
    // within a frame.
    const int bits = poller.poll();
    playlist.updateStatus(bits, poller.status.get(), 0);
    stats.updateStatus(bits, poller.status.get(), false);
  }
  // True when any pixel of the rectangle is not 0, which works as a test for text only over a
  // black background. The pitch counts bytes and a pixel has two, so pitch / 2 is the row length:
  // with a pitch of 640, pixel (146, 202) is at 202 * 320 + 146 = 64786. The rectangle must lie
  // within the screen, as nothing is clipped here.
  bool inked(int x, int y, int w, int h) const {
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx)
        if (static_cast<Uint16*>(screen->pixels)[yy * screen->pitch / 2 + xx] != 0) return true;
    return false;
  }

  SurfacePtr bg;
  std::unique_ptr<Config> config;
  std::vector<int> table;
  bool volumeDirty = true;
  SDL_Rect statsRect{0, 200, 320, 40};
  SDL_Rect mainRect{0, 34, 320, 160};
};

}  // namespace

// 187 seconds are 3 * 60 + 7, hence "03:07". There is no hours field: from 6000 seconds on, the
// minutes simply take a third digit.
TEST(StatsBarTimes, MinutesAndSecondsTexts) {
  struct Case {
    int seconds;
    const char* text;
  };
  for (const Case& c : {Case{0, "00:00"}, Case{65, "01:05"}, Case{187, "03:07"},
                        Case{5999, "99:59"}, Case{6000, "100:00"}})
    EXPECT_EQ(StatsBar::minutesSeconds(c.seconds), c.text) << c.seconds;
}

TEST_F(StatsBarTest, CellsFromARealDaemon) {
  TestMpd mpd;
  auto conn = mpd.connect();
  mpd.mpc("add 'Kraftstrom/Maschinen/01 Motor.ogg'");
  mpd.mpc("volume 47");
  mpd.mpc("repeat on");
  mpd.mpc("random off");
  mpd.mpc("play");
  // Seeking and then pausing holds the position at 5 seconds, so the time texts can be compared
  // exactly.
  mpd.mpc("seek 5");
  mpd.mpc("pause");
  auto playlist = queue(conn.get());
  auto stats = bar(*playlist);
  StatusPoller poller(*conn);
  frame(poller, *playlist, *stats);
  ASSERT_TRUE(poller.status);
  // 47% lies in step 10 (50%) of the five-percent table.
  EXPECT_EQ(stats->cellText(0), "Vol: 10  OGG");
  EXPECT_FALSE(volumeDirty);
  EXPECT_EQ(stats->cellText(1), "00:05/00:30");
  // The bit rate depends on the decoder, so the expected text is built from the same status the
  // bar was given.
  EXPECT_EQ(stats->cellText(2), std::to_string(poller.status->bitRate) + " kbps");
  EXPECT_EQ(stats->cellText(3), "Rpt");
  EXPECT_EQ(stats->elapsedTime(), 5);
  EXPECT_EQ(stats->formattedElapsedTime(), "000_05");

  struct Flags {
    const char* repeat;
    const char* random;
    const char* cell;
  };
  // These rows and the repeat-only state above cover all four combinations. With both flags off
  // the cell holds a single blank.
  for (const Flags& f : {Flags{"on", "on", "Rpt/Rnd"}, Flags{"off", "on", "Rnd"},
                         Flags{"off", "off", " "}}) {
    mpd.mpc(std::string("repeat ") + f.repeat);
    mpd.mpc(std::string("random ") + f.random);
    frame(poller, *playlist, *stats);
    EXPECT_EQ(stats->cellText(3), f.cell) << f.repeat << " " << f.random;
  }

  // Another client's volume change shows as the loop's own does, and a low
  // volume pads with four spaces.
  mpd.mpc("volume 80");
  frame(poller, *playlist, *stats);
  EXPECT_EQ(stats->cellText(0), "Vol: 16  OGG");
  mpd.mpc("volume 8");
  frame(poller, *playlist, *stats);
  // Step 1 is only 5 %, so 8 % rounds up to step 2.
  EXPECT_EQ(stats->cellText(0), "Vol: 2     OGG");
}

TEST_F(StatsBarTest, NoCodecLabelAndAMixerlessDaemonDoNotFail) {
  // Without a connection the queue has no song, and so no codec label to offer.
  auto playlist = queue(nullptr);
  auto stats = bar(*playlist);
  mpd_Status status;
  status.volume = 8;
  stats->updateStatus(CHANGE_VOLUME, &status, false);
  EXPECT_EQ(stats->cellText(0), "Vol: 2        ");
  // Bits without a status read nothing through it.
  stats->updateStatus(CHANGE_VOLUME | CHANGE_ELAPSED, nullptr, false);
  // A daemon without a mixer: volume -1 keeps the last step.
  status.volume = -1;
  // Marked dirty again, so an unchanged cell shows that the -1 was ignored and not that the bar
  // saw nothing to do.
  volumeDirty = true;
  stats->updateStatus(CHANGE_VOLUME, &status, false);
  EXPECT_EQ(stats->cellText(0), "Vol: 2        ");
}

TEST_F(StatsBarTest, ALabelBeforeAnyVolumeIsAppended) {
  TestMpd mpd;
  auto conn = mpd.connect();
  mpd.mpc("add 'Les Éclairs/Café Noir/01 Ça va.flac'");
  mpd.mpc("play");
  auto playlist = queue(conn.get());
  auto stats = bar(*playlist);
  StatusPoller poller(*conn);
  const int bits = poller.poll();
  playlist->updateStatus(bits, poller.status.get(), 0);
  // The volume bit is masked out, so the codec label arrives while the cell has no volume text to
  // join.
  stats->updateStatus(bits & ~CHANGE_VOLUME, poller.status.get(), false);
  EXPECT_EQ(stats->cellText(0), "FLAC");
  // The song is playing, so the elapsed part may differ from run to run. Only the text after its
  // five characters, the total, is compared.
  EXPECT_EQ(stats->cellText(1).substr(5), "/00:30");
}

TEST_F(StatsBarTest, CellsPaintInTheirGridPlaces) {
  auto playlist = queue(nullptr);
  auto stats = bar(*playlist);
  // Blue differs from the black background, so it shows which part of the screen the bar restores
  // and which it leaves alone.
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 255));
  mpd_Status status;
  status.elapsedTime = 65;
  status.bitRate = 192;
  status.repeat = 1;
  // Cell 0 stays empty: its place is blank while the others are in theirs.
  stats->updateStatus(CHANGE_ELAPSED | CHANGE_BITRATE | CHANGE_REPEAT, &status,
                      false);
  stats->draw(false, 0);
  SDL_SetClipRect(screen, nullptr);
  // The height of one row: the font's line skip plus the spacing of 2. The checks use line - 2 so
  // that a rectangle does not reach into the next row.
  const int line = 2 + TTF_FontLineSkip(openFont(kFont, 10).get());
  // Column places: x 2 and 2 + 140 + 4; rows y 202 and 202 + line.
  EXPECT_FALSE(inked(2, 202, 140, line - 2));
  EXPECT_TRUE(inked(146, 202, 140, line - 2));
  EXPECT_TRUE(inked(2, 202 + line, 140, line - 2));
  EXPECT_TRUE(inked(146, 202 + line, 140, line - 2));
  // The rectangle went back to the background first (the blue is gone).
  EXPECT_FALSE(inked(300, 200, 20, 40));
  // Outside the rectangle nothing changed.
  EXPECT_EQ(static_cast<Uint16*>(screen->pixels)[100 * screen->pitch / 2 + 10],
            SDL_MapRGB(screen->format, 0, 0, 255));

  // numCols 0 (absent): one row.
  config->setItem("sk_stats_numCols", "0");
  auto oneRow = bar(*playlist);
  oneRow->updateStatus(CHANGE_ELAPSED | CHANGE_BITRATE | CHANGE_REPEAT, &status,
                       false);
  oneRow->draw(false, 0);
  SDL_SetClipRect(screen, nullptr);
  // The first bar painted text in this row, so the second draw must also have cleared it.
  EXPECT_FALSE(inked(0, 202 + line, 320, line - 2));
}

// A font that cannot be opened is not an error for the bar: updates and drawing go through as
// usual, and no text appears.
TEST_F(StatsBarTest, AMissingFontLeavesTheBarBlank) {
  config->setItem("sk_font_stats", "nowhere.ttf");
  auto playlist = queue(nullptr);
  auto stats = bar(*playlist);
  mpd_Status status;
  status.bitRate = 128;
  stats->updateStatus(CHANGE_BITRATE, &status, false);
  stats->draw(true, 0);
  SDL_SetClipRect(screen, nullptr);
  EXPECT_FALSE(inked(0, 200, 320, 40));
}

// In real frames: the bar updates and paints only with sk_classicStatsBar.
namespace {

// Returns how many frames ran before the condition held, which may be 0, or -1 when the
// application ended or the limit was reached. Callers therefore test for >= 0.
int runFramesUntil(AppDriver& app, const std::function<bool()>& done) {
  for (int i = 0; i < 400; ++i) {
    if (done()) return i;
    if (!app.runFrame()) return -1;
  }
  return -1;
}

}  // namespace

TEST(StatsBarInFrames, OnlyWithTheSkinFlag) {
  for (const bool classic : {true, false}) {
    RunDir dir;
    dir.setSkin("sk_classicStatsBar", classic ? "true" : "false");
    ASSERT_EQ(dir.startDaemon(), 0);
    ASSERT_TRUE(dir.waitForDaemon());
    dir.mpc("add 'Kraftstrom/Maschinen/02 Strom.ogg'");
    dir.mpc("repeat on");
    dir.mpc("play");
    dir.mpc("seek 7");
    dir.mpc("pause");
    // The last argument 0 keeps a driver that is already set in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    // Must come before set-up, which is to find the run directory's files. The application is
    // declared later and so is destroyed before the working directory object.
    InRunDir cwd(dir);
    AppDriver app(true);
    ASSERT_EQ(app.setUp(), -1);
    SDL_Surface* screen = SDL_GetVideoSurface();
    ASSERT_TRUE(screen);
    if (classic) {
      // The daemon is paused at 7 seconds, so the value stays put once a frame has picked it up.
      ASSERT_GE(runFramesUntil(app, [&] { return app.statsBar().elapsedTime() == 7; }), 0);
      EXPECT_EQ(app.statsBar().cellText(1), "00:07/00:30");
      EXPECT_EQ(app.statsBar().cellText(3), "Rpt");
      EXPECT_NE(app.statsBar().cellText(0).find("OGG"), std::string::npos);
    } else {
      // Twenty frames give the bar ample chance to pick up the status; without the flag its time
      // and cells must stay as they were created.
      for (int i = 0; i < 20; ++i) ASSERT_TRUE(app.runFrame());
      EXPECT_EQ(app.statsBar().elapsedTime(), 0);
      EXPECT_EQ(app.statsBar().cellText(1), "");
    }
    // The queued detach makes the next frame report the end, and shutdown must then return 0.
    app.queueCommand(DETACH_CLIENT);
    EXPECT_FALSE(app.runFrame());
    EXPECT_EQ(app.shutdown(), 0);
  }
}
