// The popup list dialog on a real 320x240x16 surface of the dummy driver:
// its rows and placement for each view, movement, taps, the row-to-command
// mapping, the key help read from a real "keys" file, and the pixels it
// paints over the view. Then the frame loop opening and closing it.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/appDriver.h"
#include "core/commands.h"
#include "core/config.h"
#include "core/gp2xregs.h"
#include "core/sdlHandles.h"
#include "dialogs/popup.h"
#include "tests/support/program.h"
#include "tests/support/dummyScreen.h"
#include "tests/support/testMpd.h"

namespace {


// Opens the dialog's state to the tests; the behaviour is the dialog's own.
class TestPopup : public Popup {
public:
  using Popup::Popup;
  using Popup::borderRect;
  using Popup::curItem;
  using Popup::lastItem;
  using Popup::listing;
  using Popup::popupType;
  using Popup::rowCommands;
  using Popup::rowHeight;
  using Popup::rowLookup;
  using Popup::rowsMinusOne;
  using Popup::showGlobalBindings;
  using Popup::title;
  using Popup::topItem;

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& row : listing) out.push_back(row.first);
    return out;
  }
};

struct Rgb {
  Uint8 r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

// Components of 0 and 255 read back exactly from a 16-bit surface.
const Rgb kView{0, 255, 255};
const Rgb kBack{0, 0, 255};
const Rgb kBorder{0, 255, 0};
const Rgb kItem{255, 255, 0};
const Rgb kCurItem{255, 0, 255};
const Rgb kCurBg{255, 0, 0};

std::string colorText(Rgb c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

void writeSolid(const std::string& path, int w, int h, Rgb c) {
  SurfacePtr image(SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xff0000, 0x00ff00, 0x0000ff, 0));
  ASSERT_TRUE(image);
  SDL_FillRect(image.get(), nullptr, SDL_MapRGB(image->format, c.r, c.g, c.b));
  ASSERT_EQ(SDL_SaveBMP(image.get(), path.c_str()), 0) << path;
}

Rgb pixel(SDL_Surface* s, int x, int y) {
  const Uint16 value = static_cast<Uint16*>(s->pixels)[y * s->pitch / 2 + x];
  Rgb c{};
  SDL_GetRGB(value, s->format, &c.r, &c.g, &c.b);
  return c;
}

// Pixels within 40 of c in every channel: glyph cores, not their blended edges.
int count(SDL_Surface* s, int x0, int y0, int x1, int y1, Rgb c) {
  auto near = [](int a, int b) { return a - b <= 40 && b - a <= 40; };
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(s->h, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(s->w, x1); ++x) {
      const Rgb p = pixel(s, x, y);
      if (near(p.r, c.r) && near(p.g, c.g) && near(p.b, c.b)) ++n;
    }
  }
  return n;
}

const char* const kKeys =
    "# help fixture\n"
    "RIGHT=Right,GAME_RIGHT,\n"
    "LEFT=Left,\n"
    "UP=Up,HOLD_Up,\n"
    "DOWN=GAME_L+GAME_R,\n"
    "SHOW_CONTROLS=c\n"
    "PL_PLAY_PAUSE=Space,p,GAME_B,\n"
    "PL_STOP=HOLD_s,\n"
    "PL_NEXT=n+m,\n"
    "LIB_SELECT=Space,\n";

// The dialog over a view colour, in a TempDir the test runs in, with a
// settings store of its own: skin keys, texts and a "keys" file.
class PopupTest : public ::testing::Test {
protected:
  void SetUp() override {
    char* cwd = getcwd(nullptr, 0);
    saved = cwd;
    free(cwd);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_EQ(TTF_Init(), 0);
    screen = SDL_SetVideoMode(320, 240, 16, 0);
    ASSERT_TRUE(screen) << SDL_GetError();
    ASSERT_EQ(system("mkdir -p skins/test"), 0);
    writeSolid("skins/test/bg_curItem.png", 312, 17, kCurBg);
    writeSolid("skins/test/up.png", 25, 25, kView);
    writeSolid("skins/test/down.png", 25, 25, kView);
    writeSolid("skins/test/pause.png", 20, 20, kView);
    writeFile("keys", kKeys);
    writeFile("store",
              std::string("skin=test\n") + "sk_font_popup=" + kFont + "\n" +
                  "sk_font_popup_size=12\n"
                  "sk_font_popup_extra_spacing=1.0\n"
                  "sk_popup_backColor=" + colorText(kBack) + "\n" +
                  "sk_popup_borderColor=" + colorText(kBorder) + "\n" +
                  "sk_popup_itemColor=" + colorText(kItem) + "\n" +
                  "sk_popup_curItemColor=" + colorText(kCurItem) + "\n" +
                  "LANG_TS_POPUP=Actions\n"
                  "LANG_RET_TO_PLAYER=Back\n"
                  "LANG_MENU_MAIN=Main menu\n"
                  "LANG_DISPLAY_OVERLAY=Controls\n"
                  "LANG_GLOBAL_BINDINGS=Global keys\n"
                  "LANG_BINDINGS=View keys\n"
                  "LANG_MENU=Menu\n"
                  "BIND_RIGHT=Page down\n"
                  "BIND_LEFT=Page up\n"
                  "BIND_UP=Up\n"
                  "BIND_DOWN=Down\n"
                  "BIND_PL_PLAY_PAUSE=Play\n"
                  "BIND_PL_STOP=Stop\n"
                  "BIND_PL_NEXT=Next\n"
                  "BIND_LIB_SELECT=Open\n"
                  "BIND_LIB_STOP=Stop it\n"
                  "BIND_PL_REMOVE_FROM_PL=Remove\n"
                  "BIND_BOOKMRK_DEL=Delete\n");
    store = std::make_unique<Config>("store");
    popup = makePopup();
  }
  void TearDown() override {
    popup.reset();
    SDL_Quit();
    if (chdir(saved.c_str()) != 0) std::perror("chdir back");
  }
  std::unique_ptr<TestPopup> makePopup() {
    area.x = (320 - 150) / 2;
    area.y = (240 - 100) / 2;
    area.w = 150;
    area.h = 100;
    return std::make_unique<TestPopup>(nullptr, screen, *store, area, 17, 4, regs);
  }
  void paintView() {
    SDL_SetClipRect(screen, nullptr);
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, kView.r, kView.g, kView.b));
  }
  // Moves the current row to index by DOWN presses from the top.
  void select(int index) {
    GuiPos pos;
    while (popup->curItem != index) ASSERT_EQ(popup->processCommand(DOWN, pos), 0);
  }
  int tap(int x, int y) {
    GuiPos pos;
    pos.x = x;
    pos.y = y;
    return popup->processCommand(TOUCH_TAP, pos);
  }

  TempDir dir;
  std::string saved;
  SDL_Surface* screen = nullptr;
  std::unique_ptr<Config> store;
  GP2XRegs regs;
  SDL_Rect area{};
  std::unique_ptr<TestPopup> popup;
};

}  // namespace

TEST_F(PopupTest, ConstructionTakesRowHeightAndStateFromTheSkin) {
  FontPtr font = openFont(kFont, 12);
  EXPECT_EQ(popup->rowHeight, TTF_FontLineSkip(font.get()));
  EXPECT_EQ(popup->rowHeight, 14);
  EXPECT_EQ(popup->popupType, SELECT_POPUP);
  EXPECT_FALSE(popup->showGlobalBindings);
  EXPECT_TRUE(popup->rowCommands.empty());
  EXPECT_EQ(popup->title, "");
  EXPECT_EQ(popup->borderRect.x, 84);
  EXPECT_EQ(popup->borderRect.y, 69);
  EXPECT_EQ(popup->borderRect.w, 152);
  EXPECT_EQ(popup->borderRect.h, 102);
  // The table of the area as it is: lines 0 .. 70 + 100 - 6.
  EXPECT_EQ(popup->rowLookup.size(), 165u);
}

TEST_F(PopupTest, AFontThatDoesNotOpenOrAZeroRowHeightIsAClearError) {
  store->setItem("sk_font_popup", "nowhere.ttf");
  try {
    makePopup();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("nowhere.ttf"), std::string::npos) << e.what();
  }
  store->setItem("sk_font_popup", kFont);
  store->setItem("sk_font_popup_extra_spacing", "0");
  try {
    makePopup();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("sk_font_popup_extra_spacing"), std::string::npos);
  }
}

TEST_F(PopupTest, TouchMenuRowsCommandsAndPlacementPerView) {
  struct Case {
    int view;
    std::vector<std::string> texts;
    std::vector<int> commands;
  };
  // Absent texts keep their blanks.
  const std::vector<Case> cases = {
      {MODE_LIBRARY,
       {"   Back", "   Main menu", " ", "   ", "   Stop it", "   ", "   ", "   "},
       {0, SHOW_MENU, 0, PLAY_PAUSE, STOP, LIB_ADD_TO_PL, LIB_ADD_AS_PL, QUEUE}},
      {MODE_PLAYLIST,
       {"   Back", "   Main menu", " ", "   Controls", "   Remove", "   ", "   "},
       {0, SHOW_MENU, 0, SHOW_CONTROLS, PL_REMOVE_FROM_PL, PL_MOVE_IN_PL, QUEUE}},
      {MODE_NOW_PLAYING, {"   Back", "   Main menu", " "}, {0, SHOW_MENU, 0}},
      {MODE_PLAYLISTS,
       {"   Back", "   Main menu", " ", "   ", "   ", "   ", "   "},
       {0, SHOW_MENU, 0, PLAY_PAUSE, STOP, PLBROWSE_DEL, PLBROWSE_APPEND}},
      {MODE_BOOKMARKS,
       {"   Back", "   Main menu", " ", "   ", "   ", "   Delete"},
       {0, SHOW_MENU, 0, PLAY_PAUSE, STOP, BOOKMRK_DEL}},
      {MODE_MENU, {"   Back", " "}, {0, 0}},
      {MODE_SETTINGS, {"   Back", "   Main menu", " "}, {0, SHOW_MENU, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("view " + std::to_string(c.view));
    ASSERT_EQ(popup->showPopupTouch(screen, *store, c.view), 1);
    EXPECT_EQ(popup->texts(), c.texts);
    EXPECT_EQ(popup->popupType, MENU_POPUP);
    EXPECT_EQ(popup->title, "   Actions");
    const int n = static_cast<int>(c.texts.size());
    EXPECT_EQ(popup->lastItem, n - 1);
    EXPECT_EQ(popup->rowCommands.size(), c.texts.size());
    const int height = (n + 2) * 14 + 10;
    EXPECT_EQ(area.x, 90);
    EXPECT_EQ(area.y, (240 - height) / 2);
    EXPECT_EQ(area.w, 140);
    EXPECT_EQ(area.h, height);
    EXPECT_EQ(popup->rowsMinusOne, (height - 28) / 14);
    // Every row runs its own command, chosen by key or by tap.
    for (int row = 0; row < n; ++row) {
      select(row);
      EXPECT_EQ(popup->processPopupCommand(), c.commands[static_cast<size_t>(row)]) << row;
    }
    EXPECT_EQ(popup->curItem, n - 1);
  }
}

TEST_F(PopupTest, AnOpeningReplacesTheRowsAndStartsAtTheTop) {
  popup->showPopupTouch(screen, *store, MODE_LIBRARY);
  select(5);
  popup->showPopupTouch(screen, *store, MODE_PLAYLIST);
  EXPECT_EQ(popup->curItem, 0);
  EXPECT_EQ(popup->topItem, 0);
  select(3);
  EXPECT_EQ(popup->processPopupCommand(), SHOW_CONTROLS);
}

TEST_F(PopupTest, MovementWrapsAndScrollsThePage) {
  GuiPos pos;
  // Library menu: 8 rows on a page of 16: the page top stays 0.
  popup->showPopupTouch(screen, *store, MODE_LIBRARY);
  EXPECT_EQ(popup->processCommand(UP, pos), 0);
  EXPECT_EQ(popup->curItem, 7);
  EXPECT_EQ(popup->topItem, 0);
  EXPECT_EQ(popup->processCommand(DOWN, pos), 0);
  EXPECT_EQ(popup->curItem, 0);
  EXPECT_EQ(popup->topItem, 0);

  // The same rows on a page of 3.
  SDL_Rect small{100, 50, 140, 3 * 14 + 28};
  popup->setSize(small);
  ASSERT_EQ(popup->rowsMinusOne, 3);
  struct Step {
    int command, cur, top;
  };
  const Step steps[] = {{DOWN, 1, 0}, {DOWN, 2, 0}, {DOWN, 3, 1}, {DOWN, 4, 2},
                        {UP, 3, 2},   {UP, 2, 1},   {UP, 1, 0},   {UP, 0, 0},
                        {UP, 7, 5},   {DOWN, 0, 0}};
  for (const Step& s : steps) {
    EXPECT_EQ(popup->processCommand(s.command, pos), 0);
    EXPECT_EQ(popup->curItem, s.cur);
    EXPECT_EQ(popup->topItem, s.top);
  }
}

TEST_F(PopupTest, CommandsItDoesNotUsePassThrough) {
  popup->showPopupTouch(screen, *store, MODE_PLAYLIST);
  GuiPos pos;
  for (int command : {MENU_CANCEL, LEFT, RIGHT, MENU_HELP, PLAY_PAUSE, TOUCH_HOLD, 0, -1})
    EXPECT_EQ(popup->processCommand(command, pos), command);
  EXPECT_EQ(popup->processCommand(MENU_SELECT, pos), MENU_SELECT);
  EXPECT_EQ(popup->curItem, 0);
}

TEST_F(PopupTest, TapsChooseRowsInsideTheBandOnly) {
  popup->showPopupTouch(screen, *store, MODE_PLAYLIST);  // 7 rows, 136 high at 90,52
  ASSERT_EQ(area.y, 52);
  const int top = area.y, bottom = area.y + area.h, right = area.x + area.w;
  const int firstRow = top + 2 * 14 + 5;
  struct Case {
    int x, y, result, cur;
  };
  const Case cases[] = {
      {100, top, 0, -1},                  // the area's first line: nothing
      {100, bottom, 0, -1},               // the frame line below
      {100, top + 1, MENU_SELECT, 0},     // the title band: the first row
      {100, firstRow + 14, MENU_SELECT, 0},   // the first row is one line taller
      {100, firstRow + 15, MENU_SELECT, 1},
      {100, firstRow + 3 * 14 + 5, MENU_SELECT, 3},
      {right - 41, firstRow + 3 * 14 + 5, MENU_SELECT, 3},
      {right - 40, firstRow + 3 * 14 + 5, 0, -1},  // the right-hand strip
      {2, firstRow + 4 * 14 + 5, MENU_SELECT, 4},  // no left edge test
      {100, bottom - 6, MENU_SELECT, 6},  // below the last row: the last row
      {100, bottom - 5, 0, -1},           // the bottom margin: nothing
      {100, bottom - 1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tap " + std::to_string(c.x) + "," + std::to_string(c.y));
    popup->curItem = 2;
    EXPECT_EQ(tap(c.x, c.y), c.result);
    EXPECT_EQ(popup->curItem, c.cur < 0 ? 2 : c.cur);
  }
  // A tapped row runs at once.
  ASSERT_EQ(tap(100, firstRow + 4 * 14 + 5), MENU_SELECT);
  EXPECT_EQ(popup->processPopupCommand(), PL_REMOVE_FROM_PL);
}

TEST_F(PopupTest, HelpShowsTheKeysAsTheFileSpellsThem) {
  ASSERT_EQ(popup->showPopupHelp(screen, *store, MODE_PLAYLIST), 1);
  Config keys("keys");
  std::vector<std::string> rows = popup->texts();
  ASSERT_EQ(rows.size(), 15u);
  EXPECT_EQ(rows[0], "  Global keys");
  EXPECT_EQ(rows[1], "  Back");
  EXPECT_EQ(rows[2], " ");
  EXPECT_EQ(rows[3], "  Play   Space,p,GAME_B,");
  EXPECT_EQ(rows[4], "  Stop   HOLD_s,");
  EXPECT_EQ(rows[5], "  Next   n+m,");
  EXPECT_EQ(rows[6], "     ");  // neither text nor keys
  EXPECT_EQ(popup->title, "  Menu      tovik v0.4.6");
  EXPECT_EQ(popup->listing[0].second, ACTION_TOGGLE_BINDINGS);
  for (size_t i = 1; i < popup->listing.size(); ++i) EXPECT_EQ(popup->listing[i].second, ACTION_NONE);

  // The global section, by the first row.
  ASSERT_EQ(popup->processPopupCommand(), MENU_HELP);
  EXPECT_TRUE(popup->showGlobalBindings);
  popup->showPopupHelp(screen, *store, MODE_PLAYLIST);
  rows = popup->texts();
  ASSERT_EQ(rows.size(), 13u);
  EXPECT_EQ(rows[0], "  View keys");
  EXPECT_EQ(rows[3], "  Page down   Right,GAME_RIGHT,");
  EXPECT_EQ(rows[4], "  Page up   Left,");
  EXPECT_EQ(rows[5], "  Up   Up,HOLD_Up,");
  EXPECT_EQ(rows[6], "  Down   GAME_L+GAME_R,");
  EXPECT_EQ(rows[7], "     " + keys.getItem("SHOW_CONTROLS"));

  // Read again at every opening.
  writeFile("keys", "RIGHT=HOLD_Right,\n");
  popup->showPopupHelp(screen, *store, MODE_LIBRARY);
  EXPECT_EQ(popup->texts()[3], "  Page down   HOLD_Right,");
}

TEST_F(PopupTest, HelpSectionsPerViewAndItsFixedHeight) {
  const std::pair<int, size_t> cases[] = {{MODE_LIBRARY, 10},  {MODE_PLAYLIST, 15},
                                          {MODE_NOW_PLAYING, 12}, {MODE_PLAYLISTS, 8},
                                          {MODE_BOOKMARKS, 7}, {MODE_MENU, 3},
                                          {MODE_SETTINGS, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE("view " + std::to_string(c.first));
    popup->showPopupHelp(screen, *store, c.first);
    EXPECT_EQ(popup->texts().size(), c.second);
    EXPECT_EQ(popup->curItem, 0);
    // 17 rows of 14 + 10 = 248: taller than the screen, so above its top.
    EXPECT_EQ(area.h, 248);
    EXPECT_EQ(area.w, 220);
    EXPECT_EQ(area.x, 50);
    EXPECT_EQ(area.y, -4);
    EXPECT_EQ(popup->rowLookup.size(), 239u);  // from screen line 0
    EXPECT_EQ(popup->rowLookup[0], 0);
  }
  // The section survives closing: the flag is the dialog's for the run.
  popup->processPopupCommand();  // row 0: to the global section
  popup->showPopupTouch(screen, *store, MODE_PLAYLIST);
  popup->showPopupHelp(screen, *store, MODE_MENU);
  EXPECT_EQ(popup->texts().size(), 13u);
  EXPECT_EQ(popup->texts()[0], "  View keys");
  // The return and blank rows only close.
  select(1);
  EXPECT_EQ(popup->processPopupCommand(), NONE);
  select(2);
  EXPECT_EQ(popup->processPopupCommand(), NONE);
  // A tap on the title band is the section row.
  EXPECT_EQ(tap(100, 3), MENU_SELECT);
  EXPECT_EQ(popup->processPopupCommand(), MENU_HELP);
  EXPECT_FALSE(popup->showGlobalBindings);
}

TEST_F(PopupTest, HelpWithoutAKeysFileSaysSoAndShowsTheLabels) {
  ASSERT_EQ(unlink("keys"), 0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(popup->showPopupHelp(screen, *store, MODE_PLAYLIST), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("CONFIG: Unable to open config file: keys"), std::string::npos) << out;
  const std::vector<std::string> rows = popup->texts();
  ASSERT_EQ(rows.size(), 15u);
  EXPECT_EQ(rows[3], "  Play   ");
  paintView();
  popup->draw();  // and it draws
  EXPECT_EQ(pixel(screen, area.x + area.w - 3, 100), kBack);
}

TEST_F(PopupTest, DrawsAFramedDialogWithTitleRowsAndTheCurrentRow) {
  popup->showPopupTouch(screen, *store, MODE_PLAYLIST);  // 140x136 at 90,52
  paintView();
  popup->draw();
  const int x = area.x, y = area.y, w = area.w, h = area.h;
  // The 1-pixel frame, the fill inside it, the view outside it.
  EXPECT_EQ(pixel(screen, x - 1, y + 50), kBorder);
  EXPECT_EQ(pixel(screen, x + w, y + 50), kBorder);
  EXPECT_EQ(pixel(screen, x + 50, y - 1), kBorder);
  EXPECT_EQ(pixel(screen, x + 50, y + h), kBorder);
  EXPECT_EQ(pixel(screen, x - 2, y + 50), kView);
  EXPECT_EQ(pixel(screen, x + w + 1, y + 50), kView);
  EXPECT_EQ(pixel(screen, x + 50, y - 2), kView);
  EXPECT_EQ(pixel(screen, x + 50, y + h + 1), kView);
  EXPECT_EQ(pixel(screen, x + w - 2, y + h - 2), kBack);

  // Title at y + 5, then the rows from y + 5 + 2 row heights.
  auto rowTop = [&](int row) { return y + 5 + 28 + row * 14; };
  EXPECT_GT(count(screen, x, y + 5, x + w, y + 19, kItem), 10);
  // Row 0 is current: its band carries the current-row image, to the
  // area's right edge, and its text the current colour.
  EXPECT_EQ(pixel(screen, x + w - 3, rowTop(0) + 7), kCurBg);
  EXPECT_EQ(pixel(screen, x + w, rowTop(0) + 7), kBorder);  // clipped to the area
  EXPECT_GT(count(screen, x, rowTop(0), x + w, rowTop(0) + 14, kCurItem), 10);
  EXPECT_EQ(count(screen, x, rowTop(0) + 2, x + w, rowTop(0) + 12, kItem), 0);
  EXPECT_EQ(pixel(screen, x + w - 3, rowTop(1) + 7), kBack);
  // Row 2 is the blank one; rows 3 and 4 have texts.
  EXPECT_EQ(count(screen, x, rowTop(2) + 2, x + w, rowTop(2) + 12, kItem), 0);
  EXPECT_GT(count(screen, x, rowTop(3) + 2, x + w, rowTop(3) + 12, kItem), 10);
  EXPECT_GT(count(screen, x, rowTop(4) + 2, x + w, rowTop(4) + 12, kItem), 10);

  // DOWN moves the current row; the next draw shows it.
  GuiPos pos;
  popup->processCommand(DOWN, pos);
  popup->draw();
  EXPECT_EQ(pixel(screen, x + w - 3, rowTop(0) + 7), kBack);
  EXPECT_EQ(pixel(screen, x + w - 3, rowTop(1) + 7), kCurBg);
  EXPECT_GT(count(screen, x, rowTop(0) + 2, x + w, rowTop(0) + 12, kItem), 10);
  EXPECT_GT(count(screen, x, rowTop(1) + 2, x + w, rowTop(1) + 12, kCurItem), 10);
}

TEST_F(PopupTest, NothingIsDrawnBeforeAnOpeningTypeIsSet) {
  popup->popupType = 1;  // neither a select nor a menu popup
  paintView();
  popup->draw();
  EXPECT_EQ(count(screen, 0, 0, 320, 240, kView), 320 * 240);
  EXPECT_EQ(popup->processPopupCommand(), 0);
}

// The shipped skin and language: the help fits on the screen, every text the
// dialog shows is there, and every touch-menu row fits its 140 pixels.
TEST_F(PopupTest, ShippedSkinAndTextsFit) {
  Config skin(std::string(TOVIK_SOURCE_DIR) + "/skins/default/skin.conf");
  Config language(std::string(TOVIK_SOURCE_DIR) + "/languages/us-en");
  for (const char* key : {"sk_font_popup_size", "sk_font_popup_extra_spacing",
                          "sk_popup_backColor", "sk_popup_borderColor", "sk_popup_itemColor",
                          "sk_popup_curItemColor"})
    store->setItem(key, skin.getItem(key));
  EXPECT_EQ(skin.getItem("sk_font_popup"), "skins/default/DejaVuSans.ttf");
  popup = makePopup();
  for (int view = 0; view <= 5; ++view) {
    popup->showPopupHelp(screen, *store, view);
    EXPECT_GE(area.y, 0) << "the help must fit on the screen";
  }
  const char* lang[] = {"LANG_TS_POPUP", "LANG_RET_TO_PLAYER", "LANG_MENU_MAIN",
                        "LANG_DISPLAY_OVERLAY", "LANG_GLOBAL_BINDINGS", "LANG_BINDINGS",
                        "LANG_MENU"};
  for (const char* key : lang) EXPECT_NE(language.getItem(key), "") << key;
  const char* actions[] = {
      "RIGHT", "LEFT", "UP", "DOWN", "SHOW_CONTROLS", "VOL_UP", "VOL_DOWN", "SHOW_MENU", "LOCK",
      "TOGGLE_MODE", "LIB_SELECT", "LIB_PREV_DIR", "LIB_PLAY_PAUSE", "LIB_STOP", "LIB_ADD_TO_PL",
      "LIB_ADD_AS_PL", "LIB_QUEUE", "PL_PLAY_PAUSE", "PL_STOP", "PL_NEXT", "PL_FF", "PL_PREV",
      "PL_REW", "PL_TOGGLE_RND_RPT", "PL_RND", "PL_RPT", "PL_REMOVE_FROM_PL", "PL_MOVE_IN_PL",
      "PL_QUEUE_NEXT", "PLBROWSE_SELECT", "PLBROWSE_PLAY_PAUSE", "PLBROWSE_STOP",
      "PLBROWSE_APPEND", "PLBROWSE_DEL", "BOOKMRK_SELECT", "BOOKMRK_PLAY_PAUSE", "BOOKMRK_STOP",
      "BOOKMRK_DEL"};
  for (const char* action : actions)
    EXPECT_NE(language.getItem(std::string("BIND_") + action), "") << action;

  FontPtr font = openFont(kFont, skin.getItemAsNum("sk_font_popup_size"));
  for (int view = 0; view <= 5; ++view) {
    popup->showPopupTouch(screen, language, view);
    for (const std::string& text : popup->texts()) {
      int w = 0, h = 0;
      TTF_SizeUTF8(font.get(), text.c_str(), &w, &h);
      EXPECT_LE(w, 140) << text;
    }
  }
}

// The frame loop in this process, without a daemon (so in the settings view):
// the help opens on MENU_HELP, its section row reopens it in the same frame,
// and MENU_CANCEL takes it off the screen, the lines between the panels too.
namespace {

}  // namespace

TEST(PopupInTheLoop, HelpOpensSwitchesAndClosesWithoutATrace) {
  RunDir dir;
  dir.setSkin("sk_popup_borderColor", colorText(kBorder));
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  CapturedStdout out(dir.scratch("app.log"));
  char* cwd = getcwd(nullptr, 0);
  const std::string saved = cwd;
  free(cwd);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  {
    AppDriver app(false);
    ASSERT_EQ(app.setUp(), -1) << out.text();
    ASSERT_TRUE(app.runFrame());
    SDL_Surface* screen = SDL_GetVideoSurface();
    // What the screen shows without a popup, along the help's frame.
    const int left = 49, right = 270, gapY = 40;
    const Rgb before = pixel(screen, left, gapY);
    ASSERT_FALSE(before == kBorder);

    app.queueCommand(MENU_HELP);
    ASSERT_TRUE(app.runFrame());
    EXPECT_EQ(pixel(screen, left, gapY), kBorder);
    EXPECT_EQ(pixel(screen, right, gapY), kBorder);

    // The section row is current: choosing it prints its code and reopens.
    app.queueCommand(MENU_SELECT);
    ASSERT_TRUE(app.runFrame());
    EXPECT_NE(out.text().find("command = 70\n"), std::string::npos) << out.text();
    EXPECT_EQ(pixel(screen, left, gapY), kBorder);

    app.queueCommand(MENU_CANCEL);
    ASSERT_TRUE(app.runFrame());
    EXPECT_EQ(pixel(screen, left, gapY), before);
    EXPECT_EQ(pixel(screen, right, gapY), before);
    ASSERT_TRUE(app.runFrame());
    EXPECT_EQ(pixel(screen, left, gapY), before);

    // The return row closes it, producing nothing.
    app.queueCommand(MENU_HELP);
    ASSERT_TRUE(app.runFrame());
    app.queueCommand(DOWN);
    ASSERT_TRUE(app.runFrame());
    app.queueCommand(MENU_SELECT);
    ASSERT_TRUE(app.runFrame());
    EXPECT_NE(out.text().find("command = 0\n"), std::string::npos) << out.text();
    EXPECT_EQ(pixel(screen, left, gapY), before);
    app.queueCommand(DETACH_CLIENT);
    EXPECT_FALSE(app.runFrame());
    EXPECT_EQ(app.shutdown(), 0);
  }
  ASSERT_EQ(chdir(saved.c_str()), 0);
}
