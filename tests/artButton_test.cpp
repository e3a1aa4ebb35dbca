// The album-art panel and its tag lines: the art the real art thread loads
// for the current song of a real daemon, read back from a dummy-driver
// screen; the tag texts; the flip between art and tags; touches; and a
// hostile peer's song path, which gets no file lookup.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <SDL/SDL_ttf.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "core/statusHandOut.h"
#include "core/commands.h"
#include "core/threadFunctions.h"
#include "player/artButton.h"
#include "tests/support/testMpd.h"

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kPanelX = 8, kPanelY = 47;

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

// Pixels of a region that are much brighter than the dark background.
int bright(SDL_Surface* s, int x0, int y0, int w, int h) {
  int n = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const Rgb c = pixel(s, x, y);
      if (c.r > 150 && c.g > 150 && c.b > 150) ++n;
    }
  return n;
}

// One thread body on an SDL thread; joined when the object goes.
class ArtThread {
public:
  explicit ArtThread(artThreadParms_t& parms) : parms_(parms) {
    thread_ = SDL_CreateThread(loadAlbumArt, &parms);
  }
  ~ArtThread() {
    parms_.quit = true;
    if (thread_) SDL_WaitThread(thread_, nullptr);
  }
  bool started() const { return thread_ != nullptr; }

private:
  artThreadParms_t& parms_;
  SDL_Thread* thread_ = nullptr;
};

// A peer that is not mpd: it greets like one and answers currentsong with a
// song whose file path the test chooses. Serves one connection.
class HostilePeer {
public:
  explicit HostilePeer(std::string file) : file_(std::move(file)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listener_, 1);
    thread_ = std::thread([this] { serve(); });
  }
  ~HostilePeer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  int port() const { return port_; }

private:
  void serve() {
    const int peer = accept(listener_, nullptr, nullptr);
    if (peer < 0) return;
    send("OK MPD 0.23.0\n", peer);
    std::string pending;
    char buffer[256];
    for (;;) {
      const ssize_t got = read(peer, buffer, sizeof buffer);
      if (got <= 0) break;
      pending.append(buffer, static_cast<size_t>(got));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line == "currentsong") send("file: " + file_ + "\nTitle: Evil\nOK\n", peer);
        else send("OK\n", peer);
      }
    }
    close(peer);
  }
  static void send(const std::string& text, int fd) {
    if (write(fd, text.data(), text.size()) < 0) return;
  }
  std::string file_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

class ArtPanelTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    ASSERT_EQ(TTF_Init(), 0);
    screen = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
    ASSERT_TRUE(screen);
    // The art for a song without a cover: plain green.
    runCommand("convert -size 16x16 xc:'#00ff00' default.jpg");
    ASSERT_EQ(access("default.jpg", R_OK), 0);
    bg.reset(SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xf800, 0x07e0, 0x001f, 0));
    SDL_FillRect(bg.get(), nullptr, SDL_MapRGB(bg->format, 0, 0, 64));
    SDL_BlitSurface(bg.get(), nullptr, screen, nullptr);
    writeConfig("title,artist,album,genre,track,type,rate,freq,", TestMpd::sharedLibrary() + "/");
    parms.width = 160;
    parms.height = 160;
  }
  void TearDown() override {
    thread.reset();
    panel.reset();
    SDL_FreeSurface(parms.art);
    parms.art = nullptr;
    TTF_Quit();
    SDL_Quit();
    if (chdir("/") != 0) ADD_FAILURE();
  }
  void writeConfig(const std::string& list, const std::string& root) {
    std::string text = std::string("sk_full_art_x=8\nsk_full_art_y=47\nsk_full_art_width=160\n"
                                   "sk_full_art_height=160\nsk_seek_textColor=255,255,255\n"
                                   "sk_font_id3=") + kFont + "\nsk_font_id3_size=10\n"
                                   "sk_full_art_btn_list=" + list + "\nalbumArtRoot=" + root + "\n";
    const char* names[] = {"title", "artist", "album", "genre", "track", "type", "rate", "freq"};
    int y = 52;
    for (const char* name : names) {
      text += std::string("sk_") + name + "_x=12\nsk_" + name + "_y=" + std::to_string(y) + "\n";
      y += 16;
    }
    writeFile("test.conf", text);
    config = std::make_unique<Config>(std::string("test.conf"));
  }
  void makePanel() {
    panel = std::make_unique<ArtButton>(parms, "", "full_art");
    panel->init(*config, NP_FLIP_ART);
  }
  void startThread() {
    thread = std::make_unique<ArtThread>(parms);
    ASSERT_TRUE(thread->started());
  }
  // Plays file alone in the queue and hands the panel the song change.
  void playAlone(const std::string& file) {
    ASSERT_TRUE(conn->clear());
    ASSERT_TRUE(conn->add(file));
    ASSERT_TRUE(conn->play(0));
    auto status = conn->status();
    ASSERT_TRUE(status);
    panel->updateStatus(CHANGE_SONG, status.get(), false, conn.get(), *config);
  }
  // Waits for the art thread, then paints the panel once.
  void waitAndDraw() {
    ASSERT_TRUE(waitFor([&] {
      panel->draw2(screen, bg.get(), true);
      return !parms.load;
    }, 20000));
    panel->draw2(screen, bg.get(), true);
  }
  void startDaemon() {
    mpd = std::make_unique<TestMpd>();
    conn = mpd->connect();
    ASSERT_TRUE(conn && conn->alive());
  }
  Rgb panelAt(int dx, int dy) { return pixel(screen, kPanelX + dx, kPanelY + dy); }

  TempDir dir;
  SDL_Surface* screen = nullptr;
  SurfacePtr bg;
  std::unique_ptr<Config> config;
  artThreadParms_t parms;
  std::unique_ptr<ArtButton> panel;
  std::unique_ptr<ArtThread> thread;
  std::unique_ptr<TestMpd> mpd;
  std::unique_ptr<mpd_Connection> conn;
};

}  // namespace

TEST(ArtPanelText, CodecLabels) {
  const struct {
    const char* file;
    const char* label;
  } cases[] = {{"a/b.mp3", " MP3"}, {"x.ogg", " OGG"},     {"x.m4a", " AAC"},
               {"x.mp4", " AAC"},   {"x.m4p", " AAC"},     {"a.b.flac", "FLAC"},
               {"Music/x.MP3", " "}, {"no extension", " "}, {"x.wav", " "}};
  for (const auto& c : cases) EXPECT_EQ(codecLabel(c.file), c.label) << c.file;
}

TEST(ArtPanelText, SampleRatesInKiloHertz) {
  EXPECT_EQ(kiloHertz(44100), "44.1");
  EXPECT_EQ(kiloHertz(48000), "48");
  EXPECT_EQ(kiloHertz(22050), "22.05");
  EXPECT_EQ(kiloHertz(0), "0");
}

TEST_F(ArtPanelTest, OnlyListItemsEndingInACommaBecomeLines) {
  const struct {
    const char* list;
    int lines;
  } cases[] = {{"title,artist,album,", 3}, {"title,artist", 1}, {"foo,title,", 1},
               {"title,title,", 1},        {"", 0}};
  for (const auto& c : cases) {
    writeConfig(c.list, "/music/");
    makePanel();
    int count = 0;
    for (int slot = 0; slot < TAG_COUNT; ++slot) count += panel->tagLine(slot) ? 1 : 0;
    EXPECT_EQ(count, c.lines) << c.list;
    EXPECT_TRUE(panel->tagLine(TAG_TITLE) || c.lines == 0) << c.list;
  }
}

TEST_F(ArtPanelTest, RateAndFrequencyLines) {
  makePanel();
  EXPECT_EQ(panel->tagLine(TAG_RATE)->text(), "Rate:  ");
  mpd_Status status;
  const struct {
    int bitRate;
    unsigned rate;
    const char* kbps;
    const char* khz;
  } cases[] = {{192, 44100, "Rate: 192 kbps", "Freq: 44.1 khz"},
               {0, 48000, "Rate: 0 kbps", "Freq: 48 khz"},
               {320, 0, "Rate: 320 kbps", "Freq: 0 khz"}};
  for (const auto& c : cases) {
    status.bitRate = c.bitRate;
    status.sampleRate = c.rate;
    panel->updateStatus(CHANGE_BITRATE | CHANGE_SAMPLERATE, &status, false, nullptr,
                        *config);
    EXPECT_EQ(panel->tagLine(TAG_RATE)->text(), c.kbps);
    EXPECT_EQ(panel->tagLine(TAG_FREQ)->text(), c.khz);
  }
  // The loop's own status is the freshest when it fetched one.
  mpd_Status local;
  local.bitRate = 64;
  StatusHandOut handOut;
  handOut.take(CHANGE_BITRATE, &status, CHANGE_BITRATE, &local);
  panel->updateStatus(handOut.changes(), handOut.status(), false, nullptr, *config);
  EXPECT_EQ(panel->tagLine(TAG_RATE)->text(), "Rate: 64 kbps");
}

TEST_F(ArtPanelTest, TouchesAndSelect) {
  makePanel();
  GuiPos edge{kPanelX, kPanelY + 50};
  GuiPos inside{kPanelX + 1, kPanelY + 1};
  GuiPos outside{200, 100};
  EXPECT_EQ(panel->processCommand(MENU_SELECT, inside), MENU_SELECT);  // nothing flipped yet
  EXPECT_EQ(panel->processCommand(TOUCH_TAP, edge), TOUCH_TAP);
  EXPECT_EQ(panel->processCommand(TOUCH_HOLD, outside), TOUCH_HOLD);
  EXPECT_EQ(panel->processCommand(TOUCH_HOLD, inside), SHOW_TOUCH_POPUP);
  EXPECT_FALSE(panel->showInfo);
  EXPECT_EQ(panel->processCommand(UP, inside), UP);
  EXPECT_EQ(panel->processCommand(0, inside), 0);
  EXPECT_EQ(panel->processCommand(TOUCH_TAP, inside), NP_FLIP_ART);
  EXPECT_TRUE(panel->showInfo);
  EXPECT_EQ(panel->processCommand(MENU_SELECT, inside), NP_FLIP_ART);
  EXPECT_TRUE(panel->showInfo);  // no flip
  EXPECT_EQ(panel->processCommand(NP_FLIP_ART, outside), NP_FLIP_ART);
  EXPECT_FALSE(panel->showInfo);
}

TEST_F(ArtPanelTest, ShowsTheCoverOfTheSongAndTheDefaultWithout) {
  ASSERT_NO_FATAL_FAILURE(startDaemon());
  ASSERT_NO_FATAL_FAILURE(startThread());
  makePanel();

  // folder.png: a red band over a white one on dark grey, scaled to the panel.
  ASSERT_NO_FATAL_FAILURE(playAlone("Kraftstrom/Maschinen/01 Motor.ogg"));
  EXPECT_EQ(parms.path, TestMpd::sharedLibrary() + "/Kraftstrom/Maschinen/01 Motor.ogg");
  ASSERT_NO_FATAL_FAILURE(waitAndDraw());
  EXPECT_TRUE(near(panelAt(80, 40), 230, 57, 70));
  EXPECT_TRUE(near(panelAt(80, 110), 241, 250, 238));
  EXPECT_EQ(panel->tagLine(TAG_TITLE)->text(), "Title: Motor");
  EXPECT_EQ(panel->tagLine(TAG_ARTIST)->text(), "Artist: Kraftstrom");
  EXPECT_EQ(panel->tagLine(TAG_ALBUM)->text(), "Album: Maschinen");
  EXPECT_EQ(panel->tagLine(TAG_GENRE)->text(), "Genre: Electronic");
  EXPECT_EQ(panel->tagLine(TAG_TRACK)->text(), "Track: 1");
  EXPECT_EQ(panel->tagLine(TAG_TYPE)->text(), "Type:  OGG");
  // Outside the panel nothing was painted.
  EXPECT_TRUE(near(pixel(screen, 200, 100), 0, 0, 64));

  // cover.jpg: dark blue at the top.
  ASSERT_NO_FATAL_FAILURE(playAlone("Aurora Vale/Northern Lights/02 Polar Drift.ogg"));
  ASSERT_NO_FATAL_FAILURE(waitAndDraw());
  EXPECT_TRUE(near(panelAt(10, 2), 27, 58, 92));
  EXPECT_EQ(panel->tagLine(TAG_TITLE)->text(), "Title: Polar Drift");

  // No cover: the default art. A flac gets its codec label.
  ASSERT_NO_FATAL_FAILURE(playAlone("Les Éclairs/Café Noir/01 Ça va.flac"));
  ASSERT_NO_FATAL_FAILURE(waitAndDraw());
  EXPECT_TRUE(near(panelAt(80, 80), 0, 255, 0));
  EXPECT_EQ(panel->tagLine(TAG_TITLE)->text(), "Title: Ça va");
  EXPECT_EQ(panel->tagLine(TAG_TYPE)->text(), "Type: FLAC");

  // An untagged song shows its file as the title; its album is empty.
  ASSERT_NO_FATAL_FAILURE(playAlone("misc/untagged.ogg"));
  EXPECT_EQ(panel->tagLine(TAG_TITLE)->text(), "Title: misc/untagged.ogg");
  EXPECT_EQ(panel->tagLine(TAG_ALBUM)->text(), "Album: ");

  // No song at all: the song lines empty, the request still made.
  ASSERT_NO_FATAL_FAILURE(waitAndDraw());
  ASSERT_TRUE(conn->stop());
  ASSERT_TRUE(conn->clear());
  auto status = conn->status();
  ASSERT_TRUE(status);
  panel->updateStatus(CHANGE_SONG, status.get(), false, conn.get(), *config);
  EXPECT_TRUE(parms.load);
  EXPECT_EQ(panel->tagLine(TAG_TITLE)->text(), "Title: ");
  EXPECT_EQ(panel->tagLine(TAG_TYPE)->text(), "Type: ");
}

// With no current song the request names no file: a stray image at the top
// of the music folder is not taken for the "no song" picture.
TEST_F(ArtPanelTest, NoSongRequestsAnEmptyPathAndShowsTheDefault) {
  const std::string root = dir / "music/";
  runCommand("mkdir -p '" + root + "' && convert -size 16x16 xc:'#ff0000' '" + root +
             "stray.jpg'");
  ASSERT_EQ(access((root + "stray.jpg").c_str(), R_OK), 0);
  writeConfig("title,", root);
  ASSERT_NO_FATAL_FAILURE(startDaemon());
  ASSERT_NO_FATAL_FAILURE(startThread());
  makePanel();
  ASSERT_TRUE(conn->clear());
  auto status = conn->status();
  ASSERT_TRUE(status);
  panel->updateStatus(CHANGE_SONG, status.get(), false, conn.get(), *config);
  EXPECT_EQ(parms.path, "");
  ASSERT_NO_FATAL_FAILURE(waitAndDraw());
  EXPECT_TRUE(near(panelAt(80, 80), 0, 255, 0));
}

// A slow cover must not blank the panel: the tag lines draw while it loads,
// and the square waits on the background for the art.
TEST_F(ArtPanelTest, WhileALoadIsPendingTheTagLinesDrawWithoutArt) {
  makePanel();  // no thread: the request stays pending
  ASSERT_NO_FATAL_FAILURE(startDaemon());
  ASSERT_NO_FATAL_FAILURE(playAlone("Kraftstrom/Maschinen/01 Motor.ogg"));
  EXPECT_TRUE(parms.load);
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 0, 255));
  EXPECT_TRUE(panel->draw2(screen, bg.get(), true));  // drawn, and again next frame
  EXPECT_TRUE(near(panelAt(80, 80), 0, 0, 64));
  GuiPos pos;
  ASSERT_EQ(panel->processCommand(NP_FLIP_ART, pos), NP_FLIP_ART);
  for (int i = 0; i < 20; ++i) panel->draw2(screen, bg.get(), true);
  EXPECT_TRUE(parms.load);
  EXPECT_GT(bright(screen, kPanelX, kPanelY, 160, 60), 60);  // the tags' text
  ASSERT_EQ(panel->processCommand(NP_FLIP_ART, pos), NP_FLIP_ART);
  for (int i = 0; i < 20; ++i) panel->draw2(screen, bg.get(), true);

  // A second song while the first is pending never rewrites the path.
  ASSERT_NO_FATAL_FAILURE(playAlone("Aurora Vale/Quiet Hours/01 Dusk.ogg"));
  EXPECT_EQ(parms.path, TestMpd::sharedLibrary() + "/Kraftstrom/Maschinen/01 Motor.ogg");
  ASSERT_NO_FATAL_FAILURE(startThread());
  ASSERT_TRUE(waitFor([&] {
    panel->draw2(screen, bg.get(), true);
    return parms.path == TestMpd::sharedLibrary() + "/Aurora Vale/Quiet Hours/01 Dusk.ogg" &&
           !parms.load;
  }, 20000));
  EXPECT_FALSE(panel->draw2(screen, bg.get(), true));
  EXPECT_TRUE(near(panelAt(80, 80), 0, 255, 0));  // Quiet Hours has no cover
}

TEST_F(ArtPanelTest, FlipSlidesTheArtAwayToTheTagsAndBack) {
  ASSERT_NO_FATAL_FAILURE(startDaemon());
  ASSERT_NO_FATAL_FAILURE(startThread());
  makePanel();
  ASSERT_NO_FATAL_FAILURE(playAlone("Kraftstrom/Maschinen/01 Motor.ogg"));
  ASSERT_NO_FATAL_FAILURE(waitAndDraw());
  const int artOnly = bright(screen, kPanelX, kPanelY, 160, 50);
  EXPECT_TRUE(near(panelAt(80, 40), 230, 57, 70));

  GuiPos pos;
  ASSERT_EQ(panel->processCommand(NP_FLIP_ART, pos), NP_FLIP_ART);
  for (int i = 0; i < 8; ++i) panel->draw2(screen, bg.get(), true);
  EXPECT_EQ(panel->artSrcRect.y, 80);
  EXPECT_TRUE(panel->sliding);
  // Half way: the art's lower half (white band) has moved up into the top.
  EXPECT_TRUE(near(panelAt(80, 10), 241, 250, 238));
  for (int i = 0; i < 8; ++i) panel->draw2(screen, bg.get(), true);
  EXPECT_EQ(panel->artSrcRect.y, 160);
  EXPECT_TRUE(panel->sliding);
  panel->draw2(screen, bg.get(), true);
  EXPECT_FALSE(panel->sliding);
  // The tags alone: light text over the background, no art.
  EXPECT_TRUE(near(panelAt(150, 150), 0, 0, 64));
  EXPECT_GT(bright(screen, kPanelX, kPanelY, 160, 60), 60);
  EXPECT_NE(bright(screen, kPanelX, kPanelY, 160, 50), artOnly);

  // Back, reversed half way by a second flip, then back again to the art.
  ASSERT_EQ(panel->processCommand(NP_FLIP_ART, pos), NP_FLIP_ART);
  for (int i = 0; i < 5; ++i) panel->draw2(screen, bg.get(), true);
  EXPECT_EQ(panel->artSrcRect.y, 110);
  ASSERT_EQ(panel->processCommand(NP_FLIP_ART, pos), NP_FLIP_ART);
  EXPECT_TRUE(panel->showInfo);
  for (int i = 0; i < 5; ++i) panel->draw2(screen, bg.get(), true);
  EXPECT_EQ(panel->artSrcRect.y, 160);
  ASSERT_EQ(panel->processCommand(NP_FLIP_ART, pos), NP_FLIP_ART);
  for (int i = 0; i < 17; ++i) panel->draw2(screen, bg.get(), true);
  EXPECT_EQ(panel->artSrcRect.y, 0);
  EXPECT_FALSE(panel->sliding);
  // The repaint that ended the slide still drew the tags under the art (this
  // cover's dark ground is transparent); from the next one the art is alone.
  panel->draw2(screen, bg.get(), true);
  EXPECT_TRUE(near(panelAt(80, 40), 230, 57, 70));
  EXPECT_EQ(bright(screen, kPanelX, kPanelY, 160, 50), artOnly);  // no tag text over the art
}

TEST_F(ArtPanelTest, AHostilePeersPathGetsNoLookup) {
  // A cover the peer's path would reach outside the music root.
  const std::string root = dir / "music/";
  runCommand("mkdir -p '" + root + "' '" + (dir / "secret") + "' && convert -size 16x16 xc:'#ff0000' '" +
             (dir / "secret/cover.jpg") + "'");
  ASSERT_EQ(access((dir / "secret/cover.jpg").c_str(), R_OK), 0);
  writeConfig("title,", root);
  ASSERT_NO_FATAL_FAILURE(startThread());
  for (const std::string file : {"../secret/evil.ogg", "http://127.0.0.1/../secret/evil.ogg"}) {
    HostilePeer peer(file);
    mpd_Connection hostile("127.0.0.1", peer.port(), 5);
    ASSERT_TRUE(hostile.alive());
    makePanel();
    mpd_Status status;
    panel->updateStatus(CHANGE_SONG, &status, false, &hostile, *config);
    EXPECT_EQ(panel->tagLine(TAG_TITLE)->text(), "Title: Evil");
    EXPECT_EQ(parms.path, root + file);
    ASSERT_NO_FATAL_FAILURE(waitAndDraw());
    EXPECT_TRUE(near(panelAt(80, 80), 0, 255, 0)) << file;  // the default, not the secret cover
  }
}

// Another client changes the song again and again: in every frame from the
// change on, the panel shows the old cover or the new one, never the bare
// panel; a song whose cover is the same file is not loaded again.
TEST_F(ArtPanelTest, TheShownArtStaysUntilTheNewOneIsReadyAndASharedCoverIsKept) {
  const std::string root = dir / "art/";
  runCommand("mkdir -p '" + root + "Aurora Vale/Northern Lights' '" + root + "Kraftstrom/Maschinen'");
  runCommand("convert -size 16x16 xc:'#ff0000' '" + root + "Aurora Vale/Northern Lights/cover.jpg'");
  runCommand("convert -size 16x16 xc:'#ffffff' '" + root + "Kraftstrom/Maschinen/folder.png'");
  writeConfig("title,", root);
  ASSERT_NO_FATAL_FAILURE(startDaemon());
  ASSERT_NO_FATAL_FAILURE(startThread());
  makePanel();
  ASSERT_NO_FATAL_FAILURE(playAlone("Aurora Vale/Northern Lights/01 First Light.ogg"));
  ASSERT_NO_FATAL_FAILURE(waitAndDraw());
  ASSERT_TRUE(near(panelAt(80, 80), 255, 0, 0));

  const struct {
    const char* song;
    Rgb art;
    bool kept;  // the same cover file as the song before
  } changes[] = {
      {"Aurora Vale/Northern Lights/02 Polar Drift.ogg", {255, 0, 0}, true},
      {"Kraftstrom/Maschinen/01 Motor.ogg", {255, 255, 255}, false},
      {"Kraftstrom/Maschinen/02 Strom.ogg", {255, 255, 255}, true},
      {"misc/untagged.ogg", {0, 255, 0}, false},  // no cover: the default
      {"Les Éclairs/Café Noir/01 Ça va.flac", {0, 255, 0}, true},
      {"Aurora Vale/Northern Lights/01 First Light.ogg", {255, 0, 0}, false},
  };
  Rgb before{255, 0, 0};
  for (const auto& change : changes) {
    SCOPED_TRACE(change.song);
    testing::internal::CaptureStdout();
    ASSERT_NO_FATAL_FAILURE(playAlone(change.song));
    int frames = 0;
    bool stillOld = true;
    const bool ready = waitFor([&] {
      panel->draw2(screen, bg.get(), true);
      ++frames;
      const Rgb shown = panelAt(80, 80);
      const bool isNew = near(shown, change.art.r, change.art.g, change.art.b);
      if (!isNew && !near(shown, before.r, before.g, before.b)) {
        stillOld = false;  // neither: the panel went blank
        return true;
      }
      return isNew && !parms.load;
    }, 20000);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ready);
    EXPECT_TRUE(stillOld) << "frame " << frames << " showed neither the old nor the new art";
    EXPECT_EQ(out.find("unchanged ") != std::string::npos, change.kept) << out;
    before = change.art;
  }
}

// A cover's transparent parts show the art panel's background (a dark blue
// here): the left half of each cover is opaque or half covering, the right
// half transparent, in every form a PNG can say so.
TEST_F(ArtPanelTest, TransparentPartsOfACoverShowThePanelsBackground) {
  const std::string root = dir / "art/";
  const std::string folder = root + "Kraftstrom/Maschinen/";
  runCommand("mkdir -p '" + folder + "'");
  writeConfig("title,", root);
  ASSERT_NO_FATAL_FAILURE(startDaemon());
  ASSERT_NO_FATAL_FAILURE(startThread());
  makePanel();
  const std::string red = "xc:none -fill '#ff0000' -draw 'rectangle 0,0 15,31' ";
  const std::string white = "xc:none -fill '#ffffff' -draw 'rectangle 0,0 15,31' ";
  const struct {
    const char* form;
    std::string convert;  // arguments after the size
    Rgb left;             // as drawn over the background
    Rgb right;
  } cases[] = {
      {"RGBA", red + "PNG32:", {255, 0, 0}, {0, 0, 64}},
      {"RGBA of 16 bits, interlaced", red + "-depth 16 -interlace PNG PNG64:", {255, 0, 0}, {0, 0, 64}},
      {"half covering", "xc:none -fill '#ff000080' -draw 'rectangle 0,0 15,31' PNG32:", {128, 0, 32},
       {0, 0, 64}},
      {"a palette with a transparent entry", red + "PNG8:", {255, 0, 0}, {0, 0, 64}},
      {"RGB with a transparent colour", red + "PNG24:", {255, 0, 0}, {0, 0, 64}},
      {"grey and alpha", white + "-define png:color-type=4 ", {255, 255, 255}, {0, 0, 64}},
      {"grey with a transparent shade", white + "-define png:color-type=0 -define png:bit-depth=8 ",
       {255, 255, 255}, {0, 0, 64}},
      {"opaque", "xc:'#00ffff' -fill '#ff0000' -draw 'rectangle 0,0 15,31' PNG24:", {255, 0, 0},
       {0, 255, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    int status = 0;
    runCommand("rm -f '" + folder + "folder.png' && convert -size 32x32 " + c.convert + "'" + folder +
                   "folder.png'",
               &status);
    ASSERT_EQ(status, 0);
    ASSERT_NO_FATAL_FAILURE(playAlone("Kraftstrom/Maschinen/01 Motor.ogg"));
    ASSERT_NO_FATAL_FAILURE(waitAndDraw());
    const Rgb left = panelAt(40, 80);
    const Rgb right = panelAt(120, 80);
    EXPECT_TRUE(near(left, c.left.r, c.left.g, c.left.b)) << left.r << "," << left.g << "," << left.b;
    EXPECT_TRUE(near(right, c.right.r, c.right.g, c.right.b))
        << right.r << "," << right.g << "," << right.b;
  }
}
