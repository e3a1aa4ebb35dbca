/*
 * Clamps or rejects configured numbers before any narrowing cast, so each result fits the type it
 * lands in.
 */
#include "core/skinNumbers.h"

#include <algorithm>

int skinNumber(Config& config, const std::string& key) {
  // getItemAsNum already stops at the int limits.
  return std::clamp(config.getItemAsNum(key), -kMaxSkinNumber, kMaxSkinNumber);
}

SDL_Rect skinRect(Config& config, const std::string& prefix) {
  SDL_Rect rect;
  rect.x = static_cast<Sint16>(skinNumber(config, prefix + "_x"));
  rect.y = static_cast<Sint16>(skinNumber(config, prefix + "_y"));
  // Negative sizes become 0 before the cast; as a Uint16, -1 would turn into 65535.
  rect.w = static_cast<Uint16>(std::max(0, skinNumber(config, prefix + "_width")));
  rect.h = static_cast<Uint16>(std::max(0, skinNumber(config, prefix + "_height")));
  return rect;
}

std::optional<int> spacedRowHeight(int lineSkip, float spacing) {
  const double height = static_cast<double>(lineSkip) * static_cast<double>(spacing);
  // Also false for a NaN: judged before the cut.
  if (!(height >= 1.0 && height < kMaxSkinNumber + 1.0)) return std::nullopt;
  // The cast drops the fraction: a line skip of 15 at 1.5 is 22.5 and gives 22.
  return static_cast<int>(height);
}
