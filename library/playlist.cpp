#include "library/playlist.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <unordered_map>

namespace {

// Entries read per playlistinfo window: a full queue never needs one reply
// near the daemon's output buffer limit.
constexpr unsigned kWindow = 1000;
// Up to this many changed entries are read again in full (plchanges), so
// their tags are exact; larger reports (everything after a delete or an
// insert near the top) reuse the rows already held, matched by queue id.
constexpr size_t kSmallChange = 64;
// More unknown entries than this in a large report: reading the queue again
// in windows is cheaper than one request per entry.
constexpr size_t kMaxFetch = 64;

// Seek step for how long the key or touch has been held (microseconds).
int seekStep(long holdTime) {
  static const struct {
    long upTo;
    int step;
  } steps[] = {{2000000, 2}, {6000000, 4}, {12000000, 8}, {25000000, 16}, {45000000, 32}};
  for (const auto& s : steps)
    if (holdTime <= s.upTo) return s.step;
  return 64;
}

std::string afterLastSlash(const std::string& text) {
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

Playlist::Playlist(mpd_Connection* connection, SDL_Surface* screen, SDL_Surface* bg,
                   TTF_Font* font, Config& config, SDL_Rect& listRect, int rowHeight, int rows)
    : Scroller(connection, screen, bg, font, listRect, config, rowHeight, rows) {
  initialised = false;
  curItemType = -1;
}

std::string Playlist::labelOf(const songInfo_t& info, const Entry& entry) const {
  std::string label;
  switch (viewMode) {
    case 0:
      label = entry.titled && !info.artist.empty() ? info.artist + " - " + info.title : info.file;
      break;
    case 1: label = entry.titled ? info.title : info.file; break;
    default: label = info.file; break;
  }
  return afterLastSlash(label);
}

void Playlist::relabel() {
  for (size_t i = 0; i < listing.size(); ++i) listing[i].first = labelOf(songInfos[i], entries[i]);
  labelledMode = viewMode;
}

void Playlist::appendSong(const MpdSong& song) {
  songInfo_t info{song.title.empty() ? song.file : song.title, song.artist, song.file};
  Entry entry{song.id, !song.title.empty()};
  listing.emplace_back(labelOf(info, entry), ITEM_SONG);
  songInfos.push_back(std::move(info));
  entries.push_back(entry);
}

void Playlist::load(std::string /*unused*/) {
  // Without a daemon, or without a status reply (the daemon is gone), the
  // queue is empty: a listing would give nothing either.
  std::unique_ptr<mpd_Status> status = connection ? connection->status() : nullptr;
  if (!status) {
    listing.clear();
    songInfos.clear();
    entries.clear();
    loadedVersion = -1;
    afterLoad();
    return;
  }
  // The version is taken before reading: anything changed while we read is
  // newer than it and is reported again at the next load.
  const bool incremental = loadedVersion >= 0 && status->playlist >= loadedVersion;
  if (incremental && status->playlist == loadedVersion &&
      static_cast<int>(listing.size()) == status->playlistLength) {
    afterLoad();
    return;
  }
  if (!incremental || !loadChanges(*status)) {
    loadAll(status->playlist);
  } else {
    loadedVersion = status->playlist;
  }
  afterLoad();
}

void Playlist::loadAll(long long version) {
  listing.clear();
  songInfos.clear();
  entries.clear();
  loadedVersion = -1;
  labelledMode = viewMode;
  std::vector<MpdEntity> window;
  for (unsigned start = 0;; start += kWindow) {
    window.clear();
    const bool ok = connection->queueRange(start, start + kWindow, window);
    for (const MpdEntity& entity : window) {
      if (entity.type != MpdEntity::Type::Song) {
        afterLoad();
        throw std::runtime_error("Unknown mpd entity for playlist");
      }
      appendSong(entity.song);
    }
    // A window past the end is refused by the daemon: the queue is read.
    if (!ok || window.size() < kWindow) break;
  }
  if (connection->alive()) loadedVersion = version;
}

bool Playlist::loadChanges(const mpd_Status& status) {
  std::vector<std::pair<int, int>> changes;
  if (!connection->queueChangesPosId(loadedVersion, changes)) return false;
  const size_t newLen = static_cast<size_t>(std::max(0, status.playlistLength));
  const size_t oldLen = listing.size();
  // A large report only names positions and ids, so it cannot tell an entry
  // that moved from one that moved and was retagged. One edit (one version
  // step) never does both; after several, the rows are read again.
  if (changes.size() > kSmallChange && status.playlist != loadedVersion + 1) return false;
  return changes.size() <= kSmallChange ? applyFewChanges(changes, newLen, oldLen)
                                        : applyManyChanges(changes, status, newLen, oldLen);
}

void Playlist::setRow(size_t pos, const MpdSong& song) {
  songInfos[pos] = {song.title.empty() ? song.file : song.title, song.artist, song.file};
  entries[pos] = {song.id, !song.title.empty()};
  listing[pos] = {labelOf(songInfos[pos], entries[pos]), ITEM_SONG};
}

bool Playlist::applyFewChanges(const std::vector<std::pair<int, int>>& changes, size_t newLen,
                               size_t oldLen) {
  // Every new place past the old end must be in the report; the rest stay.
  size_t grown = 0;
  for (const auto& change : changes)
    if (change.first >= 0 && static_cast<size_t>(change.first) >= oldLen &&
        static_cast<size_t>(change.first) < newLen)
      ++grown;
  if (newLen > oldLen && grown != newLen - oldLen) return false;

  std::unordered_map<int, MpdSong> fresh;
  if (!changes.empty()) {
    // The changed entries in full, so their tags are exact.
    std::vector<MpdEntity> entities;
    if (!connection->queueChanges(loadedVersion, entities)) return false;
    for (MpdEntity& entity : entities) {
      if (entity.type != MpdEntity::Type::Song) return false;  // the full read reports it
      fresh.emplace(entity.song.id, std::move(entity.song));
    }
  }
  listing.resize(newLen);
  songInfos.resize(newLen);
  entries.resize(newLen);
  for (const auto& change : changes) {
    if (change.first < 0 || static_cast<size_t>(change.first) >= newLen) continue;
    auto it = fresh.find(change.second);
    if (it == fresh.end()) {
      std::unique_ptr<MpdSong> song = connection->queueSongById(change.second);
      if (!song) return false;
      it = fresh.emplace(change.second, std::move(*song)).first;
    }
    setRow(static_cast<size_t>(change.first), it->second);
  }
  return true;
}

bool Playlist::applyManyChanges(const std::vector<std::pair<int, int>>& changes,
                                const mpd_Status& status, size_t newLen, size_t oldLen) {
  std::vector<ListEntry> newListing(newLen);
  std::vector<songInfo_t> newInfos(newLen);
  std::vector<Entry> newEntries(newLen);
  std::vector<int> reportedId(newLen, -1);
  for (const auto& change : changes)
    if (change.first >= 0 && static_cast<size_t>(change.first) < newLen)
      reportedId[static_cast<size_t>(change.first)] = change.second;

  std::vector<char> taken(oldLen, 0);
  auto keep = [&](size_t to, size_t from) {
    newListing[to] = std::move(listing[from]);
    newInfos[to] = std::move(songInfos[from]);
    newEntries[to] = entries[from];
    taken[from] = 1;
  };
  // An entry the report leaves out is where it was.
  for (size_t pos = 0; pos < newLen; ++pos) {
    if (reportedId[pos] >= 0) continue;
    if (pos >= oldLen) return false;
    keep(pos, pos);
  }

  std::unordered_map<int, size_t> oldIndex;
  auto findOld = [&](int id, size_t near) -> long {
    // A delete or an insert shifts entries by one: look there first.
    if (near + 1 < oldLen && entries[near + 1].id == id) return static_cast<long>(near + 1);
    if (near >= 1 && near - 1 < oldLen && entries[near - 1].id == id)
      return static_cast<long>(near - 1);
    if (oldIndex.empty())
      for (size_t i = 0; i < oldLen; ++i) oldIndex.emplace(entries[i].id, i);
    auto it = oldIndex.find(id);
    return it == oldIndex.end() ? -1 : static_cast<long>(it->second);
  };
  std::vector<size_t> fetch;
  for (size_t pos = 0; pos < newLen; ++pos) {
    const int id = reportedId[pos];
    if (id < 0) continue;
    // The same id at the same place was changed in itself (its tags); the
    // current song is read again for a stream's changing title.
    const bool current = static_cast<int>(pos) == status.song && id == status.songid;
    const long from = current ? -1 : findOld(id, pos);
    if (from < 0 || static_cast<size_t>(from) == pos || taken[static_cast<size_t>(from)]) {
      fetch.push_back(pos);
    } else {
      keep(pos, static_cast<size_t>(from));
    }
  }
  if (fetch.size() > kMaxFetch) return false;

  listing = std::move(newListing);
  songInfos = std::move(newInfos);
  entries = std::move(newEntries);
  for (size_t pos : fetch) {
    std::unique_ptr<MpdSong> song = connection->queueSongById(reportedId[pos]);
    if (!song) return false;
    setRow(pos, *song);
  }
  return true;
}

void Playlist::afterLoad() {
  if (labelledMode != viewMode) relabel();
  lastItem = static_cast<int>(listing.size()) - 1;
  // A shorter queue must not leave the cursor or the window past its end.
  if (curItem > lastItem || curItem < 0) curItem = std::max(0, lastItem);
  if (topItem > curItem) makeCurItemVisible();
  if (topItem < 0) topItem = 0;
  if (queueEnd >= static_cast<int>(listing.size())) queueEnd = -1;
}

void Playlist::updateStatus(int changes, const mpd_Status* status, int localChanges,
                            const mpd_Status* localStatus, int keepElapsed) {
  if (localChanges > 0 && localStatus) {
    changes = localChanges;
    status = localStatus;
  }
  if (!status) return;
  // A queue change whose bit the loop's own pair hid in its frame still
  // shows: every status is checked against the version the rows reflect.
  if (status->playlist != loadedVersion) changes |= CHANGE_PLAYLIST;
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
  if (changes & CHANGE_SONG) {
    nowPlayingPos = curItem = status->song;
    if (curItem < topItem || curItem > topItem + rowsMinusOne)
      topItem = std::max(0, curItem - rowsMinusOne / 2);
    refresh = true;
  } else if (status->song != nowPlayingPos) {
    // An edit above the current song moves it without a new song id.
    nowPlayingPos = status->song;
    refresh = true;
  }
  if (queueEnd != -1 && (queueEnd < nowPlayingPos || queueEnd >= static_cast<int>(listing.size())))
    queueEnd = -1;
}

void Playlist::seekBy(int seconds) {
  // Signed and clamped: a negative time would reach the daemon as a huge one.
  long target = static_cast<long>(elapsed) + seconds;
  if (songTotal > 0) target = std::min<long>(target, songTotal);
  target = std::max<long>(0, target);
  if (connection) connection->seek(curItem, static_cast<int>(target));
  elapsed = static_cast<int>(target);
}

void Playlist::queueNext() {
  const int count = static_cast<int>(listing.size());
  const int c = curItem;
  int p = nowPlayingPos;
  if (c < 0 || c >= count || !connection) return;
  if (p >= count) p = -1;
  int e = queueEnd;
  if (e != -1 && (e < p || e >= count)) e = -1;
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

  if (command == TOUCH_TAP || command == TOUCH_HOLD) {
    const SDL_Rect& r = *listRect;
    const int strip = r.x + r.w - 40;
    const bool inRows = pos.y > r.y && pos.y < r.y + r.h;
    if (inRows && pos.x > r.x && pos.x < strip) {
      const int row = rowAt(pos.y);
      if (row < 0) {
        curItem = 0;
      } else {
        curItem = row;
        curItemType = listing[static_cast<size_t>(row)].second;
        if (command == TOUCH_TAP) command = PLAY_PAUSE;
        else result = SHOW_TOUCH_POPUP;
      }
    } else if (inRows && pos.x > strip && pos.x < r.x + r.w) {
      if (pos.y < r.y + 40) command = LEFT;
      else if (pos.y > r.y + r.h - 40) command = RIGHT;
    } else if (!inRows && command == TOUCH_HOLD && pos.x > strip && pos.x < r.x + r.w) {
      if (pos.y < r.y + 40) command = LEFT;
      else if (pos.y > r.y + r.h - 40) command = RIGHT;
    }
  }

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
      if (!connection) break;
      if (playState == MPD_STATUS_STATE_PAUSE) {
        connection->pause(false);
        playState = MPD_STATUS_STATE_PLAY;
      } else if (playState == MPD_STATUS_STATE_PLAY) {
        connection->pause(true);
        playState = MPD_STATUS_STATE_PAUSE;
      }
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
    SurfacePtr text = renderText(font, config->getItem("LANG_NO_SONGS_PL"), itemColor);
    SDL_Rect where = textPos;
    if (text && screen) SDL_BlitSurface(text.get(), nullptr, screen, &where);
  }
  Scroller::draw(frameDuration, false, nowPlayingPos, queueEnd);
  refresh = false;
}

std::string Playlist::nowPlayingTitle(int pos) {
  if (pos == -1) pos = nowPlayingPos;
  if (pos < 0 || pos >= static_cast<int>(songInfos.size())) return "";
  return songInfos[static_cast<size_t>(pos)].title;
}

std::string Playlist::nowPlayingArtist(int pos) {
  if (pos == -1) pos = nowPlayingPos;
  if (pos < 0 || pos >= static_cast<int>(songInfos.size())) return "";
  return songInfos[static_cast<size_t>(pos)].artist;
}

std::string Playlist::nowPlayingFormat(int pos) {
  if (pos == -1) pos = nowPlayingPos;
  if (pos < 0 || pos >= static_cast<int>(songInfos.size())) return "";
  const std::string& file = songInfos[static_cast<size_t>(pos)].file;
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
