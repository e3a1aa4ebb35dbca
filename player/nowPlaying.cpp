#include "player/nowPlaying.h"

#include <cstdio>

#include "core/commands.h"
#include "library/playlist.h"

namespace {

SDL_Rect rectOf(int x, int y, int w, int h) {
  SDL_Rect rect{};
  rect.x = static_cast<Sint16>(x);
  rect.y = static_cast<Sint16>(y);
  rect.w = static_cast<Uint16>(w < 0 ? 0 : w);
  rect.h = static_cast<Uint16>(h < 0 ? 0 : h);
  return rect;
}

FontPtr openPanelFont(Config& config, const std::string& key) {
  const std::string path = config.getItem(key);
  FontPtr font = openFont(path, config.getItemAsNum(key + "_size"));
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
  lineHeight = largeFont ? static_cast<int>(static_cast<float>(TTF_FontLineSkip(largeFont.get())) *
                                            spacing)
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

  songPos = status->song;
  title = playlist.nowPlayingTitle(songPos);
  artist = playlist.nowPlayingArtist(songPos);
  line1Text = npFormat == 1 ? title : artist + " - " + title;
  line1Offset = line2Offset = 0;
  line1Reverse = line2Reverse = false;
  line1Static = line2Static = false;
  refresh = true;
  line1Surface = largeFont ? renderText(largeFont.get(), line1Text, itemColor) : nullptr;
  line2Surface = smallFont ? renderText(smallFont.get(), artist, itemColor) : nullptr;
}

void NowPlaying::showNotStarted() {
  const std::string text = config.getItem("LANG_MPD_NOT_STARTED");
  if (text == line1Text && artist.empty()) return;
  line1Text = text;
  title.clear();
  artist.clear();
  line1Surface.reset();
  line2Surface.reset();
  line1Offset = line2Offset = 0;
  line1Reverse = line2Reverse = false;
  line1Static = line2Static = false;
  refresh = true;
}

NowPlaying::Line NowPlaying::line1() {
  return Line{line1Rect, line1Pos,    largeFont.get(), line1Text,
              line1Surface, line1Offset, line1Reverse,  line1Static};
}

NowPlaying::Line NowPlaying::line2() {
  return Line{line2Rect, line2Pos,    smallFont.get(), artist,
              line2Surface, line2Offset, line2Reverse,  line2Static};
}

void NowPlaying::drawUnscrolled(Line line) {
  restoreBackground(screen, bg, line.rect);
  if (!line.surface && line.font && !line.text.empty())
    line.surface = renderText(line.font, line.text, itemColor);
  SDL_Rect where = line.pos;
  if (line.surface && screen) SDL_BlitSurface(line.surface.get(), nullptr, screen, &where);
}

void NowPlaying::scrollPass(Line line, bool blit) {
  restoreBackground(screen, bg, line.rect);
  // Nothing to show (no text, or no font for it) never needs to move again.
  if (line.text.empty() || !line.font) {
    line.isStatic = true;
    return;
  }
  if (!line.surface) line.surface = renderText(line.font, line.text, itemColor);
  if (!line.surface || line.surface->w <= line.rect.w) {
    line.isStatic = true;
    return;
  }
  if (blit && screen) {
    scrollSrc = rectOf(line.offset, 0, line.rect.w, line.surface->h);
    SDL_Rect where = line.pos;
    SDL_BlitSurface(line.surface.get(), &scrollSrc, screen, &where);
  }
  line.offset += line.reverse ? -1 : 1;
  if (line.offset <= 0 || line.offset >= line.surface->w - line.rect.w)
    line.reverse = !line.reverse;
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

  bool scrolling = true;
  if (refresh && !covered) {
    scrolling = true;
  } else if (!force) {
    return;
  } else if (covered) {
    line1Static = true;
    scrolling = false;
  }

  if (!scrolling || line1Static) {
    drawUnscrolled(line1());
    refresh = false;
  } else if (wait1 <= framesPerStep) {
    ++wait1;
    refresh = true;
  } else {
    // Only the last pass shows; the earlier ones only move the offset.
    for (int pass = 0; pass < steps; ++pass) scrollPass(line1(), pass == steps - 1);
    wait1 = 0;
    refresh = true;
  }

  if (line2Static) {
    drawUnscrolled(line2());
  } else if (npFormat != 1) {
    restoreBackground(screen, bg, line2Rect);
  } else if (wait2 <= framesPerStep) {
    ++wait2;
    refresh = true;
  } else {
    scrollPass(line2(), true);
    wait2 = 0;
    refresh = true;
  }
}
