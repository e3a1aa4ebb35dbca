// The texts of a time in seconds, for the time displays and the bookmark
// names, so every screen writes the same time the same way.
#pragma once

#include <cstdio>
#include <string>

// At least three minute digits, "_", two second digits: 187 gives 003_07
// (the form a bookmark name carries the elapsed time in).
inline std::string elapsedStamp(int seconds) {
  const int minutes = seconds / 60;
  char text[32];
  std::snprintf(text, sizeof text, "%03d_%02d", minutes, seconds - 60 * minutes);
  return text;
}
