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
  // Guarded by mutex. Its link, once lost, is opened again only here, away
  // from the lock: no frame waits for a reconnect.
  mpd_Connection* conn = nullptr;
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
  // The album-art root that path begins with, written with path. Only what
  // follows it came from the daemon; that part is checked before any lookup.
  std::string root;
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

// The panel's side of the art hand-over. A request made while another is
// pending is held back (the thread may be reading path) and handed over by a
// later offer(); the latest request wins.
class ArtRequester {
public:
  explicit ArtRequester(artThreadParms_t& parms) : parms_(parms) {}
  // Asks for the art of songFile under root (an empty songFile: no song).
  void request(const std::string& root, const std::string& songFile);
  // Hands a held-back request to the thread once it is idle; call every frame.
  void offer();
  // The current art; null while a load is pending (and before the first).
  SDL_Surface* art() const;

private:
  artThreadParms_t& parms_;
  bool held_ = false;
  std::string heldRoot_;
  std::string heldFile_;
};

// The ten status fields the polling thread compares, -1 before the first
// successful fetch.
struct StatusFields {
  long long songId = -1;
  long long queueVersion = -1;
  long long repeat = -1;
  long long random = -1;
  long long bitRate = -1;
  long long sampleRate = -1;
  long long elapsed = -1;
  long long volume = -1;
  long long state = -1;
  long long dbUpdate = -1;
};
StatusFields statusFieldsOf(const mpd_Status& status);
// The change bits of every field that differs between the two.
int changedBits(const StatusFields& previous, const StatusFields& current);

int pollMpdStatus(void* record);
int loadAlbumArt(void* record);
int updateSongDb(void* record);
