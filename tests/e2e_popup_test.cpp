// The popup end to end: the installed program under Xvfb over a filled
// queue. The help key opens the key help over the queue, a held cancel key
// closes it, and a long touch on a queue row opens the queue's touch menu
// (in place of the help), whose chosen row acts on the daemon.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/sdlHandles.h"
#include "tests/support/e2e.h"

namespace {

// The shipped skin's popup frame colour, 63,167,214, give or take the
// 16-bit screen's rounding.
bool isFrame(const Rgb& c) {
  return std::abs(c.r - 63) < 12 && std::abs(c.g - 167) < 12 && std::abs(c.b - 214) < 12;
}

// The popup's frame: its left and right lines at height y (the shipped skin,
// 13-pixel rows: the help is 220 wide at x 50, the queue's menu 140 at x 90).
bool frameShown(const Xvfb& x, const std::string& path, int left, int right, int y) {
  if (!x.screenshot(path)) return false;
  SurfacePtr shot = loadShot(path);
  return shot && isFrame(at(shot.get(), left, y)) && isFrame(at(shot.get(), right, y));
}

bool frameGone(const Xvfb& x, const std::string& path, int left, int right, int y) {
  if (!x.screenshot(path)) return false;
  SurfacePtr shot = loadShot(path);
  return shot && !isFrame(at(shot.get(), left, y)) && !isFrame(at(shot.get(), right, y));
}

}  // namespace

TEST(PopupEndToEnd, HelpOverTheQueueAndTheQueueTouchMenuActOnTheDaemon) {
  RunDir dir;
  ASSERT_EQ(dir.startDaemon(), 0);
  ASSERT_TRUE(dir.waitForDaemon());
  dir.mpc("add /");
  const std::vector<std::string> queue = queueFiles(dir);
  ASSERT_EQ(queue.size(), 10u);
  dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n");

  Xvfb x;
  Program program(dir, {"-SDL_VIDEODRIVER", x.displayEnv()});
  ASSERT_NO_FATAL_FAILURE(waitForStart(program, x));
  const std::string keys = dir.read("keys");

  // The queue is on the screen.
  const std::string shotPath = dir.scratch("popup.png");
  ASSERT_TRUE(waitFor([&] {
    if (!x.screenshot(shotPath)) return false;
    SurfacePtr shot = loadShot(shotPath);
    return shot && brightPixels(shot.get(), 8, 42, 300, 170) > 200;
  }, kStart));

  // The help key: the key help over the queue.
  const std::string help = keysymFor(keys, "MENU_HELP");
  ASSERT_EQ(help, "slash");
  x.key(help);
  const std::string helpShot = dir.scratch("help.png");
  ASSERT_TRUE(waitFor([&] { return frameShown(x, helpShot, 49, 270, 120); }, 20000))
      << program.output();
  {
    SurfacePtr shot = loadShot(helpShot);
    ASSERT_TRUE(shot);
    EXPECT_GT(brightPixels(shot.get(), 50, 4, 220, 231), 300);  // title and rows
  }
  std::printf("help screenshot: %s\n", helpShot.c_str());

  // A held cancel key closes it; the queue shows again where it was.
  const std::string cancel = holdKeysymFor(keys, "MENU_CANCEL");
  ASSERT_EQ(cancel, "Escape");
  x.hold(cancel);
  ASSERT_TRUE(waitFor([&] { return frameGone(x, shotPath, 49, 270, 120); }, 20000))
      << program.output();

  // The help again; a long touch on the third queue row (rows of 17 from
  // y 42) reaches the queue beneath and opens its menu in place of the
  // help, whose larger frame goes from the screen.
  x.key(help);
  ASSERT_TRUE(waitFor([&] { return frameShown(x, helpShot, 49, 270, 120); }, 20000));
  runCommand("DISPLAY=" + x.display() + " xdotool mousemove 120 84 mousedown 1");
  usleep(1200000);
  runCommand("DISPLAY=" + x.display() + " xdotool mouseup 1");
  const std::string menuShot = dir.scratch("touch.png");
  ASSERT_TRUE(waitFor([&] { return frameShown(x, menuShot, 89, 230, 100); }, 20000))
      << program.output();
  EXPECT_TRUE(waitFor([&] { return frameGone(x, shotPath, 49, 270, 120); }, 20000));
  std::printf("touch menu screenshot: %s\n", menuShot.c_str());

  // Its fifth row removes the song; the choosing key is the MENU_SELECT one.
  for (int i = 0; i < 4; ++i) x.key("Down");
  const std::string select = keysymFor(keys, "MENU_SELECT");
  ASSERT_EQ(select, "space");
  x.key(select);
  ASSERT_TRUE(program.waitForLine("command = 17", 20000)) << program.output();
  ASSERT_TRUE(waitFor([&] { return queueFiles(dir).size() == 9u; })) << dir.mpc("playlist");
  std::vector<std::string> expected = queue;
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(queueFiles(dir), expected);
  EXPECT_TRUE(waitFor([&] { return frameGone(x, shotPath, 89, 230, 100); }, 20000));

  program.terminate();
  EXPECT_EQ(program.waitExit(), 0) << program.output();
}
