// The frame loop run in-process in a run directory, frame by frame: set-up
// as after a launch, the program's output caught, a command injected into a
// frame. Fixtures of the loop's tests derive from it.
#pragma once

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/support/appDriver.h"
#include "tests/support/dummyScreen.h"
#include "tests/support/program.h"

// A key event as SDL delivers it; the loop takes one per frame.
inline void pushKey(SDL_EventType type, SDLKey sym) {
  SDL_Event event{};
  event.type = static_cast<Uint8>(type);
  event.key.type = static_cast<Uint8>(type);
  event.key.keysym.sym = sym;
  SDL_PushEvent(&event);
}

class InProcessLoop : public ::testing::Test {
protected:
  // Set-up in the run directory, as after a launch that reported mpdOk.
  void launch(bool mpdOk) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);  // also when run by hand
    out = std::make_unique<CapturedStdout>(dir.scratch("app.log"));
    cwd = std::make_unique<InRunDir>(dir);
    app = std::make_unique<AppDriver>(mpdOk);
    ASSERT_EQ(app->setUp(), -1) << out->text();
  }
  void TearDown() override {
    app.reset();
    cwd.reset();
    out.reset();
  }
  bool frameWith(int code) {
    app->queueCommand(code);
    return app->runFrame();
  }

  RunDir dir;
  std::unique_ptr<CapturedStdout> out;
  std::unique_ptr<InRunDir> cwd;
  std::unique_ptr<AppDriver> app;
};
