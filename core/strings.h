// Small text tests shared by the settings store and the screens.
#pragma once

#include <string>

inline bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}
