// The program's life outside its frames: daemon launch, set-up, the frame
// loop, shutdown.
#pragma once

#include <string>
#include <vector>

// Appends the 21 daemon volume percents for the steps 0..20: linear with
// software volume ("on" exactly), otherwise a curve finer at the low end.
void initVolumeScale(std::vector<int>& table, const std::string& softwareVolume);

// The whole run; returns the process exit status.
int tovikMain();
