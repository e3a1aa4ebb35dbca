#include "player/seekButton.h"

#include <cstdio>
#include <utility>

#include "core/blit.h"
#include "core/hitTest.h"
#include "core/skinNumbers.h"

namespace {

// Layouts 0 and 1 show elapsed and total as one text. A negative layout
// number counts as another layout.
bool combinedText(int timeType) { return static_cast<unsigned>(timeType) <= 1; }

}  // namespace

SeekButton::SeekButton(std::string name)
    : Button(std::move(name), "skin"),
      totalText(formattedTime(0)),
      elapsedText(formattedTime(0)),
      remainingText(formattedRemaining(0)) {}

// A time below 0 (elapsed past the song's end, in the remaining text) shows
// as 0:00.
std::string SeekButton::formattedTime(int seconds) {
  if (seconds < 0) seconds = 0;
  const int minutes = seconds / 60;
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", minutes, seconds - 60 * minutes);
  return text;
}

std::string SeekButton::formattedRemaining(int seconds) { return "-" + formattedTime(seconds); }

// The sample follows the song's length, not the elapsed time, so the bar stays in place while the
// digits change: a total of 754 seconds reserves "00:00" from the start. It depends on font,
// timeType and total and has to run again when one of them changes. Without a font the width is 1.
void SeekButton::setDisplayNumWidth() {
  const bool both = combinedText(timeType);
  const char* sample = total < 600    ? (both ? "0:00/0:00" : "0:00")
                       : total < 6000 ? (both ? "00:00/00:00" : "00:00")
                                      : (both ? "000:00/000:00" : "000:00");
  int w = 0, h = 0;
  if (font) TTF_SizeText(font.get(), sample, &w, &h);
  textWidth = w + 1;
}

void SeekButton::init(Config& config) {
  Button::init(config);
  const std::string prefix = keyPrefix();
  barWidth = imageRect.w;
  yOffset = skinNumber(config, prefix + "_yOffset");
  imageRect.y = static_cast<Sint16>(imageRect.y + yOffset);
  srcRect.w = 0;
  timeType = config.getItemAsNum(prefix + "_timeType");
  const std::string fontPath = config.getItem(prefix + "_font");
  font = openFont(fontPath, skinNumber(config, prefix + "_font_size"));
  if (!font) {
    std::printf("Unable to open the seek bar font \"%s\": %s; the bar shows no times\n",
                fontPath.c_str(), TTF_GetError());
  }
  config.getItemAsColor(prefix + "_textColor", textColor.r, textColor.g, textColor.b);
  setDisplayNumWidth();
}

// Call this after total and elapsed are both up to date. With a total of 200 and 205 elapsed,
// remaining is -5 and the text reads "-0:00".
void SeekButton::setRemaining() {
  remaining = total - elapsed;
  remainingText = formattedRemaining(remaining);
}

void SeekButton::showNoSong() {
  if (noSong_) return;
  noSong_ = true;
  elapsed = total = remaining = 0;
  elapsedText.clear();
  totalText.clear();
  remainingText.clear();
  srcRect.w = 0;
  needsRedraw = true;
}

void SeekButton::updateStatus(int changes, const mpd_Status* status, bool) {
  if (!status || changes <= 0) return;
  noSong_ = false;

  if (changes & (CHANGE_SONG | CHANGE_PLAYLIST)) {
    total = status->totalTime;
    totalText = formattedTime(total);
    songPos = status->song;
    if (timeType == TIME_ELAPSED_REMAINING) setRemaining();
    setDisplayNumWidth();
  }
  if (changes & CHANGE_ELAPSED) {
    elapsed = status->elapsedTime;
    elapsedText = formattedTime(elapsed);
    if (total == 0) {
      total = status->totalTime;
      totalText = formattedTime(total);
      setDisplayNumWidth();
    }
    if (timeType == TIME_ELAPSED_REMAINING) setRemaining();
  }
  // A song that lost its length (the queue emptied) also empties the bar.
  if ((changes & CHANGE_ELAPSED) || total <= 0) setFill();
  needsRedraw = true;
}

// The fill follows elapsed over total, kept within the bar whatever the
// daemon reports; with no song length (an emptied queue, a stream) the bar
// is empty.
void SeekButton::setFill() {
  if (total <= 0) {
    srcRect.w = 0;
    return;
  }
  float filled =
      static_cast<float>(elapsed) / static_cast<float>(total) * static_cast<float>(barWidth);
  if (filled < 0.0f) filled = 0.0f;
  if (filled > static_cast<float>(barWidth)) filled = static_cast<float>(barWidth);
  srcRect.w = static_cast<Uint16>(filled);
}

void SeekButton::drawText(SDL_Surface* screen, const std::string& text, int x, int y) const {
  if (!font) return;
  SDL_Surface* image = texts.get(font.get(), text, textColor, true);
  if (image && image->w > 0) blitAt(image, screen, x, y);
}

// Repaints are not held back: the bar paints at most once a second while a
// song plays, plus the forced frames.
void SeekButton::draw(SDL_Surface* screen, SDL_Surface* bg, bool force, long /*frameDuration*/,
                      bool covered) {
  if (!force && !(needsRedraw && !covered)) return;
  restore(screen, bg);
  int x = imageRect.x;
  const int y = imageRect.y;
  const std::string both = elapsedText + "/" + totalText;
  if (timeType != TIME_BOTH_AFTER) {
    drawText(screen, timeType == TIME_BOTH_BEFORE ? both : elapsedText, x, y);
    barStart = textWidth;
    x += textWidth;
  }
  if (hasBack) blitAt(backImage.get(), screen, x, y);
  if (hasFore) blitAt(foreImage.get(), screen, x, y, &srcRect);
  x += barWidth + 1;
  if (timeType == TIME_BOTH_AFTER) {
    drawText(screen, both, x, y);
  } else if (timeType == TIME_ELAPSED_REMAINING) {
    drawText(screen, remainingText, x, y);
  } else if (timeType != TIME_BOTH_BEFORE) {
    drawText(screen, totalText, x, y);
  }
  texts.endDraw();
  needsRedraw = false;
}

int SeekButton::processCommand(int command, GuiPos& pos, mpd_Connection* connection) {
  if (command != TOUCH_TAP) return command;
  const int left = imageRect.x + barStart;
  const bool onBar = strictlyInside(pos, left, imageRect.y, barWidth, imageRect.h);
  if (!onBar || total <= 0) return command;
  int seconds = static_cast<int>(static_cast<float>(pos.x - left) /
                                 static_cast<float>(barWidth) * static_cast<float>(total));
  if (seconds < 0) seconds = 0;
  if (seconds > total) seconds = total;
  std::printf("%d\n", seconds);
  if (connection) connection->seek(songPos, seconds);
  return command;
}
