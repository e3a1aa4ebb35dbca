// What the screen tests on SDL's dummy video driver share: a fixture with
// its own working directory and a real 320x240x16 screen, the test font,
// solid surfaces, the daemon's queue, standard output caught in a file and
// the polling thread's change bits computed by hand.
#pragma once

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/mpdClient.h"
#include "core/sdlHandles.h"
#include "core/threadFunctions.h"
#include "tests/support/testMpd.h"

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A 16-bit 565 surface filled with one colour.
SurfacePtr solid(int w, int h, Uint8 r, Uint8 g, Uint8 b);

// Every file of the daemon's queue, in order.
std::vector<std::string> queueFiles(mpd_Connection& conn);

// A test in its own directory with SDL and SDL_ttf up and the screen open.
// Derived fixtures call openScreen() first in SetUp and closeScreen() last
// in TearDown, after dropping what still holds fonts or surfaces.
class DummyScreenTest : public ::testing::Test {
protected:
  void openScreen();
  void closeScreen();

  TempDir dir;
  SDL_Surface* screen = nullptr;
};

// Standard output into a file while the object lives; replayed onto the
// real stdout at the end (the program's lines and any failure printed).
class CapturedStdout {
public:
  explicit CapturedStdout(const std::string& path);
  ~CapturedStdout();
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;
  std::string text() const;

private:
  std::string path_;
  int saved_ = -1;
};

// The polling thread's comparison, run by hand: the change bits since the
// previous poll and the status just fetched.
struct StatusPoller {
  explicit StatusPoller(mpd_Connection& conn) : conn(conn) {}
  int poll();
  mpd_Connection& conn;
  StatusFields prev;
  std::unique_ptr<mpd_Status> status;
};
