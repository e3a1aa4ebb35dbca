// A C library's init and quit as a scope object (SDL, SDL_ttf): the quit
// runs in the destructor, so the owners declared after it have let go of
// their surfaces and fonts first, on every path out.
#pragma once

class LibraryScope {
public:
  // started: what the init call reported; quit runs at the end only then.
  LibraryScope(bool started, void (*quit)()) : quit_(started ? quit : nullptr) {}
  ~LibraryScope() {
    if (quit_) quit_();
  }
  LibraryScope(const LibraryScope&) = delete;
  LibraryScope& operator=(const LibraryScope&) = delete;

  // False when the init failed (SDL_GetError says why).
  bool ok() const { return quit_ != nullptr; }

private:
  void (*const quit_)();
};
