// Whole artists, albums, genres and folders into the play queue, from the
// song database's listings.
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "library/browser.h"

void Browser::addFolderAsPlaylist(bool append) {
  const size_t level = history.size();
  switch (browseView) {
    case BROWSE_FILESYSTEM: {
      std::string folder;
      for (const auto& entry : history) folder += entry.first + "/";
      folderAsPlaylist(folder + curItemName, append);
      break;
    }
    case BROWSE_ARTISTS:
      if (curItemType == ITEM_ALL_SONGS) {
        if (!history.empty()) artistAsPlaylist(history.back().first, append);
      } else if (level == 0) {
        artistAsPlaylist(curItemName, append);
      } else if (level == 1) {
        albumAsPlaylist(curItemName, history.front().first, append);
      }
      break;
    case BROWSE_ALBUMS:
      albumAsPlaylist(curItemName, "", append);
      break;
    case BROWSE_GENRES:
      if (level == 0) genreAsPlaylist(curItemName, "", append);
      else if (level == 1) genreAsPlaylist(history.front().first, curItemName, append);
      break;
    default:
      break;
  }
}

// The songs are looked up before the queue is touched, so a failed lookup
// or an empty result never leaves the user with a cleared queue.
void Browser::addSongs(const std::function<void(const SongDb::SongVisitor&)>& query, bool append) {
  if (!connection) return;
  std::vector<std::string> paths;
  query([&](std::string_view, std::string_view path) { paths.emplace_back(path); });
  if (!append) {
    if (paths.empty()) return;
    connection->clear();
  }
  connection->addAll(paths);  // one round trip for many songs
}

void Browser::artistAsPlaylist(std::string artist, bool append) {
  addSongs([&](const SongDb::SongVisitor& each) { songsOfArtist(artist, each); }, append);
}

void Browser::albumAsPlaylist(std::string album, std::string artist, bool append) {
  addSongs([&](const SongDb::SongVisitor& each) { songsOfAlbum(album, artist, each); }, append);
}

void Browser::genreAsPlaylist(std::string genre, std::string album, bool append) {
  addSongs([&](const SongDb::SongVisitor& each) { songsOfGenre(genre, album, each); }, append);
}

void Browser::folderAsPlaylist(std::string folder, bool append) {
  if (!append) std::printf("%s\n", folder.c_str());
  addSongs(
      [&](const SongDb::SongVisitor& each) {
        try {
          songDb.getSongsInFolder(folder, each);
        } catch (const std::runtime_error&) {
          // the database printed why; nothing is added or cleared
        }
      },
      append);
}
