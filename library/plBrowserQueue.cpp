// The two queue operations the saved-playlists screen asks of the queue:
// the playlist counter after a save and the random queue.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>

#include "library/playlist.h"

namespace {
constexpr int kRandomSongs = 65;
}

void Playlist::setNextNumOnSave(std::string name) {
  std::printf("pl name %s\n", name.c_str());
  const int num = config->getItemAsNum("nextPlaylistNum");
  // Only the proposal itself is used up; a name of the user's own leaves the
  // next proposal as it was.
  if (name != config->getItem("LANG_DEFAULT_PL_PREFIX") + std::to_string(num)) return;
  config->setItem("nextPlaylistNum", std::to_string(num + 1));
  try {
    config->saveConfigFile();
  } catch (const std::exception& e) {
    // The playlist is saved; only the counter is lost on disk.
    std::printf("unable to save the playlist counter: %s\n", e.what());
  }
}

void Playlist::initRandomPlaylist() {
  if (!connection) return;
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  std::vector<std::string> files;
  if (!connection->listAll("", files)) {
    // The old queue stays: nothing to replace it with.
    std::printf("unable to list the library: %s\n", connection->lastError().c_str());
    return;
  }
  connection->clear();
  allFiles = std::move(files);
  randomPicks.clear();
  const int64_t n = static_cast<int64_t>(allFiles.size());
  if (n == 0) {
    load("");
    return;
  }
  int added = 0;
  while (added < kRandomSongs && connection->alive()) {
    const int i = static_cast<int>((static_cast<int64_t>(std::rand()) * n) >> 31);
    if (n > kRandomSongs &&
        std::find(randomPicks.begin(), randomPicks.end(), i) != randomPicks.end())
      continue;
    connection->add(allFiles[static_cast<size_t>(i)]);
    randomPicks.push_back(i);
    ++added;
  }
  load("");
}
