// Bookmarks end to end: the installed program under Xvfb goes to the
// bookmarks screen, lists a bookmark file laid into bookmarks/ beforehand,
// and restoring it makes the daemon play that song from that position.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

// Light text pixels in a band of the screen.
int brightPixels(SDL_Surface* shot, int x0, int y0, int w, int h) {
  int count = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const Uint32 pixel = static_cast<Uint32*>(shot->pixels)[y * shot->pitch / 4 + x];
      Uint8 r, g, b;
      SDL_GetRGB(pixel, shot->format, &r, &g, &b);
      if (r > 150 && g > 150 && b > 150) ++count;
    }
  return count;
}

// Seconds into the current song from mpc's status, -1 when not shown.
int elapsedOf(const std::string& status) {
  const auto open = status.find("   ", status.find("#"));
  if (open == std::string::npos) return -1;
  const auto colon = status.find(':', open);
  if (colon == std::string::npos) return -1;
  return std::atoi(status.c_str() + colon + 1) + 60 * std::atoi(status.c_str() + open);
}

}  // namespace

TEST(BookmarksEndToEnd, RestoresALaidInBookmark) {
  RunDir dir;
  ASSERT_EQ(dir.startDaemon(), 0);
  ASSERT_TRUE(dir.waitForDaemon());
  dir.mpc("clear");
  dir.mpc("add 'Aurora Vale/Quiet Hours/01 Dusk.ogg'");
  dir.write(".tovkState", "mode=0\nvol=10\nplaying=0\n");
  runCommand("mkdir -p '" + dir.file("bookmarks") + "'");
  dir.write("bookmarks/Strom at 14.bkmrk", "Kraftstrom/Maschinen/02 Strom.ogg\n14\n");

  Xvfb x;
  Program program(dir, {"-SDL_VIDEODRIVER", x.displayEnv()});
  ASSERT_TRUE(program.waitForText("target fps=", kStart)) << program.output();
  ASSERT_TRUE(waitFor([&] { return x.hasWindow(); }, kStart));
  ASSERT_TRUE(program.waitForText("updating db 0", kStart)) << program.output();
  const std::string keys = dir.read("keys");
  const std::string toggle = keysymFor(keys, "TOGGLE_MODE");
  const std::string down = keysymFor(keys, "DOWN");
  const std::string select = keysymFor(keys, "BOOKMRK_SELECT");
  ASSERT_FALSE(toggle.empty());
  ASSERT_FALSE(down.empty());
  ASSERT_FALSE(select.empty());

  // The library, the queue, the now-playing view and the saved playlists,
  // then the bookmarks: its title, the create row and the bookmark.
  for (int i = 0; i < 4; ++i) x.key(toggle);
  const std::string shotPath = dir.scratch("bookmarks.png");
  ASSERT_TRUE(waitFor([&] {
    if (!x.screenshot(shotPath)) return false;
    SurfacePtr shot = loadShot(shotPath);
    return shot &&
           brightPixels(shot.get(), 8, 42, 200, 14) > 20 &&     // title
           brightPixels(shot.get(), 8, 76, 200, 17) > 20 &&     // create row
           brightPixels(shot.get(), 8, 93, 200, 17) > 20 &&     // the bookmark
           brightPixels(shot.get(), 8, 110, 200, 80) == 0;      // nothing more
  }, 30000)) << program.output();
  std::printf("bookmarks screenshot: %s\n", shotPath.c_str());
  if (const char* keep = std::getenv("TOVIK_KEEP_SHOTS"))
    runCommand("cp '" + shotPath + "' '" + std::string(keep) + "/'");

  x.key(down);
  x.key(select);
  ASSERT_TRUE(program.waitForLine("Kraftstrom/Maschinen/02 Strom.ogg    14", 20000))
      << program.output();
  ASSERT_TRUE(waitFor([&] {
    return dir.mpc("-f %file% current") == "Kraftstrom/Maschinen/02 Strom.ogg\n";
  }, 20000)) << dir.mpc("status");
  std::string status;
  ASSERT_TRUE(waitFor([&] {
    status = dir.mpc("status");
    return status.find("[playing]") != std::string::npos;
  }, 20000)) << status;
  const int at = elapsedOf(status);
  EXPECT_GE(at, 14) << status;
  EXPECT_LT(at, 29) << status;
  // Right after the song that was current.
  EXPECT_NE(status.find("#2/2"), std::string::npos) << status;

  program.terminate();
  EXPECT_EQ(program.waitExit(), 0) << program.output();
}
