/*
 * Turns the daemon's status changes into four short texts and paints them as a grid over the
 * background. updateStatus rewrites just the texts whose change bits are set, and draw paints
 * whatever texts stand at that moment, so the text array is the link between the two. Fonts and
 * grid measures are read on the first draw, which lets status changes arrive before that.
 */
#include "player/statsBar.h"

#include <cstdio>

#include "core/blit.h"
#include "core/commands.h"
#include "core/skinNumbers.h"
#include "core/timeText.h"
#include "player/button.h"

StatsBar::StatsBar(mpd_Connection* /*connection*/, SDL_mutex* /*mutex*/, SDL_Surface* screen,
                   SDL_Surface* bg, Config& config, SDL_Rect& rect, bool& volumeDirty,
                   Playlist& playlist, bool, std::vector<int>& volumeTable)
    : screen(screen),
      bg(bg),
      statsRect(rect),
      config(config),
      volumeDirty(volumeDirty),
      playlist(playlist) {
  numCols = skinNumber(config, "sk_stats_numCols");
  buildVolStepOf(volumeTable, volStepOf);
}

void StatsBar::initAll() {
  font = openFont(config.getItem("sk_font_stats"), skinNumber(config, "sk_font_stats_size"));
  if (!font) {
    // The bar stays blank rather than failing the run.
    std::printf("Unable to open stats font: %s\n", config.getItem("sk_font_stats").c_str());
  }
  // Without a font the height is 0; draw then still restores the background but paints no text.
  lineHeight = font ? TTF_FontLineSkip(font.get()) : 0;
  itemWidth = skinNumber(config, "sk_stats_itemWidth");
  itemSpacing = skinNumber(config, "sk_stats_itemSpacing");
  config.getItemAsColor("sk_stats_itemColor", itemColor.r, itemColor.g, itemColor.b);
  initialised = true;
}

std::string StatsBar::minutesSeconds(int seconds) {
  if (seconds < 0) seconds = 0;
  const int minutes = seconds / 60;
  char text[32];
  // 187 seconds give "03:07"; 6000 seconds are 100 minutes and switch to the wider form, "100:00".
  std::snprintf(text, sizeof text, minutes > 99 ? "%03d:%02d" : "%02d:%02d", minutes,
                seconds - 60 * minutes);
  return text;
}

std::string StatsBar::formattedElapsedTime() const { return elapsedStamp(elapsed); }

void StatsBar::updateStatus(int changes, const mpd_Status* status, bool /*force*/) {
  if (changes <= 0 || !status) return;

  if (changes & CHANGE_VOLUME) {
    // A daemon without a mixer reports -1: the last step shown stays.
    volStep = volStepFor(volStepOf, status->volume, volStep);
    const std::string label = playlist.nowPlayingFormat(-1);
    // Without a label four blanks hold its place: a later song change replaces exactly the last
    // four characters of this text.
    cellTexts[0] = "Vol: " + std::to_string(volStep) + (status->volume <= 9 ? "    " : " ") +
                   (label.empty() ? "    " : label);
    volumeDirty = false;
  }
  if (changes & (CHANGE_REPEAT | CHANGE_RANDOM)) {
    std::string text;
    if (status->repeat == 1) text = "Rpt";
    // Both on gives "Rpt/Rnd", random alone "Rnd", neither a single blank.
    if (status->random == 1) text += text.empty() ? "Rnd" : "/Rnd";
    cellTexts[3] = text.empty() ? " " : text;
  }
  if (changes & (CHANGE_SONG | CHANGE_PLAYLIST)) {
    // The total is renewed before the elapsed block below, so a status that carries both changes
    // shows the new song's total at once.
    totalText = minutesSeconds(status->totalTime);
    const std::string label = playlist.nowPlayingFormat(-1);
    if (!label.empty()) {
      std::printf("%s %s\n", cellTexts[0].c_str(), label.c_str());
      // Before any volume was shown the cell is too short to hold a label
      // in its last four places: the label is appended instead.
      std::string& cell = cellTexts[0];
      if (cell.size() >= 4) cell.replace(cell.size() - 4, 4, label);
      else cell += label;
    }
  }
  if (changes & CHANGE_ELAPSED) {
    elapsed = status->elapsedTime;
    elapsedText = minutesSeconds(elapsed);
    cellTexts[1] = elapsedText + "/" + totalText;
  }
  if (changes & CHANGE_BITRATE) cellTexts[2] = std::to_string(status->bitRate) + " kbps";
}

void StatsBar::draw(bool /*force*/, int /*fps*/) {
  if (!initialised) initAll();
  if (!screen) return;
  SDL_SetClipRect(screen, &statsRect);
  restoreBackground(screen, bg, statsRect);
  int x = statsRect.x + itemSpacing;
  int y = statsRect.y + itemSpacing;
  int column = 0;
  for (const std::string& text : cellTexts) {
    if (!text.empty() && font) blitAt(renderText(font.get(), text, itemColor, true).get(), screen, x, y);
    ++column;
    // The count is raised before this test. With numCols 2, texts 0 and 1 fill the first row and 2
    // and 3 the second; with 0 the test never holds and all four stay on one row.
    if (column == numCols) {
      x = statsRect.x + itemSpacing;
      y += lineHeight + itemSpacing;
      column = 0;
    } else {
      x += itemWidth + 2 * itemSpacing;
    }
  }
}
