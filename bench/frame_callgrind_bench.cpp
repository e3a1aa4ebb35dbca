// Instructions per frame of the installed program, counted by callgrind: the
// program runs in a run directory on a private X server with a real daemon
// playing a title too long for the now-playing panel, in the queue view.
//   idle: every frame while nothing but the marquee and the clock moves;
//   queue repaint: the queue's draw that paints every row, while the cursor
//   steps down the list (one repaint per key).
// Counters are zeroed after start-up, so only the phase itself counts.
//
// Run from the build directory by hand (about a minute):
//   bench/frame_callgrind_bench
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/xvfb.h"

namespace {

// Inclusive instruction counts along the call edges of one callgrind dump.
class Dump {
public:
  explicit Dump(const std::string& path) {
    std::istringstream in(readFile(path));
    std::string line, caller, callee;
    std::map<std::string, std::string> names;  // "(12)" -> name
    auto nameOf = [&names](const std::string& rest) {
      const auto close = rest.find(')');
      if (rest.empty() || rest[0] != '(' || close == std::string::npos) return rest;
      const std::string id = rest.substr(0, close + 1);
      if (close + 1 < rest.size()) names[id] = rest.substr(close + 2);
      return names[id];
    };
    long long calls = -1;
    while (std::getline(in, line)) {
      if (line.rfind("fn=", 0) == 0) {
        caller = nameOf(line.substr(3));
      } else if (line.rfind("cfn=", 0) == 0) {
        callee = nameOf(line.substr(4));
      } else if (line.rfind("calls=", 0) == 0) {
        calls = std::atoll(line.c_str() + 6);
      } else if (calls >= 0) {
        // The line after calls= holds the position and the inclusive cost.
        const auto space = line.rfind(' ');
        const long long cost = std::atoll(line.c_str() + space + 1);
        Edge& edge = edges_[caller + "\n" + callee];
        edge.calls += calls;
        edge.cost += cost;
        calls = -1;
      }
    }
  }
  // Calls of functions whose name starts with callee, from callers whose
  // name starts with caller ("" for any), and their inclusive cost.
  void sum(const std::string& caller, const std::string& callee, long long& calls,
           long long& cost) const {
    calls = cost = 0;
    for (const auto& [key, edge] : edges_) {
      const auto cut = key.find('\n');
      if (key.compare(0, caller.size(), caller) != 0) continue;
      if (key.compare(cut + 1, callee.size(), callee) != 0) continue;
      calls += edge.calls;
      cost += edge.cost;
    }
  }
  double perCall(const std::string& callee) const {
    long long calls = 0, cost = 0;
    sum("", callee, calls, cost);
    return calls ? double(cost) / double(calls) : 0.0;
  }
  long long calls(const std::string& caller, const std::string& callee) const {
    long long n = 0, cost = 0;
    sum(caller, callee, n, cost);
    return n;
  }
  long long cost(const std::string& callee) const {
    long long n = 0, total = 0;
    sum("", callee, n, total);
    return total;
  }

private:
  struct Edge {
    long long calls = 0, cost = 0;
  };
  std::map<std::string, Edge> edges_;
};

bool control(pid_t pid, const std::string& what) {
  int status = 0;
  runCommand("callgrind_control " + what + " " + std::to_string(pid) + " >/dev/null 2>&1",
             &status);
  return status == 0;
}

const char* const kFrame = "App::runFrame()";
const char* const kPanel = "NowPlaying::draw(";
const char* const kFlip = "SDL_Flip";
const char* const kUpdate = "SDL_UpdateRects";
const char* const kQueue = "Playlist::draw(";
const char* const kRows = "Scroller::draw(long";

}  // namespace

int main() {
  RunDir dir;
  if (dir.startDaemon() != 0 || !dir.waitForDaemon()) {
    std::fprintf(stderr, "no daemon\n");
    return 1;
  }
  dir.mpc("add /");
  dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n");
  Xvfb x;
  const std::string out = dir.scratch("callgrind.out");
  const std::string log = dir.scratch("program.log");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0 || !std::freopen(log.c_str(), "w", stdout) ||
        !std::freopen(log.c_str(), "a", stderr))
      _exit(126);
    setenv("DISPLAY", x.display().c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    const std::string outArg = "--callgrind-out-file=" + out;
    execlp("valgrind", "valgrind", "--tool=callgrind", outArg.c_str(), "./tovik",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  auto finish = [&](int code) {
    ::kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return code;
  };
  if (!waitFor([&] { return readFile(log).find("target fps=") != std::string::npos; }, 120000) ||
      !waitFor([&] { return x.hasWindow(); }, 60000)) {
    std::fprintf(stderr, "the program did not start:\n%s\n", readFile(log).c_str());
    return finish(1);
  }
  dir.mpc("play 3");  // the long title
  sleep(4);

  // Idle: the marquee moves, the elapsed time ticks.
  if (!control(pid, "-z")) return finish(1);
  sleep(10);
  if (!control(pid, "-d")) return finish(1);
  const Dump idle(out + ".1");

  // Queue repaints: one per cursor step.
  const std::string down = keysymFor(dir.read("keys"), "DOWN");
  if (!control(pid, "-z")) return finish(1);
  for (int i = 0; i < 20; ++i) {
    x.key(down);
    usleep(300000);
  }
  sleep(1);
  if (!control(pid, "-d")) return finish(1);
  const Dump keys(out + ".2");
  finish(0);

  const long long frames = idle.calls("", kFrame);
  std::printf("idle frame, queue view, scrolling title (%lld frames): %.0f instructions per "
              "frame; now-playing panel %.0f, flip %.0f, update of rectangles %.0f\n",
              frames, idle.perCall(kFrame), idle.cost(kPanel) / double(frames ? frames : 1),
              idle.cost(kFlip) / double(frames ? frames : 1),
              idle.cost(kUpdate) / double(frames ? frames : 1));
  const long long repaints = keys.calls(kQueue, kRows);
  std::printf("queue repaint (%lld repaints): %.0f instructions per repaint, rows %.0f\n",
              repaints, keys.cost(kQueue) / double(repaints ? repaints : 1),
              keys.perCall(kRows));
  return 0;
}
