// The rebuild's set of added paths: every value put in is found again, no
// other is, and a value already there is refused, across its growth.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "library/hashSet.h"

namespace {

TEST(HashSet, FindsWhatWasPutInAndNothingElse) {
  struct Case {
    const char* name;
    std::vector<uint64_t> values;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"zero among others", {0, 1, 2, 0, 3}},
      {"only the high bits differ", {}},
      {"many random, repeated", {}},
  };
  for (uint64_t i = 1; i <= 5000; ++i) cases[2].values.push_back(i << 40);
  std::mt19937_64 random(7);
  for (int i = 0; i < 300000; ++i) {
    const uint64_t value = random();
    cases[3].values.push_back(value);
    if (i % 3 == 0) cases[3].values.push_back(value);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HashSet set;
    std::set<uint64_t> expected;
    for (const uint64_t value : c.values)
      ASSERT_EQ(set.insert(value), expected.insert(value).second) << value;
    EXPECT_EQ(set.size(), expected.size());
    for (const uint64_t value : c.values) EXPECT_TRUE(set.contains(value)) << value;
    std::mt19937_64 others(11);
    for (int i = 0; i < 10000; ++i) {
      const uint64_t value = others();
      EXPECT_EQ(set.contains(value), expected.count(value) == 1) << value;
    }
    EXPECT_EQ(set.contains(0), expected.count(0) == 1);
  }
}

}  // namespace
