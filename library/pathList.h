// Many paths packed into one buffer: a song listing of the whole library
// keeps 100,000 of them, and a string object each would cost more than the
// text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class PathList {
public:
  void clear() {
    text_.clear();
    ends_.clear();
  }
  void push_back(std::string_view path) {
    text_.append(path);
    ends_.push_back(static_cast<uint32_t>(text_.size()));
  }
  size_t size() const { return ends_.size(); }
  std::string operator[](size_t i) const {
    const uint32_t start = i == 0 ? 0 : ends_[i - 1];
    return text_.substr(start, ends_[i] - start);
  }
  friend bool operator==(const PathList& list, const std::vector<std::string>& paths) {
    if (list.size() != paths.size()) return false;
    for (size_t i = 0; i < paths.size(); ++i)
      if (list[i] != paths[i]) return false;
    return true;
  }

private:
  std::string text_;
  std::vector<uint32_t> ends_;
};
