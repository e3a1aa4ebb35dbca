/*
 * Picks a seek step from a table and clamps the target.
 */
#include "core/seek.h"

#include <algorithm>

int seekStep(long holdTime) {
  static const struct {
    long upTo;
    int step;
  } steps[] = {{2000000, 2}, {6000000, 4}, {12000000, 8}, {25000000, 16}, {45000000, 32}};
  // Limits are inclusive and ascending, so the first match wins: 6000000 gives 4, 6000001 gives 8.
  for (const auto& s : steps)
    if (holdTime <= s.upTo) return s.step;
  return 64;
}

int seekTarget(int elapsed, int seconds, int total) {
  long long target = static_cast<long long>(elapsed) + seconds;
  if (total > 0) target = std::min<long long>(target, total);
  return static_cast<int>(std::max<long long>(0, target));
}
