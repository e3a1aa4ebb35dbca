// The three background jobs and the records each shares with the main thread.
// Flags crossing threads are atomics; the status and the shared connection
// are guarded by the one mutex, which the frame loop holds for a whole frame.
#pragma once

#include <SDL/SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/albumArt.h"
#include "core/mpdClient.h"
#include "core/sdlHandles.h"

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
  // thread after it stored art and unchanged. While set, the art thread
  // owns art.
  std::atomic<bool> load{false};
  std::atomic<bool> quit{false};
  std::string path;
  // The album-art root that path begins with, written with path. Only what
  // follows it came from the daemon; that part is checked before any lookup.
  std::string root;
  // Written with path: the file of the art the panel shows, as it was then.
  std::optional<ArtStamp> shown;
  // The new art, owned by this record until the panel takes it, and the
  // file it came from. None when nothing loaded, and when unchanged: the
  // request's cover is the shown file, unchanged, so the panel keeps it.
  SDL_Surface* art = nullptr;
  std::optional<ArtStamp> artStamp;
  bool unchanged = false;
  int width = 0;
  int height = 0;

  // A request or quit wakes the thread at once rather than at its next look.
  void wakeThread();
  // Sets quit and wakes the thread.
  void stop();
  // The art thread's pause: until load or quit is set, longest at most.
  void waitForWork(std::chrono::milliseconds longest);
  ~artThreadParms_t();

private:
  std::mutex wakeMutex_;
  std::condition_variable wake_;
};

struct songDbThreadParms_t {
  SongDb* db = nullptr;
  std::atomic<bool> updating{false};
  // Set at shutdown: a rebuild waiting on a dead daemon gives up.
  std::atomic<bool> quit{false};
};

// The panel's side of the art hand-over. A request made while another is
// pending is held back (the thread may be reading path) and handed over by a
// later offer(); the latest request wins. The art shown stays until the new
// one is ready.
class ArtRequester {
public:
  explicit ArtRequester(artThreadParms_t& parms) : parms_(parms) {}
  // Asks for the art of songFile under root (an empty songFile: no song).
  void request(const std::string& root, const std::string& songFile);
  // Takes the art of a finished load, then hands a held-back request to the
  // thread once it is idle; call every frame. True when the art changed.
  bool offer();
  // The art to show: the latest loaded, also while a newer one loads; null
  // before the first load ends and when nothing loaded.
  SDL_Surface* art();
  // A request is pending or held back.
  bool loading() const;

private:
  bool collect();

  artThreadParms_t& parms_;
  bool held_ = false;
  std::string heldRoot_;
  std::string heldFile_;
  bool awaiting_ = false;  // a request was handed over and its art not taken yet
  SurfacePtr shown_;
  std::optional<ArtStamp> shownStamp_;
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
