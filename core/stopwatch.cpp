/*
 * Measures elapsed microseconds against one clock shared by the whole process: the monotonic
 * system clock, or a replacement function while one is set.
 */
#include "core/stopwatch.h"

#include <time.h>

namespace {
Stopwatch::Clock& testClock() {
  static Stopwatch::Clock clock;
  return clock;
}
}  // namespace

long long Stopwatch::monotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 2 s and 500000 ns give 2000500.
  return static_cast<long long>(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000;
}

void Stopwatch::setClockForTesting(Clock clock) { testClock() = std::move(clock); }

long long Stopwatch::now() {
  const Clock& clock = testClock();
  return clock ? clock() : monotonicNow();
}

void Stopwatch::start() {
  if (running_) return;
  startTime_ = now();
  running_ = true;
}

void Stopwatch::stop() {
  stopTime_ = now();
  running_ = false;
}

void Stopwatch::restart() {
  // Clears running_ first; otherwise start() would return early and keep the old start time.
  stop();
  start();
}

long long Stopwatch::elapsed() const {
  return (running_ ? now() : stopTime_) - startTime_;
}
