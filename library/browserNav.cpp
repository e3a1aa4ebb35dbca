// Moving between the library's listings: the history of levels entered and
// the builders that fill the rows from the daemon and the song database.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "library/browser.h"

namespace {

const std::string UP_TEXT = "..";

// "a/b/c" gives "c", a name without a slash comes back whole, and a path ending in a slash gives
// an empty string, which browseFileSystem drops.
std::string lastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A failed query has already printed its reason; the listing then holds
// what was built before it, so a broken database file leaves the screen
// usable instead of ending the program.
template <class Query>
auto guarded(Query query) -> decltype(query()) {
  try {
    return query();
  } catch (const std::runtime_error&) {
    return {};
  }
}

}  // namespace

void Browser::resetCursor() {
  curItem = 0;
  topItem = 0;
  curItemName.clear();
}

// Saves the row being left so goUp can return to it. curItemName is kept on purpose: ls still
// reads it after this call to know what was entered.
void Browser::enter() {
  history.emplace_back(curItemName, curItem);
  topItem = 0;
  curItem = 0;
}

bool Browser::goUp() {
  if (history.empty()) {
    browseRoot();
    return false;
  }
  // The saved name and row are read before the entry is popped. The caller then rebuilds the
  // parent level from what remains in the history.
  curItem = history.back().second;
  curItemName = history.back().first;
  makeCurItemVisible();
  history.pop_back();
  return true;
}

std::string Browser::historyPath() const {
  std::string path;
  // Entries "Rock" and "Live" give "Rock/Live"; an empty history gives an empty path, the top of
  // the daemon's tree.
  for (const auto& entry : history) path += entry.first + "/";
  if (!path.empty()) path.pop_back();
  return path;
}

std::string Browser::unknownText() {
  const std::string text = lang("LANG_UNKNOWN");
  return text.empty() ? SongDb::UNKNOWN : text;
}

std::string Browser::stored(const std::string& text) {
  return !text.empty() && text == unknownText() ? SongDb::UNKNOWN : text;
}

void Browser::ls(std::string name) {
  if (name.empty()) {
    browseView = BROWSE_ROOT;
    browseRoot();
    return;
  }
  static const std::pair<const char*, int> labels[] = {
      {"LANG_FILESYSTEM", BROWSE_FILESYSTEM}, {"LANG_ARTISTS", BROWSE_ARTISTS},
      {"LANG_ALBUMS", BROWSE_ALBUMS},         {"LANG_ALL_SONGS", BROWSE_SONGS},
      {"LANG_GENRES", BROWSE_GENRES}};
  // Only a row of the root listing is a root label: a folder, artist or
  // album of that name deeper down opens as itself.
  bool labelMove = false;
  for (const auto& [key, view] : labels) {
    if (rootShown && name == lang(key)) {
      browseView = view;
      labelMove = true;
      break;
    }
  }
  const bool up = curItemType == ITEM_UP;

  switch (browseView) {
    case BROWSE_FILESYSTEM:
      if (up) {
        if (goUp()) browseFileSystem(historyPath());
      } else if (labelMove) {
        resetCursor();
        browseFileSystem("");
      } else {
        std::printf("inum %d   iname   %s\n", curItem, curItemName.c_str());
        enter();
        browseFileSystem(historyPath());
      }
      break;
    case BROWSE_ARTISTS:
      if (labelMove) {
        resetCursor();
        browseArtists();
      } else if (up) {
        if (!goUp()) break;
        if (!history.empty()) browseAlbumsByArtist(history.back().first);
        else browseArtists();
      } else if (curItemType == ITEM_ALL_SONGS) {
        enter();
        browseSongsByArtist(history.size() >= 2 ? history[history.size() - 2].first : "");
      } else {
        enter();
        if (history.size() == 1) browseAlbumsByArtist(curItemName);
        else browseSongsByAlbum(curItemName, history[history.size() - 2].first);
      }
      break;
    case BROWSE_ALBUMS:
      if (labelMove) {
        resetCursor();
        browseAlbums();
      } else if (!up) {
        enter();
        browseSongsByAlbum(curItemName, "");
      } else if (goUp()) {
        browseAlbums();
      }
      break;
    case BROWSE_SONGS:
      if (labelMove) {
        resetCursor();
        browseSongs();
      } else if (up && goUp()) {
        browseSongs();
      }
      break;
    case BROWSE_GENRES:
      if (labelMove) {
        resetCursor();
        browseGenres();
      } else if (!up) {
        enter();
        if (history.size() == 1) browseAlbumsByGenre(curItemName);
        else browseSongsByGenre(history[history.size() - 2].first, curItemName);
      } else if (goUp()) {
        if (!history.empty()) browseAlbumsByGenre(history.back().first);
        else browseGenres();
      }
      break;
    default:
      browseRoot();
      break;
  }
}

void Browser::relistLevelZero() {
  resetCursor();
  if (browseView == BROWSE_ARTISTS) browseArtists();
  else if (browseView == BROWSE_ALBUMS) browseAlbums();
  else if (browseView == BROWSE_GENRES) browseGenres();
  else ls("");
}

// A cursor restored from the history (going back) may lie past a listing
// that has changed meanwhile: it is clamped to the last row and shown.
void Browser::finishListing() {
  lastItem = static_cast<int>(listing.size()) - 1;
  rootShown = false;
  if (curItem > lastItem) {
    curItem = std::max(0, lastItem);
    if (curItem <= lastItem) {
      curItemName = listing[static_cast<size_t>(curItem)].first;
      curItemType = listing[static_cast<size_t>(curItem)].second;
    }
  }
  if (topItem > curItem) topItem = curItem;
  makeCurItemVisible();
}

void Browser::browseRoot() {
  listing.clear();
  for (const char* key :
       {"LANG_ARTISTS", "LANG_ALBUMS", "LANG_GENRES", "LANG_FILESYSTEM", "LANG_ALL_SONGS"})
    listing.emplace_back(lang(key), ITEM_FOLDER);
  finishListing();
  rootShown = true;
}

void Browser::browseFileSystem(std::string path) {
  listing.clear();
  curDir = path;
  listing.emplace_back(UP_TEXT, ITEM_UP);
  if (connection) {
    std::vector<MpdEntity> entities;
    connection->lsinfo(path, entities);  // an error ends the reply; keep what came
    for (const MpdEntity& entity : entities) {
      int type = -1;
      if (entity.type == MpdEntity::Type::Directory) type = ITEM_FOLDER;
      else if (entity.type == MpdEntity::Type::Song) type = ITEM_SONG;
      // Entities that are neither folders nor songs get no row.
      if (type < 0) continue;
      const std::string text = lastComponent(entity.path);
      if (!text.empty()) listing.emplace_back(text, type);
    }
  }
  finishListing();
}

std::string Browser::patternOf(int view) const {
  if (view < 0 || view >= static_cast<int>(filters.size())) return "";
  return SongDb::filterPattern(filters[static_cast<size_t>(view)]);
}

void Browser::levelListing(const char* filterKey, const std::vector<std::string>& values) {
  listing.clear();
  const std::string typed = browseView >= 0 && browseView < static_cast<int>(filters.size())
                                ? filters[static_cast<size_t>(browseView)]
                                : std::string();
  listing.emplace_back(lang(filterKey) + ": " + typed, ITEM_FILTER);
  listing.emplace_back(UP_TEXT, ITEM_UP);
  // The stored unknown value is the one unknown row, at the end.
  const std::string unknown = unknownText();
  for (const std::string& value : values)
    if (value != unknown && value != SongDb::UNKNOWN) listing.emplace_back(value, ITEM_FOLDER);
  listing.emplace_back(unknown, ITEM_FOLDER);
  finishListing();
}

void Browser::browseArtists() {
  const std::string pattern = patternOf(browseView);
  levelListing("LANG_ARTIST_FILTER", guarded([&] { return songDb.getArtists(pattern); }));
}

void Browser::browseAlbums() {
  const std::string pattern = patternOf(browseView);
  levelListing("LANG_ALBUMS_FILTER", guarded([&] { return songDb.getAlbums(pattern); }));
}

void Browser::browseGenres() {
  const std::string pattern = patternOf(browseView);
  levelListing("LANG_GENRE_FILTER", guarded([&] { return songDb.getGenres(pattern); }));
}

// From the song database, as every other listing of the artist is (the
// daemon's own album search reads its whole library each time).
void Browser::browseAlbumsByArtist(std::string artist) {
  std::printf("here%s\n", artist.c_str());
  listing.clear();
  listing.emplace_back(UP_TEXT, ITEM_UP);
  const std::string stored = this->stored(artist);
  const std::vector<std::string> albums = guarded([&] { return songDb.getAlbumsForArtist(stored); });
  bool hadUnknown = false;
  for (const std::string& album : albums) {
    if (album == SongDb::UNKNOWN) hadUnknown = true;
    else listing.emplace_back(album, ITEM_FOLDER);
  }
  if (hadUnknown) listing.emplace_back(unknownText(), ITEM_FOLDER);
  if (albums.size() != 1)
    listing.insert(listing.begin() + 1, ListEntry(lang("LANG_ALL_SONGS_ARTIST"), ITEM_ALL_SONGS));
  finishListing();
}

void Browser::browseAlbumsByGenre(std::string genre) {
  listing.clear();
  listing.emplace_back(UP_TEXT, ITEM_UP);
  const std::string unknown = unknownText();
  const std::string stored = this->stored(genre);
  bool hadUnknown = false;
  for (const std::string& album : guarded([&] { return songDb.getAlbumsInGenre(stored); })) {
    if (album == unknown || album == SongDb::UNKNOWN) hadUnknown = true;
    else listing.emplace_back(album, ITEM_FOLDER);
  }
  if (hadUnknown) listing.emplace_back(unknown, ITEM_FOLDER);
  finishListing();
}

// The up row, then the songs as the query hands them over; those without a
// title are left out unless a text stands in for them. Paths stay aligned
// with the rows, and nothing is held twice: the old paths go before the new
// ones are read, and the spare end of the paths' last doubling is never
// written, so it takes no memory (a copy to fit would hold the paths twice
// at the peak).
void Browser::songListing(bool keepUntitled, const std::string& untitled,
                          const std::function<void(const SongDb::SongVisitor&)>& query) {
  listing.clear();
  songPaths = PathList();
  listing.emplace_back(UP_TEXT, ITEM_UP);
  query([&](std::string_view title, std::string_view path) {
    if (title.empty() && !keepUntitled) return;
    if (title.empty()) listing.emplace_back(untitled, ITEM_SONG);
    else listing.emplace_back(std::string(title), ITEM_SONG);
    songPaths.push_back(path);
  });
  finishListing();
}

// The queries of a row, shared by its listing and by adding it to the queue.
void Browser::songsOfArtist(const std::string& artist, const SongDb::SongVisitor& each) {
  const std::string stored = this->stored(artist);
  guarded([&] { return songDb.getSongsForArtist(stored, each); });
}

void Browser::songsOfAlbum(const std::string& album, const std::string& artist,
                           const SongDb::SongVisitor& each) {
  const std::string storedAlbum = stored(album);
  const std::string storedArtist = stored(artist);
  guarded([&] { return songDb.getSongsInAlbum(storedAlbum, storedArtist, each); });
}

void Browser::songsOfGenre(const std::string& genre, std::string album,
                           const SongDb::SongVisitor& each) {
  if (album == lang("LANG_ALL_SONGS_GENRE")) album.clear();
  const std::string storedGenre = stored(genre);
  const std::string storedAlbum = stored(album);
  guarded([&] { return songDb.getSongsInGenre(storedGenre, storedAlbum, each); });
}

void Browser::browseSongsByArtist(std::string artist) {
  songListing(true, "", [&](const SongDb::SongVisitor& each) { songsOfArtist(artist, each); });
}

void Browser::browseSongsByAlbum(std::string album, std::string artist) {
  songListing(false, "",
              [&](const SongDb::SongVisitor& each) { songsOfAlbum(album, artist, each); });
}

void Browser::browseSongsByGenre(std::string genre, std::string album) {
  songListing(false, "",
              [&](const SongDb::SongVisitor& each) { songsOfGenre(genre, album, each); });
}

void Browser::browseSongs() {
  songListing(true, "FIXME filename", [&](const SongDb::SongVisitor& each) {
    guarded([&] { return songDb.getSongs(each); });
  });
}
