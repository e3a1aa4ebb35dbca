// The play queue at 100,000 entries against a real mpd serving a generated
// library (bench/bigLibrary.h): "add all songs" frame by frame (the add's
// own frame too) with the queue drawn in each, a full read
// beside the raw listing of the same daemon and beside the same read with an
// edit by another client in its middle (A/B pairs in one run), edits by
// another client, and the CPU cost of one queue + now-playing frame while a
// song plays, and the bytes the queue holds per entry. Everything runs in the
// program's own environment (its time zone named, as the program names it
// at start), the raw listings too. Run: build/bench/playlist_bench (about a
// minute; the first run also generates the database).
#include <malloc.h>
#include <mpd/client.h>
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

#include "bench/bigLibrary.h"
#include "core/commands.h"
#include "library/playlist.h"
#include "player/nowPlaying.h"

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kSongs = 100000;

// Takes the clock as an argument so wall time and CPU time come out in the same unit. The
// nanoseconds are cut, not rounded: 2 s and 3500 ns give 2000003.
long long nowUs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

double msSince(long long t0) {
  return static_cast<double>(nowUs(CLOCK_MONOTONIC) - t0) / 1000.0;
}

// Sorts its own copy, so the caller's order stays. An even count averages the middle pair: for 150
// frames, the sorted values at indexes 74 and 75. The list must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// An edit by another client and what handling it cost, run after run.
struct TimedEdit {
  const char* name;
  std::function<void()> edit;
  std::vector<double> ms;
};

// The change bits the polling thread would set.
struct Poller {
  explicit Poller(mpd_Connection& conn) : conn(conn) {
    // The -1 values make the first poll report a song and an elapsed change whenever the daemon's
    // own values differ from -1.
    prev.song = prev.songid = prev.elapsedTime = -1;
  }
  // Compares the new status with the last good one. Without a reply it returns 0 and leaves prev
  // and status alone, so a change missed then still shows up in the next successful poll. status
  // stays null until the first reply.
  int poll() {
    std::unique_ptr<mpd_Status> now = conn.status();
    if (!now) return 0;
    int bits = 0;
    if (now->songid != prev.songid) bits |= CHANGE_SONG;
    if (now->playlist != prev.playlist) bits |= CHANGE_PLAYLIST;
    if (now->elapsedTime != prev.elapsedTime) bits |= CHANGE_ELAPSED;
    if (now->state != prev.state) bits |= CHANGE_STATE;
    if (now->bitRate != prev.bitRate) bits |= CHANGE_BITRATE;
    // The copy has to come before the move, which leaves now empty.
    prev = *now;
    status = std::move(now);
    return bits;
  }
  mpd_Connection& conn;
  mpd_Status prev;
  std::unique_ptr<mpd_Status> status;
};

// The whole queue in one playlistinfo through libmpdclient alone, each
// entity received and freed: the floor any full read is measured against.
double rawListing(int port, size_t* count) {
  mpd_connection* raw = mpd_connection_new("127.0.0.1", static_cast<unsigned>(port), 30000);
  const long long t0 = nowUs(CLOCK_MONOTONIC);
  size_t n = 0;
  if (mpd_send_list_queue_meta(raw))
    while (mpd_entity* entity = mpd_recv_entity(raw)) {
      ++n;
      mpd_entity_free(entity);
    }
  const bool ok = mpd_response_finish(raw);
  const double ms = msSince(t0);
  mpd_connection_free(raw);
  *count = ok ? n : 0;
  return ms;
}

// The same in the windows the queue screen reads.
double rawWindows(int port, size_t* count, unsigned size = 1000) {
  mpd_connection* raw = mpd_connection_new("127.0.0.1", static_cast<unsigned>(port), 30000);
  const long long t0 = nowUs(CLOCK_MONOTONIC);
  size_t n = 0;
  for (unsigned start = 0;; start += size) {
    size_t got = 0;
    if (mpd_send_list_queue_range_meta(raw, start, start + size))
      while (mpd_entity* entity = mpd_recv_entity(raw)) {
        ++got;
        mpd_entity_free(entity);
      }
    const bool ok = mpd_response_finish(raw);
    n += got;
    if (!ok) {
      mpd_connection_clear_error(raw);
      break;
    }
    if (got < size) break;
  }
  const double ms = msSince(t0);
  mpd_connection_free(raw);
  *count = n;
  return ms;
}

// The same through the program's adapter, as the queue reads it.
double adapterWindows(int port, size_t* count) {
  mpd_Connection conn("127.0.0.1", port, 30);
  const long long t0 = nowUs(CLOCK_MONOTONIC);
  size_t n = 0;
  for (unsigned start = 0;; start += 1000) {
    size_t got = 0;
    const bool ok = conn.queueRangeTags(start, start + 1000,
                                        [&got](const mpd_Connection::QueueTags&) { ++got; });
    n += got;
    if (!ok || got < 1000) break;
  }
  *count = n;
  return msSince(t0);
}

// What a large edit report costs by itself: every position and id of the
// queue ("plchangesposid" since version 0) through libmpdclient alone.
double rawPosIds(int port) {
  mpd_connection* raw = mpd_connection_new("127.0.0.1", static_cast<unsigned>(port), 30000);
  const long long t0 = nowUs(CLOCK_MONOTONIC);
  if (mpd_send_queue_changes_brief(raw, 0))
    while (mpd_pair* pair = mpd_recv_pair(raw)) mpd_return_pair(raw, pair);
  mpd_response_finish(raw);
  const double ms = msSince(t0);
  mpd_connection_free(raw);
  return ms;
}

// Resident memory of this process, in bytes.
long long residentBytes() {
  std::FILE* in = std::fopen("/proc/self/statm", "r");
  long long pages = 0, resident = 0;
  if (in) {
    if (std::fscanf(in, "%lld %lld", &pages, &resident) != 2) resident = 0;
    std::fclose(in);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace

int main() {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  // As the program's song database sets it before any thread starts
  // (library/songDb.cpp): libmpdclient turns every entry's time stamp into
  // local time, and without a named zone the C library reads the zone file
  // for each one.
  setenv("TZ", ":/etc/localtime", 0);
  BigLibrary library(kSongs);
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

  auto conn = library.connect();
  auto other = library.connect();
  auto makeView = [&](mpd_Connection* c) {
    return std::make_unique<Playlist>(c, screen, bg.get(), font.get(), config, listRect, rowHeight,
                                      rows);
  };
  // Frames as the loop runs them for the queue screen, until the screen
  // holds the daemon's whole queue; the longest frame and the frame count.
  auto framesUntilSettled = [&](Playlist& v, Poller& poller, double* longest) {
    int frames = 0;
    *longest = 0;
    for (; frames < 1000; ++frames) {
      const int bits = poller.poll();
      const long long t0 = nowUs(CLOCK_MONOTONIC);
      v.updateStatus(bits, poller.status.get(), 0);
      v.draw(false, 66666, false);
      *longest = std::max(*longest, msSince(t0));
      if (std::getenv("BENCH_FRAMES")) std::printf("frame %d: %.1f ms\n", frames, msSince(t0));
      if (v.nowPlayingFormat(kSongs - 1) == " OGG" && v.nowPlayingFormat(kSongs).empty() &&
          poller.status->playlist == v.queueVersion())
        return frames + 1;
    }
    return -1;
  };

  // "Add all songs" as the saved-playlists screen sends it, in a frame of
  // its own with the queue drawn (the queue's status comes first in a
  // frame, the view's command after it), then the frames that read it. Run
  // after run, from the short queue the screen held before.
  std::vector<std::string> album;
  conn->listAll("Artist 0001/Album 0001-1", album);
  auto v = makeView(conn.get());
  Poller poller(*conn);
  std::vector<double> addFrame, addLongest, addCount, bytesPerEntry;
  long long t0 = 0;
  for (int run = 0; run < 5; ++run) {
    v.reset();
    conn->clear();
    for (const std::string& song : album) conn->add(song);
    malloc_trim(0);  // what the last run freed is not counted
    const long long before = residentBytes();
    v = makeView(conn.get());
    for (int i = 0; i < 5; ++i) {
      v->updateStatus(poller.poll(), poller.status.get(), 0);
      v->draw(false, 66666, false);
    }
    t0 = nowUs(CLOCK_MONOTONIC);
    v->updateStatus(poller.poll(), poller.status.get(), 0);
    conn->clear();
    conn->add("/");
    v->draw(false, 66666, false);
    addFrame.push_back(msSince(t0));
    double longest = 0;
    const int frames = framesUntilSettled(*v, poller, &longest);
    if (frames < 0) {
      std::printf("the queue never settled at %d entries\n", kSongs);
      return 1;
    }
    addLongest.push_back(longest);
    addCount.push_back(frames);
    bytesPerEntry.push_back(static_cast<double>(residentBytes() - before) / kSongs);
  }
  auto range = [](std::vector<double> values, int digits = 1) {
    std::sort(values.begin(), values.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.*f [%.*f-%.*f]", digits, median(values), digits,
                  values.front(), digits, values.back());
    return std::string(text);
  };
  double longest = std::max(*std::max_element(addFrame.begin(), addFrame.end()),
                            *std::max_element(addLongest.begin(), addLongest.end()));
  std::printf("add all songs (%d), median [range] of %zu runs: the add's own frame %s ms; then "
              "%s frames, the longest %s ms\n",
              kSongs, addFrame.size(), range(addFrame).c_str(), range(addCount).c_str(),
              range(addLongest).c_str());
  std::printf("the whole library queued: %s bytes per entry resident (the program's copy "
              "itself: %.1f)\n",
              range(bytesPerEntry).c_str(),
              static_cast<double>(v->queueBytes()) / kSongs);

  // A full read by a fresh screen, frame by frame as the loop runs it; edit,
  // when given, is made by another client after the first frame.
  auto fullRead = [&](const std::function<void()>& edit) {
    auto fresh = makeView(conn.get());
    std::unique_ptr<mpd_Status> status = conn->status();
    t0 = nowUs(CLOCK_MONOTONIC);
    double ms = 0;
    for (int frame = 0; fresh->queueVersion() != status->playlist ||
                        fresh->nowPlayingFormat(status->playlistLength - 1).empty();
         ++frame) {
      fresh->load("");
      if (frame > 0 || !edit) continue;
      ms += msSince(t0);
      other->allowReconnect();
      edit();
      status = other->status();
      t0 = nowUs(CLOCK_MONOTONIC);
    }
    return ms + msSince(t0);
  };
  std::vector<std::string> some;
  other->listAll("Artist 0001", some);
  // Edits while a long read runs, each pair leaving the queue's length as it was.
  TimedEdit duringRead[] = {
      {"insert at the top", [&] { other->addId(some[0], 0); }, {}},
      {"delete near the top", [&] { other->deletePos(1); }, {}},
      {"move from the part read to the rest", [&] { other->move(10, 90000); }, {}},
  };

  // A full read beside the raw listing, in pairs; and beside it the same
  // read with an edit in the middle.
  std::vector<double> raw, full, rawWin, adapterWin, rawWin4;
  for (int i = 0; i < 7; ++i) {
    size_t count = 0;
    rawWin.push_back(rawWindows(library.port(), &count));
    rawWin4.push_back(rawWindows(library.port(), &count, 4000));
    adapterWin.push_back(adapterWindows(library.port(), &count));
    raw.push_back(rawListing(library.port(), &count));
    if (count != static_cast<size_t>(kSongs)) {
      std::printf("raw listing incomplete: %zu\n", count);
      return 1;
    }
    full.push_back(fullRead(nullptr));
    for (auto& e : duringRead) e.ms.push_back(fullRead(e.edit));
  }
  const double rawMs = median(raw), fullMs = median(full);
  std::vector<double> ratios;
  for (size_t i = 0; i < raw.size(); ++i) ratios.push_back(full[i] / raw[i]);
  std::printf("full read of %d: median %.0f ms; raw playlistinfo median %.0f ms; ratio %.3f\n",
              kSongs, fullMs, rawMs, fullMs / rawMs);
  std::printf("  pair by pair: full %s ms, raw %s ms, ratio %s\n", range(full).c_str(),
              range(raw).c_str(), range(ratios, 3).c_str());
  std::printf("  raw playlistinfo in windows of 1000: median %.0f ms; through the adapter %.0f ms\n",
              median(rawWin), median(adapterWin));
  std::printf("  raw in windows of 4000: %.0f ms\n", median(rawWin4));
  for (const auto& e : duringRead) {
    const double ms = median(e.ms);
    std::printf("full read with an edit after its first frame, %s: median %.0f ms; the edit "
                "costs %.3f of a full read\n",
                e.name, ms, (ms - fullMs) / fullMs);
  }
  // The screen under test takes those edits before its own are measured.
  for (int i = 0; i < 100; ++i) {
    auto status = conn->status();
    if (status->playlist == v->queueVersion()) break;
    v->updateStatus(CHANGE_PLAYLIST, status.get(), 0);
  }

  // One edit by another client, handled as the frame loop hands it on: the
  // screen's work over every frame until it shows the daemon's queue again.
  auto handle = [&](const std::function<void()>& edit) {
    other->allowReconnect();  // the daemon drops a client idle for a minute
    edit();
    double ms = 0;
    for (int frame = 0; frame < 1000; ++frame) {
      auto status = conn->status();
      if (frame > 0 && status->playlist == v->queueVersion()) break;
      t0 = nowUs(CLOCK_MONOTONIC);
      v->updateStatus(CHANGE_PLAYLIST, status.get(), 0);
      ms += msSince(t0);
    }
    return ms;
  };
  TimedEdit edits[] = {
      {"insert at the top (addid URI 0)", [&] { other->addId(some[0], 0); }, {}},
      {"two deletes between polls", [&] { other->deletePos(3); other->deletePos(5000); }, {}},
      {"append one", [&] { other->add(some[1]); }, {}},
      {"delete near the top", [&] { other->deletePos(1); }, {}},
  };
  for (int i = 0; i < 7; ++i)
    for (auto& e : edits) e.ms.push_back(handle(e.edit));
  std::vector<double> posIds;
  for (int i = 0; i < 7; ++i) posIds.push_back(rawPosIds(library.port()));
  std::printf("  the daemon's report of every position and id (raw plchangesposid): "
              "median %.2f ms\n",
              median(posIds));
  bool cheap = true;
  for (const auto& e : edits) {
    const double ms = median(e.ms);
    std::printf("%s: median %.2f ms (%.4f of a full read)\n", e.name, ms, ms / fullMs);
    cheap = cheap && ms <= fullMs / 20;
  }
  // The screen still shows what a full read shows.
  {
    auto fresh = makeView(conn.get());
    for (int i = 0; i < 1000 && fresh->queueVersion() != v->queueVersion(); ++i) fresh->load("");
    for (int pos : {0, 1, 3, 5000, 50000, kSongs - 1})
      if (fresh->nowPlayingTitle(pos) != v->nowPlayingTitle(pos) ||
          fresh->nowPlayingFormat(pos) != v->nowPlayingFormat(pos)) {
        std::printf("changed queue differs from a full read at %d\n", pos);
        return 1;
      }
  }

  // Frames while a song with a title too wide for the panel plays.
  auto panelOwner =
      std::make_unique<NowPlaying>(conn.get(), nullptr, screen, bg.get(), config, panelRect, *v);
  NowPlaying& panel = *panelOwner;
  conn->play(2);
  std::vector<double> cpu;
  long long last = nowUs(CLOCK_MONOTONIC);
  for (int frame = 0; frame < 150; ++frame) {
    const int bits = poller.poll();  // the polling thread's work, not the frame's
    const long long now = nowUs(CLOCK_MONOTONIC);
    const long frameDuration = frame == 0 ? 0 : static_cast<long>(now - last);
    last = now;
    const long long c0 = nowUs(CLOCK_PROCESS_CPUTIME_ID);
    v->updateStatus(bits, poller.status.get(), 0);
    panel.updateStatus(bits, poller.status.get());
    v->draw(false, frameDuration, false);
    panel.draw(false, frameDuration, false);
    cpu.push_back(static_cast<double>(nowUs(CLOCK_PROCESS_CPUTIME_ID) - c0));
    usleep(66666);
  }
  std::sort(cpu.begin(), cpu.end());
  std::printf("queue + now-playing frame while playing (150 frames at 15 fps): CPU median %.0f us, "
              "90th percentile %.0f us, max %.0f us\n",
              median(cpu), cpu[cpu.size() * 9 / 10], cpu.back());
  const bool smooth = longest <= 250;
  const bool fast = fullMs <= rawMs * 1.1;
  std::printf("goals: frames under 250 ms %s; edits under 1/20 of a full read %s; "
              "full read under 1.1 of raw %s\n",
              smooth ? "yes" : "NO", cheap ? "yes" : "NO", fast ? "yes" : "NO");
  panelOwner.reset();
  v.reset();
  font.reset();
  TTF_Quit();
  SDL_Quit();
  if (chdir("/") != 0) return 1;
  return smooth && cheap && fast ? 0 : 2;
}
