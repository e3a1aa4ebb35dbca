// Peak memory of the installed program browsing a big library:
// the real binary in a run directory laid out by tools/make-rundir.sh, on
// the real X11 driver under Xvfb, driven by key presses (xdotool) through
// every root view of the library, into the levels below them, paging to the
// end of each listing with the page key held. Its daemon is the run
// directory's own, started by its launcher, serving the generated database
// of tools/make-mpd-database.sh over a music folder of empty placeholder
// files that carry the database's times, so the daemon's own update (which
// the program's rescan starts) keeps every song.
//
// Three cases: 100,000 songs with a short queue; the same with the whole
// library queued while the program shows the queue (another client's "add
// all songs", which the program reads as it reads its own), the queue then
// paged to its end after the browsing; and 200,000 songs with a short queue.
// Two ways of filling the program's song database, in each case:
//   rebuild: the bench fills songdb with the program's rebuild code
//            (SongDb::update) before the program starts; the program only
//            browses.
//   rescan:  the program itself rescans (menu, settings, update) and builds
//            songdb from the daemon's listing, then browses.
// The rescan way also times the rescan's end ("updated song db" in the
// program's output) after the end of the daemon's own update (its status).
// After every step VmHWM and VmRSS are read from /proc/PID/status; the
// medians over the runs are printed, and the largest mappings of the last
// run (/proc/PID/smaps).
//
// Each of RUNS rounds runs every case and way once, in turn, each in a
// fresh run directory.
//
// Run from the build directory: bench/rss_bench [RUNS] [FPS] [CASE] [MODE]
// (defaults 3, 1000, all, both; CASE 100k, 100k-queued or 200k runs one
// case, MODE rebuild or rescan one way; two to five minutes a run). FPS is
// the program's fps setting for the run:
// at the shipped 15, one page per frame takes about 12 minutes for All
// songs, so by default frames follow as fast as they draw; memory does not
// depend on it (compare with FPS 15).
// TOVIK_BENCH_MASSIF=DIR runs the program under valgrind's massif instead
// (give one run and a MODE; its profile in DIR/massif.out).
// TOVIK_KEEP_SHOTS=DIR keeps a screenshot of every step.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bigLibrary.h"
#include "core/mpdClient.h"
#include "library/songDb.h"
#include "tests/support/program.h"
#include "tests/support/screenshot.h"
#include "tests/support/xvfb.h"

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Every folder and song of the database as an empty file or folder under
// root, with the database's modification time: the daemon's update then
// finds nothing changed and keeps the songs.
void placeholderTree(const std::string& database, const std::string& root) {
  std::FILE* in = popen(("gzip -dc '" + database + "'").c_str(), "r");
  if (!in) throw std::runtime_error("cannot read " + database);
  std::vector<std::string> stack, dirs, files;
  long long mtime = -1;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, in)) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    auto value = [&](const char* key) -> const char* {
      const size_t n = std::strlen(key);
      return line.compare(0, n, key) == 0 ? line.c_str() + n : nullptr;
    };
    if (const char* dir = value("begin: ")) {
      const std::string path = root + "/" + dir;
      if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("mkdir " + path + ": " + std::strerror(errno));
      stack.push_back(dir);
      dirs.push_back(path);
    } else if (value("end: ")) {
      if (!stack.empty()) stack.pop_back();
    } else if (const char* song = value("song_begin: ")) {
      const std::string path = root + "/" + (stack.empty() ? "" : stack.back() + "/") + song;
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) throw std::runtime_error("create " + path + ": " + std::strerror(errno));
      close(fd);
      files.push_back(path);
    } else if (const char* time = value("mtime: ")) {
      if (mtime < 0) mtime = std::atoll(time);
    }
  }
  pclose(in);
  if (mtime < 0 || files.empty()) throw std::runtime_error("no songs in " + database);
  timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
  for (const std::string& path : files) utimensat(AT_FDCWD, path.c_str(), times, 0);
  // Folders last: creating their entries changed their times.
  for (auto dir = dirs.rbegin(); dir != dirs.rend(); ++dir)
    utimensat(AT_FDCWD, dir->c_str(), times, 0);
}

struct Memory {
  double hwm = -1, rss = -1, anon = -1, file = -1;  // MB
};

Memory memoryOf(pid_t pid) {
  Memory m;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long kb = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    if (!(fields >> key >> kb)) continue;
    const double mb = static_cast<double>(kb) / 1024.0;
    if (key == "VmHWM:") m.hwm = mb;
    else if (key == "VmRSS:") m.rss = mb;
    else if (key == "RssAnon:") m.anon = mb;
    else if (key == "RssFile:") m.file = mb;
  }
  return m;
}

// Resident size per mapping name (the heap, anonymous mappings, each
// library) from /proc/PID/smaps, largest first.
std::vector<std::pair<double, std::string>> mappings(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, long> kb;
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // A mapping's header line starts with its address range in hex.
    const size_t dash = line.find('-');
    if (dash != std::string::npos && dash > 0 && line.find(' ') > dash &&
        std::isxdigit(static_cast<unsigned char>(line[0]))) {
      std::istringstream fields(line);
      std::string range, perms, offset, dev, inode, name;
      fields >> range >> perms >> offset >> dev >> inode;
      std::getline(fields, name);
      name.erase(0, name.find_first_not_of(' '));
      current = name.empty() ? "[anonymous]" : name;
      continue;
    }
    if (line.compare(0, 4, "Rss:") == 0) kb[current] += std::atol(line.c_str() + 4);
  }
  std::vector<std::pair<double, std::string>> out;
  for (const auto& [name, size] : kb) out.emplace_back(static_cast<double>(size) / 1024.0, name);
  std::sort(out.rbegin(), out.rend());
  return out;
}

class Driver {
public:
  Driver(const Xvfb& x, const std::string& keys, int fps, std::string shotPath, int holdLimit)
      : x_(x), keys_(keys), fps_(fps), shot_(std::move(shotPath)), holdLimit_(holdLimit) {}

  // The key bound to command, times times; each given the two frames its
  // press and release take (the program takes one event per frame).
  void press(const std::string& command, int times = 1) const {
    const std::string sym = keysymFor(keys_, command);
    if (sym.empty()) throw std::runtime_error("no key for " + command);
    for (int i = 0; i < times; ++i) {
      x_.key(sym);
      usleep(static_cast<useconds_t>(2 * 1000000 / fps_ + 20000));
    }
  }
  // Holds the page-down key until the list stops moving: the last page.
  // The seconds it took.
  double pageToEnd() const {
    const std::string sym = keysymFor(keys_, "RIGHT");
    const time_t start = std::time(nullptr);
    usleep(300000);  // what the keys before asked for is drawn
    x_.keyDown(sym);
    std::string previous;
    int still = 0;
    usleep(1500000);  // past the hold threshold: the key repeats every frame
    while (std::time(nullptr) - start < holdLimit_) {
      const std::string now = listPixels();
      still = !now.empty() && now == previous ? still + 1 : 0;
      if (still >= 2) break;
      previous = now;
      usleep(700000);
    }
    x_.keyUp(sym);
    usleep(static_cast<useconds_t>(2 * 1000000 / fps_ + 20000));
    return static_cast<double>(std::time(nullptr) - start);
  }

  // Waits until the screen has shown the same rows for a second: a long
  // listing asked for has been built and drawn.
  void settle() const {
    usleep(1000000);
    std::string previous;
    for (int i = 0; i < 120; ++i) {
      const std::string now = listPixels();
      if (!now.empty() && now == previous) return;
      previous = now;
      usleep(500000);
    }
  }

private:
  // The list's rows on the screen, as bytes to compare.
  std::string listPixels() const {
    if (!x_.screenshot(shot_)) return "";
    SurfacePtr shot = loadShot(shot_);
    if (!shot) return "";
    std::string bytes;
    for (int y = 34; y < 206 && y < shot->h; ++y)
      bytes.append(static_cast<const char*>(shot->pixels) + y * shot->pitch,
                   static_cast<size_t>(shot->w) * 4);
    return bytes;
  }

  const Xvfb& x_;
  std::string keys_;
  int fps_;
  std::string shot_;
  int holdLimit_;  // seconds
};

struct Step {
  std::string name;
  Memory memory;
  double lateMs = -1;  // after the rescan: its end after the daemon's own update
};

double nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// One fresh run: the run directory, its daemon, the program; the readings
// after each step, or an empty list when the run failed.
struct Case {
  const char* name;
  int songs;
  bool queueAll;  // the whole library queued while the program runs
};

std::vector<Step> oneRun(const std::string& music, const std::string& database, bool rescan,
                         int fps, const Case& what, bool last, const std::string& massif) {
  const int songs = what.songs;
  std::vector<Step> steps;
  RunDir dir(music);
  runCommand("cp '" + database + "' '" + dir.file("db") + "'");
  if (dir.startDaemon() != 0 || !waitFor([&] { return dir.daemonAnswers(); }, 60000)) {
    std::fprintf(stderr, "no daemon\n");
    return {};
  }
  const std::string stats = dir.mpc("stats");
  const size_t served = stats.find("Songs:");
  if (served == std::string::npos || std::atoi(stats.c_str() + served + 6) != songs) {
    std::fprintf(stderr, "the daemon does not serve the library:\n%s\n", stats.c_str());
    return {};
  }
  dir.mpc("add 'Artist 0001/Album 0001-1'");  // a short queue to idle on
  dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n");
  dir.setConf("fps", std::to_string(fps));
  if (!massif.empty()) {
    // The same binary under massif, in the same process (exec).
    runCommand("mv '" + dir.file("tovik") + "' '" + dir.file("tovik.bin") + "'");
    dir.write("tovik", "#!/bin/sh\nexec valgrind --tool=massif --massif-out-file='" + massif +
                           "/massif.out' --depth=40 ./tovik.bin \"$@\"\n");
    chmod(dir.file("tovik").c_str(), 0755);
  }
  if (!rescan) {
    InRunDir here(dir);
    SongDb songDb("127.0.0.1", dir.port(), 60);
    std::fflush(stdout);
    const int saved = dup(1);
    std::freopen("/dev/null", "w", stdout);  // the rebuild's own lines
    const bool ok = songDb.update();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    if (!ok) {
      std::fprintf(stderr, "the rebuild failed\n");
      return {};
    }
  }

  Xvfb x;
  Program program(dir, {"-SDL_VIDEODRIVER", x.displayEnv()});
  if (!program.waitForText("target fps=", 60000) ||
      !waitFor([&] { return x.hasWindow(); }, 60000) ||
      !program.waitForText("updating db 0", 60000)) {
    std::fprintf(stderr, "the program did not start:\n%s\n", program.output().c_str());
    return {};
  }
  sleep(3);  // start-up work (fonts, first paints) done
  const pid_t pid = program.pid();
  auto reading = [&](const std::string& name) {
    steps.push_back({name, memoryOf(pid)});
    const Memory& m = steps.back().memory;
    std::printf("  %-34s VmHWM %6.1f MB  VmRSS %6.1f MB (anon %5.1f, file %5.1f)\n",
                name.c_str(), m.hwm, m.rss, m.anon, m.file);
    std::fflush(stdout);
    // To look at what each step left on the screen.
    if (const char* keep = std::getenv("TOVIK_KEEP_SHOTS")) {
      const std::string shot = dir.scratch("step.png");
      if (x.screenshot(shot))
        runCommand("cp '" + shot + "' '" + std::string(keep) + "/rss-" + (rescan ? "rescan" : "rebuild") +
                   "-" + std::to_string(steps.size()) + ".png'");
    }
  };
  reading("idle on the queue");
  if (what.queueAll) {
    dir.mpc("add /");
    // Read over frames of about 100 ms each: done well within the wait.
    sleep(what.songs / 10000 + 3);
    reading("the whole library queued");
  }

  const Driver keys(x, dir.read("keys"), fps, dir.scratch("list.png"), massif.empty() ? 3600 : 60);
  auto check = [&](bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("not seen: ") + what + "\n" + program.output());
  };

  // The menu's main page: its first row, then the second row's settings.
  auto mainMenu = [&] {
    keys.press("SHOW_MENU");
    keys.press("UP");
    keys.press("LEFT", 3);
  };
  if (rescan) {
    // The daemon's own update, from its status, against the moment the
    // program says its table is in: the first rescan a user waits for.
    std::atomic<double> daemonDone{0};
    std::atomic<bool> watching{true};
    std::thread watch([&] {
      mpd_Connection daemon("127.0.0.1", dir.port(), 5);
      bool updating = false;
      while (watching) {
        const auto status = daemon.status();
        if (status && status->updatingDb != 0) {
          updating = true;
        } else if (status && updating) {
          daemonDone = nowMs();
          return;
        }
        usleep(1000);
      }
    });
    struct Stop {  // also when a key is missing and the run throws
      std::atomic<bool>& watching;
      std::thread& watch;
      ~Stop() {
        watching = false;
        if (watch.joinable()) watch.join();
      }
    } stop{watching, watch};
    mainMenu();
    keys.press("DOWN");
    keys.press("RIGHT");
    keys.press("MENU_SELECT");  // settings: main, update, options
    keys.press("LEFT", 2);
    keys.press("RIGHT");
    keys.press("MENU_SELECT");
    const double limit = nowMs() + 600000;
    while (!program.hasLine("updated song db") && nowMs() < limit) usleep(1000);
    const double end = nowMs();
    watching = false;
    watch.join();
    check(end < limit, "the rescan's end");
    sleep(2);
    reading("after the program's rescan");
    if (daemonDone > 0) {
      steps.back().lateMs = end - daemonDone;
      std::printf("  the rescan ended %.0f ms after the daemon's own update\n", steps.back().lateMs);
    }
  }
  // The library from the menu's main page: np, queue, lib.
  mainMenu();
  keys.press("RIGHT", 2);
  keys.press("MENU_SELECT");
  sleep(1);

  // Root rows: Artists, Albums, Genres, Folders, All songs; "l" goes back
  // to them with the cursor on the first.
  auto root = [&](int row) {
    keys.press("TOGGLE_VIEW");
    keys.press("DOWN", row);
    keys.press("LIB_SELECT");
  };
  double pagingSeconds = 0;

  root(3);  // Folders
  pagingSeconds += keys.pageToEnd();
  keys.press("LIB_SELECT");  // the last folder
  check(program.waitForText("iname   Artist " , 20000), "a folder opened");
  keys.press("DOWN");
  keys.press("LIB_SELECT");  // its first album
  check(program.waitForText("iname   Album ", 20000), "an album folder opened");
  reading("folders, a folder, an album");

  root(0);  // Artists
  pagingSeconds += keys.pageToEnd();
  root(0);
  keys.press("DOWN", 2);
  keys.press("LIB_SELECT");  // Artist 0001: its albums
  check(program.waitForLine("hereArtist 0001", 20000), "the albums of Artist 0001");
  keys.press("DOWN");
  keys.press("LIB_SELECT");  // all songs by this artist
  keys.press("LIB_PREV_DIR");
  keys.press("DOWN");
  keys.press("LIB_SELECT");  // its first album's songs
  reading("artists, an artist, its albums");

  root(1);  // Albums
  pagingSeconds += keys.pageToEnd();
  root(1);
  keys.press("DOWN", 2);
  keys.press("LIB_SELECT");  // Album 0001-1's songs
  reading("albums, an album");

  root(2);  // Genres
  pagingSeconds += keys.pageToEnd();
  root(2);
  keys.press("DOWN", 2);
  keys.press("LIB_SELECT");  // Genre 01: its albums
  pagingSeconds += keys.pageToEnd();
  keys.press("LIB_PREV_DIR");
  keys.press("LIB_SELECT");  // the same genre again
  keys.press("DOWN");
  keys.press("LIB_SELECT");  // its first album's songs
  reading("genres, a genre, its albums");

  root(4);  // All songs
  keys.settle();
  reading("all songs opened");
  pagingSeconds += keys.pageToEnd();
  reading("all songs, paged to the end");
  if (what.queueAll) {
    mainMenu();
    keys.press("RIGHT");
    keys.press("MENU_SELECT");  // the queue
    pagingSeconds += keys.pageToEnd();
    reading("the queue paged to the end");
  }
  std::printf("  (%.0f s holding the page key)\n", pagingSeconds);

  if (last) {
    std::printf("  largest mappings now (resident MB):\n");
    const auto maps = mappings(pid);
    for (size_t i = 0; i < maps.size() && i < 12; ++i)
      std::printf("    %6.2f  %s\n", maps[i].first, maps[i].second.c_str());
  }
  program.terminate();
  if (program.waitExit() != 0) std::fprintf(stderr, "exit:\n%s\n", program.output().c_str());
  return steps;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int fps = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 1000) : 1000;
  const std::string onlyCase = argc > 3 ? argv[3] : "all";
  const std::string only = argc > 4 ? argv[4] : "both";
  const Case cases[] = {{"100k", 100000, false}, {"100k-queued", 100000, true}, {"200k", 200000, false}};
  std::vector<Case> chosen;
  for (const Case& c : cases)
    if (onlyCase == "all" || onlyCase == c.name) chosen.push_back(c);
  if (chosen.empty() || (only != "both" && only != "rebuild" && only != "rescan")) {
    std::fprintf(stderr, "usage: rss_bench [RUNS] [FPS] [all|100k|100k-queued|200k] "
                         "[both|rebuild|rescan]\n");
    return 2;
  }
  try {
    // Under massif each hold of the page key ends after a minute.
    const char* massifDir = std::getenv("TOVIK_BENCH_MASSIF");
    const std::string massif = massifDir ? massifDir : "";
    std::vector<bool> ways;
    for (const bool rescan : {false, true}) {
      if ((only == "rebuild" && rescan) || (only == "rescan" && !rescan)) continue;
      if (!massif.empty() && rescan && only == "both") continue;  // one program under massif
      ways.push_back(rescan);
    }
    // A music folder of placeholders per library size.
    std::map<int, std::unique_ptr<TempDir>> music;
    for (const Case& c : chosen) {
      if (music.count(c.songs)) continue;
      music[c.songs] = std::make_unique<TempDir>();
      placeholderTree(BigLibrary::database(c.songs), music[c.songs]->path());
    }
    std::printf("program at fps=%d; %d rounds, each case and way once a round\n", fps, runs);
    // Readings by case and way, run after run.
    std::map<std::pair<std::string, bool>, std::vector<std::vector<Step>>> all;
    for (int run = 0; run < runs; ++run)
      for (const Case& c : chosen)
        for (const bool rescan : ways) {
          std::printf(" round %d: %s, songdb %s\n", run + 1, c.name,
                      rescan ? "built by the program's own rescan"
                             : "filled before the start by the rebuild code (SongDb::update)");
          std::vector<Step> steps = oneRun(music[c.songs]->path(), BigLibrary::database(c.songs),
                                           rescan, fps, c, run + 1 == runs, massif);
          if (steps.empty()) return 1;
          all[{c.name, rescan}].push_back(steps);
        }
    for (const Case& c : chosen)
      for (const bool rescan : ways) {
        const auto& runsOf = all[{c.name, rescan}];
        std::printf("%s, songdb %s: median [range] over %d runs\n", c.name,
                    rescan ? "by the program's rescan" : "by the rebuild code", runs);
        for (size_t i = 0; i < runsOf.front().size(); ++i) {
          std::vector<double> hwm, rss;
          for (const auto& steps : runsOf) {
            hwm.push_back(steps[i].memory.hwm);
            rss.push_back(steps[i].memory.rss);
          }
          std::printf("  %-34s VmHWM %6.1f [%.1f-%.1f] MB  VmRSS %6.1f [%.1f-%.1f] MB\n",
                      runsOf.front()[i].name.c_str(), median(hwm),
                      *std::min_element(hwm.begin(), hwm.end()),
                      *std::max_element(hwm.begin(), hwm.end()), median(rss),
                      *std::min_element(rss.begin(), rss.end()),
                      *std::max_element(rss.begin(), rss.end()));
          std::vector<double> late;
          for (const auto& steps : runsOf)
            if (steps[i].lateMs >= 0) late.push_back(steps[i].lateMs);
          if (!late.empty())
            std::printf("  %-34s %.0f [%.0f-%.0f] ms after the daemon's own update\n",
                        "  the rescan's end", median(late),
                        *std::min_element(late.begin(), late.end()),
                        *std::max_element(late.begin(), late.end()));
        }
      }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
