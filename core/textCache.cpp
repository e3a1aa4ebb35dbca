/*
 * Keeps one rendered surface per font, colour, encoding and text; get marks entries as used and
 * endDraw sweeps out the unmarked ones.
 */
#include "core/textCache.h"

SDL_Surface* TextCache::get(TTF_Font* font, const std::string& text, SDL_Color color,
                            bool latin1) {
  const Uint32 rgb = (Uint32{color.r} << 16) | (Uint32{color.g} << 8) | color.b;
  Entry& entry = entries_[Key{font, rgb, latin1, text}];
  if (!entry.image) entry.image = renderText(font, text, color, latin1);
  entry.used = true;
  return entry.image.get();
}

void TextCache::endDraw() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.used) {
      // Cleared so that the next draw must ask for the entry again to keep it.
      it->second.used = false;
      ++it;
    } else {
      it = entries_.erase(it);
    }
  }
}
