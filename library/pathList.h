// Many song paths packed: each folder's name is kept once, and each path
// as its folder's number and its own name (library/textList.h). The songs
// of a big library's listing share their folders ten or more to one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "library/textList.h"

class PathList {
public:
  void push_back(std::string_view path) {
    const size_t slash = path.rfind('/');
    const size_t split = slash == std::string_view::npos ? 0 : slash + 1;
    folderOf_.push_back(folderNumber(path.substr(0, split)));
    names_.push_back(path.substr(split));
  }
  size_t size() const { return names_.size(); }
  std::string operator[](size_t i) const {
    std::string path(folders_[folderOf_[i]]);
    path.append(names_[i]);
    return path;
  }
  friend bool operator==(const PathList& list, const std::vector<std::string>& paths) {
    if (list.size() != paths.size()) return false;
    for (size_t i = 0; i < paths.size(); ++i)
      if (list[i] != paths[i]) return false;
    return true;
  }

private:
  // The folder's number, given it when it is new. An open table of folder
  // numbers plus one (0 is a free slot), kept at most half full.
  uint32_t folderNumber(std::string_view folder) {
    if (2 * (folders_.size() + 1) > slots_.size()) {
      std::vector<uint32_t> bigger(std::max<size_t>(64, 2 * slots_.size()), 0);
      for (uint32_t n = 0; n < folders_.size(); ++n) place(bigger, folders_[n], n);
      slots_.swap(bigger);
    }
    const size_t mask = slots_.size() - 1;
    for (size_t at = std::hash<std::string_view>()(folder) & mask;; at = (at + 1) & mask) {
      if (slots_[at] == 0) {
        const auto n = static_cast<uint32_t>(folders_.size());
        folders_.push_back(folder);
        slots_[at] = n + 1;
        return n;
      }
      if (folders_[slots_[at] - 1] == folder) return slots_[at] - 1;
    }
  }
  static void place(std::vector<uint32_t>& slots, std::string_view folder, uint32_t n) {
    const size_t mask = slots.size() - 1;
    size_t at = std::hash<std::string_view>()(folder) & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = n + 1;
  }

  TextList folders_;
  std::vector<uint32_t> slots_;
  std::vector<uint32_t> folderOf_;
  TextList names_;
};
