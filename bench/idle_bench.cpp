// CPU the whole program uses while it idles: the installed binary on the
// real X11 driver under Xvfb, the queue shown at the shipped 15 fps, a song
// playing whose title is too long for the now-playing panel (so it
// scrolls). Every thread counts: the process's CPU time is read from
// /proc/PID/stat over 30-second windows, each thread's from
// /proc/PID/task/*/stat. Prints each window and the medians, as percent of
// one core.
//
// Run from the build directory: bench/idle_bench [WINDOWS]   (default 5)
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/xvfb.h"

namespace {

constexpr int kWindowSeconds = 30;

// utime + stime in clock ticks from a stat line; the name in parentheses
// may hold spaces, so fields are counted after its closing parenthesis.
long long cpuTicks(const std::string& statPath) {
  std::ifstream in(statPath);
  std::string line;
  if (!std::getline(in, line)) return -1;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) utime = std::atoll(field.c_str());
    if (number == 15) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}

std::map<int, long long> threadTicks(pid_t pid) {
  std::map<int, long long> ticks;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* listing = opendir(dir.c_str());
  if (!listing) return ticks;
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    const int tid = std::atoi(entry->d_name);
    ticks[tid] = cpuTicks(dir + "/" + entry->d_name + "/stat");
  }
  closedir(listing);
  return ticks;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int windows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));

  // One song of ten minutes with a title far wider than the panel.
  TempDir music;
  const std::string song = music / "Long Title.ogg";
  writeFile(music / "tags",
            "TITLE=A title much too long for the now-playing panel, so that it keeps scrolling\n"
            "ARTIST=The Idle Benchmark Ensemble\n");
  int status = 0;
  runCommand("sox -q -n -r 8000 -c 1 --comment-file '" + music / "tags" + "' '" + song +
                 "' synth 600 sine 300 vol 0.1 && rm '" + music / "tags" + "'",
             &status);
  if (status != 0) {
    std::fprintf(stderr, "could not make the song\n");
    return 1;
  }
  RunDir dir(music.path());
  if (dir.startDaemon() != 0 || !dir.waitForDaemon()) {
    std::fprintf(stderr, "no daemon\n");
    return 1;
  }
  dir.mpc("add /");
  dir.mpc("repeat on");
  dir.mpc("play");
  dir.write(".tovkState", "mode=1\nvol=10\nplaying=1\n");

  Xvfb x;
  Program program(dir, {"-SDL_VIDEODRIVER", x.displayEnv()});
  if (!program.waitForText("target fps=", 60000) ||
      !waitFor([&] { return x.hasWindow(); }, 60000)) {
    std::fprintf(stderr, "the program did not start:\n%s\n", program.output().c_str());
    return 1;
  }
  sleep(3);  // start-up work (fonts, first paints, the art) done

  const pid_t pid = program.pid();
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  std::vector<double> totals;
  std::map<int, std::vector<double>> perThread;
  std::printf("%d windows of %d s; percent of one core\n", windows, kWindowSeconds);
  for (int w = 0; w < windows; ++w) {
    const long long before = cpuTicks(stat);
    const std::map<int, long long> threadsBefore = threadTicks(pid);
    sleep(kWindowSeconds);
    const long long after = cpuTicks(stat);
    const std::map<int, long long> threadsAfter = threadTicks(pid);
    if (before < 0 || after < 0) {
      std::fprintf(stderr, "the program ended:\n%s\n", program.output().c_str());
      return 1;
    }
    const double total = (after - before) * tick / kWindowSeconds * 100.0;
    totals.push_back(total);
    std::printf("window %d: whole process %.3f %%", w + 1, total);
    for (const auto& [tid, ticks] : threadsAfter) {
      const auto start = threadsBefore.find(tid);
      const long long used = ticks - (start == threadsBefore.end() ? 0 : start->second);
      const double percent = used * tick / kWindowSeconds * 100.0;
      perThread[tid].push_back(percent);
      std::printf("  tid %d %.3f %%", tid, percent);
    }
    std::printf("\n");
  }
  std::printf("median, whole process: %.3f %% of one core (%zu threads)\n", median(totals),
              perThread.size());
  // The main thread has the process's id; the others in the order they
  // were started: the status poll, then the album-art thread.
  int order = 0;
  for (const auto& [tid, values] : perThread) {
    const char* name = tid == pid ? "main (frame loop)" : order == 1 ? "status poll"
                                                      : order == 2 ? "album art"
                                                                   : "other";
    std::printf("median, %-18s tid %d: %.3f %%\n", name, tid, median(values));
    ++order;
  }
  program.terminate();
  program.waitExit();
  return 0;
}
