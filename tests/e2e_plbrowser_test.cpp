// The saved playlists end to end: the installed program under Xvfb, the
// mode key walks from the library to the saved-playlists screen, and the
// select key on a stored playlist puts it into the daemon's queue and plays it.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/sdlHandles.h"
#include "tests/support/e2e.h"

namespace {

bool samePixels(SDL_Surface* a, SDL_Surface* b) {
  if (!a || !b || a->w != b->w || a->h != b->h) return false;
  for (int y = 0; y < a->h; ++y)
    if (std::memcmp(static_cast<Uint8*>(a->pixels) + y * a->pitch,
                    static_cast<Uint8*>(b->pixels) + y * b->pitch, a->w * 4) != 0)
      return false;
  return true;
}

const std::string MOTOR = "Kraftstrom/Maschinen/01 Motor.ogg";
const std::string STROM = "Kraftstrom/Maschinen/02 Strom.ogg";

}  // namespace

TEST(PlaylistsEndToEnd, ModeKeyReachesTheScreenAndSelectLoadsAStoredPlaylist) {
  RunDir dir;
  ASSERT_EQ(dir.startDaemon(), 0);
  ASSERT_TRUE(dir.waitForDaemon());
  dir.mpc("clear");
  dir.mpc("add '" + STROM + "'");
  dir.mpc("add '" + MOTOR + "'");
  dir.mpc("save roadtrip");
  dir.mpc("clear");
  dir.mpc("add 'Aurora Vale'");  // replaced by the selection
  ASSERT_EQ(splitLines(dir.mpc("lsplaylists")), (std::vector<std::string>{"roadtrip"}));
  const std::vector<std::string> before = queueFiles(dir);
  ASSERT_FALSE(before.empty());
  dir.write(".tovkState", "mode=0\nvol=10\nplaying=0\n");

  Xvfb x;
  Program program(dir, {"-SDL_VIDEODRIVER", x.displayEnv()});
  ASSERT_NO_FATAL_FAILURE(waitForStart(program, x));
  ASSERT_TRUE(program.waitForText("updating db 0", kStart)) << program.output();
  const std::string keys = dir.read("keys");
  const std::string mode = keysymFor(keys, "TOGGLE_MODE");
  const std::string down = keysymFor(keys, "DOWN");
  const std::string select = keysymFor(keys, "PLBROWSE_SELECT");
  ASSERT_FALSE(mode.empty());
  ASSERT_FALSE(down.empty());
  ASSERT_FALSE(select.empty());

  // Library, queue, now playing, saved playlists; then down the four action
  // rows onto the stored playlist.
  for (int i = 0; i < 3; ++i) x.key(mode);
  for (int i = 0; i < 4; ++i) x.key(down);

  // The screen settles on the title and five rows.
  const std::string shotPath = dir.scratch("playlists.png");
  const std::string again = dir.scratch("playlists-again.png");
  ASSERT_TRUE(waitFor([&] {
    if (!x.screenshot(shotPath)) return false;
    usleep(300000);
    if (!x.screenshot(again)) return false;
    SurfacePtr a = loadShot(shotPath);
    SurfacePtr b = loadShot(again);
    return a && samePixels(a.get(), b.get()) && brightPixels(a.get(), 8, 20, 300, 120) > 150;
  }, kStart));
  std::printf("saved playlists screenshot: %s\n", shotPath.c_str());
  if (const char* keep = std::getenv("TOVIK_KEEP_SHOTS")) {
    runCommand("cp '" + shotPath + "' '" + std::string(keep) + "/'");
  }
  EXPECT_EQ(queueFiles(dir), before);  // nothing sent yet

  x.key(select);
  ASSERT_TRUE(waitFor([&] {
    return queueFiles(dir) == std::vector<std::string>{STROM, MOTOR};
  }, 20000)) << dir.mpc("-f %file% playlist") << program.output();
  ASSERT_TRUE(waitFor([&] {
    const std::string status = dir.mpc("status");
    return status.find("[playing] #1/2") != std::string::npos;
  }, 20000)) << dir.mpc("status");

  // Back to the saved playlists (now playing, then view 3), up to the save
  // row; the keyboard opens with the proposal and the accept key saves the
  // queue under it, moving the counter on in tovik.conf.
  dir.setConf("nextPlaylistNum", "5");  // not read again: the run holds 1
  for (int i = 0; i < 2; ++i) x.key(mode);
  for (int i = 0; i < 4; ++i) x.key(keysymFor(keys, "UP"));
  x.key(select);
  x.key(keysymFor(keys, "SHOW_MENU"));
  ASSERT_TRUE(program.waitForLine("pl name playlist_1", 20000)) << program.output();
  ASSERT_TRUE(waitFor([&] {
    return splitLines(dir.mpc("lsplaylists")).size() == 2u;
  }, 20000)) << dir.mpc("lsplaylists");
  EXPECT_NE(dir.mpc("lsplaylists").find("playlist_1\n"), std::string::npos);
  // The daemon lists the playlist before the program writes its counter.
  EXPECT_TRUE(waitFor([&] {
    return dir.read("tovik.conf").find("nextPlaylistNum=2\n") != std::string::npos;
  }, 20000)) << dir.read("tovik.conf");

  program.terminate();
  EXPECT_EQ(program.waitExit(), 0) << program.output();
}
