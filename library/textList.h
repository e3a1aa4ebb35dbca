// Many texts packed into one buffer: a song listing of the whole library
// keeps 100,000 titles or more, and a string object each would cost more
// than the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TextList {
public:
  void clear() {
    text_.clear();
    ends_.clear();
  }
  void push_back(std::string_view text) {
    text_.append(text);
    ends_.push_back(static_cast<uint32_t>(text_.size()));
  }
  size_t size() const { return ends_.size(); }
  std::string_view operator[](size_t i) const {
    const uint32_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(start, ends_[i] - start);
  }

private:
  std::string text_;
  std::vector<uint32_t> ends_;
};
