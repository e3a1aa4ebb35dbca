// Skin numbers come from a file anyone can write. Each one is judged before
// it becomes a pixel count: no conversion is undefined, and the layout sums
// built from a handful of them cannot overflow an int.
#pragma once

#include <SDL/SDL.h>

#include <optional>
#include <string>

#include "core/config.h"

// The largest position, size or count a skin may give: beyond any screen,
// and what an SDL rectangle holds.
constexpr int kMaxSkinNumber = 32767;

// The key's number (0 when absent) clamped to -kMaxSkinNumber..kMaxSkinNumber.
int skinNumber(Config& config, const std::string& key);

// The rectangle of keys prefix + "_x", "_y", "_width" and "_height"; the
// sizes are not below 0.
SDL_Rect skinRect(Config& config, const std::string& prefix);

// A font's line skip times a spacing factor, cut to whole pixels; nothing
// when the product is not a number from 1 to kMaxSkinNumber (an absent
// factor, a "nan", an "inf", a 1e30).
std::optional<int> spacedRowHeight(int lineSkip, float spacing);
