// The main menu end to end: the installed program under Xvfb with the
// default skin. The menu key opens the menu; its "update" item rescans the
// daemon and fills the song database; the queue item switches to the queue;
// the exit page's exit stops the daemon and ends the program.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "core/sdlHandles.h"
#include "tests/support/e2e.h"

namespace {

bool near(const Rgb& c, int r, int g, int b) {
  return std::abs(c.r - r) < 12 && std::abs(c.g - g) < 12 && std::abs(c.b - b) < 12;
}

// The default skin's main page: cells of 78x80 in the list area (4,42
// 312x170), four from x 4 at y 47, three from x 43 at y 127. Each icon is a
// dark tile (22,34,47) 40 px wide, centred in its cell, 4 px below its top.
struct Cell {
  int x, y;
};
const Cell kMainCells[] = {{4, 47},  {82, 47},  {160, 47}, {238, 47},
                           {43, 127}, {121, 127}, {199, 127}};

bool tileAt(SDL_Surface* shot, Cell c) { return near(at(shot, c.x + 22, c.y + 24), 22, 34, 47); }

bool mainPageShown(SDL_Surface* shot) {
  for (const Cell& c : kMainCells)
    if (!tileAt(shot, c)) return false;
  return true;
}

// The highlight of a marked item: accent-tinted ground beside the tile.
bool markedAt(SDL_Surface* shot, Cell c) {
  const Rgb p = at(shot, c.x + 8, c.y + 30);
  return p.b > 60 && p.b > p.r + 30;
}

class MenuRun : public E2eRun {
public:
  // A private copy of the test library, so a song can be added for the rescan.
  MenuRun() : MenuRun(copyLibrary()) {}
  explicit MenuRun(const std::string& copy) : E2eRun(copy), music(copy) {
    dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n");
  }
  static std::string copyLibrary() {
    static TempDir holder;
    const std::string path = holder / "music";
    runCommand("rm -rf '" + path + "' && cp -R '" + TestMpd::sharedLibrary() + "' '" + path +
               "'");
    return path;
  }
  void start() {
    ASSERT_EQ(dir.startDaemon(), 0);
    ASSERT_TRUE(dir.waitForDaemon());
    dir.mpc("add /");
    launch();
  }
  int songRows() {
    const std::string out = runCommand("sqlite3 '" + dir.file("songdb") +
                                       "' 'select count(*) from songs' 2>/dev/null");
    return std::atoi(out.c_str());
  }
  int daemonSongs() { return std::atoi(dir.mpc("stats | awk '/^Songs:/ {print $2}'").c_str()); }

  std::string music;
};

}  // namespace

TEST(MenuEndToEnd, OpensRescansSwitchesViewAndExits) {
  MenuRun run;
  ASSERT_NO_FATAL_FAILURE(run.start());
  // The queue shows first.
  ASSERT_TRUE(run.waitForShot("queue.png", [](SDL_Surface* s) {
    return brightPixels(s, 8, 42, 300, 170) > 200 && !mainPageShown(s);
  })) << run.program->output();

  // The menu key: the main page, its first item marked.
  ASSERT_NO_FATAL_FAILURE(run.press("SHOW_MENU"));
  ASSERT_TRUE(run.waitForShot("menu.png", mainPageShown)) << run.program->output();
  {
    SurfacePtr s = run.shot("menu.png");
    ASSERT_TRUE(s);
    EXPECT_TRUE(markedAt(s.get(), kMainCells[0]));
    for (int i = 1; i < 7; ++i) EXPECT_FALSE(markedAt(s.get(), kMainCells[i])) << i;
    EXPECT_GT(brightPixels(s.get(), 4, 95, 312, 14), 40);  // the first row's labels
  }
  std::printf("menu screenshot: %s\n", run.dir.scratch("menu.png").c_str());

  // A new song on disk, then settings (item 5), its page, "update" (item 1).
  const int before = run.daemonSongs();
  ASSERT_GT(before, 0);
  EXPECT_EQ(run.songRows(), 0);
  runCommand("cp \"" + run.music + "/Aurora Vale/Quiet Hours/01 Dusk.ogg\" \"" + run.music +
             "/Aurora Vale/Quiet Hours/99 Encore.ogg\"");
  ASSERT_NO_FATAL_FAILURE(run.press("RIGHT", 5));
  ASSERT_NO_FATAL_FAILURE(run.press("MENU_SELECT"));
  ASSERT_TRUE(run.program->waitForLine("command menu stetet", 20000)) << run.program->output();
  ASSERT_NO_FATAL_FAILURE(run.press("RIGHT"));
  ASSERT_NO_FATAL_FAILURE(run.press("MENU_SELECT"));
  EXPECT_TRUE(waitFor([&] { return run.daemonSongs() == before + 1; }, kStart));
  EXPECT_TRUE(waitFor([&] { return run.songRows() == before + 1; }, kStart))
      << run.songRows() << " rows\n" << run.program->output();
  EXPECT_EQ(runCommand("sqlite3 '" + run.dir.file("songdb") +
                       "' \"select count(*) from songs where path like '%99 Encore.ogg'\""),
            "1\n");

  // Back to the main page ("main", item 0), to the queue (item 1): the
  // menu gives way to the queue's rows.
  ASSERT_NO_FATAL_FAILURE(run.press("LEFT"));
  ASSERT_NO_FATAL_FAILURE(run.press("MENU_SELECT"));
  ASSERT_NO_FATAL_FAILURE(run.press("LEFT", 4));
  ASSERT_NO_FATAL_FAILURE(run.press("MENU_SELECT"));
  ASSERT_TRUE(run.waitForShot("queue2.png", [](SDL_Surface* s) {
    return !tileAt(s, kMainCells[0]) && !tileAt(s, kMainCells[6]) &&
           brightPixels(s, 8, 42, 300, 170) > 200;
  })) << run.program->output();

  // The menu again, on the queue item; exit (item 6), its page, "exit"
  // (item 2; the sub pages share the selection, which "main" left at 0).
  ASSERT_NO_FATAL_FAILURE(run.press("SHOW_MENU"));
  ASSERT_TRUE(run.waitForShot("menu2.png", [](SDL_Surface* s) {
    return mainPageShown(s) && markedAt(s, kMainCells[1]);
  })) << run.program->output();
  ASSERT_NO_FATAL_FAILURE(run.press("RIGHT", 5));
  ASSERT_NO_FATAL_FAILURE(run.press("MENU_SELECT"));
  ASSERT_NO_FATAL_FAILURE(run.press("RIGHT", 2));
  ASSERT_NO_FATAL_FAILURE(run.press("MENU_SELECT"));
  EXPECT_EQ(run.program->waitExit(kStart), 0) << run.program->output();
  EXPECT_TRUE(run.program->hasLine("Exited cleanly")) << run.program->output();
  EXPECT_TRUE(waitFor([&] { return !run.dir.daemonAnswers(); }, kStart));
}
