// The library end to end: the installed program under Xvfb starts in the
// library, the keys walk the folders down to an album, and the add key puts
// a song into the daemon's queue, with the appended notice on the screen.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/sdlHandles.h"
#include "tests/support/e2e.h"

namespace {

// The notice card's accent rim (63,167,214) at the left edge of a 172 px
// wide card centred on the screen.
bool noticeShown(SDL_Surface* shot) {
  for (int x = 72; x < 79; ++x) {
    const Rgb c = at(shot, x, 120);
    if (std::abs(c.r - 63) < 16 && std::abs(c.g - 167) < 16 && std::abs(c.b - 214) < 16)
      return true;
  }
  return false;
}

}  // namespace

TEST(LibraryEndToEnd, KeysWalkIntoAFolderAndAddASongToTheQueue) {
  RunDir dir;
  ASSERT_EQ(dir.startDaemon(), 0);
  ASSERT_TRUE(dir.waitForDaemon());
  dir.mpc("clear");
  dir.write(".tovkState", "mode=0\nvol=10\nplaying=0\n");

  Xvfb x;
  Program program(dir, {"-SDL_VIDEODRIVER", x.displayEnv()});
  ASSERT_NO_FATAL_FAILURE(waitForStart(program, x));
  // The first status returns the library to its root; keys count from then.
  ASSERT_TRUE(program.waitForText("updating db 0", kStart)) << program.output();
  const std::string keys = dir.read("keys");
  const std::string down = keysymFor(keys, "DOWN");
  const std::string select = keysymFor(keys, "LIB_SELECT");
  const std::string add = keysymFor(keys, "LIB_ADD_TO_PL");
  ASSERT_FALSE(down.empty());
  ASSERT_FALSE(select.empty());
  ASSERT_FALSE(add.empty());

  // The root rows are on the screen.
  const std::string shotPath = dir.scratch("library.png");
  ASSERT_TRUE(waitFor([&] {
    if (!x.screenshot(shotPath)) return false;
    SurfacePtr shot = loadShot(shotPath);
    return shot && brightPixels(shot.get(), 8, 42, 300, 170) > 100;
  }, kStart));

  // Folders is the fourth root row; Kraftstrom the third folder row, after
  // the up row and Aurora Vale; its one album the second row.
  for (int i = 0; i < 3; ++i) x.key(down);
  x.key(select);
  for (int i = 0; i < 2; ++i) x.key(down);
  x.key(select);
  ASSERT_TRUE(program.waitForLine("inum 2   iname   Kraftstrom", 20000)) << program.output();
  x.key(down);
  x.key(select);
  ASSERT_TRUE(program.waitForLine("inum 1   iname   Maschinen", 20000)) << program.output();
  x.key(down);
  x.key(down);  // 02 Strom.ogg
  x.key(add);
  ASSERT_TRUE(waitFor([&] { return !queueFiles(dir).empty(); }, 20000)) << program.output();
  EXPECT_EQ(queueFiles(dir), (std::vector<std::string>{"Kraftstrom/Maschinen/02 Strom.ogg"}));

  // The appended notice shows over the album's songs, then goes.
  const std::string noticeShot = dir.scratch("appended.png");
  bool sawNotice = false;
  waitFor([&] {
    if (!x.screenshot(noticeShot)) return false;
    SurfacePtr shot = loadShot(noticeShot);
    sawNotice = shot && noticeShown(shot.get());
    return sawNotice;
  }, 5000);
  // It lasts ten frames, which a slow screenshot may miss; the screen test
  // checks its pixels frame by frame.
  std::printf("library screenshot: %s (notice %s)\n", noticeShot.c_str(),
              sawNotice ? "seen" : "missed");
  ASSERT_TRUE(waitFor([&] {
    if (!x.screenshot(shotPath)) return false;
    SurfacePtr shot = loadShot(shotPath);
    return shot && !noticeShown(shot.get()) && brightPixels(shot.get(), 8, 42, 300, 170) > 50;
  }, 20000));
  std::printf("after the notice: %s\n", shotPath.c_str());
  // To look at them: TOVIK_KEEP_SHOTS=DIR keeps copies past the test.
  if (const char* keep = std::getenv("TOVIK_KEEP_SHOTS")) {
    runCommand("cp '" + noticeShot + "' '" + shotPath + "' '" + std::string(keep) + "/'");
  }

  // A long touch on the Motor row (rows of 17 from y 76, under the two
  // title rows) opens the library's touch menu; its last row (play next) queues the
  // song after the current one.
  runCommand("DISPLAY=" + x.display() + " xdotool mousemove 120 102 mousedown 1");
  usleep(1200000);
  runCommand("DISPLAY=" + x.display() + " xdotool mouseup 1");
  const std::string menuShot = dir.scratch("touch.png");
  ASSERT_TRUE(waitFor([&] {
    if (!x.screenshot(menuShot)) return false;
    SurfacePtr shot = loadShot(menuShot);
    return shot && brightPixels(shot.get(), 90, 60, 140, 120) > 150;
  }, 20000));
  if (const char* keep = std::getenv("TOVIK_KEEP_SHOTS")) {
    runCommand("cp '" + menuShot + "' '" + std::string(keep) + "/'");
  }
  // Under the two fixed rows and a gap: play/pause, stop, add, replace,
  // play next.
  for (int i = 0; i < 7; ++i) x.key(down);
  x.key(keysymFor(keys, "MENU_SELECT"));
  ASSERT_TRUE(program.waitForLine("command = 55", 20000)) << program.output();
  ASSERT_TRUE(waitFor([&] { return queueFiles(dir).size() == 2u; }, 20000));
  EXPECT_EQ(queueFiles(dir), (std::vector<std::string>{"Kraftstrom/Maschinen/02 Strom.ogg",
                                                       "Kraftstrom/Maschinen/01 Motor.ogg"}));

  program.terminate();
  EXPECT_EQ(program.waitExit(), 0) << program.output();
}
