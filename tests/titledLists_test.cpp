// The three lists with a title above their rows (the library, the saved
// playlists, the bookmarks) keep the cursor on a painted row whatever keys
// or touches move it: one table of screens, one walk for all of them.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "core/commands.h"
#include "core/main.h"
#include "dialogs/keyboard.h"
#include "library/bookmarks.h"
#include "library/browser.h"
#include "library/plBrowser.h"
#include "library/playlist.h"
#include "library/songDb.h"
#include "player/buttonManager.h"
#include "player/statsBar.h"
#include "tests/support/listScreen.h"
#include "tests/support/testMpd.h"

namespace {

constexpr int kRows = 30;  // several pages in every screen

// Fields of the base every screen shares.
struct Window {
  // page holds rowsMinusOne, the offset of the last row in the window, so a window of 8 rows has
  // page 7.
  int top, cur, last, page;
};

// Deriving from the screen gives the test access to its window fields, and the inherited
// constructors let make_unique take the screen's own arguments. The base depends on a template
// parameter, so the fields need this->.
template <class Screen>
struct Peek : Screen {
  using Screen::Screen;
  Window window() const {
    // Filled by position: the order must match Window's top, cur, last, page.
    return {this->topItem, this->curItem, this->lastItem, this->rowsMinusOne};
  }
};

// One screen of the table: how to press a command on it and draw a frame.
struct Under {
  // Handles the command and then draws, so a window read afterwards is the one just painted. Both
  // functions capture the fixture and work only while its screen object exists.
  std::function<void(int command, GuiPos pos)> frame;
  std::function<Window()> window;
};

// A music folder of kRows copies of one song (the library's file-system
// view lists them all in one folder).
std::string copiesLibrary(const TempDir& dir) {
  const std::string music = dir / "music";
  runCommand("mkdir -p '" + music + "/many'");
  const std::string song =
      TestMpd::sharedLibrary() + "/Aurora Vale/Northern Lights/01 First Light.ogg";
  // Counting from 100 keeps every name at three digits, song100 to song129, so order by name is
  // also order by number.
  for (int i = 0; i < kRows; ++i)
    runCommand("cp '" + song + "' '" + music + "/many/song" + std::to_string(100 + i) + ".ogg'");
  return music;
}

// Each builder below makes one screen and returns it as an Under, so walk() and expectPainted()
// need not know which screen they drive. The fixture owns the screens and all they are built from.
class TitledLists : public ListScreenTest {
public:
  static void SetUpTestSuite() { mpd = new TestMpd(copiesLibrary(*music)); }
  static void TearDownTestSuite() {
    delete mpd;
    mpd = nullptr;
  }

  void SetUp() override {
    // A fatal failure inside the helper returns only from the helper; this wrapper makes SetUp
    // stop as well.
    ASSERT_NO_FATAL_FAILURE(openTitledList(listRect));
    writeFile("test.conf", listConfig("sk_btn_list=\n"));
    config = std::make_unique<Config>(std::string("test.conf"));
    conn = mpd->connect();
    ASSERT_TRUE(conn->alive());
    keyboard = std::make_unique<Keyboard>(screen, *config);
    playlist = std::make_unique<Playlist>(conn.get(), screen, bg.get(), font.get(), *config,
                                          listRect, rowHeight, rows);
  }
  void TearDown() override {
    // The screens go first, because they were built on the buttons, stats bar, playlist and
    // keyboard released after them. The font goes before the screen is closed.
    library.reset();
    playlists.reset();
    bookmarks.reset();
    buttons.reset();
    stats.reset();
    playlist.reset();
    keyboard.reset();
    font.reset();
    closeScreen();
  }

  Under libraryScreen() {
    sqlite3* db = nullptr;
    // Opening creates the database file if there is none. The schema is put in and the handle
    // closed before SongDb is made.
    EXPECT_EQ(sqlite3_open("songdb", &db), SQLITE_OK);
    sqlite3_exec(db, readFile(TOVIK_SOURCE_DIR "/dist/songdb.sql").c_str(), nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
    songDb = std::make_unique<SongDb>("127.0.0.1", mpd->port(), 5);
    library = std::make_unique<Peek<Browser>>(conn.get(), screen, bg.get(), font.get(), listRect,
                                              *config, rowHeight, rows, *songDb, *keyboard,
                                              *playlist);
    GuiPos none{};
    library->draw(true, 0, false);
    library->ls(config->getItem("LANG_FILESYSTEM"));
    library->draw(true, 0, false);
    // Ends only once the cursor reaches row 1, so the file-system view must list at least two
    // rows.
    while (library->window().cur < 1) {  // down to the folder
      library->processCommand(DOWN, none);
      library->draw(true, 0, false);
    }
    library->processCommand(LIB_SELECT, none);
    return {[this](int c, GuiPos p) {
              library->processCommand(c, p);
              library->draw(false, 66666, false);
            },
            [this] { return library->window(); }};
  }

  Under playlistsScreen() {
    // The files must exist before the browser is built and first drawn.
    for (int i = 0; i < kRows; ++i)
      writeFile(mpd->playlistDir() + "/list" + std::to_string(100 + i) + ".m3u",
                "Aurora Vale/Quiet Hours/01 Dusk.ogg\n");
    playlists = std::make_unique<Peek<PLBrowser>>(conn.get(), screen, bg.get(), font.get(),
                                                  listRect, *config, rowHeight, rows, *playlist,
                                                  *keyboard);
    return {[this](int c, GuiPos p) {
              playlists->processCommand(c, MODE_PLAYLISTS, p);
              playlists->draw(false, 66666, false);
            },
            [this] { return playlists->window(); }};
  }

  Under bookmarksScreen() {
    mkdir("bookmarks", 0755);
    for (int i = 0; i < kRows; ++i)
      writeFile("bookmarks/mark" + std::to_string(100 + i) + ".bkmrk", "x.ogg\n1\n");
    // The scale is filled before the stats bar and the buttons are given it, and both must exist
    // before the bookmarks screen.
    initVolumeScale(table, "on");
    stats = std::make_unique<StatsBar>(conn.get(), nullptr, screen, bg.get(), *config, statsRect,
                                       volumeDirty, *playlist, true, table);
    buttons = std::make_unique<ButtonManager>(conn.get(), nullptr, screen, bg.get(), *config,
                                              table);
    bookmarks = std::make_unique<Peek<Bookmarks>>(conn.get(), screen, bg.get(), font.get(),
                                                  listRect, rowHeight, rows, *playlist, *config,
                                                  *stats, *buttons, true, *keyboard);
    return {[this](int c, GuiPos p) {
              bookmarks->processCommand(c, p);
              bookmarks->draw(false, 66666, false);
            },
            [this] { return bookmarks->window(); }};
  }

  // The cursor's row lies whole inside the list rectangle, under the title,
  // and among the rows the window paints.
  void expectPainted(const Under& under, const std::string& step) {
    const Window w = under.window();
    const int offset = w.cur - w.top;
    // Rows start two row heights below the top of the list. With a row height of 16, row 0 would
    // start at 34 + 32 = 66 and row 7 end at 194, above the bottom edge at 206; row 8 would end at
    // 210 and fail.
    const int y = listRect.y + 2 * rowHeight + offset * rowHeight;
    EXPECT_GE(offset, 0) << step;
    // Not enough alone: a page size too large for the space under the title would pass here, and
    // only the pixel check below catches it.
    EXPECT_LE(offset, w.page) << step;
    EXPECT_LE(y + rowHeight, listRect.y + listRect.h) << step << ": cursor row " << offset;
  }

  void walk(const Under& under) {
    GuiPos none{};
    // Draws once before the window's fields are relied on.
    under.frame(0, none);
    // With 8 rows to a page, last must be above 16. A failure here leaves only this walk; the test
    // goes on to the next screen.
    ASSERT_GT(under.window().last, 2 * (under.window().page + 1)) << "not several pages";
    const int count = under.window().last + 1;
    struct Step {
      int command;
      int times;
      const char* name;
    };
    // The steps run on from each other without a reset. count + 2 presses exceed the number of
    // rows, so the cursor meets the end of the list whatever row it starts from.
    const Step steps[] = {{DOWN, count + 2, "down"}, {UP, count + 2, "up"},
                          {RIGHT, 4, "page down"},   {LEFT, 4, "page up"},
                          {SWIPE_DOWN, count, "swipe down"}};
    for (const Step& step : steps) {
      for (int i = 0; i < step.times; ++i) {
        under.frame(step.command, none);
        expectPainted(under, std::string(step.name) + " " + std::to_string(i + 1));
      }
    }
    // A hold on every pixel row of the list, the strip left alone.
    for (int y = listRect.y + 1; y < listRect.y + listRect.h; ++y) {
      GuiPos at{};
      at.x = 10;
      at.y = y;
      under.frame(TOUCH_HOLD, at);
      expectPainted(under, "hold at y " + std::to_string(y));
    }
  }

  static TempDir* music;
  static TestMpd* mpd;
  // The list ends at 34 + 172 = 206, where the stats bar begins.
  SDL_Rect listRect{0, 34, 320, 172};
  SDL_Rect statsRect{0, 206, 320, 34};
  std::unique_ptr<Config> config;
  std::unique_ptr<mpd_Connection> conn;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<Playlist> playlist;
  std::unique_ptr<SongDb> songDb;
  std::unique_ptr<Peek<Browser>> library;
  std::unique_ptr<Peek<PLBrowser>> playlists;
  // Members rather than locals, since the stats bar and buttons built with them outlive the
  // builder function.
  std::vector<int> table;
  bool volumeDirty = true;
  std::unique_ptr<StatsBar> stats;
  std::unique_ptr<ButtonManager> buttons;
  std::unique_ptr<Peek<Bookmarks>> bookmarks;
};

// Created during static initialisation, so SetUpTestSuite can already use it; the daemon starts
// only there.
TempDir* TitledLists::music = new TempDir;
TestMpd* TitledLists::mpd = nullptr;

TEST_F(TitledLists, TheCursorStaysOnAPaintedRow) {
  // Member pointers delay each build until its turn. All three screens share one connection,
  // playlist and keyboard, and the earlier ones stay alive until TearDown.
  const std::pair<const char*, Under (TitledLists::*)()> screens[] = {
      {"library", &TitledLists::libraryScreen},
      {"saved playlists", &TitledLists::playlistsScreen},
      {"bookmarks", &TitledLists::bookmarksScreen}};
  for (const auto& [name, make] : screens) {
    SCOPED_TRACE(name);
    walk((this->*make)());
  }
}

}  // namespace
