/*
 * Moves a current row and a window over a list whose rows come from rowCount() and row(), and
 * paints the rows in that window. processCommand changes curItem and topItem and both draws read
 * them; a touch goes the other way, from its y through the table of initItemIndexLookup to a row.
 * The paint positions walk down while rows are painted and return to listTop at the end of a draw,
 * so a shift by startRowsUnderTitle lasts for one draw. The table depends on the list's rectangle
 * and rowHeight and has to be built again when either changes.
 */
#include "core/scroller.h"

#include <algorithm>
#include <cstdio>

#include "core/blit.h"
#include "core/commands.h"
#include "core/rect.h"
#include "core/screenUpdate.h"

namespace {

// The part of a row band that lies inside the list; rows below the list's
// bottom edge must not spill over the panels under it.
SDL_Rect insideList(const SDL_Rect& band, const SDL_Rect& list) {
  const int left = std::max<int>(band.x, list.x);
  const int top = std::max<int>(band.y, list.y);
  const int right = std::min<int>(band.x + band.w, list.x + list.w);
  const int bottom = std::min<int>(band.y + band.h, list.y + list.h);
  SDL_Rect clip{};
  clip.x = static_cast<Sint16>(left);
  clip.y = static_cast<Sint16>(top);
  // For a list from y 0 to 100, a band at y 90 and 20 high keeps 10; one at y 120 would give -20,
  // which would wrap in Uint16, so it is held at 0.
  clip.w = static_cast<Uint16>(std::max(0, right - left));
  clip.h = static_cast<Uint16>(std::max(0, bottom - top));
  return clip;
}

// The clip stays on the surface until the next call, so each step that paints sets its own first.
void clipTo(SDL_Surface* screen, SDL_Rect rect) {
  if (screen) SDL_SetClipRect(screen, &rect);
}

// One past the last row painted: the window starts at first and holds at
// most rowsMinusOne + 1 rows (computed wide so a huge page cannot overflow).
int windowEnd(int first, int count, int rowsMinusOne) {
  // From first 6 with rowsMinusOne 4 the end is 11, cut to 10 when count is 10. A negative
  // rowsMinusOne still gives one row.
  const long long end = static_cast<long long>(first) + std::max(0, rowsMinusOne) + 1;
  return static_cast<int>(std::min<long long>(count, end));
}

}  // namespace

// The list's rectangle and the config are kept as pointers, so both must outlive the scroller.
// listTop is a copy: moving the rectangle later does not move where rows are painted.
Scroller::Scroller(mpd_Connection* connection, SDL_Surface* screen, SDL_Surface* bg,
                   TTF_Font* font, SDL_Rect& listRect, Config& config, int rowHeight,
                   int rowsMinusOne)
    : connection(connection),
      screen(screen),
      font(font),
      listRect(&listRect),
      rowRect(listRect),
      config(&config),
      listTop(listRect.y),
      rowHeight(rowHeight),
      rowsMinusOne(rowsMinusOne),
      bg(bg) {
  textPos.x = listRect.x;
  textPos.y = listRect.y;
  iconRect = rectOf(listRect.x, listRect.y, 12, 12);
  upArrowRect = rectOf(listRect.x + listRect.w - 25, listRect.y, 25, 25);
  downArrowRect = rectOf(listRect.x + listRect.w - 25, listRect.y + listRect.h - 25, 25, 25);
}

Scroller::~Scroller() = default;

int Scroller::processCommand(int& command) {
  int& top = topItem;
  int& cur = curItem;
  const int last = lastItem;
  // A negative page (a list area shorter than one row) moves like a page of
  // 0, as the painting treats it; it would otherwise step past either end.
  const int page = std::max(0, rowsMinusOne);
  switch (command) {
    case UP:
    case SWIPE_UP:
      if (cur > 0) {
        --cur;
        // The current row stays one below the window's top edge.
        if (top >= cur && top != 0) --top;
      } else if (cur == 0) {
        // With last 9 and page 4 top becomes 6, the same window that stepping DOWN from row 0 has
        // on reaching row 9.
        cur = last;
        top = std::max(0, last + 1 - page);
      }
      return 1;
    case DOWN:
    case SWIPE_DOWN:
      ++cur;
      if (cur > last) {
        top = cur = 0;
      } else if (cur >= top + page) {
        // The last painted row always shows the row after the current one.
        ++top;
      }
      return 1;
    case LEFT:
      if (cur - page < 0) {
        top = cur = 0;
      } else {
        // cur and top move by the same amount, so the current row keeps its place in the window
        // unless top stops at 0.
        cur -= page;
        top = std::max(0, top - page);
      }
      return 1;
    case RIGHT:
      if (last - cur < page) {
        cur = last;
        top = std::max(0, last);
      } else {
        cur += page;
        top += page;
      }
      return 1;
    default:
      return 0;
  }
}

// Leaves the window alone while it holds the current row, else puts that row near the middle: row
// 20 with rowsMinusOne 8 gives top 16, showing 16 to 24.
void Scroller::makeCurItemVisible() {
  if (curItem < topItem || curItem > topItem + rowsMinusOne)
    topItem = std::max(0, curItem - rowsMinusOne / 2);
}

// Builds a table from a screen y to a row's offset in the window, for rows that start two row
// heights below the list's top. With the list at y 10 and rowHeight 20, y up to 70 gives 0, 71 to
// 90 gives 1 and 91 gives 2.
void Scroller::initItemIndexLookup() {
  rowLookup.clear();
  const int firstRowY = listRect->y + 2 * rowHeight;
  const int end = listRect->y + listRect->h;  // one past the list's last y
  if (end <= 0 || rowHeight <= 0) return;
  rowLookup.assign(static_cast<size_t>(end), 0);
  // The first row is one pixel taller than the others.
  for (int y = std::max(0, firstRowY + rowHeight + 1); y < end; ++y)
    rowLookup[static_cast<size_t>(y)] = 1 + (y - firstRowY - rowHeight - 1) / rowHeight;
}

// Gives the list index under y, or -1 when no row is there, which includes a table not built yet.
// The index is checked against rowCount() as well as lastItem, so it can be passed to row() even
// if the two disagree.
int Scroller::rowAt(int y) const {
  if (y < 0 || y >= static_cast<int>(rowLookup.size())) return -1;
  if (y <= listRect->y || y >= listRect->y + listRect->h) return -1;
  const int offset = rowLookup[static_cast<size_t>(y)];
  if (offset > std::max(0, rowsMinusOne)) return -1;  // below the painted rows
  const int row = topItem + offset;
  if (row < 0 || row > lastItem || static_cast<size_t>(row) >= rowCount()) return -1;
  return row;
}

// Leaves two row heights for the title: a list 200 high with rows of 20 has room for 8, so
// rowsMinusOne is 7. It never falls below 0.
void Scroller::fitPageUnderTitle() {
  const int under = rowHeight > 0 ? (listRect->h - 2 * rowHeight) / rowHeight : 0;
  rowsMinusOne = std::max(1, under) - 1;
}

// Adds to the positions, so it is called once before each draw; a second call without a draw
// between would shift the rows twice.
void Scroller::startRowsUnderTitle() {
  const int down = 2 * rowHeight;
  textPos.y = static_cast<Sint16>(textPos.y + down);
  rowRect.y = static_cast<Sint16>(rowRect.y + down);
  iconRect.y = static_cast<Sint16>(iconRect.y + down);
}

int Scroller::skipVal() { return rowHeight; }

void Scroller::initAllS() {
  const std::string dir = "skins/" + config->getItem("skin") + "/";
  struct Slot {
    const char* name;
    SurfacePtr* image;
  };
  const Slot slots[] = {{"pause.png", &pauseImg},
                        {"bg_curItem.png", &curItemBg},
                        {"down.png", &downImg},
                        {"up.png", &upImg}};
  for (const Slot& slot : slots) {
    *slot.image = loadImage(dir + slot.name, true);
    if (!*slot.image) printf("Unable to load image: %s\n", SDL_GetError());
  }
  // Set even when an image failed to load, so the attempt and its message are not repeated on each
  // draw.
  imagesLoaded = true;
}

void Scroller::draw(long /*frameDuration*/, bool icons, int selFrom, int selTo) {
  if (!imagesLoaded) initAllS();

  const int count = static_cast<int>(rowCount());
  const int first = std::max(0, topItem);
  const int end = windowEnd(first, count, rowsMinusOne);
  int painted = 0;
  for (int i = first; i < end; ++i, ++painted) {
    const ListEntry& entry = row(static_cast<size_t>(i));
    const bool current = i == curItem;
    // selTo -1 selects the single row selFrom; otherwise both ends of the range count.
    const bool selected =
        selTo == -1 ? i == selFrom : (i >= selFrom && i <= selTo);
    SDL_Surface* text = rowTexts.get(font, entry.first, current ? curItemColor : itemColor);
    rowRect.w = listRect->w;
    // A row without a text gets height 0 and so an empty clip, which hides its bar and icon too.
    rowRect.h = static_cast<Uint16>(text ? text->h : 0);
    const SDL_Rect band = insideList(rowRect, *listRect);
    if (current) {
      clipTo(screen, band);
      blitAt(curItemBg.get(), screen, rowRect);
      curItemName = entry.first;
      curItemType = entry.second;
    } else if (selected) {
      clipTo(screen, band);
      blitAt(selBg.get(), screen, rowRect);
    }
    clipTo(screen, band);
    if (icons) {
      SDL_Surface* icon = nullptr;
      switch (entry.second) {
        case ITEM_FOLDER:
        case ITEM_UP:
        case ITEM_ALL_SONGS: icon = folderIcon.get(); break;
        case ITEM_SONG: icon = fileIcon.get(); break;
        case ITEM_FILTER: icon = filterIcon.get(); break;
        default: break;
      }
      blitAt(icon, screen, iconRect);
    }
    blitAt(text, screen, textPos);
    textPos.y = static_cast<Sint16>(textPos.y + rowHeight);
    rowRect.y = static_cast<Sint16>(rowRect.y + rowHeight);
    iconRect.y = static_cast<Sint16>(iconRect.y + rowHeight);
  }
  iconRect.y = textPos.y = rowRect.y = static_cast<Sint16>(listTop);

  if (painted < count) {
    if (topItem > 0) {
      clipTo(screen, upArrowRect);
      blitAt(upImg.get(), screen, upArrowRect);
    }
    // True when the first row after the painted ones exists: with lastItem 9 and 5 painted, top 4
    // leaves row 9 hidden and shows the arrow, top 5 does not.
    if (lastItem - painted >= topItem) {
      clipTo(screen, downArrowRect);
      blitAt(downImg.get(), screen, downArrowRect);
    }
  }

  if (playState == MPD_STATUS_STATE_PAUSE && pauseImg && screen) {
    const SDL_Rect where = rectOf((screen->w - pauseImg->w) / 2, (screen->h - pauseImg->h) / 2,
                                  pauseImg->w, pauseImg->h);
    clipTo(screen, where);
    markDrawn(screen, where);  // it reaches past the list
    blitAt(pauseImg.get(), screen, where);
  }
  rowTexts.endDraw();
  refresh = true;
}

// Paints labels with their values on a line below. With two values, rows 0 and 1 take a label and
// a value line, rows 2 to 4 a label and a blank line, later rows one line. The window counts rows,
// not lines, so what runs past the list's bottom is clipped away.
void Scroller::draw(std::vector<std::string>& values) {
  if (!imagesLoaded) initAllS();
  const Uint16 fullWidth = rowRect.w;
  const int valueCount = static_cast<int>(values.size());

  const int count = static_cast<int>(rowCount());
  const int first = std::max(0, topItem);
  const int end = windowEnd(first, count, rowsMinusOne);
  for (int i = first; i < end; ++i) {
    const ListEntry& entry = row(static_cast<size_t>(i));
    const bool current = i == curItem;
    const SDL_Color color = current ? curItemColor : itemColor;
    SDL_Surface* label =
        rowTexts.get(font, i < valueCount ? entry.first + ":" : entry.first, color);
    const int labelW = label ? label->w : 0;
    const int labelH = label ? label->h : 0;
    rowRect.h = static_cast<Uint16>(labelH);
    if (current) {
      rowRect.w = listRect->w;
      clipTo(screen, insideList(rowRect, *listRect));
      blitAt(curItemBg.get(), screen, rowRect);
      curItemName = entry.first;
      curItemType = entry.second;
    } else {
      rowRect.w = static_cast<Uint16>(labelW);
    }
    clipTo(screen, insideList(rowRect, *listRect));
    blitAt(label, screen, rowRect);
    // Back to full width after the label's narrower one, so the current row's bar also spans its
    // value line.
    rowRect.w = fullWidth;

    if (i < valueCount + 3) {
      textPos.y = static_cast<Sint16>(textPos.y + rowHeight);
      rowRect.y = static_cast<Sint16>(rowRect.y + rowHeight);
      if (current) {
        clipTo(screen, insideList(rowRect, *listRect));
        blitAt(curItemBg.get(), screen, rowRect);
      }
      const std::string& valueText =
          i < valueCount ? values[static_cast<size_t>(i)] : std::string(" ");
      SDL_Surface* value = rowTexts.get(font, valueText, color);
      const SDL_Rect where =
          rectOf(textPos.x + 50, textPos.y, value ? value->w : 0, value ? value->h : 0);
      clipTo(screen, insideList(where, *listRect));
      blitAt(value, screen, where);
    }
    textPos.y = static_cast<Sint16>(textPos.y + rowHeight);
    rowRect.y = static_cast<Sint16>(rowRect.y + rowHeight);
  }
  iconRect.y = textPos.y = rowRect.y = static_cast<Sint16>(listTop);
  rowTexts.endDraw();
}

// Turns a touch into a list action by rewriting command or result. A touch on a row makes it
// current at once, name and type included, so the caller need not wait for a draw to learn which
// row was meant.
void Scroller::touchListPrePass(int& command, int& result, const GuiPos& pos,
                                int selectCommand, ListTouchRules rules) {
  const SDL_Rect& r = *listRect;
  // The right-hand 40 pixels page instead of selecting: for a list at x 0 and 320 wide, rows take
  // x 1 to 279 and the strip 281 to 319.
  const int strip = r.x + r.w - 40;
  const bool inBand = pos.y > r.y && pos.y < r.y + r.h;
  const bool inStrip = pos.x > strip && pos.x < r.x + r.w;
  if (inBand && pos.x > r.x && pos.x < strip) {
    const int hit = rowAt(pos.y);
    if (hit < 0) {
      curItem = 0;  // below the last row, or before the first draw
      return;
    }
    curItem = hit;
    const ListEntry& entry = row(static_cast<size_t>(hit));
    curItemType = entry.second;
    curItemName = entry.first;
    if (command == TOUCH_TAP) command = selectCommand;
    else if (rules.holdOpensMenu) result = SHOW_TOUCH_POPUP;
  } else if (inStrip && (inBand || (rules.holdPagesBesideTheBand && command == TOUCH_HOLD))) {
    // The strip's top 40 pixels page back and its bottom 40 page on; between them command stays as
    // it was. A hold above or below the list falls under the same two tests.
    if (pos.y < r.y + 40) command = LEFT;
    else if (pos.y > r.y + r.h - 40) command = RIGHT;
  }
}
