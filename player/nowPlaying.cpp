#include "player/nowPlaying.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/blit.h"
#include "core/commands.h"
#include "core/rect.h"
#include "core/screenUpdate.h"
#include "core/skinNumbers.h"
#include "library/playlist.h"

namespace {

FontPtr openPanelFont(Config& config, const std::string& key) {
  const std::string path = config.getItem(key);
  FontPtr font = openFont(path, skinNumber(config, key + "_size"));
  if (!font)
    std::printf("Unable to open font %s (%s): %s; that line of the now-playing panel stays empty\n",
                key.c_str(), path.c_str(), TTF_GetError());
  return font;
}

}  // namespace

NowPlaying::NowPlaying(mpd_Connection* connection, SDL_mutex* /*mutex*/, SDL_Surface* screen,
                       SDL_Surface* bg, Config& config, SDL_Rect& rect, Playlist& playlist)
    : connection(connection), screen(screen), config(config), playlist(playlist), bg(bg) {
  largeFont = openPanelFont(config, "sk_font_playing_lrg");
  float spacing = config.getItemAsFloat("sk_font_playing_lrg_extra_spacing");
  if (spacing <= 0.0f) spacing = 1.0f;  // an absent key must not give a line of no height
  // A spacing that gives no usable height (nan, inf, 1e30) counts as none.
  lineHeight = largeFont ? spacedRowHeight(TTF_FontLineSkip(largeFont.get()), spacing)
                               .value_or(TTF_FontLineSkip(largeFont.get()))
                         : rect.h / 2;
  line1Pos = rectOf(rect.x, rect.y, 0, 0);
  line2Pos = rectOf(rect.x, rect.y + lineHeight, 0, 0);
  line1Rect = rectOf(rect.x, rect.y, rect.w, lineHeight);
  line2Rect = rectOf(rect.x, rect.y + lineHeight, rect.w, rect.h - lineHeight);
  smallFont = openPanelFont(config, "sk_font_playing_sm");
  itemColor = SDL_Color{255, 255, 255, 0};  // white unless the skin says otherwise
  config.getItemAsColor("sk_nP_itemColor", itemColor.r, itemColor.g, itemColor.b);
  npFormat = config.getItemAsNum("sk_nP_format");
}

void NowPlaying::updateStatus(int changes, const mpd_Status* status) {
  if (!status) {
    // No answer and the link down: the daemon is gone until it comes back,
    // which hands out every bit and brings the song back.
    if (connection && !connection->alive()) showNotStarted();
    return;
  }
  if (!(changes & (CHANGE_SONG | CHANGE_PLAYLIST))) return;

  songPos = songPosition(*status);
  title = songPos < 0 ? std::string() : playlist.nowPlayingTitle(songPos);
  artist = songPos < 0 ? std::string() : playlist.nowPlayingArtist(songPos);
  if (songPos < 0) line1Text.clear();
  else line1Text = npFormat == 1 ? title : artist + " - " + title;
  line1Offset = line2Offset = 0;
  line1Reverse = line2Reverse = false;
  line1Static = line2Static = false;
  refresh = true;
  line1Shown = line2Shown = false;
  line1Surface = renderLine(largeFont.get(), line1Text);
  line2Surface = renderLine(smallFont.get(), artist);
  line1Strip = Strip{};
  line2Strip = Strip{};
}

// Each line is rendered once per text and blitted from then on.
SurfacePtr NowPlaying::renderLine(TTF_Font* font, const std::string& text) const {
  if (!font) return nullptr;
  return renderText(font, text, itemColor);
}

void NowPlaying::showNotStarted() {
  const std::string text = config.getItem("LANG_MPD_NOT_STARTED");
  if (text == line1Text && artist.empty()) return;
  line1Text = text;
  title.clear();
  artist.clear();
  line1Surface.reset();
  line2Surface.reset();
  line1Strip = Strip{};
  line2Strip = Strip{};
  line1Shown = line2Shown = false;
  line1Offset = line2Offset = 0;
  line1Reverse = line2Reverse = false;
  line1Static = line2Static = false;
  refresh = true;
}

NowPlaying::Line NowPlaying::line1() {
  return Line{line1Rect,   line1Pos,     largeFont.get(), line1Text, line1Surface,
              line1Strip,  line1Offset,  line1Reverse,    line1Static, line1Shown};
}

NowPlaying::Line NowPlaying::line2() {
  return Line{line2Rect,   line2Pos,     smallFont.get(), artist,      line2Surface,
              line2Strip,  line2Offset,  line2Reverse,    line2Static, line2Shown};
}

// A line that stands still is painted again only when the frame is forced.
void NowPlaying::drawUnscrolled(Line line, bool force) {
  if (line.shown && !force) return;
  line.shown = true;
  restoreBackground(screen, bg, line.rect);
  if (!line.surface && !line.text.empty()) line.surface = renderLine(line.font, line.text);
  blitAt(line.surface.get(), screen, line.pos);
}

// A line that fits (or has nothing to show) never needs to move.
bool NowPlaying::fits(Line line) const {
  if (line.text.empty() || !line.font) return true;
  if (!line.surface) line.surface = renderLine(line.font, line.text);
  return !line.surface || line.surface->w <= line.rect.w;
}

// The part of a wide line that starts at its offset.
void NowPlaying::paintScrolled(Line line) {
  if (screen && !line.strip.image) line.strip = stripOf(line);
  if (screen && line.strip.image) {
    // The strip gives what it covers without a background first; the few
    // pixels beside it (a rounded corner, say) are drawn as usual.
    const Strip& strip = line.strip;
    const int w = line.rect.w, h = line.rect.h;
    auto copy = [&](int x, int y, int cw, int ch) {
      if (cw <= 0 || ch <= 0) return;
      SDL_Rect clip = rectOf(line.rect.x + x, line.rect.y + y, cw, ch);
      SDL_SetClipRect(screen, &clip);
      markDrawn(screen, clip);
      const SDL_Rect part = rectOf(line.offset + x, y, cw, ch);
      blitAt(strip.image.get(), screen, clip, &part);
    };
    auto blend = [&](int x, int y, int bw, int bh) {
      if (bw <= 0 || bh <= 0) return;
      restoreBackground(screen, bg, rectOf(line.rect.x + x, line.rect.y + y, bw, bh));
      const SDL_Rect part = rectOf(line.offset, 0, w, line.surface->h);
      blitAt(line.surface.get(), screen, line.pos, &part);
    };
    copy(strip.left, 0, strip.right - strip.left, h);
    copy(0, strip.top, strip.left, strip.bottom - strip.top);
    copy(strip.right, strip.top, w - strip.right, strip.bottom - strip.top);
    blend(0, 0, strip.left, strip.top);
    blend(strip.right, 0, w - strip.right, strip.top);
    blend(0, strip.bottom, strip.left, h - strip.bottom);
    blend(strip.right, strip.bottom, w - strip.right, h - strip.bottom);
  } else {
    restoreBackground(screen, bg, line.rect);
    const SDL_Rect part = rectOf(line.offset, 0, line.rect.w, line.surface->h);
    blitAt(line.surface.get(), screen, line.pos, &part);
  }
  line.shown = true;
}

// One step of the marquee, back and forth between the line's two ends.
void NowPlaying::step(Line line) {
  line.offset += line.reverse ? -1 : 1;
  if (line.offset <= 0 || line.offset >= line.surface->w - line.rect.w)
    line.reverse = !line.reverse;
}

// A line that fits stands still; a wide one moves by steps after its wait.
// A new text, or a frame that repainted what lies under it, shows the line
// in this very frame: it is never blank for a frame.
void NowPlaying::drawLine(Line line, int& wait, int steps, bool force) {
  if (line.isStatic || fits(line)) {
    line.isStatic = true;
    drawUnscrolled(line, force);
    return;
  }
  refresh = true;
  bool painted = false;
  if (wait > framesPerStep) {
    for (int pass = 0; pass < steps; ++pass) step(line);
    wait = 0;
    paintScrolled(line);
    painted = true;
  } else {
    ++wait;
  }
  if (!painted && (force || !line.shown)) paintScrolled(line);
}

// The whole text over the background under its line, made once per text,
// for the columns where each row of that background is one colour (a plain
// or top-to-bottom shaded panel, but for its corners). A marquee step copies
// those columns instead of blending every pixel, and the pixels are the
// same: each is the text's pixel blended over the same background colour.
// No image when too few columns qualify.
NowPlaying::Strip NowPlaying::stripOf(const Line& line) const {
  const SDL_PixelFormat* f = screen->format;
  const int w = line.rect.w, h = line.rect.h;
  if (f->BytesPerPixel != 2 || w <= 0 || h <= 0) return {};
  Strip strip;
  strip.right = w;
  strip.bottom = h;
  std::vector<Uint32> rowColour(static_cast<size_t>(h), 0);
  std::vector<bool> plainRow(static_cast<size_t>(h), true);
  if (bg) {
    const SDL_PixelFormat* b = bg->format;
    if (b->BytesPerPixel != 2 || b->Rmask != f->Rmask || b->Gmask != f->Gmask ||
        b->Bmask != f->Bmask || line.rect.x + w > bg->w || line.rect.y + h > bg->h ||
        SDL_LockSurface(bg) != 0)
      return {};
    for (int y = 0; y < h; ++y) {
      const Uint16* row = reinterpret_cast<const Uint16*>(static_cast<const Uint8*>(bg->pixels) +
                                                          (line.rect.y + y) * bg->pitch) +
                          line.rect.x;
      const int mid = w / 2;
      int left = mid, right = mid + 1;
      while (left > 0 && row[left - 1] == row[mid]) --left;
      while (right < w && row[right] == row[mid]) ++right;
      strip.left = std::max(strip.left, left);
      strip.right = std::min(strip.right, right);
      rowColour[static_cast<size_t>(y)] = row[mid];
      plainRow[static_cast<size_t>(y)] = left == 0 && right == w;
    }
    SDL_UnlockSurface(bg);
    if (strip.right - strip.left < w / 2) return {};
    // The plain rows between the first and the last plain one, when every
    // row between is plain: there the strip gives the whole width.
    int top = 0, bottom = h;
    while (top < h && !plainRow[static_cast<size_t>(top)]) ++top;
    while (bottom > top && !plainRow[static_cast<size_t>(bottom - 1)]) --bottom;
    for (int y = top; y < bottom; ++y)
      if (!plainRow[static_cast<size_t>(y)]) top = bottom = 0;
    strip.top = top;
    strip.bottom = bottom;
  }
  strip.image.reset(SDL_CreateRGBSurface(SDL_SWSURFACE, line.surface->w, h, 16, f->Rmask,
                                         f->Gmask, f->Bmask, 0));
  if (!strip.image) return {};
  for (int y = 0; y < h; ++y) {
    SDL_Rect row = rectOf(0, y, strip.image->w, 1);
    SDL_FillRect(strip.image.get(), &row, rowColour[static_cast<size_t>(y)]);
  }
  blitAt(line.surface.get(), strip.image.get(), 0, 0);
  return strip;
}

void NowPlaying::draw(bool force, long frameDuration, bool covered) {
  int steps = 1;
  if (frameDuration > 0) {
    const long long t = 15LL * frameDuration;
    if (t > 999999) {
      framesPerStep = 0;
      steps = static_cast<int>(t / 1000000);
    } else {
      framesPerStep = static_cast<int>(1000000 / t);
    }
  }
  if (!connection) showNotStarted();

  if (covered) {
    // Under the keyboard nothing moves: a forced frame shows the lines from
    // their start, and they scroll on from there once nothing covers them.
    if (!force) return;
    line1Offset = line2Offset = 0;
    line1Reverse = line2Reverse = false;
    drawUnscrolled(line1(), true);
    if (npFormat == 1) drawUnscrolled(line2(), true);
    else restoreBackground(screen, bg, line2Rect);
    line2Shown = true;
    refresh = true;
    return;
  }
  if (!refresh && !force) return;
  refresh = false;
  drawLine(line1(), wait1, steps, force);
  if (npFormat == 1) {
    drawLine(line2(), wait2, 1, force);
  } else {
    // Format 0 names the artist in line 1; line 2 stays empty.
    if (force || !line2Shown) restoreBackground(screen, bg, line2Rect);
    line2Shown = true;
  }
}
