// The three background jobs and the records each shares with the main thread.
// Flags crossing threads are atomics; the status and the shared connection
// are guarded by the one mutex, which the frame loop holds for a whole frame.
#pragma once

#include <SDL/SDL.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/mpdClient.h"

class SongDb;

struct statusThreadParms_t {
  mpd_Connection* conn = nullptr;       // guarded by mutex
  std::unique_ptr<mpd_Status> status;   // guarded by mutex; null before the first and after a failed fetch
  std::atomic<int> changes{0};          // written under mutex, polled without it
  std::atomic<bool> ready{false};
  std::atomic<bool> quit{false};
  SDL_mutex* mutex = nullptr;
};

struct artThreadParms_t {
  // Set by the art panel after it wrote path (release); cleared by the art
  // thread after it stored art. While set, the art thread owns art.
  std::atomic<bool> load{false};
  std::atomic<bool> quit{false};
  std::string path;
  SDL_Surface* art = nullptr;  // owned by this record
  int width = 0;
  int height = 0;
  ~artThreadParms_t();
};

struct songDbThreadParms_t {
  SongDb* db = nullptr;
  std::atomic<bool> updating{false};
  // Set at shutdown: a rebuild waiting on a dead daemon gives up.
  std::atomic<bool> quit{false};
};

int pollMpdStatus(void* record);
int loadAlbumArt(void* record);
int updateSongDb(void* record);
