// The saved playlists end to end: the installed program under Xvfb, the
// mode key walks from the library to the saved-playlists screen, and the
// select key on a stored playlist puts it into the daemon's queue and plays it.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

int brightPixels(SDL_Surface* shot, int x0, int y0, int w, int h) {
  int count = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      Uint8 r, g, b;
      SDL_GetRGB(static_cast<Uint32*>(shot->pixels)[y * shot->pitch / 4 + x], shot->format, &r,
                 &g, &b);
      if (r > 180 && g > 180 && b > 180) ++count;
    }
  return count;
}

bool samePixels(SDL_Surface* a, SDL_Surface* b) {
  if (!a || !b || a->w != b->w || a->h != b->h) return false;
  for (int y = 0; y < a->h; ++y)
    if (std::memcmp(static_cast<Uint8*>(a->pixels) + y * a->pitch,
                    static_cast<Uint8*>(b->pixels) + y * b->pitch, a->w * 4) != 0)
      return false;
  return true;
}

std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start < out.size()) {
    auto end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    if (end > start) result.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return result;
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
  ASSERT_EQ(lines(dir.mpc("lsplaylists")), (std::vector<std::string>{"roadtrip"}));
  const std::vector<std::string> before = lines(dir.mpc("-f %file% playlist"));
  ASSERT_FALSE(before.empty());
  dir.write(".tovkState", "mode=0\nvol=10\nplaying=0\n");

  Xvfb x;
  Program program(dir, {"-SDL_VIDEODRIVER", x.displayEnv()});
  ASSERT_TRUE(program.waitForText("target fps=", kStart)) << program.output();
  ASSERT_TRUE(waitFor([&] { return x.hasWindow(); }, kStart));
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
  EXPECT_EQ(lines(dir.mpc("-f %file% playlist")), before);  // nothing sent yet

  x.key(select);
  ASSERT_TRUE(waitFor([&] {
    return lines(dir.mpc("-f %file% playlist")) == std::vector<std::string>{STROM, MOTOR};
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
    return lines(dir.mpc("lsplaylists")).size() == 2u;
  }, 20000)) << dir.mpc("lsplaylists");
  EXPECT_NE(dir.mpc("lsplaylists").find("playlist_1\n"), std::string::npos);
  EXPECT_NE(dir.read("tovik.conf").find("nextPlaylistNum=2\n"), std::string::npos)
      << dir.read("tovik.conf");

  program.terminate();
  EXPECT_EQ(program.waitExit(), 0) << program.output();
}
