// Bookmarks end to end: the installed program under Xvfb goes to the
// bookmarks screen, lists a bookmark file laid into bookmarks/ beforehand,
// and restoring it makes the daemon play that song from that position.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/sdlHandles.h"
#include "tests/support/e2e.h"

namespace {

// Light text pixels in a band of the screen.
int lightPixels(SDL_Surface* shot, int x0, int y0, int w, int h) {
  return brightPixels(shot, x0, y0, w, h, 150);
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
  ASSERT_NO_FATAL_FAILURE(waitForStart(program, x));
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
           lightPixels(shot.get(), 8, 42, 200, 14) > 20 &&     // title
           lightPixels(shot.get(), 8, 76, 200, 17) > 20 &&     // create row
           lightPixels(shot.get(), 8, 93, 200, 17) > 20 &&     // the bookmark
           lightPixels(shot.get(), 8, 110, 200, 80) == 0;      // nothing more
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
