// The play queue end to end: the installed program under Xvfb on the
// generated library with a filled queue, driven by the keys of the shipped
// keys file; the daemon's own state confirms each step, and a screenshot
// shows the band on the playing row.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/sdlHandles.h"
#include "tests/support/e2e.h"

namespace {

// Median colour of one list row of a screenshot, over its middle lines.
Rgb rowColour(SDL_Surface* shot, int top, int rowHeight, int left, int right) {
  std::vector<int> r, g, b;
  for (int y = top + 3; y < top + rowHeight - 3; ++y) {
    for (int x = left; x < right; ++x) {
      const Uint32 pixel = static_cast<Uint32*>(shot->pixels)[y * shot->pitch / 4 + x];
      Uint8 pr, pg, pb;
      SDL_GetRGB(pixel, shot->format, &pr, &pg, &pb);
      r.push_back(pr);
      g.push_back(pg);
      b.push_back(pb);
    }
  }
  auto median = [](std::vector<int>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  return {median(r), median(g), median(b)};
}

// "[playing] #3/10" and the like, from mpc's status.
bool playingAt(const RunDir& dir, int position, int length) {
  const std::string status = dir.mpc("status");
  return status.find("[playing] #" + std::to_string(position) + "/" + std::to_string(length)) !=
         std::string::npos;
}

}  // namespace

TEST(QueueEndToEnd, KeysMoveThePlayPlaySkipAndDeleteAsTheDaemonConfirms) {
  RunDir dir;
  ASSERT_EQ(dir.startDaemon(), 0);
  ASSERT_TRUE(dir.waitForDaemon());
  dir.mpc("add /");
  dir.mpc("play");  // so the first status names a song on the panel
  const std::vector<std::string> queue = queueFiles(dir);
  ASSERT_EQ(queue.size(), 10u);
  dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n");

  Xvfb x;
  Program program(dir, {"-SDL_VIDEODRIVER", x.displayEnv()});
  ASSERT_NO_FATAL_FAILURE(waitForStart(program, x));
  const std::string keys = dir.read("keys");
  auto press = [&](const std::string& command) { pressCommand(x, keys, command); };

  // The first status puts the cursor on the current song; keys before it
  // would be undone. Its title on the now-playing panel shows it came.
  const std::string shotPath = dir.scratch("queue.png");
  ASSERT_TRUE(waitFor([&] {
    if (!x.screenshot(shotPath)) return false;
    SurfacePtr shot = loadShot(shotPath);
    return shot && brightPixels(shot.get(), 8, 4, 304, 34) > 20;
  }, kStart));
  ASSERT_TRUE(waitFor([&] { return playingAt(dir, 1, 10); })) << dir.mpc("status");

  // Two rows down, then play the row under the cursor: the third.
  press("DOWN");
  press("DOWN");
  press("PL_PLAY_PAUSE");
  ASSERT_TRUE(waitFor([&] { return playingAt(dir, 3, 10); })) << dir.mpc("status");
  EXPECT_EQ(dir.mpc("-f %file% current"), queue[2] + "\n");

  // The cursor follows the playing song; delete its row: the daemon drops
  // the third entry and plays on with the one that moved up.
  press("PL_REMOVE_FROM_PL");
  ASSERT_TRUE(waitFor([&] { return queueFiles(dir).size() == 9u; })) << dir.mpc("playlist");
  std::vector<std::string> expected = queue;
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(queueFiles(dir), expected);

  // Skip: the next song, now the fourth of nine.
  ASSERT_TRUE(waitFor([&] { return playingAt(dir, 3, 9); })) << dir.mpc("status");
  press("PL_NEXT");
  ASSERT_TRUE(waitFor([&] { return playingAt(dir, 4, 9); })) << dir.mpc("status");
  EXPECT_EQ(dir.mpc("-f %file% current"), expected[3] + "\n");

  // The cursor follows the playing song to row 3; once it is there, one row
  // up, so the playing row shows the band rather than the cursor's image.
  const int rowHeight = 17, listTop = 42, left = 8, right = 300;  // the default skin
  Rgb plain, cursor, band;
  auto look = [&](int cursorRow, int bandRow) {
    if (!x.screenshot(shotPath)) return false;
    SurfacePtr shot = loadShot(shotPath);
    if (!shot) return false;
    plain = rowColour(shot.get(), listTop + 6 * rowHeight, rowHeight, left, right);
    cursor = rowColour(shot.get(), listTop + cursorRow * rowHeight, rowHeight, left, right);
    band = rowColour(shot.get(), listTop + bandRow * rowHeight, rowHeight, left, right);
    // The cursor is a cool tint over the background, the band a warm one.
    const bool cursorSeen = cursor.b > plain.b + 15;
    if (cursorRow == bandRow) return cursorSeen;
    return cursorSeen && band.r > plain.r + 15 && band.r > cursor.r;
  };
  auto colours = [&] {
    return "plain " + std::to_string(plain.r) + "," + std::to_string(plain.g) + "," +
           std::to_string(plain.b) + " cursor " + std::to_string(cursor.r) + "," +
           std::to_string(cursor.g) + "," + std::to_string(cursor.b) + " band " +
           std::to_string(band.r) + "," + std::to_string(band.g) + "," + std::to_string(band.b);
  };
  ASSERT_TRUE(waitFor([&] { return look(3, 3); }, 20000)) << colours();
  press("UP");
  EXPECT_TRUE(waitFor([&] { return look(2, 3); }, 20000)) << colours();
  // Kept for a look by hand with TOVIK_KEEP_TEMP=1.
  std::printf("screenshot: %s\n", shotPath.c_str());

  program.terminate();
  ASSERT_EQ(program.waitExit(), 0) << program.output();
  EXPECT_TRUE(playingAt(dir, 4, 9));
  EXPECT_EQ(dir.read(".tovkState"), "mode=1\nvol=10\nplaying=1\n");
}
