// What a sick daemon costs the screen and the exit: for a stopped daemon, a
// peer that greets and then stalls, a slow link (100 bytes/s) and a dead
// port, each with a 3 s and a 10 s time-out: the longest frame and the
// frame rate in the 5 s after the first time-out (the program in process,
// frame by frame), and the time from SIGTERM to the end of the installed
// binary. Medians of 3 rounds with their range.
// Run: build/bench/linkFaults_bench (about ten minutes).
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sickDaemon.h"

namespace {

constexpr int kRounds = 3;
constexpr int kWindowMs = 5000;

struct Figures {
  double longestMs = 0;
  double fps = 0;
  double exitMs = 0;
};

struct Fault {
  const char* name;
  std::function<std::unique_ptr<Target>()> make;
  bool timesOut;  // a slow link may never reach a time-out
};

std::string range(std::vector<double> values, const char* format) {
  std::sort(values.begin(), values.end());
  char text[96];
  std::snprintf(text, sizeof text, format, values[values.size() / 2], values.front(),
                values.back());
  return text;
}

// The frames after the first time-out, in process.
void frames(const Fault& fault, int timeout, Figures& out) {
  std::unique_ptr<Target> target = fault.make();
  LoopRun run(*target, timeout);
  run.launch();
  run.framesUntil([&] { return run.app().threadStatusSeen(); }, 60000);
  const int lost = run.count("Lost connection to mpd");
  target->fail();
  if (fault.timesOut) {
    run.framesUntil([&] { return run.count("Lost connection to mpd") > lost; }, 4 * timeout * 1000);
  }
  const long long before = run.app().frames();
  out.longestMs = run.framesUntil(nullptr, kWindowMs);
  out.fps = static_cast<double>(run.app().frames() - before) * 1000.0 / kWindowMs;
  target->heal();
}

// SIGTERM to exit of the installed binary, half a second into the fault.
void exitTime(const Fault& fault, int timeout, Figures& out) {
  std::unique_ptr<Target> target = fault.make();
  RunDir dir;
  dir.setConf("timeout", std::to_string(timeout));
  target->prepare(dir);
  Program program(dir, headless());
  program.waitForText("target fps=", 60000);
  target->fail();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto start = std::chrono::steady_clock::now();
  program.terminate();
  program.waitExit(120000);
  out.exitMs = msSince(start);
  target->heal();
}

}  // namespace

int main() {
  const Fault all[] = {
      {"stopped daemon", [] { return std::make_unique<RealDaemon>(false); }, true},
      {"greet-and-stall peer", [] { return std::make_unique<SickPeer>(SickPeer::Illness::Stall); },
       true},
      {"slow link (100 B/s)", [] { return std::make_unique<SickPeer>(SickPeer::Illness::Slow); },
       false},
      {"dead port", [] { return std::make_unique<RealDaemon>(true); }, true},
  };
  std::printf("%-22s %8s  %-28s %-28s %-30s\n", "fault", "time-out", "longest frame ms (min-max)",
              "frames/s (min-max)", "SIGTERM to exit ms (min-max)");
  for (const Fault& fault : all) {
    for (const int timeout : {3, 10}) {
      std::vector<double> longest, fps, exits;
      for (int round = 0; round < kRounds; ++round) {
        Figures figures;
        frames(fault, timeout, figures);
        exitTime(fault, timeout, figures);
        longest.push_back(figures.longestMs);
        fps.push_back(figures.fps);
        exits.push_back(figures.exitMs);
      }
      std::printf("%-22s %6d s  %-28s %-28s %-30s\n", fault.name, timeout,
                  range(longest, "%.0f (%.0f-%.0f)").c_str(), range(fps, "%.1f (%.1f-%.1f)").c_str(),
                  range(exits, "%.0f (%.0f-%.0f)").c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}
