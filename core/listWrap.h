// Up and down in the dialogs' lists, which wrap at both ends; the window of
// `page` rows follows the cursor. A page below 0 (an area shorter than the
// title band) moves as a page of 0.
#pragma once

#include <algorithm>

inline void wrapUp(int& cur, int& top, int last, int page) {
  page = std::max(0, page);
  if (cur > 0) {
    --cur;
    if (cur <= top && top > 0) --top;
  } else {
    cur = last;
    top = std::max(0, last + 1 - page);
  }
}

inline void wrapDown(int& cur, int& top, int last, int page) {
  page = std::max(0, page);
  ++cur;
  if (cur > last) {
    cur = 0;
    top = 0;
  } else if (cur >= top + page) {
    ++top;
  }
}
