// The main menu on a dummy-driver screen: its three pages painted from a
// small fixture skin (solid icons and highlight), read back from the pixels;
// movement, taps with strict edges and each item's command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/commands.h"
#include "tests/support/appDriver.h"
#include "core/config.h"
#include "dialogs/keyboard.h"
#include "library/playlist.h"
#include "library/songDb.h"
#include "player/menu.h"
#include "player/menuButton.h"
#include "tests/support/program.h"
#include "tests/support/dummyScreen.h"
#include "tests/support/testMpd.h"

namespace {


// Fixture geometry: area 10,20 300x200, cells 60x70, four per row.
// xMargin (300 - 180) / 2 = 60, yMarginMain (200 - 140) / 2 = 30,
// yMarginSub (200 - 70) / 2 = 65.
struct Cell {
  int x, y;
};
const Cell kMainCells[] = {{10, 50}, {70, 50}, {130, 50}, {190, 50},
                           {70, 120}, {130, 120}, {190, 120}};
const Cell kSubCells[] = {{70, 85}, {130, 85}, {190, 85}};

enum class Ink { Other, Ground, Red, Blue, White };

class MenuTest : public DummyScreenTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(openScreen());
    bg.reset(SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xf800, 0x07e0, 0x001f, 0));
    SDL_FillRect(bg.get(), nullptr, SDL_MapRGB(bg->format, 40, 40, 40));
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
    runCommand("mkdir -p skins/t overlays/o");
    // Highlight 40x30 (centred: 10 px in), icons 20x20 (centred: 20 px in).
    image("skins/t/bg_menuItem", 40, 30, "#0000ff");
    for (const char* name : {"np", "cur_pl", "lib", "pls", "bkmrks", "settings", "exit", "main",
                             "update", "options", "detach"})
      image(std::string("overlays/o/menu_") + name, 20, 20, "#ff0000");
    writeFile("test.conf", std::string("skin=t\nsk_overlay=o\n") +
                               "sk_main_x=10\nsk_main_y=20\nsk_main_width=300\n"
                               "sk_main_height=200\nsk_menu_numPerRow=4\n"
                               "sk_menu_colWidth=60\nsk_menu_rowHeight=70\n"
                               "sk_font_menu=" + kFont + "\nsk_font_menu_size=10\n"
                               "sk_seek_textColor=255,255,255\n"
                               "LANG_MENU_NP=Playing\nLANG_MENU_PL=Queue\nLANG_MENU_LIB=Library\n"
                               "LANG_MENU_PLS=Lists\nLANG_MENU_BKMRKS=Marks\nLANG_MENU_SET=Set\n"
                               "LANG_MENU_EXIT=Exit\nLANG_MENU_MAIN=Main\n"
                               "LANG_MENU_UPDATE=Rescan\nLANG_MENU_OPTIONS=Options\n"
                               "LANG_MENU_DETACH=Detach\n");
    config = std::make_unique<Config>(std::string("test.conf"));
    font = openFont(kFont, 10);
    keyboard = std::make_unique<Keyboard>(screen, *config);
    songDb = std::make_unique<SongDb>("127.0.0.1", 1, 1);
    playlist = std::make_unique<Playlist>(nullptr, screen, bg.get(), font.get(), *config, area,
                                          14, 10);
    menu = std::make_unique<Menu>(nullptr, screen, bg.get(), font.get(), area, *config, 14, 10,
                                  *songDb, *keyboard, *playlist);
  }
  void TearDown() override {
    menu.reset();
    playlist.reset();
    songDb.reset();
    keyboard.reset();
    font.reset();
    closeScreen();
  }

  void image(const std::string& path, int w, int h, const std::string& colour) {
    int status = 0;
    runCommand("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:'" +
                   colour + "' PNG32:" + path + ".png",
               &status);
    ASSERT_EQ(status, 0) << path;
  }
  Ink at(int x, int y) const {
    const Uint16 p = static_cast<Uint16*>(screen->pixels)[y * screen->pitch / 2 + x];
    Uint8 r, g, b;
    SDL_GetRGB(p, screen->format, &r, &g, &b);
    if (r >= 38 && r <= 42 && g >= 38 && g <= 42 && b >= 38 && b <= 42) return Ink::Ground;
    if (r > 200 && g < 60 && b < 60) return Ink::Red;
    if (r < 60 && g < 60 && b > 200) return Ink::Blue;
    if (r > 200 && g > 200 && b > 200) return Ink::White;
    return Ink::Other;
  }
  // The cell's picture: icon present, highlight shown, label pixels.
  bool iconAt(Cell c) const { return at(c.x + 25, c.y + 5) == Ink::Red; }
  bool markedAt(Cell c) const { return at(c.x + 12, c.y + 25) == Ink::Blue; }
  int labelPixels(Cell c) const {
    int n = 0;
    for (int y = c.y + 48; y < c.y + 64; ++y)
      for (int x = c.x; x < c.x + 60; ++x) n += at(x, y) == Ink::White;
    return n;
  }
  // Draws unforced and reports which cells of the page are marked.
  std::vector<int> markedCells(const Cell* cells, int count) {
    menu->draw(true, 0, false);
    std::vector<int> marked;
    for (int i = 0; i < count; ++i)
      if (markedAt(cells[i])) marked.push_back(i);
    return marked;
  }
  int send(int command, int x = 0, int y = 0) {
    GuiPos pos{x, y};
    return menu->processCommand(command, pos);
  }
  // Every drawer leaves its clip rectangle set.
  void blank() {
    SDL_SetClipRect(screen, nullptr);
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
  }
  int sel() const { return menu->onSubPage() ? menu->subSel() : menu->mainSel(); }

  SurfacePtr bg;
  FontPtr font;
  SDL_Rect area{10, 20, 300, 200};
  std::unique_ptr<Config> config;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<SongDb> songDb;
  std::unique_ptr<Playlist> playlist;
  std::unique_ptr<Menu> menu;
};

}  // namespace

TEST_F(MenuTest, FirstDrawPaintsTheMainPageWithTheFirstItemMarked) {
  EXPECT_FALSE(menu->initialised());
  menu->draw(false, 0, false);
  ASSERT_TRUE(menu->initialised());
  EXPECT_FALSE(menu->onSubPage());
  ASSERT_EQ(menu->shownItems().size(), 7u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_TRUE(iconAt(kMainCells[i])) << i;
    EXPECT_EQ(markedAt(kMainCells[i]), i == 0) << i;
    EXPECT_GT(labelPixels(kMainCells[i]), 10) << i;
  }
  // The highlight sits at the cell's top, centred; the icon over it.
  EXPECT_EQ(at(kMainCells[0].x + 10, kMainCells[0].y + 25), Ink::Blue);
  EXPECT_EQ(at(kMainCells[0].x + 9, kMainCells[0].y + 25), Ink::Ground);
  EXPECT_EQ(at(kMainCells[0].x + 20, kMainCells[0].y), Ink::Red);
  EXPECT_EQ(at(kMainCells[0].x + 19, kMainCells[0].y), Ink::Blue);
  // The area is restored from the background, nothing outside it is touched.
  EXPECT_EQ(at(12, 22), Ink::Ground);
  EXPECT_EQ(at(5, 5), Ink::Other);
  EXPECT_EQ(at(315, 230), Ink::Other);
}

TEST_F(MenuTest, PaintsOnlyWhenForcedOrChangedAndUncovered) {
  menu->draw(false, 0, false);
  blank();
  menu->draw(false, 0, false);  // nothing changed
  EXPECT_FALSE(iconAt(kMainCells[0]));
  send(RIGHT);
  menu->draw(false, 0, true);  // covered
  EXPECT_FALSE(iconAt(kMainCells[0]));
  menu->draw(false, 0, false);
  EXPECT_TRUE(iconAt(kMainCells[0]));
  EXPECT_FALSE(markedAt(kMainCells[0]));
  EXPECT_TRUE(markedAt(kMainCells[1]));
  blank();
  menu->draw(true, 0, true);  // forced paints also while covered
  EXPECT_TRUE(markedAt(kMainCells[1]));
}

TEST_F(MenuTest, MovementWithoutWrapAround) {
  menu->draw(false, 0, false);
  struct Step {
    int command;
    int expected;
  };
  // Main page, four per row: UP from the second row goes to item 0, DOWN
  // from the first to item 4, LEFT and RIGHT stop at the ends.
  const Step steps[] = {{LEFT, 0},  {UP, 0},    {RIGHT, 1}, {RIGHT, 2}, {UP, 2},
                        {DOWN, 4},  {DOWN, 4},  {RIGHT, 5}, {UP, 0},    {RIGHT, 1},
                        {RIGHT, 2}, {RIGHT, 3}, {RIGHT, 4}, {RIGHT, 5}, {RIGHT, 6},
                        {RIGHT, 6}, {DOWN, 6},  {LEFT, 5},  {UP, 0}};
  for (const Step& s : steps) {
    EXPECT_EQ(send(s.command), s.command);
    EXPECT_EQ(sel(), s.expected) << "after " << s.command;
    EXPECT_EQ(markedCells(kMainCells, 7), std::vector<int>{s.expected}) << s.command;
  }
  // The settings page (three items, fewer than a row): UP and DOWN stay.
  menu->draw(false, 0, false);
  EXPECT_EQ(send(SHOW_SETTINGS_MENU), SHOW_SETTINGS_MENU);
  ASSERT_TRUE(menu->onSubPage());
  const Step sub[] = {{RIGHT, 1}, {DOWN, 1}, {UP, 1}, {RIGHT, 2}, {RIGHT, 2}, {LEFT, 1},
                      {LEFT, 0},  {LEFT, 0}};
  for (const Step& s : sub) {
    send(s.command);
    EXPECT_EQ(sel(), s.expected) << "after " << s.command;
    EXPECT_EQ(markedCells(kSubCells, 3), std::vector<int>{s.expected}) << s.command;
  }
}

TEST_F(MenuTest, TapsAreStrictOnEveryEdge) {
  menu->draw(false, 0, false);
  // Item 1's touch rectangle: the icon's left edge (cell x + 20), the
  // cell's top, the cell's size: 90,50 60x70.
  struct Case {
    int x, y, result, sel;
  };
  const Case cases[] = {
      {90, 60, TOUCH_TAP, 0},        {91, 60, SHOW_PLAYLIST, 1}, {149, 60, SHOW_PLAYLIST, 1},
      {150, 60, TOUCH_TAP, 1},       {100, 50, TOUCH_TAP, 1},    {100, 51, SHOW_PLAYLIST, 1},
      {100, 119, SHOW_PLAYLIST, 1},  {100, 120, TOUCH_TAP, 1},   {5, 5, TOUCH_TAP, 1},
      {151, 60, SHOW_LIBRARY, 2},    {41, 100, SHOW_NOW_PLAYING, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(send(TOUCH_TAP, c.x, c.y), c.result) << c.x << "," << c.y;
    EXPECT_EQ(sel(), c.sel) << c.x << "," << c.y;
    EXPECT_EQ(markedCells(kMainCells, 7), std::vector<int>{c.sel}) << c.x << "," << c.y;
  }
  // A tap on the marked item keeps it marked; a hold passes through.
  EXPECT_EQ(send(TOUCH_TAP, 41, 100), SHOW_NOW_PLAYING);
  EXPECT_EQ(send(TOUCH_HOLD, 41, 100), TOUCH_HOLD);
  EXPECT_EQ(markedCells(kMainCells, 7), std::vector<int>{0});
}

TEST_F(MenuTest, EachItemYieldsItsCodeAndTheSubPagesShareTheirSelection) {
  menu->draw(false, 0, false);
  const int mainCodes[] = {SHOW_NOW_PLAYING, SHOW_PLAYLIST, SHOW_LIBRARY, SHOW_PLAYLISTS,
                           SHOW_BOOKMARKS};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(send(MENU_SELECT), mainCodes[i]) << i;
    EXPECT_FALSE(menu->onSubPage());
    send(RIGHT);
  }
  // "settings" switches to the settings page before it answers.
  EXPECT_EQ(send(MENU_SELECT), SHOW_SETTINGS_MENU);
  ASSERT_TRUE(menu->onSubPage());
  EXPECT_EQ(markedCells(kSubCells, 3), std::vector<int>{0});
  EXPECT_EQ(send(MENU_SELECT), SHOW_MENU);
  EXPECT_FALSE(menu->onSubPage());
  EXPECT_EQ(markedCells(kMainCells, 7), std::vector<int>{5});  // mainSel kept
  EXPECT_EQ(send(MENU_SELECT), SHOW_SETTINGS_MENU);
  send(RIGHT);
  EXPECT_EQ(send(MENU_SELECT), UPDATE_DB);
  send(RIGHT);
  EXPECT_EQ(send(MENU_SELECT), SHOW_SETTINGS);
  EXPECT_TRUE(menu->onSubPage());
  // subSel (2) goes with us to the exit page.
  EXPECT_EQ(send(TOUCH_TAP, kSubCells[0].x + 30, kSubCells[0].y + 30), SHOW_MENU);
  EXPECT_FALSE(menu->onSubPage());
  EXPECT_EQ(menu->subSel(), 0);
  send(RIGHT);
  EXPECT_EQ(send(MENU_SELECT), SHOW_EXIT_MENU);
  ASSERT_TRUE(menu->onSubPage());
  EXPECT_EQ(markedCells(kSubCells, 3), std::vector<int>{0});
  send(RIGHT);
  EXPECT_EQ(send(MENU_SELECT), DETACH_CLIENT);
  send(RIGHT);
  EXPECT_EQ(send(MENU_SELECT), EXIT);
  EXPECT_EQ(send(TOUCH_TAP, kSubCells[1].x + 30, kSubCells[1].y + 30), DETACH_CLIENT);
  EXPECT_EQ(markedCells(kSubCells, 3), std::vector<int>{1});
  EXPECT_EQ(send(MENU_SELECT), DETACH_CLIENT);
  // Sub-page selection shared: options, back to main, exit opens with 2.
  send(SHOW_SETTINGS_MENU);
  send(RIGHT);
  EXPECT_EQ(menu->subSel(), 2);
  send(SHOW_MENU);
  EXPECT_EQ(send(SHOW_EXIT_MENU), SHOW_EXIT_MENU);
  EXPECT_EQ(markedCells(kSubCells, 3), std::vector<int>{2});
  EXPECT_EQ(send(MENU_SELECT), EXIT);
}

TEST_F(MenuTest, OtherCommandsPassThroughAndMarkNothing) {
  menu->draw(false, 0, false);
  for (int command : {-1, 0, VOL_UP, PL_NEXT, SHOW_TOUCH_POPUP, MENU_CANCEL}) {
    EXPECT_EQ(send(command, 100, 60), command);
    EXPECT_EQ(markedCells(kMainCells, 7), std::vector<int>{0}) << command;
  }
}

TEST_F(MenuTest, MissingImagesLeaveLabelsAndWorkingNavigation) {
  runCommand("rm skins/t/bg_menuItem.png overlays/o/menu_np.png");
  testing::internal::CaptureStdout();
  menu->draw(false, 0, false);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Unable to load button image: "), std::string::npos);
  EXPECT_NE(out.find("Unable to load alt button image: "), std::string::npos);
  EXPECT_FALSE(iconAt(kMainCells[0]));
  EXPECT_GT(labelPixels(kMainCells[0]), 10);  // centred on the cell
  EXPECT_TRUE(iconAt(kMainCells[1]));
  EXPECT_FALSE(markedAt(kMainCells[0]));
  // Without a highlight the touch area is the icon's own 20x20 at x + 20.
  EXPECT_EQ(send(TOUCH_TAP, 91, 51), SHOW_PLAYLIST);
  EXPECT_EQ(send(TOUCH_TAP, 91, 70), TOUCH_TAP);
  // Without an icon it is the whole cell.
  EXPECT_EQ(send(TOUCH_TAP, 11, 119), SHOW_NOW_PLAYING);
  send(RIGHT);
  EXPECT_EQ(sel(), 1);
}

TEST(MenuButtonTransport, SkinKeyedImagesAndHoldForSeeking) {
  TempDir dir;
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
  SDL_Surface* screen = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
  ASSERT_TRUE(screen);
  runCommand("mkdir -p overlays/o && convert -size 30x20 xc:blue PNG32:overlays/o/ff_back.png"
             " && convert -size 16x16 xc:red PNG32:overlays/o/ff.png");
  writeFile("t.conf", "sk_overlay=o\nsk_ff_x=100\nsk_ff_y=50\nsk_ff_width=40\nsk_ff_height=40\n"
                      "sk_prev_x=10\nsk_prev_y=50\nsk_prev_width=40\nsk_prev_height=40\n");
  Config config(std::string("t.conf"));
  MenuButton ff("", "ff", nullptr);
  ff.init(config, PL_FF);
  EXPECT_EQ(ff.touchRect.x, 100);
  EXPECT_EQ(ff.touchRect.w, 30);
  EXPECT_EQ(ff.touchRect.h, 20);
  GuiPos inside{101, 51}, edge{130, 60};
  EXPECT_EQ(ff.processCommand(TOUCH_HOLD, inside), PL_FF);
  EXPECT_EQ(ff.processCommand(TOUCH_TAP, inside), PL_FF);
  EXPECT_EQ(ff.processCommand(TOUCH_HOLD, edge), TOUCH_HOLD);
  MenuButton prev("", "prev", nullptr);
  prev.init(config, PL_PREV);  // no images: the skin's rectangle
  GuiPos p{11, 51};
  EXPECT_EQ(prev.processCommand(TOUCH_HOLD, p), TOUCH_HOLD);
  EXPECT_EQ(prev.processCommand(TOUCH_TAP, p), PL_PREV);
  // Copies share the pictures and keep their own marks.
  MenuButton copy = ff;
  copy.selected = false;
  ff.draw(screen, screen, true);
  copy.draw(screen, screen, true);
  GuiPos none{0, 0};
  EXPECT_EQ(copy.processCommand(MENU_SELECT, none), MENU_SELECT);
  EXPECT_EQ(ff.processCommand(MENU_SELECT, none), PL_FF);
  SDL_Quit();
  if (chdir("/") != 0) ADD_FAILURE();
}

// In the frame loop: SHOW_MENU makes view 5 and paints the menu over the
// queue; SHOW_TOUCH_POPUP in view 5 opens the touch popup over it.
TEST(MenuInTheLoop, ShowsTheMenuAndOpensTheTouchPopup) {
  RunDir dir;
  ASSERT_EQ(dir.startDaemon(), 0);
  ASSERT_TRUE(dir.waitForDaemon());
  dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n");
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  auto app = std::make_unique<AppDriver>(true);
  ASSERT_EQ(app->setUp(), -1);
  SDL_Surface* screen = SDL_GetVideoSurface();
  ASSERT_TRUE(screen);
  const auto rgb = [&](int x, int y) {
    const Uint16 p = static_cast<Uint16*>(screen->pixels)[y * screen->pitch / 2 + x];
    Uint8 r, g, b;
    SDL_GetRGB(p, screen->format, &r, &g, &b);
    return std::vector<int>{r, g, b};
  };
  const auto near = [](const std::vector<int>& c, int r, int g, int b) {
    return std::abs(c[0] - r) < 12 && std::abs(c[1] - g) < 12 && std::abs(c[2] - b) < 12;
  };
  // The icon tiles (22,34,47) of the default skin's main page.
  const Cell cells[] = {{4, 47}, {82, 47}, {160, 47}, {238, 47}, {43, 127}, {121, 127},
                        {199, 127}};
  const auto tiles = [&] {
    int n = 0;
    for (const Cell& c : cells) n += near(rgb(c.x + 22, c.y + 24), 22, 34, 47);
    return n;
  };
  const auto framePixels = [&] {
    int n = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) n += near(rgb(x, y), 63, 167, 214);
    return n;
  };
  ASSERT_TRUE(app->runFrame());
  EXPECT_EQ(app->view(), MODE_PLAYLIST);
  EXPECT_EQ(tiles(), 0);
  app->queueCommand(SHOW_MENU);
  ASSERT_TRUE(app->runFrame());
  EXPECT_EQ(app->view(), MODE_MENU);
  EXPECT_EQ(tiles(), 7);
  EXPECT_TRUE(app->menu().initialised());
  const int before = framePixels();
  app->queueCommand(SHOW_TOUCH_POPUP);
  ASSERT_TRUE(app->runFrame());
  EXPECT_EQ(app->view(), MODE_MENU);
  EXPECT_GT(framePixels(), before + 100);
  // The popup closes again on a cancel, and the menu shows whole.
  app->queueCommand(MENU_CANCEL);
  ASSERT_TRUE(app->runFrame());
  ASSERT_TRUE(app->runFrame());
  EXPECT_LE(framePixels(), before);
  EXPECT_EQ(tiles(), 7);
  // A key's MENU_SELECT reaches the menu: the marked item (now playing).
  app->queueCommand(MENU_SELECT);
  ASSERT_TRUE(app->runFrame());
  EXPECT_EQ(app->view(), MODE_NOW_PLAYING);
  app->queueCommand(DETACH_CLIENT);
  EXPECT_FALSE(app->runFrame());
  EXPECT_EQ(app->shutdown(), 0);
  app.reset();
  if (chdir("/") != 0) ADD_FAILURE();
}

// The shipped skin: a tap anywhere in a cell, its left part included,
// selects that cell's own item, on every page.
TEST(MenuOnTheShippedSkin, EveryPartOfACellSelectsItsOwnItem) {
  RunDir dir;
  InRunDir cwd(dir);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
  ASSERT_EQ(TTF_Init(), 0);
  SDL_Surface* screen = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
  ASSERT_TRUE(screen);
  {
    Config config;
    SDL_Rect area{static_cast<Sint16>(config.getItemAsNum("sk_main_x")),
                  static_cast<Sint16>(config.getItemAsNum("sk_main_y")),
                  static_cast<Uint16>(config.getItemAsNum("sk_main_width")),
                  static_cast<Uint16>(config.getItemAsNum("sk_main_height"))};
    FontPtr font = openFont(kFont, 12);
    Keyboard keyboard(screen, config);
    SongDb songDb("127.0.0.1", 1, 1);
    Playlist playlist(nullptr, screen, screen, font.get(), config, area, 17, 8);
    Menu menu(nullptr, screen, screen, font.get(), area, config, 17, 8, songDb, keyboard,
              playlist);
    menu.draw(true, 0, false);
    // Cells of 78x80 in the list area (4,42 312x170): the main page's first
    // row from x 4 at y 47, its second from x 43 at y 127; a sub page's row
    // from x 43 at y 87.
    const struct {
      int page;  // the code that shows the page
      int x, y;
      int code;
    } cells[] = {{SHOW_MENU, 4, 47, SHOW_NOW_PLAYING},    {SHOW_MENU, 82, 47, SHOW_PLAYLIST},
                 {SHOW_MENU, 160, 47, SHOW_LIBRARY},      {SHOW_MENU, 238, 47, SHOW_PLAYLISTS},
                 {SHOW_MENU, 43, 127, SHOW_BOOKMARKS},    {SHOW_MENU, 121, 127, SHOW_SETTINGS_MENU},
                 {SHOW_MENU, 199, 127, SHOW_EXIT_MENU},   {SHOW_SETTINGS_MENU, 43, 87, SHOW_MENU},
                 {SHOW_SETTINGS_MENU, 121, 87, UPDATE_DB}, {SHOW_SETTINGS_MENU, 199, 87, SHOW_SETTINGS},
                 {SHOW_EXIT_MENU, 43, 87, SHOW_MENU},     {SHOW_EXIT_MENU, 121, 87, DETACH_CLIENT},
                 {SHOW_EXIT_MENU, 199, 87, EXIT}};
    for (const auto& cell : cells) {
      for (int dx : {1, 10, 19, 39, 58, 77}) {
        GuiPos none{0, 0};
        menu.processCommand(cell.page, none);
        GuiPos tap{cell.x + dx, cell.y + 10};
        EXPECT_EQ(menu.processCommand(TOUCH_TAP, tap), cell.code)
            << "cell at " << cell.x << "," << cell.y << " tapped " << dx << " px in";
      }
    }
  }
  TTF_Quit();
  SDL_Quit();
}
