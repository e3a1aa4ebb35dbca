/*
 * Checks that initVolumeScale fills a 21-step volume table, linear for the setting "on" and curved
 * for the other strings tried.
 */
#include "core/main.h"

#include <gtest/gtest.h>

namespace {

const std::vector<int> kLinear = {0,  5,  10, 15, 20, 25, 30, 35, 40, 45, 50,
                                  55, 60, 65, 70, 75, 80, 85, 90, 95, 100};
// Rises by 4 up to step 5, by 5 up to step 15, then by 6, so both tables end at 100.
const std::vector<int> kCurve = {0,  4,  8,  12, 16, 20, 25, 30, 35, 40, 45,
                                 50, 55, 60, 65, 70, 76, 82, 88, 94, 100};

TEST(VolumeScaleTest, SoftwareVolumeChoosesTheTable) {
  // The match is exact: a capital letter or trailing space selects the curve.
  const std::pair<const char*, const std::vector<int>*> cases[] = {
      {"on", &kLinear}, {"On", &kCurve}, {"on ", &kCurve},
      {"off", &kCurve}, {"", &kCurve},   {"true", &kCurve},
  };
  for (const auto& [setting, expected] : cases) {
    std::vector<int> table;
    initVolumeScale(table, setting);
    EXPECT_EQ(table, *expected) << "softwareVolume \"" << setting << "\"";
  }
}

TEST(VolumeScaleTest, StepTenIsTheStartVolume) {
  std::vector<int> linear, curve;
  initVolumeScale(linear, "on");
  initVolumeScale(curve, "off");
  // Index 10 is the midpoint: 10 * 5 = 50 here, against 5 * 4 + 5 * 5 = 45 on the curve.
  EXPECT_EQ(linear.at(10), 50);
  EXPECT_EQ(curve.at(10), 45);
}

}  // namespace
