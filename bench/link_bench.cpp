// The daemon link: (1) the time from a restarted daemon answering to the
// first command of a frame loop that reaches it, the loop asking once per
// frame at 15 frames a second as the program does; (2) the cost per frame of
// the status hand-out, beside the pair rule it replaced. Medians of several
// rounds. Run: build/bench/link_bench (about half a minute).
#include <mpd/client.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/commands.h"
#include "core/statusHandOut.h"
#include "tests/support/testMpd.h"

namespace {

constexpr long long kFrameUs = 66666;

long long nowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds from the daemon's first answer after a restart to the first
// status the loop's own connection gets from it.
double oneRestart(TestMpd& mpd) {
  auto conn = mpd.connect(2);
  std::atomic<bool> stop{false};
  std::atomic<long long> reached{0};
  std::atomic<bool> lost{false};
  std::thread loop([&] {
    while (!stop) {
      const long long frame = nowUs();
      conn->allowReconnect();
      const bool answered = conn->status() != nullptr;
      if (!answered) lost = true;
      if (answered && lost && reached == 0) reached = nowUs();
      const long long left = kFrameUs - (nowUs() - frame);
      if (left > 0) std::this_thread::sleep_for(std::chrono::microseconds(left));
    }
  });
  mpd.stop();
  while (!lost) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<long long> answering{0};
  std::thread probe([&] {
    // Every millisecond a fresh connection of libmpdclient's own.
    while (answering == 0 && !stop) {
      mpd_connection* raw = mpd_connection_new("127.0.0.1", mpd.port(), 1000);
      if (raw && mpd_connection_get_error(raw) == MPD_ERROR_SUCCESS) answering = nowUs();
      if (raw) mpd_connection_free(raw);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  mpd.restart();  // already stopped: starts it again
  while (reached == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = true;
  loop.join();
  probe.join();
  return static_cast<double>(reached - answering) / 1000.0;
}

// The rule the screens used to apply each on their own.
const mpd_Status* pairRule(int& changes, const mpd_Status* status, int localChanges,
                           const mpd_Status* localStatus) {
  if (localChanges > 0 && localStatus) {
    changes = localChanges;
    status = localStatus;
  }
  return changes > 0 ? status : nullptr;
}

// Nanoseconds per frame over many frames of varied input.
template <class HandOut>
double perFrame(HandOut handOut) {
  mpd_Status thread;
  mpd_Status local;
  constexpr int kFrames = 2000000;
  volatile long long sink = 0;
  const long long t0 = nowUs();
  for (int i = 0; i < kFrames; ++i) {
    const int threadBits = (i & 3) == 0 ? CHANGE_ELAPSED : 0;
    const int localBits = (i & 15) == 0 ? CHANGE_VOLUME : 0;
    sink = sink + handOut(threadBits, (i & 63) ? &thread : nullptr, localBits,
                          localBits ? &local : nullptr);
  }
  return static_cast<double>(nowUs() - t0) * 1000.0 / kFrames;
}

}  // namespace

int main() {
  TestMpd mpd;
  std::vector<double> restarts;
  for (int round = 0; round < 9; ++round) restarts.push_back(oneRestart(mpd));
  std::printf("restarted daemon answering -> first command reaching it: median %.1f ms "
              "(min %.1f, max %.1f, %zu restarts, frames of %.1f ms)\n",
              median(restarts), *std::min_element(restarts.begin(), restarts.end()),
              *std::max_element(restarts.begin(), restarts.end()), restarts.size(),
              kFrameUs / 1000.0);

  std::vector<double> handOut, pair;
  for (int round = 0; round < 9; ++round) {
    StatusHandOut one;
    handOut.push_back(perFrame([&one](int t, const mpd_Status* ts, int l, const mpd_Status* ls) {
      one.take(t, ts, l, ls);
      return one.changes() + (one.status() ? 1 : 0);
    }));
    pair.push_back(perFrame([](int t, const mpd_Status* ts, int l, const mpd_Status* ls) {
      const mpd_Status* s = pairRule(t, ts, l, ls);
      return t + (s ? 1 : 0);
    }));
  }
  std::printf("status hand-out per frame: median %.2f ns; the old pair rule, once: %.2f ns "
              "(ratio %.2f); screens that applied it: 8 per frame\n",
              median(handOut), median(pair), median(handOut) / median(pair));
  return 0;
}
