#include "library/hashSet.h"

namespace {

constexpr size_t FIRST_SLOTS = 1024;

}  // namespace

// Spread by a multiply, so values that differ only in their high bits do
// not share a slot.
size_t HashSet::slot(uint64_t value) const {
  return static_cast<size_t>((value * 0x9e3779b97f4a7c15ull) >> 32) & (slots_.size() - 1);
}

bool HashSet::contains(uint64_t value) const {
  if (value == 0) return hasZero_;
  if (slots_.empty()) return false;
  for (size_t i = slot(value);; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i] == value) return true;
    if (slots_[i] == 0) return false;
  }
}

bool HashSet::insert(uint64_t value) {
  if (value == 0) {
    const bool added = !hasZero_;
    hasZero_ = true;
    return added;
  }
  // Up to four fifths full: probes stay short and 200,000 fit in 2 MB.
  if ((size_ + 1) * 5 > slots_.size() * 4) grow();
  for (size_t i = slot(value);; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i] == value) return false;
    if (slots_[i] == 0) {
      slots_[i] = value;
      ++size_;
      return true;
    }
  }
}

void HashSet::grow() {
  std::vector<uint64_t> old(slots_.empty() ? FIRST_SLOTS : slots_.size() * 2, 0);
  old.swap(slots_);
  for (const uint64_t value : old) {
    if (value == 0) continue;
    size_t i = slot(value);
    while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = value;
  }
}
