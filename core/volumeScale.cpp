#include "core/main.h"

void initVolumeScale(std::vector<int>& table, const std::string& softwareVolume) {
  if (softwareVolume == "on") {
    for (int step = 0; step <= 20; ++step) table.push_back(step * 5);
    return;
  }
  // Without software volume the steps are finest at the quiet end, where a
  // small change is heard most: fours up to 20, fives to 70, sixes to 100.
  static const int curve[21] = {0,  4,  8,  12, 16, 20, 25, 30, 35, 40, 45,
                                50, 55, 60, 65, 70, 76, 82, 88, 94, 100};
  table.insert(table.end(), curve, curve + 21);
}
