// Microsecond timer for frame pacing and key holds. Monotonic, so a change of
// the wall clock never freezes the loop or fires a false hold; tests swap the
// clock source to make timing exact.
#pragma once

#include <functional>

class Stopwatch {
public:
  using Clock = std::function<long long()>;

  // Microseconds from CLOCK_MONOTONIC.
  static long long monotonicNow();
  // Replaces the clock of every Stopwatch; an empty function restores the real one.
  static void setClockForTesting(Clock clock);
  static long long now();

  // Takes the current time unless already running.
  void start();
  void stop();
  // stop() and start() again: a new measuring window.
  void restart();
  bool running() const { return running_; }
  // Microseconds since start, read now.
  long long elapsed() const;

private:
  long long startTime_ = 0;
  long long stopTime_ = 0;
  bool running_ = false;
};
