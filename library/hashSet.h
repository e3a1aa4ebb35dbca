// A set of 64-bit hashes in one flat array: a rebuild remembers every path
// it added (200,000 at a big library), and a node-based set spends four
// times the memory on them, all of it at the rebuild's peak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class HashSet {
public:
  bool contains(uint64_t value) const;
  // False when it was there already.
  bool insert(uint64_t value);
  size_t size() const { return size_ + (hasZero_ ? 1 : 0); }

private:
  size_t slot(uint64_t value) const;
  void grow();

  std::vector<uint64_t> slots_;  // 0 marks a free slot; a zero value is kept aside
  size_t size_ = 0;
  bool hasZero_ = false;
};
