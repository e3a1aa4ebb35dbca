// The rows of one page of a long list, made when a row of the page is
// first asked for: a list of 100,000 rows or more keeps its texts packed
// and makes list rows only for what is shown.
#pragma once

#include <algorithm>
#include <vector>

#include "core/scroller.h"

class RowPage {
public:
  // Row i of count rows; when it lies outside the page held, the page of
  // pageSize rows from i on is made with make(row). The reference stays
  // valid until a row outside that page is asked for, or clear().
  template <class Make>
  const ListEntry& get(size_t i, size_t pageSize, size_t count, const Make& make) {
    if (i < first_ || i >= first_ + rows_.size()) {
      rows_.clear();
      first_ = i;
      const size_t end = std::min(count, i + std::max<size_t>(1, pageSize));
      for (size_t row = i; row < end; ++row) rows_.push_back(make(row));
    }
    return rows_[i - first_];
  }
  // The rows' texts changed.
  void clear() { rows_.clear(); }

private:
  std::vector<ListEntry> rows_;
  size_t first_ = 0;
};
