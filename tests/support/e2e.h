// What the end-to-end tests share: the start-up time-out, the daemon's queue
// read through mpc, and a run of the installed program on a private X
// server with screenshots, key presses by command and clicks.
#pragma once

#include <SDL/SDL.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/sdlHandles.h"
#include "tests/support/program.h"
#include "tests/support/screenshot.h"
#include "tests/support/xvfb.h"

// Generous: a loaded machine starts the daemon and the program slowly.
constexpr int kStart = 60000;

// The non-empty lines of text.
std::vector<std::string> splitLines(const std::string& text);
// The queue as the daemon holds it, one file per entry.
std::vector<std::string> queueFiles(const RunDir& dir);

// The program's first frame and its window on x.
void waitForStart(const Program& program, const Xvfb& x);
// Types the key that keysText (a keys file) binds to command, times times.
void pressCommand(const Xvfb& x, const std::string& keysText, const std::string& command,
                  int times = 1);

// A run directory, an X server and the program on it once launch() ran.
class E2eRun {
public:
  explicit E2eRun(const std::string& musicDir = TestMpd::sharedLibrary()) : dir(musicDir) {}
  virtual ~E2eRun() = default;

  // Starts the program on the X server; waits for its first frame and window.
  void launch();
  // A screenshot that holds; null when none could be taken.
  SurfacePtr shot(const std::string& name);
  bool waitForShot(const std::string& name, const std::function<bool(SDL_Surface*)>& test);
  // Types the key the keys file binds to command, times times.
  void press(const std::string& command, int times = 1);
  // A left click at px,py.
  void click(int px, int py);

  RunDir dir;
  Xvfb x;
  std::unique_ptr<Program> program;
};
