// The status polling and album-art threads, run as the program runs them:
// SDL threads over a real mpd and real image files, with this test playing
// the frame loop's side of each record.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/commands.h"
#include "core/threadFunctions.h"
#include "tests/support/testMpd.h"

namespace {

constexpr int ALL_BITS = CHANGE_SONG | CHANGE_PLAYLIST | CHANGE_REPEAT | CHANGE_RANDOM |
                         CHANGE_BITRATE | CHANGE_ELAPSED | CHANGE_VOLUME | CHANGE_STATE |
                         CHANGE_DB_UPDATE | CHANGE_SAMPLERATE;

// One thread body on an SDL thread; joined when the object goes.
class Running {
public:
  Running(int (*body)(void*), void* record) : body_(body), record_(record) {
    thread_ = SDL_CreateThread(&Running::trampoline, this);
  }
  ~Running() {
    if (thread_) SDL_WaitThread(thread_, nullptr);
  }
  bool started() const { return thread_ != nullptr; }
  bool waitDone(int timeoutMs = 10000) { return waitFor([this] { return done_.load(); }, timeoutMs); }

private:
  static int trampoline(void* self) {
    auto* running = static_cast<Running*>(self);
    const int result = running->body_(running->record_);
    running->done_ = true;
    return result;
  }
  int (*body_)(void*);
  void* record_;
  std::atomic<bool> done_{false};
  SDL_Thread* thread_ = nullptr;
};

// What a frame of the main loop sees.
struct Frame {
  int changes = 0;
  std::unique_ptr<mpd_Status> status;
};

class StatusPolling : public ::testing::Test {
protected:
  void SetUp() override {
    parms.mutex = SDL_CreateMutex();
    ASSERT_TRUE(parms.mutex);
  }
  void TearDown() override {
    stop();
    SDL_DestroyMutex(parms.mutex);
  }
  // Ends the thread when the test's own locals (its daemon, its connection)
  // go, not later in TearDown: the thread must never poll a freed connection.
  class Stopper {
  public:
    explicit Stopper(StatusPolling& owner) : owner_(owner) {}
    ~Stopper() { owner_.stop(); }
    Stopper(const Stopper&) = delete;
    Stopper& operator=(const Stopper&) = delete;

  private:
    StatusPolling& owner_;
  };
  [[nodiscard]] std::unique_ptr<Stopper> start() {
    poller = std::make_unique<Running>(pollMpdStatus, &parms);
    EXPECT_TRUE(poller->started());
    return std::make_unique<Stopper>(*this);
  }
  void stop() {
    parms.quit = true;
    poller.reset();
  }
  // One frame's worth of the loop: read under the lock, then (normally)
  // take the bits and mark the thread ready, as the end of a frame does.
  Frame frame(bool takeBits = true) {
    Frame seen;
    SDL_mutexP(parms.mutex);
    seen.changes = parms.changes;
    if (parms.status) seen.status = std::make_unique<mpd_Status>(*parms.status);
    if (takeBits) {
      parms.changes = 0;
      parms.ready = true;
    }
    SDL_mutexV(parms.mutex);
    return seen;
  }
  // Runs frames, collecting their bits, until every one of wanted has come.
  int collectUntil(int wanted, int timeoutMs = 10000) {
    int seen = 0;
    waitFor([&] {
      seen |= frame().changes;
      return (seen & wanted) == wanted;
    }, timeoutMs);
    return seen;
  }

  statusThreadParms_t parms;
  std::unique_ptr<Running> poller;
};

}  // namespace

TEST(StatusDiff, BitsOfTheFieldsThatDiffer) {
  const StatusFields none;
  StatusFields fresh;
  fresh.songId = 0;
  fresh.queueVersion = 1;
  fresh.repeat = 0;
  fresh.random = 0;
  fresh.bitRate = 0;
  fresh.sampleRate = 0;
  fresh.elapsed = 0;
  fresh.volume = 100;
  fresh.state = MPD_STATUS_STATE_STOP;
  fresh.dbUpdate = 0;
  EXPECT_EQ(changedBits(none, fresh), ALL_BITS);
  EXPECT_EQ(changedBits(fresh, fresh), 0);

  StatusFields noMixer = fresh;
  noMixer.volume = -1;  // a daemon without a mixer: the field stays -1
  EXPECT_EQ(changedBits(none, noMixer), ALL_BITS & ~CHANGE_VOLUME);

  struct Case {
    std::function<void(StatusFields&)> change;
    int bits;
  };
  const Case cases[] = {
      {[](StatusFields& f) { f.songId = 7; }, CHANGE_SONG},
      {[](StatusFields& f) { f.queueVersion += 1LL << 32; }, CHANGE_PLAYLIST},  // all 64 bits count
      {[](StatusFields& f) { f.repeat = 1; }, CHANGE_REPEAT},
      {[](StatusFields& f) { f.random = 1; }, CHANGE_RANDOM},
      {[](StatusFields& f) { f.bitRate = 128; }, CHANGE_BITRATE},
      {[](StatusFields& f) { f.sampleRate = 44100; }, CHANGE_SAMPLERATE},
      {[](StatusFields& f) { f.elapsed = 3; }, CHANGE_ELAPSED},
      {[](StatusFields& f) { f.volume = 50; }, CHANGE_VOLUME},
      {[](StatusFields& f) { f.state = MPD_STATUS_STATE_PLAY; }, CHANGE_STATE},
      {[](StatusFields& f) { f.dbUpdate = 2; }, CHANGE_DB_UPDATE},
  };
  for (const Case& c : cases) {
    StatusFields next = fresh;
    c.change(next);
    EXPECT_EQ(changedBits(fresh, next), c.bits);
  }

  mpd_Status status;
  status.songid = 4;
  status.playlist = 9;
  status.volume = 30;
  status.state = MPD_STATUS_STATE_PAUSE;
  status.sampleRate = 48000;
  const StatusFields fields = statusFieldsOf(status);
  EXPECT_EQ(fields.songId, 4);
  EXPECT_EQ(fields.queueVersion, 9);
  EXPECT_EQ(fields.volume, 30);
  EXPECT_EQ(fields.state, MPD_STATUS_STATE_PAUSE);
  EXPECT_EQ(fields.sampleRate, 48000);
}

class ThreadStatusPolling : public StatusPolling {};

TEST_F(ThreadStatusPolling, NoFetchBeforeTheFirstFrameThenEveryFieldsBit) {
  TestMpd mpd;
  auto conn = mpd.connect();
  parms.conn = conn.get();
  const auto polling = start();
  // Several of the thread's 200 ms looks go by without a frame.
  SDL_Delay(1000);
  Frame before = frame(false);
  EXPECT_FALSE(before.status);
  EXPECT_EQ(before.changes, 0);

  frame();  // the first frame ends: the thread may fetch
  ASSERT_TRUE(waitFor([&] { return frame(false).changes != 0; }));
  Frame first = frame();
  // A fresh daemon reports no field as -1, so every bit is set.
  EXPECT_EQ(first.changes, ALL_BITS);
  ASSERT_TRUE(first.status);
  EXPECT_EQ(first.status->state, MPD_STATUS_STATE_STOP);
  EXPECT_EQ(first.status->volume, 100);
}

TEST_F(ThreadStatusPolling, ChangesByAnotherClientArriveAsTheirBits) {
  TestMpd mpd;
  auto conn = mpd.connect();
  parms.conn = conn.get();
  const auto polling = start();
  ASSERT_EQ(collectUntil(ALL_BITS), ALL_BITS);

  mpd.mpc("volume 50");
  EXPECT_EQ(collectUntil(CHANGE_VOLUME), CHANGE_VOLUME);
  mpd.mpc("random on");
  EXPECT_EQ(collectUntil(CHANGE_RANDOM), CHANGE_RANDOM);
  mpd.mpc("repeat on");
  EXPECT_EQ(collectUntil(CHANGE_REPEAT), CHANGE_REPEAT);
  mpd.mpc("add 'Kraftstrom/Maschinen/01 Motor.ogg'");
  EXPECT_EQ(collectUntil(CHANGE_PLAYLIST), CHANGE_PLAYLIST);
  mpd.mpc("play");
  const int playing = collectUntil(CHANGE_SONG | CHANGE_STATE);
  EXPECT_EQ(playing & (CHANGE_SONG | CHANGE_STATE), CHANGE_SONG | CHANGE_STATE);
  EXPECT_EQ(playing & (CHANGE_VOLUME | CHANGE_RANDOM | CHANGE_REPEAT | CHANGE_PLAYLIST), 0);
  // While the song plays on, its elapsed time keeps arriving.
  EXPECT_NE(collectUntil(CHANGE_ELAPSED) & CHANGE_ELAPSED, 0);
  Frame now = frame();
  ASSERT_TRUE(now.status);
  EXPECT_EQ(now.status->state, MPD_STATUS_STATE_PLAY);
  EXPECT_EQ(now.status->volume, 50);
}

TEST_F(ThreadStatusPolling, NoNewFetchWhileTheBitsAreNotTaken) {
  TestMpd mpd;
  auto conn = mpd.connect();
  parms.conn = conn.get();
  const auto polling = start();
  frame();
  ASSERT_TRUE(waitFor([&] { return frame(false).changes != 0; }));
  mpd.mpc("volume 30");
  SDL_Delay(1000);  // room for several fetches, were they allowed
  Frame held = frame(false);
  EXPECT_EQ(held.changes, ALL_BITS);
  ASSERT_TRUE(held.status);
  EXPECT_EQ(held.status->volume, 100);

  frame();  // the bits are taken: the next fetch sees the new volume
  EXPECT_EQ(collectUntil(CHANGE_VOLUME), CHANGE_VOLUME);
  Frame after = frame();
  ASSERT_TRUE(after.status);
  EXPECT_EQ(after.status->volume, 30);
}

TEST_F(ThreadStatusPolling, AKilledDaemonGivesNoBitsAndQuitEndsTheThread) {
  auto mpd = std::make_unique<TestMpd>();
  auto conn = mpd->connect(2);
  parms.conn = conn.get();
  testing::internal::CaptureStdout();
  const auto polling = start();
  ASSERT_EQ(collectUntil(ALL_BITS), ALL_BITS);
  mpd->stop();
  // The next fetch fails: no status, and nothing counts as changed.
  int bits = 0;
  ASSERT_TRUE(waitFor([&] {
    Frame seen = frame();
    bits |= seen.changes;
    return !seen.status;
  }, 15000));
  for (int i = 0; i < 20; ++i) {
    Frame seen = frame();
    bits |= seen.changes;
    EXPECT_FALSE(seen.status);
    SDL_Delay(50);
  }
  EXPECT_EQ(bits, 0);

  parms.quit = true;
  EXPECT_TRUE(poller->waitDone());
  poller.reset();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("End status polling thread\n"), std::string::npos) << out;
  EXPECT_FALSE(parms.status);
}

TEST_F(ThreadStatusPolling, ADaemonStartedAgainIsPolledAgain) {
  TestMpd mpd;
  auto conn = mpd.connect(2);
  parms.conn = conn.get();
  const auto polling = start();
  ASSERT_EQ(collectUntil(ALL_BITS), ALL_BITS);
  mpd.mpc("volume 30");
  EXPECT_EQ(collectUntil(CHANGE_VOLUME), CHANGE_VOLUME);
  // The new daemon keeps no state: it starts at full volume again, and the
  // thread's own connection finds it without anyone else's help.
  mpd.restart();
  EXPECT_NE(collectUntil(CHANGE_VOLUME) & CHANGE_VOLUME, 0);
  Frame after = frame();
  ASSERT_TRUE(after.status);
  EXPECT_EQ(after.status->volume, 100);
}

TEST_F(ThreadStatusPolling, WithoutAConnectionNothingIsFetched) {
  parms.conn = nullptr;  // no daemon was available
  const auto polling = start();
  int bits = 0;
  for (int i = 0; i < 20; ++i) {
    Frame seen = frame();
    bits |= seen.changes;
    EXPECT_FALSE(seen.status);
    SDL_Delay(50);
  }
  EXPECT_EQ(bits, 0);
  parms.quit = true;
  EXPECT_TRUE(poller->waitDone());
}

TEST_F(ThreadStatusPolling, QuitBeforeTheFirstFrameEndsTheThread) {
  const auto polling = start();
  parms.quit = true;
  EXPECT_TRUE(poller->waitDone());
  EXPECT_FALSE(parms.status);
}

namespace {

void makeImage(const std::string& path, int width, int height, const std::string& colour) {
  runCommand("mkdir -p \"$(dirname '" + path + "')\"");
  int status = 0;
  runCommand("convert -size " + std::to_string(width) + "x" + std::to_string(height) + " xc:" +
                 colour + " '" + path + "' 2>&1",
             &status);
  ASSERT_EQ(status, 0) << path;
}

// A video mode, a working directory with "default.jpg" and an art root.
class ThreadAlbumArt : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_TRUE(SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE)) << SDL_GetError();
    char buffer[4096];
    ASSERT_TRUE(getcwd(buffer, sizeof buffer));
    oldDir_ = buffer;
    ASSERT_EQ(chdir(work_.path().c_str()), 0);
    root = work_.path() + "/art/";
    makeImage("default.jpg", 8, 8, "white");
    makeImage(root + "Red/cover.png", 40, 30, "#ff0000");
    makeImage(root + "Blue/folder.jpg", 25, 50, "#0000ff");
    parms.width = 100;
    parms.height = 80;
  }
  void TearDown() override {
    parms.quit = true;
    artThread.reset();
    if (chdir(oldDir_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << oldDir_;
    SDL_FreeSurface(parms.art);
    parms.art = nullptr;
    SDL_Quit();
  }
  void start() {
    artThread = std::make_unique<Running>(loadAlbumArt, &parms);
    ASSERT_TRUE(artThread->started());
  }
  // The centre pixel of the current art, in the 16-bit display format.
  Uint16 centre() {
    SDL_Surface* art = parms.art;
    SDL_LockSurface(art);
    const Uint16 pixel = static_cast<Uint16*>(art->pixels)[art->h / 2 * art->pitch / 2 + art->w / 2];
    SDL_UnlockSurface(art);
    return pixel;
  }

  TempDir work_;
  std::string oldDir_;
  std::string root;
  artThreadParms_t parms;
  std::unique_ptr<Running> artThread;
};

}  // namespace

TEST(ArtRequest, ANewerRequestWaitsForThePendingOne) {
  artThreadParms_t parms;  // no thread: the first request stays pending
  ArtRequester panel(parms);
  panel.request("/art/", "A/one.ogg");
  EXPECT_TRUE(parms.load);
  EXPECT_EQ(parms.path, "/art/A/one.ogg");
  EXPECT_EQ(parms.root, "/art/");
  panel.request("/art/", "B/two.ogg");
  panel.request("/art/", "C/three.ogg");
  panel.offer();
  EXPECT_EQ(parms.path, "/art/A/one.ogg");  // never rewritten under the thread
  EXPECT_FALSE(panel.art());

  parms.load = false;  // as the art thread does when it is done
  panel.offer();
  EXPECT_TRUE(parms.load);
  EXPECT_EQ(parms.path, "/art/C/three.ogg");  // the latest wins
  parms.load = false;
  panel.offer();
  EXPECT_FALSE(parms.load);  // nothing more was held back
}

TEST_F(ThreadAlbumArt, LoadsScalesAndReplacesTheArt) {
  testing::internal::CaptureStdout();
  start();
  ArtRequester panel(parms);
  panel.request(root, "Red/song.ogg");
  ASSERT_TRUE(waitFor([&] { return !parms.load; }, 10000));
  ASSERT_TRUE(panel.art());
  EXPECT_EQ(parms.art->w, 100);
  EXPECT_EQ(parms.art->h, 80);
  EXPECT_EQ(parms.art->format->BitsPerPixel, 16);
  EXPECT_EQ(centre(), 0xF800);

  panel.request(root, "Blue/song.ogg");
  ASSERT_TRUE(waitFor([&] { return !parms.load; }, 10000));
  ASSERT_TRUE(panel.art());
  EXPECT_EQ(parms.art->w, 100);
  EXPECT_EQ(centre(), 0x001F);

  panel.request(root, "../Red/song.ogg");  // refused: the default instead
  ASSERT_TRUE(waitFor([&] { return !parms.load; }, 10000));
  ASSERT_TRUE(panel.art());
  EXPECT_EQ(centre(), 0xFFFF);

  parms.quit = true;
  EXPECT_TRUE(artThread->waitDone());
  artThread.reset();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Not looking up art for an unsafe path: " + root + "../Red/song.ogg\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("End art-loading thread\n"), std::string::npos) << out;
}

TEST_F(ThreadAlbumArt, WithNoArtAnywhereLeavesNone) {
  runCommand("rm -f default.jpg");
  start();
  ArtRequester panel(parms);
  panel.request(root, "Nothing/song.ogg");
  ASSERT_TRUE(waitFor([&] { return !parms.load; }, 10000));
  EXPECT_FALSE(panel.art());
}

TEST_F(ThreadAlbumArt, TakesRequestsFromAnotherThread) {
  start();
  // A panel on a thread of its own asks again and again while the art
  // thread works, and only looks at the art while no load is pending.
  std::atomic<int> seen{0};
  std::thread panelThread([&] {
    ArtRequester panel(parms);
    const std::string songs[] = {"Red/a.ogg", "Blue/b.ogg", "", "Red/c.ogg"};
    for (int i = 0; i < 60; ++i) {
      if (SDL_Surface* art = panel.art()) {
        if (art->w == 100 && art->h == 80) ++seen;
      }
      if (i % 3 == 0) panel.request(root, songs[(i / 3) % 4]);
      panel.offer();
      SDL_Delay(25);
    }
    while (parms.load) {
      panel.offer();
      SDL_Delay(25);
    }
  });
  panelThread.join();
  EXPECT_GT(seen.load(), 0);
  ASSERT_TRUE(parms.art);
  EXPECT_EQ(parms.art->w, 100);
}
