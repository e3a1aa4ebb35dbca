// The status mutex held for a frame. Released on every way out of the frame,
// an exception included, so the polling thread is never left blocked.
#pragma once

#include <SDL/SDL.h>

class FrameLock {
public:
  explicit FrameLock(SDL_mutex* mutex) : mutex_(mutex) {}
  ~FrameLock() { unlock(); }
  FrameLock(const FrameLock&) = delete;
  FrameLock& operator=(const FrameLock&) = delete;

  void lock() {
    if (!held_) SDL_mutexP(mutex_);
    held_ = true;
  }
  void unlock() {
    if (held_) SDL_mutexV(mutex_);
    held_ = false;
  }

private:
  SDL_mutex* mutex_;
  bool held_ = false;
};
