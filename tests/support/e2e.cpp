/*
 * Runs the program on a private X server and steers it from outside through keys, clicks and
 * screenshots. launch() must come before the input and screenshot calls, since it creates the
 * program and waits until its window exists. Waiting is done by polling with the kStart limit.
 */
#include "tests/support/e2e.h"

#include <gtest/gtest.h>

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Empty lines are dropped, while a last line without a newline is kept.
    if (end > start) result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

std::vector<std::string> queueFiles(const RunDir& dir) {
  return splitLines(dir.mpc("-f %file% playlist"));
}

void waitForStart(const Program& program, const Xvfb& x) {
  ASSERT_TRUE(program.waitForText("target fps=", kStart)) << program.output();
  ASSERT_TRUE(waitFor([&] { return x.hasWindow(); }, kStart));
}

void pressCommand(const Xvfb& x, const std::string& keysText, const std::string& command,
                  int times) {
  const std::string sym = keysymFor(keysText, command);
  ASSERT_NE(sym, "") << command;
  for (int i = 0; i < times; ++i) x.key(sym);
}

void E2eRun::launch() {
  // The leading minus removes SDL_VIDEODRIVER from the child's environment, so a dummy driver set
  // for the tests does not keep the window off the X server.
  program = std::make_unique<Program>(
      dir, std::vector<std::string>{"-SDL_VIDEODRIVER", x.displayEnv()});
  waitForStart(*program, x);
}

SurfacePtr E2eRun::shot(const std::string& name) {
  const std::string path = dir.scratch(name);
  return x.screenshot(path) ? loadShot(path) : nullptr;
}

bool E2eRun::waitForShot(const std::string& name,
                         const std::function<bool(SDL_Surface*)>& test) {
  return waitFor(
      [&] {
        // Each try takes a new screenshot under the same name; a failed one counts as not yet.
        SurfacePtr s = shot(name);
        return s && test(s.get());
      },
      kStart);
}

void E2eRun::press(const std::string& command, int times) {
  pressCommand(x, dir.read("keys"), command, times);
}

void E2eRun::click(int px, int py) {
  int status = 0;
  runCommand("DISPLAY=" + x.display() + " xdotool mousemove " + std::to_string(px) + " " +
                 std::to_string(py) + " click 1",
             &status);
  ASSERT_EQ(status, 0);
}
