// The popup end to end: the installed program under Xvfb over a filled
// queue. The help key opens the key help over the queue, a held cancel key
// closes it, and a long touch on a queue row opens the queue's touch menu
// (in place of the help), whose chosen row acts on the daemon.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/sdlHandles.h"
#include "tests/support/program.h"
#include "tests/support/xvfb.h"

namespace {

constexpr int kStart = 60000;

SurfacePtr loadShot(const std::string& path) {
  SurfacePtr raw(IMG_Load(path.c_str()));
  if (!raw) return nullptr;
  SDL_PixelFormat format{};
  format.BitsPerPixel = 32;
  format.BytesPerPixel = 4;
  format.Rmask = 0x00ff0000;
  format.Gmask = 0x0000ff00;
  format.Bmask = 0x000000ff;
  format.Rshift = 16;
  format.Gshift = 8;
  format.Bshift = 0;
  return SurfacePtr(SDL_ConvertSurface(raw.get(), &format, SDL_SWSURFACE));
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

Rgb at(SDL_Surface* shot, int x, int y) {
  const Uint32 pixel = static_cast<Uint32*>(shot->pixels)[y * shot->pitch / 4 + x];
  Uint8 r, g, b;
  SDL_GetRGB(pixel, shot->format, &r, &g, &b);
  return {r, g, b};
}

// The shipped skin's popup frame colour, 63,167,214, give or take the
// 16-bit screen's rounding.
bool isFrame(const Rgb& c) {
  return std::abs(c.r - 63) < 12 && std::abs(c.g - 167) < 12 && std::abs(c.b - 214) < 12;
}

int brightPixels(SDL_Surface* shot, int x0, int y0, int w, int h) {
  int count = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const Rgb c = at(shot, x, y);
      if (c.r > 180 && c.g > 180 && c.b > 180) ++count;
    }
  return count;
}

std::vector<std::string> queueFiles(const RunDir& dir) {
  std::vector<std::string> files;
  const std::string out = dir.mpc("-f %file% playlist");
  size_t start = 0;
  while (start < out.size()) {
    auto end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    if (end > start) files.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return files;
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
  ASSERT_TRUE(program.waitForText("target fps=", kStart)) << program.output();
  ASSERT_TRUE(waitFor([&] { return x.hasWindow(); }, kStart));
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
