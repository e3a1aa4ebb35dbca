#include "core/threadFunctions.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdio>
#include <exception>
#include <optional>

#include "core/albumArt.h"
#include "core/commands.h"
#include "library/songDb.h"

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Holds the status mutex for one scope.
class MutexLock {
public:
  explicit MutexLock(SDL_mutex* mutex) : mutex_(mutex) { SDL_mutexP(mutex_); }
  ~MutexLock() { SDL_mutexV(mutex_); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

private:
  SDL_mutex* mutex_;
};

constexpr Uint32 READY_CHECK_MS = 200;
constexpr Uint32 CHANGES_CHECK_MS = 150;
// A request wakes the art thread; this only bounds a wait nobody ended.
constexpr std::chrono::milliseconds ART_CHECK{500};

// Loads the art of the request in parms. A request for the file of the art
// the panel shows, unchanged, decodes nothing: the panel keeps its art.
void handleArtRequest(artThreadParms_t& parms) {
  SurfaceDeleter()(parms.art);  // never taken, so never shown
  parms.art = nullptr;
  parms.artStamp.reset();
  parms.unchanged = false;
  const ArtLoader load = [&parms](const std::string& file) {
    return loadArtImage(file, &parms.quit);  // quit ends a PNG's decode
  };
  FoundArt found = findAlbumArt(parms.path, parms.root, say, parms.shown, load);
  if (found.kept) {
    parms.unchanged = true;
    return;
  }
  if (!found.image || parms.quit) return;
  parms.art = scaleArt(found.image.get(), parms.width, parms.height).release();
  if (parms.art) parms.artStamp = found.stamp;
}

}  // namespace

void artThreadParms_t::wakeThread() {
  // Taking the lock orders this wake after the thread's look at the flags,
  // or before it; either way the thread sees them.
  { std::lock_guard<std::mutex> lock(wakeMutex_); }
  wake_.notify_one();
}

void artThreadParms_t::stop() {
  quit = true;
  wakeThread();
}

void artThreadParms_t::waitForWork(std::chrono::milliseconds longest) {
  std::unique_lock<std::mutex> lock(wakeMutex_);
  wake_.wait_for(lock, longest, [this] { return load.load(std::memory_order_acquire) || quit; });
}

artThreadParms_t::~artThreadParms_t() { SurfaceDeleter()(art); }

void ArtRequester::request(const std::string& root, const std::string& songFile) {
  held_ = true;
  heldRoot_ = root;
  heldFile_ = songFile;
  offer();
}

bool ArtRequester::collect() {
  if (!awaiting_ || parms_.load.load(std::memory_order_acquire)) return false;
  awaiting_ = false;
  if (parms_.unchanged) return false;
  shown_.reset(parms_.art);
  parms_.art = nullptr;
  shownStamp_ = parms_.artStamp;
  return true;
}

bool ArtRequester::offer() {
  const bool changed = collect();
  if (!held_ || awaiting_ || parms_.load.load(std::memory_order_acquire)) return changed;
  parms_.root = heldRoot_;
  parms_.path = heldRoot_ + heldFile_;
  parms_.shown = shown_ ? shownStamp_ : std::nullopt;
  held_ = false;
  awaiting_ = true;
  parms_.load.store(true, std::memory_order_release);
  parms_.wakeThread();
  return changed;
}

SDL_Surface* ArtRequester::art() {
  collect();
  return shown_.get();
}

bool ArtRequester::loading() const {
  return held_ || (awaiting_ && parms_.load.load(std::memory_order_acquire));
}

StatusFields statusFieldsOf(const mpd_Status& status) {
  StatusFields fields;
  fields.songId = status.songid;
  fields.queueVersion = status.playlist;
  fields.repeat = status.repeat;
  fields.random = status.random;
  fields.bitRate = status.bitRate;
  fields.sampleRate = status.sampleRate;
  fields.elapsed = status.elapsedTime;
  fields.volume = status.volume;
  fields.state = status.state;
  fields.dbUpdate = status.updatingDb;
  return fields;
}

// If elapsed goes from 12 to 13 and volume from 40 to 45, the result is CHANGE_ELAPSED |
// CHANGE_VOLUME.
int changedBits(const StatusFields& previous, const StatusFields& current) {
  int bits = 0;
  if (current.songId != previous.songId) bits |= CHANGE_SONG;
  if (current.queueVersion != previous.queueVersion) bits |= CHANGE_PLAYLIST;
  if (current.repeat != previous.repeat) bits |= CHANGE_REPEAT;
  if (current.random != previous.random) bits |= CHANGE_RANDOM;
  if (current.bitRate != previous.bitRate) bits |= CHANGE_BITRATE;
  if (current.sampleRate != previous.sampleRate) bits |= CHANGE_SAMPLERATE;
  if (current.elapsed != previous.elapsed) bits |= CHANGE_ELAPSED;
  if (current.volume != previous.volume) bits |= CHANGE_VOLUME;
  if (current.state != previous.state) bits |= CHANGE_STATE;
  if (current.dbUpdate != previous.dbUpdate) bits |= CHANGE_DB_UPDATE;
  return bits;
}

int pollMpdStatus(void* record) {
  auto& parms = *static_cast<statusThreadParms_t*>(record);
  // A shutdown before the first frame must not leave this thread waiting.
  while (!parms.ready && !parms.quit) SDL_Delay(READY_CHECK_MS);

  StatusFields previous;
  bool linkLost = false;
  while (!parms.quit) {
    StatusFields current = previous;  // a failed fetch changes nothing
    if (linkLost) {
      // One attempt per cycle, set up away from the frame lock (a stopped
      // daemon keeps it waiting), handed over under it.
      MpdHandshake fresh = parms.conn->link().reopen(&parms.quit);
      MutexLock lock(parms.mutex);
      parms.conn->link().adopt(std::move(fresh));
    }
    {
      MutexLock lock(parms.mutex);
      parms.status.reset();
      if (parms.conn) parms.status = parms.conn->status();
      linkLost = parms.conn && !parms.conn->alive();
      if (parms.status) current = statusFieldsOf(*parms.status);
      if (const int bits = changedBits(previous, current)) parms.changes.fetch_or(bits);
    }
    // The next fetch waits until the frame loop has taken these bits.
    do {
      SDL_Delay(CHANGES_CHECK_MS);
    } while (parms.changes != 0 && !parms.quit);
    previous = current;
  }

  {
    MutexLock lock(parms.mutex);
    parms.status.reset();
  }
  say("End status polling thread");
  return 0;
}

int loadAlbumArt(void* record) {
  auto& parms = *static_cast<artThreadParms_t*>(record);
  while (!parms.quit) {
    if (parms.load.load(std::memory_order_acquire)) {
      try {
        handleArtRequest(parms);
      } catch (const std::exception& error) {
        say(std::string("art loading failed: ") + error.what());
      }
      parms.load.store(false, std::memory_order_release);
    }
    parms.waitForWork(ART_CHECK);
  }
  say("End art-loading thread");
  return 0;
}

int updateSongDb(void* record) {
  auto& parms = *static_cast<songDbThreadParms_t*>(record);
  parms.updating = true;
  try {
    if (parms.db) {
      parms.db->update(&parms.quit);
    } else {
      say("no song database to update");
    }
  } catch (const std::exception& error) {
    say(std::string("song db update failed: ") + error.what());
  } catch (...) {
    say("song db update failed");
  }
  if (parms.db) parms.db->busy = false;
#ifdef __GLIBC__
  // The listing's memory is freed by now, but this thread's malloc arena
  // would keep its pages (6 MB at 100,000 songs) for the rest of the run.
  malloc_trim(0);
#endif
  parms.updating = false;
  return 0;
}
