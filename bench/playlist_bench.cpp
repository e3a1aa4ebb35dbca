// Play queue against a real mpd with 10,000 entries: a full read, the
// handling of one entry appended or deleted near the top by another client,
// and the CPU cost of one queue + now-playing frame while a song plays.
// Run: build/bench/playlist_bench (takes about 20 s).
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/commands.h"
#include "library/playlist.h"
#include "player/nowPlaying.h"
#include "tests/support/testMpd.h"

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

long long nowUs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The change bits the polling thread would set.
struct Poller {
  explicit Poller(mpd_Connection& conn) : conn(conn) {
    prev.song = prev.songid = prev.elapsedTime = -1;
  }
  int poll() {
    std::unique_ptr<mpd_Status> now = conn.status();
    if (!now) return 0;
    int bits = 0;
    if (now->songid != prev.songid) bits |= CHANGE_SONG;
    if (now->playlist != prev.playlist) bits |= CHANGE_PLAYLIST;
    if (now->elapsedTime != prev.elapsedTime) bits |= CHANGE_ELAPSED;
    if (now->state != prev.state) bits |= CHANGE_STATE;
    if (now->bitRate != prev.bitRate) bits |= CHANGE_BITRATE;
    prev = *now;
    status = std::move(now);
    return bits;
  }
  mpd_Connection& conn;
  mpd_Status prev;
  std::unique_ptr<mpd_Status> status;
};

}  // namespace

int main() {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  TempDir dir;
  if (chdir(dir.path().c_str()) != 0) return 1;
  mkdir("skins", 0755);
  mkdir("skins/bench", 0755);
  writeFile("bench.conf", std::string("skin=bench\nsk_main_itemColor=255,255,255\n") +
                              "sk_main_curItemColor=255,255,0\nLANG_NO_SONGS_PL=Empty\n" +
                              "sk_font_playing_lrg=" + kFont + "\nsk_font_playing_lrg_size=14\n" +
                              "sk_font_playing_lrg_extra_spacing=1.0\n" +
                              "sk_font_playing_sm=" + kFont + "\nsk_font_playing_sm_size=11\n" +
                              "sk_nP_itemColor=255,255,255\nsk_nP_format=0\n");
  Config config(std::string("bench.conf"));
  if (SDL_Init(SDL_INIT_VIDEO) != 0 || TTF_Init() != 0) return 1;
  SDL_Surface* screen = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
  SurfacePtr bg(SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xf800, 0x07e0, 0x001f, 0));
  FontPtr font = openFont(kFont, 12);
  if (!screen || !bg || !font) return 1;
  const int rowHeight = TTF_FontLineSkip(font.get());
  SDL_Rect listRect{0, 34, 320, 172};
  SDL_Rect panelRect{0, 0, 320, 34};
  const int rows = (listRect.h - 2 * rowHeight) / rowHeight + 1;

  TestMpd mpd;
  auto conn = mpd.connect(30);
  auto other = mpd.connect(30);
  std::vector<std::string> files;
  conn->listAll("", files);
  for (int i = 0; i < 10000; ++i) conn->add(files[static_cast<size_t>(i) % files.size()]);

  auto makeView = [&](mpd_Connection* c) {
    return std::make_unique<Playlist>(c, screen, bg.get(), font.get(), config, listRect, rowHeight,
                                      rows);
  };

  // A full read: a fresh screen reads the whole queue.
  std::vector<double> full;
  for (int i = 0; i < 7; ++i) {
    auto v = makeView(conn.get());
    const long long t0 = nowUs(CLOCK_MONOTONIC);
    v->load("");
    full.push_back(static_cast<double>(nowUs(CLOCK_MONOTONIC) - t0) / 1000.0);
    if (v->nowPlayingFormat(9999).empty()) {
      std::printf("full read incomplete\n");
      return 1;
    }
  }

  // One entry changed by another client, handled as the frame loop hands it on.
  auto v = makeView(conn.get());
  v->load("");
  auto handle = [&](const std::function<void()>& edit) {
    edit();
    auto status = conn->status();
    const long long t0 = nowUs(CLOCK_MONOTONIC);
    v->updateStatus(CHANGE_PLAYLIST, status.get(), 0);
    return static_cast<double>(nowUs(CLOCK_MONOTONIC) - t0) / 1000.0;
  };
  std::vector<double> append, remove;
  for (int i = 0; i < 9; ++i) {
    append.push_back(handle([&] { other->add(files[static_cast<size_t>(i) % files.size()]); }));
    remove.push_back(handle([&] { other->deletePos(3); }));
  }
  // The screen still shows what a full read shows.
  {
    auto fresh = makeView(conn.get());
    fresh->load("");
    for (int pos : {0, 3, 5000, 9999})
      if (fresh->nowPlayingTitle(pos) != v->nowPlayingTitle(pos) ||
          fresh->nowPlayingFormat(pos) != v->nowPlayingFormat(pos)) {
        std::printf("changed queue differs from a full read at %d\n", pos);
        return 1;
      }
  }

  const double fullMs = median(full), appendMs = median(append), removeMs = median(remove);
  std::printf("queue of 10000: full read median %.2f ms\n", fullMs);
  std::printf("one entry appended by another client: median %.3f ms (%.4f of a full read)\n",
              appendMs, appendMs / fullMs);
  std::printf("one entry deleted near the top by another client: median %.3f ms (%.4f of a full read)\n",
              removeMs, removeMs / fullMs);
  const bool cheap = appendMs < fullMs / 10 && removeMs < fullMs / 10;
  std::printf("change under a tenth of a full read: %s\n", cheap ? "yes" : "NO");

  // Frames while a song with a title too wide for the panel plays.
  auto panelOwner = std::make_unique<NowPlaying>(conn.get(), nullptr, screen, bg.get(), config, panelRect, *v);
  NowPlaying& panel = *panelOwner;
  Poller poller(*conn);
  conn->play(2);  // the long title of the generated library
  std::vector<double> cpu;
  long long last = nowUs(CLOCK_MONOTONIC);
  for (int frame = 0; frame < 150; ++frame) {
    const int bits = poller.poll();  // the polling thread's work, not the frame's
    const long long now = nowUs(CLOCK_MONOTONIC);
    const long frameDuration = frame == 0 ? 0 : static_cast<long>(now - last);
    last = now;
    const long long c0 = nowUs(CLOCK_PROCESS_CPUTIME_ID);
    v->updateStatus(bits, poller.status.get(), 0);
    panel.updateStatus(bits, poller.status.get(), 0, nullptr);
    v->draw(false, frameDuration, false);
    panel.draw(false, frameDuration, false);
    cpu.push_back(static_cast<double>(nowUs(CLOCK_PROCESS_CPUTIME_ID) - c0));
    usleep(66666);
  }
  std::sort(cpu.begin(), cpu.end());
  std::printf("queue + now-playing frame while playing (150 frames at 15 fps): CPU median %.0f us, "
              "90th percentile %.0f us, max %.0f us\n",
              median(cpu), cpu[cpu.size() * 9 / 10], cpu.back());
  panelOwner.reset();
  v.reset();
  font.reset();
  TTF_Quit();
  SDL_Quit();
  if (chdir("/") != 0) return 1;
  return cheap ? 0 : 2;
}
