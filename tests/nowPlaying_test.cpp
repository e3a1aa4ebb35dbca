// The now-playing panel: its two lines and the marquee, read back from the
// pixels of a dummy-driver screen, with titles from a real daemon's queue.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/statusHandOut.h"
#include "core/commands.h"
#include "library/playlist.h"
#include "player/nowPlaying.h"
#include "tests/support/testMpd.h"

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kLongTitle = "A Very Long Title That Will Not Fit On One Line Of The Screen";

SurfacePtr solid(int w, int h, Uint8 r, Uint8 g, Uint8 b) {
  SurfacePtr s(SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, 0xf800, 0x07e0, 0x001f, 0));
  SDL_FillRect(s.get(), nullptr, SDL_MapRGB(s->format, r, g, b));
  return s;
}

class NowPlayingTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    ASSERT_EQ(TTF_Init(), 0);
    screen = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
    ASSERT_TRUE(screen);
    writeFile("test.conf", std::string("sk_font_playing_lrg=") + kFont +
                               "\nsk_font_playing_lrg_size=14\n"
                               "sk_font_playing_lrg_extra_spacing=1.0\n"
                               "sk_font_playing_sm=" + kFont + "\nsk_font_playing_sm_size=11\n"
                               "sk_nP_itemColor=255,255,255\nsk_nP_format=1\n"
                               "LANG_MPD_NOT_STARTED=MPD not started\n");
    config = std::make_unique<Config>(std::string("test.conf"));
    bg = solid(320, 240, 0, 64, 0);
    clearScreen();
    // The largest size at which the long title is at most 350 pixels wide, so
    // a line 40 pixels narrower still fits the 320-pixel screen.
    for (int size = 14; size >= 6; --size) {
      large = openFont(kFont, size);
      ASSERT_TRUE(large);
      int w = 0, h = 0;
      TTF_SizeUTF8(large.get(), kLongTitle, &w, &h);
      if (w <= 350) {
        config->setItem("sk_font_playing_lrg_size", std::to_string(size));
        break;
      }
    }
    small = openFont(kFont, 11);
    ASSERT_TRUE(small);
    lineHeight = TTF_FontLineSkip(large.get());
  }
  void TearDown() override {
    large.reset();
    small.reset();
    TTF_Quit();
    SDL_Quit();
    if (chdir("/") != 0) ADD_FAILURE();
  }

  // A queue of the whole generated library, read by the real queue screen.
  void startDaemon() {
    mpd = std::make_unique<TestMpd>();
    conn = mpd->connect();
    std::vector<std::string> files;
    conn->listAll("", files);
    for (const auto& f : files) ASSERT_TRUE(conn->add(f));
    SDL_Rect listRect{0, 40, 320, 160};
    playlist = std::make_unique<Playlist>(conn.get(), screen, bg.get(), nullptr, *config, listRect,
                                          15, 10);
    playlist->load("");
  }
  int positionOf(const std::string& title) {
    for (int i = 0; i < 20; ++i)
      if (playlist->nowPlayingTitle(i) == title) return i;
    ADD_FAILURE() << "no " << title;
    return 0;
  }
  std::unique_ptr<NowPlaying> panel(int width, mpd_Connection* c) {
    EXPECT_LE(width, 320);
    rect = SDL_Rect{0, 0, static_cast<Uint16>(width), 40};
    return std::make_unique<NowPlaying>(c, nullptr, screen, bg.get(), *config, rect, *playlist);
  }
  // Plays a queue entry and tells the panel as the frame loop would.
  void playTitle(NowPlaying& p, const std::string& title) {
    ASSERT_TRUE(conn->play(positionOf(title)));
    status = conn->status();
    p.updateStatus(CHANGE_SONG | CHANGE_STATE, status.get());
  }
  int textWidth(TTF_Font* font, const std::string& text) {
    int w = 0, h = 0;
    TTF_SizeUTF8(font, text.c_str(), &w, &h);
    return w;
  }
  // Which part of the text the line shows: the offset whose reference
  // picture matches the screen exactly; -1 for none, -2 for a blank line.
  int shownOffset(int lineY, int lineH, TTF_Font* font, const std::string& text) {
    SurfacePtr image = renderText(font, text, SDL_Color{255, 255, 255, 0});
    const int w = rect.w;
    if (same(lineY, lineH, nullptr, 0)) return -2;
    for (int offset = 0; offset <= std::max(0, image->w - w); ++offset)
      if (same(lineY, lineH, image.get(), offset)) return offset;
    return -1;
  }
  bool same(int lineY, int lineH, SDL_Surface* image, int offset) {
    // The background under the line, then the text over it.
    SurfacePtr want = solid(rect.w, lineH, 0, 0, 0);
    SDL_Rect under{0, static_cast<Sint16>(lineY), rect.w, static_cast<Uint16>(lineH)};
    SDL_BlitSurface(bg.get(), &under, want.get(), nullptr);
    if (image) {
      SDL_Rect src{static_cast<Sint16>(offset), 0, rect.w, static_cast<Uint16>(image->h)};
      SDL_BlitSurface(image, &src, want.get(), nullptr);
    }
    for (int y = 0; y < lineH; ++y)
      for (int x = 0; x < rect.w; ++x) {
        const Uint16 a = static_cast<Uint16*>(want->pixels)[y * want->pitch / 2 + x];
        const Uint16 b = static_cast<Uint16*>(screen->pixels)[(lineY + y) * screen->pitch / 2 + x];
        if (a != b) return false;
      }
    return true;
  }
  int line1(const std::string& text) { return shownOffset(0, lineHeight, large.get(), text); }
  int line2(const std::string& text) {
    return shownOffset(lineHeight, 40 - lineHeight, small.get(), text);
  }
  void clearScreen() {
    SDL_SetClipRect(screen, nullptr);  // the panel leaves its last line's clip set
    SDL_BlitSurface(bg.get(), nullptr, screen, nullptr);
  }
  std::vector<Uint16> snapshot() const {
    const Uint16* p = static_cast<Uint16*>(screen->pixels);
    return std::vector<Uint16>(p, p + screen->h * screen->pitch / 2);
  }

  TempDir dir;
  SDL_Surface* screen = nullptr;
  std::unique_ptr<Config> config;
  SurfacePtr bg;
  FontPtr large, small;
  int lineHeight = 0;
  SDL_Rect rect{};
  std::unique_ptr<TestMpd> mpd;
  std::unique_ptr<mpd_Connection> conn;
  std::unique_ptr<Playlist> playlist;
  std::unique_ptr<mpd_Status> status;
};

TEST_F(NowPlayingTest, AWideLineScrollsToItsEndAndBack) {
  startDaemon();
  // The line is 40 pixels narrower than the title.
  auto p = panel(textWidth(large.get(), kLongTitle) - 40, conn.get());
  playTitle(*p, kLongTitle);
  std::vector<int> shown;
  for (int frame = 0; frame < 3 * 90; ++frame) {
    p->draw(false, 66666, false);
    shown.push_back(line1(kLongTitle));
  }
  // 15 frames a second: a step every third frame, 0 up to 40 and back.
  // The start shows from the first frame on.
  std::vector<int> want;
  int offset = 0, dir = 1;
  for (int frame = 0; frame < 3 * 90; ++frame) {
    if (frame % 3 == 2) {
      offset += dir;
      if (offset == 0 || offset == 40) dir = -dir;
    }
    want.push_back(offset);
  }
  EXPECT_EQ(shown, want);
  // The artist fits: line 2 shows it whole and still.
  EXPECT_EQ(line2("Aurora Vale"), 0);
}

// The marquee copies the text blended once over a background whose rows are
// each one colour; beside a rounded corner, and over any other background,
// it blends as before. The pixels are the same every way.
TEST_F(NowPlayingTest, TheMarqueeShowsTheSamePixelsOverAnyBackground) {
  startDaemon();
  auto setPixel = [](SDL_Surface* s, int x, int y, Uint8 r, Uint8 g, Uint8 b) {
    static_cast<Uint16*>(s->pixels)[y * s->pitch / 2 + x] =
        static_cast<Uint16>(SDL_MapRGB(s->format, r, g, b));
  };
  const int width = textWidth(large.get(), kLongTitle) - 40;
  struct Case {
    const char* name;
    std::function<void(SDL_Surface*)> paint;
  } cases[] = {
      {"shaded top to bottom",
       [&](SDL_Surface* s) {
         for (int y = 0; y < 40; ++y)
           for (int x = 0; x < 320; ++x) setPixel(s, x, y, 0, Uint8(40 + 4 * y), 80);
       }},
      {"rounded corners",
       [&](SDL_Surface* s) {
         for (int y : {0, 1, lineHeight - 2, lineHeight - 1})
           for (int x : {0, 1, width - 2, width - 1}) setPixel(s, x, y, 200, 0, 0);
       }},
      {"shaded left to right",
       [&](SDL_Surface* s) {
         for (int y = 0; y < 40; ++y)
           for (int x = 0; x < 320; ++x) setPixel(s, x, y, Uint8(x * 255 / 320), 64, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bg = solid(320, 240, 0, 64, 0);
    c.paint(bg.get());
    clearScreen();
    auto p = panel(width, conn.get());
    playTitle(*p, kLongTitle);
    std::vector<int> shown, want;
    int offset = 0, dir = 1;
    for (int frame = 0; frame < 3 * 50; ++frame) {
      p->draw(false, 66666, false);
      shown.push_back(line1(kLongTitle));
      if (frame % 3 == 2) {
        offset += dir;
        if (offset == 0 || offset == 40) dir = -dir;
      }
      want.push_back(offset);
    }
    EXPECT_EQ(shown, want);
  }
}

TEST_F(NowPlayingTest, PacingFollowsTheFrameLength) {
  startDaemon();
  const struct {
    long frameDuration;
    int period;  // frames from one step to the next
    int stride;  // pixels per step
  } cases[] = {{66666, 3, 1}, {33333, 4, 1}, {100000, 2, 1}, {200000, 2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frameDuration);
    auto p = panel(textWidth(large.get(), kLongTitle) - 100, conn.get());
    playTitle(*p, kLongTitle);
    std::vector<int> changedAt, offsets;
    p->draw(false, c.frameDuration, false);  // the start, before any step
    ASSERT_EQ(line1(kLongTitle), 0);
    int last = line1(kLongTitle);
    for (int frame = 1; frame <= 20; ++frame) {
      p->draw(false, c.frameDuration, false);
      const int now = line1(kLongTitle);
      if (now != last) {
        changedAt.push_back(frame);
        offsets.push_back(now);
      }
      last = now;
    }
    ASSERT_GE(changedAt.size(), 3u);
    for (size_t i = 1; i < changedAt.size(); ++i) {
      EXPECT_EQ(changedAt[i] - changedAt[i - 1], c.period);
      EXPECT_EQ(offsets[i] - offsets[i - 1], c.stride);
    }
    clearScreen();
  }
  // The first frame (length 0) shows the start and takes no step; the
  // waits count from there.
  auto p = panel(textWidth(large.get(), kLongTitle) - 100, conn.get());
  playTitle(*p, kLongTitle);
  p->draw(false, 0, false);
  EXPECT_EQ(line1(kLongTitle), 0);
  p->draw(false, 100000, false);
  EXPECT_EQ(line1(kLongTitle), 1);
}

TEST_F(NowPlayingTest, LinesThatFitStayStill) {
  startDaemon();
  // Exactly as wide as the line: no scrolling either.
  const std::string text = "Kraftstrom - Motor";
  config->setItem("sk_nP_format", "0");
  auto p = panel(textWidth(large.get(), text), conn.get());
  playTitle(*p, "Motor");
  for (int i = 0; i < 4; ++i) p->draw(false, 66666, false);
  EXPECT_EQ(line1(text), 0);
  EXPECT_EQ(line2("Kraftstrom"), -2);  // format 0 leaves line 2 blank
  const auto before = snapshot();
  for (int i = 0; i < 30; ++i) p->draw(false, 66666, false);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(NowPlayingTest, FormatsAndAnUntaggedSong) {
  startDaemon();
  config->setItem("sk_nP_format", "1");
  auto one = panel(320, conn.get());
  playTitle(*one, "Motor");
  for (int i = 0; i < 6; ++i) one->draw(false, 66666, false);
  EXPECT_EQ(line1("Motor"), 0);
  EXPECT_EQ(line2("Kraftstrom"), 0);

  config->setItem("sk_nP_format", "0");
  clearScreen();
  auto zero = panel(320, conn.get());
  playTitle(*zero, "misc/untagged.ogg");  // no tags: the title is the path, the artist empty
  for (int i = 0; i < 6; ++i) zero->draw(false, 66666, false);
  EXPECT_EQ(line1(" - misc/untagged.ogg"), 0);
  EXPECT_EQ(line2(""), -2);

  // Format 1 with an empty artist: an empty line 2, no failure.
  config->setItem("sk_nP_format", "1");
  auto empty = panel(320, conn.get());
  playTitle(*empty, "misc/untagged.ogg");
  for (int i = 0; i < 6; ++i) empty->draw(false, 66666, false);
  EXPECT_EQ(line1("misc/untagged.ogg"), 0);
  EXPECT_EQ(line2("x"), -2);
}

TEST_F(NowPlayingTest, CoveredFramesAndForcedDraws) {
  startDaemon();
  auto p = panel(textWidth(large.get(), kLongTitle) - 40, conn.get());
  playTitle(*p, kLongTitle);
  for (int i = 0; i < 3 * 10; ++i) p->draw(false, 66666, false);
  ASSERT_EQ(line1(kLongTitle), 10);
  // Covered and not forced: nothing at all is drawn.
  const auto before = snapshot();
  for (int i = 0; i < 6; ++i) p->draw(false, 66666, true);
  EXPECT_EQ(snapshot(), before);
  // Forced while covered: the beginning, still while covered.
  p->draw(true, 66666, true);
  EXPECT_EQ(line1(kLongTitle), 0);
  for (int i = 0; i < 6; ++i) p->draw(i % 2 == 0, 66666, true);
  EXPECT_EQ(line1(kLongTitle), 0);
  // Uncovered, it scrolls on from there.
  for (int i = 0; i < 12; ++i) p->draw(false, 66666, false);
  EXPECT_EQ(line1(kLongTitle), 4);
  // A forced, uncovered draw repaints in place.
  clearScreen();
  p->draw(true, 66666, false);
  EXPECT_EQ(line1(kLongTitle), 4);
  EXPECT_EQ(line2("Aurora Vale"), 0);
  // A queue change counts as a new song: it starts again from the start.
  status = conn->status();
  p->updateStatus(CHANGE_PLAYLIST, status.get());
  for (int i = 0; i < 3 * 5; ++i) p->draw(false, 66666, false);
  EXPECT_EQ(line1(kLongTitle), 5);
}

TEST_F(NowPlayingTest, ASongChangeRestartsTheOffsetButKeepsTheWait) {
  startDaemon();
  auto p = panel(textWidth(large.get(), kLongTitle) - 40, conn.get());
  playTitle(*p, kLongTitle);
  for (int i = 0; i < 3 * 8; ++i) p->draw(false, 66666, false);
  ASSERT_EQ(line1(kLongTitle), 8);
  p->draw(false, 66666, false);  // one frame of waiting counted
  status = conn->status();
  p->updateStatus(CHANGE_SONG, status.get());
  p->draw(false, 66666, false);
  EXPECT_EQ(line1(kLongTitle), 0);  // the new text at its start, in the same frame
  p->draw(false, 66666, false);
  EXPECT_EQ(line1(kLongTitle), 1);  // one frame early thanks to the kept wait
}

// A song change the polling thread saw in a frame where the loop changed the
// volume itself still shows through the hand-out.
TEST_F(NowPlayingTest, ASongChangeHiddenByTheLoopsOwnBitsStillShows) {
  startDaemon();
  auto p = panel(320, conn.get());
  playTitle(*p, "Motor");
  for (int i = 0; i < 6; ++i) p->draw(false, 66666, false);
  ASSERT_EQ(line1("Motor"), 0);
  ASSERT_EQ(playlist->nowPlayingTitle(positionOf("Motor") + 1), "Strom");
  ASSERT_TRUE(conn->next());
  status = conn->status();
  StatusHandOut handOut;
  handOut.take(CHANGE_SONG, status.get(), CHANGE_VOLUME, status.get());
  p->updateStatus(handOut.changes(), handOut.status());
  for (int i = 0; i < 6; ++i) p->draw(false, 66666, false);
  EXPECT_EQ(line1("Strom"), 0);
}

TEST_F(NowPlayingTest, WithoutADaemonTheNotStartedText) {
  SDL_Rect listRect{0, 40, 320, 160};
  playlist = std::make_unique<Playlist>(nullptr, screen, bg.get(), nullptr, *config, listRect, 15, 10);
  auto p = panel(320, nullptr);
  for (int i = 0; i < 6; ++i) p->draw(false, 66666, false);
  EXPECT_EQ(line1("MPD not started"), 0);
  // Bits without a status are not read through.
  p->updateStatus(CHANGE_SONG, nullptr);
  p->draw(true, 66666, false);
  EXPECT_EQ(line1("MPD not started"), 0);

  // No text for it in the language: a blank line, no failure.
  config->setItem("LANG_MPD_NOT_STARTED", "");
  clearScreen();
  auto blank = panel(320, nullptr);
  for (int i = 0; i < 6; ++i) blank->draw(true, 66666, false);
  EXPECT_EQ(line1("x"), -2);
}

TEST_F(NowPlayingTest, AMissingFontDrawsNothingAndSaysSoOnce) {
  startDaemon();
  config->setItem("sk_font_playing_lrg", "/nonexistent/font.ttf");
  testing::internal::CaptureStdout();
  auto p = panel(320, conn.get());
  playTitle(*p, "Motor");
  for (int i = 0; i < 10; ++i) p->draw(i % 2 == 0, 66666, false);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("sk_font_playing_lrg"), std::string::npos) << out;
  EXPECT_EQ(out.find("sk_font_playing_lrg"), out.rfind("sk_font_playing_lrg")) << out;
  // Line 1 is blank; line 2 (the small font) still names the artist.
  EXPECT_EQ(shownOffset(0, 20, large.get(), "x"), -2);
  EXPECT_EQ(shownOffset(20, 20, small.get(), "Kraftstrom"), 0);
}

}  // namespace

// The daemon gone: the panel says so instead of freezing on the last song;
// back again, the link's first status brings the song back by itself.
TEST_F(NowPlayingTest, ALostLinkShowsTheNotStartedTextUntilTheDaemonIsBack) {
  startDaemon();
  auto p = panel(320, conn.get());
  playTitle(*p, "Motor");
  StatusHandOut handOut;
  handOut.take(CHANGE_SONG, status.get(), 0, nullptr);
  for (int i = 0; i < 6; ++i) p->draw(false, 66666, false);
  ASSERT_EQ(line1("Motor"), 0);

  mpd->stop();
  status = conn->status();
  ASSERT_FALSE(status);
  handOut.take(0, status.get(), 0, nullptr);
  p->updateStatus(handOut.changes(), handOut.status());
  for (int i = 0; i < 6; ++i) p->draw(false, 66666, false);
  EXPECT_EQ(line1("MPD not started"), 0);

  // A fresh daemon with the same queue, playing the same song.
  mpd->restart();
  std::vector<std::string> files;
  auto other = mpd->connect();
  other->listAll("", files);
  for (const auto& f : files) ASSERT_TRUE(other->add(f));
  ASSERT_TRUE(other->play(positionOf("Motor")));
  conn->allowReconnect();
  status = conn->status();
  ASSERT_TRUE(status);
  handOut.take(0, status.get(), 0, nullptr);
  p->updateStatus(handOut.changes(), handOut.status());
  for (int i = 0; i < 6; ++i) p->draw(false, 66666, false);
  EXPECT_EQ(line1("Motor"), 0);
}
