// CPU cost of one idle frame: the whole loop (lock, event poll, repeat
// check, status hand-out, queue and now-playing updates and draws, flip)
// on the dummy video driver, with the real daemon behind it and a filled
// queue. Pacing is at its shortest (1000 fps, the most the loop takes) so
// frames run nearly back to back; the main thread's CPU time is measured
// per batch, and a frame's sleep costs no CPU.
//
// Run from the build directory: SDL_VIDEODRIVER=dummy bench/frame_bench
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/appDriver.h"
#include "tests/support/program.h"

namespace {

long long threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

long long wallNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  constexpr int kBatches = 7;
  constexpr int kFrames = 300;

  RunDir dir;
  dir.setConf("fps", "1000");  // the shortest period the loop takes: 1 ms
  if (dir.startDaemon() != 0 || !dir.waitForDaemon()) {
    std::fprintf(stderr, "no daemon\n");
    return 1;
  }
  dir.mpc("add /");
  dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n");

  const int realOut = dup(1);
  char* cwd = getcwd(nullptr, 0);
  if (chdir(dir.path().c_str()) != 0) return 1;
  struct Figures {
    std::vector<double> cpuUs, wallUs;
  } stopped, playing;
  {
    // The program's own lines go to a file, the figures to the real stdout.
    if (!std::freopen(dir.scratch("bench.log").c_str(), "w", stdout)) return 1;
    AppDriver app(true);
    if (app.setUp() != -1) return 1;
    auto measure = [&app](Figures& figures) {
      for (int i = 0; i < 30; ++i) app.runFrame();  // first draws, first status
      for (int batch = 0; batch < kBatches; ++batch) {
        const long long cpu0 = threadCpuNs(), wall0 = wallNs();
        for (int i = 0; i < kFrames; ++i) app.runFrame();
        figures.cpuUs.push_back((threadCpuNs() - cpu0) / 1000.0 / kFrames);
        figures.wallUs.push_back((wallNs() - wall0) / 1000.0 / kFrames);
      }
    };
    measure(stopped);
    // Playing the long title: the panel's marquee moves, the elapsed time ticks.
    dir.mpc("play 3");
    measure(playing);
    app.queueCommand(DETACH_CLIENT);
    app.runFrame();
    app.shutdown();
  }
  if (chdir(cwd) != 0) return 1;
  std::free(cwd);
  dprintf(realOut,
          "idle frame, queue of 10 in view 1, stopped: median main-thread CPU %.1f us, "
          "wall %.1f us per frame (%d batches of %d frames)\n",
          median(stopped.cpuUs), median(stopped.wallUs), kBatches, kFrames);
  dprintf(realOut,
          "idle frame, queue of 10 in view 1, playing a scrolling title: median main-thread "
          "CPU %.1f us, wall %.1f us per frame\n",
          median(playing.cpuUs), median(playing.wallUs));
  return 0;
}
