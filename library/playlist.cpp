#include "library/playlist.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "core/blit.h"
#include "core/pauseToggle.h"
#include "core/seek.h"

namespace {

// The last part of a path. A stream's URL may end in "/": then the part
// before it, so the row is not blank.
std::string_view afterLastSlash(std::string_view text) {
  const size_t end = text.find_last_not_of('/');
  if (end == std::string_view::npos) return text;
  const size_t slash = text.rfind('/', end);
  return slash == std::string_view::npos ? text.substr(0, end + 1)
                                         : text.substr(slash + 1, end - slash);
}

}  // namespace

Playlist::Playlist(mpd_Connection* connection, SDL_Surface* screen, SDL_Surface* bg,
                   TTF_Font* font, Config& config, SDL_Rect& listRect, int rowHeight, int rows)
    : Scroller(connection, screen, bg, font, listRect, config, rowHeight, rows),
      mirror(connection) {
  initialised = false;
  curItemType = -1;
}

std::string Playlist::labelOf(const QueueEntry& entry) const {
  if (viewMode == 0 && entry.titled && !entry.artist.empty()) {
    // Joined in a buffer kept between rows: one allocation per label.
    labelScratch.assign(entry.artist).append(" - ").append(entry.title);
    return std::string(afterLastSlash(labelScratch));
  }
  return std::string(afterLastSlash(viewMode == 1 && entry.titled ? entry.title : entry.file));
}

void Playlist::takeRows() {
  const std::vector<int>& from = mirror.origins();
  // Most changes leave every kept row in its place: relabel in place.
  bool inPlace = from.size() == mirror.size();
  for (size_t i = 0; inPlace && i < from.size(); ++i)
    inPlace = from[i] == -1 || (from[i] == static_cast<int>(i) && i < listing.size());
  if (inPlace) {
    listing.resize(mirror.size());
    for (size_t i = 0; i < from.size(); ++i)
      if (from[i] < 0) listing[i] = {labelOf(mirror[i]), ITEM_SONG};
    return;
  }
  std::vector<ListEntry> rows(mirror.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const int old = i < from.size() ? from[i] : -1;
    if (old >= 0 && static_cast<size_t>(old) < listing.size())
      rows[i] = std::move(listing[static_cast<size_t>(old)]);
    else
      rows[i] = {labelOf(mirror[i]), ITEM_SONG};
  }
  listing = std::move(rows);
}

void Playlist::relabel() {
  for (size_t i = 0; i < listing.size(); ++i) listing[i].first = labelOf(mirror[i]);
  labelledMode = viewMode;
}

void Playlist::load(std::string /*unused*/) {
  // Without a daemon, or without a status reply (the daemon is gone), the
  // queue is empty: a listing would give nothing either.
  std::unique_ptr<mpd_Status> status = connection ? connection->status() : nullptr;
  bool changed = false;
  try {
    changed = status ? mirror.sync(*status) : mirror.clear();
  } catch (...) {
    // The entries read before the fault are shown.
    takeRows();
    afterLoad();
    throw;
  }
  if (changed) takeRows();
  afterLoad();
}

void Playlist::afterLoad() {
  if (labelledMode != viewMode) relabel();
  lastItem = static_cast<int>(listing.size()) - 1;
  // A shorter queue must not leave the cursor or the window past its end;
  // rows arriving after a wrap on the empty queue start at the first one.
  if (curItem < 0) curItem = 0;
  if (curItem > lastItem) curItem = std::max(0, lastItem);
  if (topItem > curItem) makeCurItemVisible();
  if (topItem < 0) topItem = 0;
  dropStaleBand();
}

void Playlist::updateStatus(int changes, const mpd_Status* status, int keepElapsed) {
  if (!status) return;
  // A long queue is read over several frames: the read goes on each frame.
  if (mirror.reading()) changes |= CHANGE_PLAYLIST;
  if (changes <= 0) return;

  if (changes & CHANGE_PLAYLIST) {
    load("");
    refresh = true;
  }
  if ((changes & CHANGE_ELAPSED) && keepElapsed == 0) elapsed = status->elapsedTime;
  songTotal = status->totalTime;
  if (changes & CHANGE_STATE) {
    playState = status->state;
    refresh = true;
  }
  const int songPos = songPosition(*status);
  if ((changes & CHANGE_SONG) && songPos >= 0) {
    nowPlayingPos = curItem = songPos;
    if (curItem < topItem || curItem > topItem + rowsMinusOne)
      topItem = std::max(0, curItem - rowsMinusOne / 2);
    refresh = true;
  } else if (songPos != nowPlayingPos) {
    // An edit above the current song moves it without a new song id; with
    // no current song no row is marked, and the cursor stays where it is.
    nowPlayingPos = songPos;
    refresh = true;
  }
  dropStaleBand();
}

void Playlist::dropStaleBand() {
  // The band of songs queued next ends after the current song, inside the
  // queue; once the current song has passed it or the queue was cut, it is gone.
  if (queueEnd != -1 && (queueEnd < nowPlayingPos || queueEnd >= static_cast<int>(listing.size())))
    queueEnd = -1;
}

void Playlist::seekBy(int seconds) {
  const int target = seekTarget(elapsed, seconds, songTotal);
  if (connection) connection->seek(curItem, target);
  elapsed = target;
}

void Playlist::queueNext() {
  const int count = static_cast<int>(listing.size());
  const int c = curItem;
  int p = nowPlayingPos;
  if (c < 0 || c >= count || !connection) return;
  if (p >= count) p = -1;
  dropStaleBand();
  const int e = queueEnd;
  if (c == p) return;  // the current song already plays next to itself
  if (p >= 0 && e != -1 && c > p && c <= e) {
    // Already queued: back to the end of the queue, the band shrinks by one.
    connection->move(c, count - 1);
    queueEnd = e - 1;
    return;
  }
  const int last = e == -1 ? p : e;  // the song the new one goes after
  if (c < p) {
    // Taking c out from above moves everything up to `last` one place up.
    connection->move(c, last);
    queueEnd = last;
    nowPlayingPos = p - 1;
  } else {
    connection->move(c, last + 1);
    queueEnd = last + 1;
  }
}

int Playlist::processCommand(int command, int& /*localChanges*/, const mpd_Status* /*localStatus*/,
                             int /*unused1*/, int /*volIndex*/, long holdTime, GuiPos& pos) {
  if (command <= 0) return 0;
  refresh = true;
  int result = 0;

  if (command == TOUCH_TAP || command == TOUCH_HOLD)
    touchListPrePass(command, result, pos, PLAY_PAUSE, {true, true});

  if (moveFrom >= 0 && command != UP && command != DOWN && command != PL_MOVE_IN_PL &&
      command != LEFT && command != RIGHT && command != TOUCH_HOLD)
    moveFrom = -1;

  if (Scroller::processCommand(command)) return result;

  const bool onRow = curItem >= 0 && curItem < static_cast<int>(listing.size());
  if (onRow) curItemType = listing[static_cast<size_t>(curItem)].second;
  switch (command) {
    case PLAY_PAUSE:
      if (!onRow || curItemType != ITEM_SONG || !connection) break;
      if (playState == MPD_STATUS_STATE_PAUSE && curItem == nowPlayingPos) {
        connection->pause(false);
        playState = MPD_STATUS_STATE_PLAY;
      } else if (playState == MPD_STATUS_STATE_PLAY && curItem == nowPlayingPos) {
        connection->pause(true);
        playState = MPD_STATUS_STATE_PAUSE;
      } else {
        connection->play(curItem);
        playState = MPD_STATUS_STATE_PLAY;
      }
      break;
    case PAUSE:
      togglePause(connection, playState);
      break;
    case PL_PREV:
      if (connection) connection->previous();
      break;
    case PL_NEXT:
      if (connection) connection->next();
      break;
    case PL_FF: seekBy(seekStep(holdTime)); break;
    case PL_REW: seekBy(-seekStep(holdTime)); break;
    case PL_REMOVE_FROM_PL:
      if (onRow && connection) connection->deletePos(curItem);
      break;
    case PL_MOVE_IN_PL:
      std::printf("move %d   to  \n", moveFrom);
      if (moveFrom < 0) {
        if (onRow) moveFrom = curItem;
      } else {
        if (onRow && connection) connection->move(moveFrom, curItem);
        moveFrom = -1;
      }
      break;
    case TOGGLE_VIEW:
      viewMode = (viewMode + 1) % 3;
      load("");
      break;
    case QUEUE: queueNext(); break;
    default: break;
  }
  return result;
}

void Playlist::initItemIndexLookup() {
  rowLookup.clear();
  const SDL_Rect& r = *listRect;
  if (r.y + r.h <= 0 || rowHeight <= 0) return;
  rowLookup.assign(static_cast<size_t>(std::max<int>(0, r.y)), 0);
  for (int line = 0; line < r.h; ++line)
    rowLookup.push_back(line <= rowHeight ? 0 : 1 + (line - rowHeight - 1) / rowHeight);
}

void Playlist::initAll() {
  listTop = textPos.y;
  config->getItemAsColor("sk_main_itemColor", itemColor.r, itemColor.g, itemColor.b);
  config->getItemAsColor("sk_main_curItemColor", curItemColor.r, curItemColor.g,
                         curItemColor.b);
  selBg = loadImage("skins/" + config->getItem("skin") + "/bg_nowPlaying.png", true);
  if (!selBg) selBg = loadImage("skins/default/bg_nowPlaying.png", true);
  if (!selBg) std::printf("Unable to load image: %s\n", SDL_GetError());
  initItemIndexLookup();
  initialised = true;  // before the load, so a throwing load is not retried every frame
  load("");
}

void Playlist::draw(bool force, long frameDuration, bool covered) {
  if (!initialised) initAll();
  if (!force && !(refresh && !covered)) return;
  restoreBackground(screen, bg, *listRect);
  if (listing.empty()) {
    blitAt(renderText(font, config->getItem("LANG_NO_SONGS_PL"), itemColor).get(), screen, textPos);
  }
  Scroller::draw(frameDuration, false, nowPlayingPos, queueEnd);
  refresh = false;
}

std::string Playlist::nowPlayingTitle(int pos) {
  if (pos == -1) pos = nowPlayingPos;
  if (pos < 0 || pos >= static_cast<int>(mirror.size())) return "";
  return mirror[static_cast<size_t>(pos)].title;
}

std::string Playlist::nowPlayingArtist(int pos) {
  if (pos == -1) pos = nowPlayingPos;
  if (pos < 0 || pos >= static_cast<int>(mirror.size())) return "";
  return mirror[static_cast<size_t>(pos)].artist;
}

std::string Playlist::nowPlayingFormat(int pos) {
  if (pos == -1) pos = nowPlayingPos;
  if (pos < 0 || pos >= static_cast<int>(mirror.size())) return "";
  const std::string& file = mirror[static_cast<size_t>(pos)].file;
  const size_t dot = file.rfind('.');
  const std::string ext = dot == std::string::npos ? file : file.substr(dot + 1);
  if (ext == "mp3") return " MP3";
  if (ext == "ogg") return " OGG";
  if (ext == "mp4" || ext == "m4p" || ext == "m4a") return " AAC";
  if (ext == "flac") return "FLAC";
  if (ext.size() == 2) return "  " + ext;
  if (ext.size() == 3) return " " + ext;
  return "";
}
