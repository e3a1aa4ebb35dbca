// The on-screen keyboard on the dummy video driver: its keys by command and
// by touch, its three pages, the entry protocol, and what it paints, read
// back from the pixels of a real 320x240x16 screen. Then the keyboard inside
// the real frame loop, in a run directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/appDriver.h"
#include "core/commands.h"
#include "dialogs/keyboard.h"
#include "tests/support/program.h"
#include "tests/support/dummyScreen.h"
#include "tests/support/testMpd.h"

namespace {


// The layout the keyboard must have, written out here on its own.
const int kRowLength[6] = {2, 10, 10, 9, 9, 7};

SDL_Rect keyRect(int row, int col) {
  const Sint16 y[6] = {10, 75, 109, 143, 177, 211};
  int x = 0;
  int w = 28;
  switch (row) {
    case 0:
      x = col == 0 ? 110 : 156;
      w = 42;
      break;
    case 1:
    case 2:
      x = 2 + 32 * col;
      break;
    case 3:
      x = 18 + 32 * col;
      break;
    case 4:
      if (col == 0 || col == 8) {
        x = col == 0 ? 4 : 274;
        w = 42;
      } else {
        x = 50 + 32 * (col - 1);
      }
      break;
    default: {
      const int xs[7] = {15, 61, 93, 125, 191, 223, 255};
      const int ws[7] = {42, 28, 28, 62, 28, 28, 42};
      x = xs[col];
      w = ws[col];
    }
  }
  return {static_cast<Sint16>(x), y[row], static_cast<Uint16>(w), 28};
}

const std::vector<std::vector<std::string>> kPage0 = {
    {"Clear", "Cancel"},
    {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"},
    {"q", "w", "e", "r", "t", "y", "u", "i", "o", "p"},
    {"a", "s", "d", "f", "g", "h", "j", "k", "l"},
    {"Shift", "z", "x", "c", "v", "b", "n", "m", "Enter"},
    {"/", ",", ".", " ", "-", "'", "Back"}};
const std::vector<std::vector<std::string>> kPage1 = {
    {"Clear", "Cancel"},
    {"!", "@", "#", "4", "%", "^", "&", "*", "(", ")"},
    {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P"},
    {"A", "S", "D", "F", "G", "H", "J", "K", "L"},
    {"Shift", "Z", "X", "C", "V", "B", "N", "M", "Enter"},
    {"?", "<", ">", " ", "_", "\"", "Back"}};

bool isCommandKey(const std::string& label) {
  return label == "Clear" || label == "Cancel" || label == "Shift" || label == "CAPS" ||
         label == "Enter" || label == "Back";
}

// The seven images, each one solid, 565-exact colour; a second set for the
// fallback. Order: key, entry, medium, large, cur, curmedium, curlarge.
struct Rgb {
  Uint8 r, g, b;
};
const char* const kFiles[7] = {"key.png",    "keyboard_entry.png", "mediumKey.png",
                               "largeKey.png", "curkey.png",       "curmediumKey.png",
                               "curlargeKey.png"};
const int kSizes[7][2] = {{28, 28}, {260, 16}, {42, 28}, {62, 28}, {28, 28}, {42, 28}, {62, 28}};
const Rgb kSkinSet[7] = {{248, 0, 0}, {0, 252, 0},   {0, 0, 248},    {248, 252, 0},
                         {248, 0, 248}, {0, 252, 248}, {128, 128, 128}};
const Rgb kDefaultSet[7] = {{96, 0, 0},  {0, 96, 0},   {0, 0, 96},  {96, 96, 0},
                            {96, 0, 96}, {0, 96, 96}, {200, 200, 200}};
enum { KEY, ENTRY, MEDIUM, LARGE, CUR, CUR_MEDIUM, CUR_LARGE };
const Rgb kGround{16, 16, 16};

void writeImage(const std::string& path, int w, int h, Rgb c) {
  char colour[32];
  std::snprintf(colour, sizeof colour, "rgb(%d,%d,%d)", c.r, c.g, c.b);
  int status = 0;
  runCommand("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " 'xc:" + colour +
                 "' PNG32:'" + path + "' 2>&1",
             &status);
  ASSERT_EQ(status, 0) << "convert failed for " << path;
}

void writeSet(const std::string& dir, const Rgb* colours, const std::vector<int>& which) {
  runCommand("mkdir -p '" + dir + "'");
  for (int i : which) writeImage(dir + "/" + kFiles[i], kSizes[i][0], kSizes[i][1], colours[i]);
}

Uint32 pixelAt(SDL_Surface* s, int x, int y) {
  return reinterpret_cast<const Uint16*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch)[x];
}

class KeyboardTest : public DummyScreenTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(openScreen());
    conf("sk_keyboard=test\n");
  }
  void TearDown() override {
    keyboard.reset();
    config.reset();
    closeScreen();
  }
  // The settings the keyboard reads, with the full image sets by default.
  void conf(const std::string& extra, bool sets = true) {
    if (sets) {
      writeSet("keyboards/test", kSkinSet, {0, 1, 2, 3, 4, 5, 6});
      writeSet("keyboards/default", kDefaultSet, {0, 1, 2, 3, 4, 5, 6});
    }
    writeFile("test.conf",
              std::string("sk_font_main=") + kFont + "\nsk_main_itemColor=255,255,255\n" + extra);
    config = std::make_unique<Config>(std::string("test.conf"));
    keyboard = std::make_unique<Keyboard>(screen, *config);
  }
  void fillGround() { SDL_FillRect(screen, nullptr, map(kGround)); }
  Uint32 map(Rgb c) const { return SDL_MapRGB(screen->format, c.r, c.g, c.b); }
  // A label-free pixel of a key: just inside its bottom-right corner.
  Uint32 keyProbe(int row, int col) {
    const SDL_Rect r = keyRect(row, col);
    return pixelAt(screen, r.x + r.w - 2, r.y + r.h - 2);
  }
  int tap(int x, int y) {
    GuiPos pos{x, y};
    return keyboard->processCommand(TOUCH_TAP, pos);
  }
  int tapKey(int row, int col) {
    const SDL_Rect r = keyRect(row, col);
    return tap(r.x + r.w / 2, r.y + r.h / 2);
  }
  int command(int code) {
    GuiPos pos;
    return keyboard->processCommand(code, pos);
  }
  // The screen's pixels in rect equal text rendered (as Latin-1 unless
  // told otherwise) at (dx, dy)
  // over a solid ground of the given colour, clipped to rect.
  ::testing::AssertionResult showsText(SDL_Rect rect, Rgb ground, const std::string& text,
                                       int size, int dx, int dy, bool latin1 = true) {
    FontPtr font = openFont(kFont, size);
    SurfacePtr expected(SDL_CreateRGBSurface(SDL_SWSURFACE, rect.w, rect.h, 16,
                                             screen->format->Rmask, screen->format->Gmask,
                                             screen->format->Bmask, 0));
    SDL_FillRect(expected.get(), nullptr, map(ground));
    SurfacePtr label = renderText(font.get(), text, SDL_Color{255, 255, 255, 0}, latin1);
    SDL_Rect at{static_cast<Sint16>(dx), static_cast<Sint16>(dy), 0, 0};
    SDL_BlitSurface(label.get(), nullptr, expected.get(), &at);
    int differing = 0;
    for (int y = 0; y < rect.h; ++y) {
      for (int x = 0; x < rect.w; ++x) {
        if (pixelAt(expected.get(), x, y) != pixelAt(screen, rect.x + x, rect.y + y)) ++differing;
      }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ from \"" << text << "\"";
  }

  std::unique_ptr<Config> config;
  std::unique_ptr<Keyboard> keyboard;
};

}  // namespace

TEST_F(KeyboardTest, StartsOnTheLowerCasePageAtTheCKeyAndPressesNothingBeforeItsFirstDraw) {
  EXPECT_FALSE(keyboard->isInitialised());
  EXPECT_EQ(keyboard->getPage(), 0);
  EXPECT_EQ(keyboard->getCursorRow(), 4);
  EXPECT_EQ(keyboard->getCursorCol(), 3);
  keyboard->init(PL_NAME_ENTERED, "x");
  EXPECT_EQ(command(MENU_SELECT), 0);
  EXPECT_EQ(tapKey(4, 3), 0);
  EXPECT_EQ(tapKey(4, 8), 0);  // not even Enter
  EXPECT_EQ(keyboard->getText(), "x");
  EXPECT_EQ(keyboard->getEchoText(), "");
  // Accepting and cancelling need no page.
  EXPECT_EQ(command(SHOW_MENU), PL_NAME_ENTERED);
  EXPECT_EQ(command(STOP), HIDE_KEYBOARD);
}

TEST_F(KeyboardTest, CommandTable) {
  keyboard->draw(true);
  keyboard->init(FILTER_ENTERED, "ab");
  struct Case {
    int command;
    int result;
  };
  // Of the codes the keyboard does not use, only those that change no list
  // and no view pass through; the rest (a desktop letter key's command, the
  // key help, a view switch) stop here.
  const Case cases[] = {{0, 0},          {-1, -1},          {STOP, HIDE_KEYBOARD},
                        {MENU_CANCEL, HIDE_KEYBOARD},       {LIB_PREV_DIR, HIDE_KEYBOARD},
                        {SHOW_MENU, FILTER_ENTERED},        {VOL_UP, VOL_UP},
                        {VOL_DOWN, VOL_DOWN},               {PAUSE, PAUSE},
                        {PL_NEXT, PL_NEXT},                 {PL_PREV, PL_PREV},
                        {PL_FF, PL_FF},                     {PL_REW, PL_REW},
                        {PL_RND, PL_RND},                   {PL_RPT, PL_RPT},
                        {PL_TOGGLE_RND_RPT, PL_TOGGLE_RND_RPT}, {LOCK, LOCK},
                        {DETACH_CLIENT, DETACH_CLIENT},     {EXIT, EXIT},
                        {MENU_HELP, 0},                     {TOGGLE_MODE, 0},
                        {TOGGLE_VIEW, 0},                   {LIB_ADD_TO_PL, 0},
                        {QUEUE, 0},                         {PLBROWSE_DEL, 0},
                        {BOOKMRK_DEL, 0},                   {UPDATE_DB, 0},
                        {SHOW_CONTROLS, 0},                 {NP_FLIP_ART, 0},
                        {13, 0},                            {MENU_SELECT_HOLD, 0},
                        {PL_REMOVE_FROM_PL, 0},             {SWIPE_UP, 0},
                        {TOUCH_HOLD, 0},                    {SHOW_LIBRARY, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(command(c.command), c.result) << "command " << c.command;
    EXPECT_EQ(keyboard->getText(), "ab") << "command " << c.command;
  }
  EXPECT_EQ(keyboard->getCursorRow(), 4);
  EXPECT_EQ(keyboard->getCursorCol(), 3);
}

TEST_F(KeyboardTest, EverySelectCodePressesTheKeyUnderTheCursor) {
  keyboard->draw(true);
  keyboard->init(PL_NAME_ENTERED, "");
  std::string expected;
  for (int code : {PLAY_PAUSE, PLBROWSE_SELECT, LIB_SELECT, MENU_SELECT, BOOKMRK_SELECT}) {
    EXPECT_EQ(command(code), 0) << "command " << code;
    expected += "c";
    EXPECT_EQ(keyboard->getText(), expected) << "command " << code;
  }
  EXPECT_EQ(keyboard->getEchoText(), "c");
}

TEST_F(KeyboardTest, DeleteCodesAndBackRemoveOneCharacterAndNothingFromAnEmptyText) {
  keyboard->draw(true);
  keyboard->init(PL_NAME_ENTERED, "abcd");
  EXPECT_EQ(command(PL_MOVE_IN_PL), 0);
  EXPECT_EQ(keyboard->getText(), "abc");
  EXPECT_EQ(command(LIB_ADD_AS_PL), 0);
  EXPECT_EQ(keyboard->getText(), "ab");
  EXPECT_EQ(tapKey(5, 6), 0);  // Back
  EXPECT_EQ(keyboard->getText(), "a");
  EXPECT_EQ(tapKey(5, 6), 0);
  for (int code : {PL_MOVE_IN_PL, LIB_ADD_AS_PL}) EXPECT_EQ(command(code), 0);
  EXPECT_EQ(tapKey(5, 6), 0);
  EXPECT_EQ(keyboard->getText(), "");
  // One character, whatever its length in bytes: no broken UTF-8 is left.
  struct Case {
    const char* text;
    const char* after;
  };
  const Case cases[] = {
      {"caf\xc3\xa9", "caf"},                 // é: two bytes
      {"a\xe5\xa3\xb0", "a"},                // 声: three bytes
      {"x\xf0\x9f\x8e\xb5", "x"},            // a four-byte character
      {"\xd0\x97\xd0\xb2", "\xd0\x97"},      // Cyrillic, one of two
      {"\xc3\xa9", ""},
  };
  for (const Case& c : cases) {
    for (const bool back : {false, true}) {
      keyboard->init(PL_NAME_ENTERED, c.text);
      EXPECT_EQ(back ? tapKey(5, 6) : command(PL_MOVE_IN_PL), 0);
      EXPECT_EQ(keyboard->getText(), c.after) << c.text;
    }
  }
}

TEST_F(KeyboardTest, EveryCharacterKeyOfEveryPageTypesItsLabel) {
  keyboard->draw(true);
  for (int page = 0; page < 3; ++page) {
    const auto& labels = page == 0 ? kPage0 : kPage1;
    for (int row = 0; row < 6; ++row) {
      for (int col = 0; col < kRowLength[row]; ++col) {
        const std::string& label = labels[row][col];
        if (isCommandKey(label)) continue;
        while (keyboard->getPage() != page) ASSERT_EQ(tapKey(4, 0), 0);
        keyboard->init(PL_NAME_ENTERED, "");
        ASSERT_EQ(tapKey(row, col), 0) << label;
        EXPECT_EQ(keyboard->getText(), label) << "page " << page << " row " << row << " col " << col;
        EXPECT_EQ(keyboard->getEchoText(), label);
        // Shift holds for one character; caps lock stays.
        EXPECT_EQ(keyboard->getPage(), page == 1 ? 0 : page);
      }
    }
  }
}

TEST_F(KeyboardTest, ShiftCapsAndTheCommandKeys) {
  keyboard->draw(true);
  keyboard->init(SAVE_BOOKMARK, "");
  ASSERT_EQ(tapKey(4, 0), 0);  // Shift
  EXPECT_EQ(keyboard->getPage(), 1);
  tapKey(3, 0);
  EXPECT_EQ(keyboard->getText(), "A");
  EXPECT_EQ(keyboard->getPage(), 0);
  tapKey(4, 0);
  tapKey(4, 0);
  EXPECT_EQ(keyboard->getPage(), 2);
  tapKey(3, 0);
  tapKey(4, 5);
  EXPECT_EQ(keyboard->getText(), "AAB");
  EXPECT_EQ(keyboard->getPage(), 2);
  tapKey(4, 0);  // CAPS
  EXPECT_EQ(keyboard->getPage(), 0);
  tapKey(1, 3);
  EXPECT_EQ(keyboard->getText(), "AAB4");
  tapKey(4, 0);
  tapKey(1, 3);  // no dollar key: the shifted 4 is a 4
  EXPECT_EQ(keyboard->getText(), "AAB44");
  EXPECT_EQ(tapKey(4, 8), SAVE_BOOKMARK);  // Enter
  EXPECT_EQ(command(SHOW_MENU), SAVE_BOOKMARK);
  EXPECT_EQ(keyboard->getText(), "AAB44");  // stays until the next entry
  EXPECT_EQ(tapKey(0, 1), HIDE_KEYBOARD);   // Cancel
  EXPECT_EQ(tapKey(0, 0), 0);               // Clear
  EXPECT_EQ(keyboard->getText(), "");
  EXPECT_EQ(keyboard->getEchoText(), "4");
}

TEST_F(KeyboardTest, ASecondEntryStartsWhereTheFirstEnded) {
  keyboard->draw(true);
  keyboard->init(PL_NAME_ENTERED, "one");
  tapKey(4, 0);
  command(UP);
  command(LEFT);
  tapKey(2, 4);  // "T"
  tapKey(4, 0);
  tapKey(4, 0);  // caps lock
  keyboard->init(OPTION_TEXT_ENTERED, "/music");
  EXPECT_EQ(keyboard->getText(), "/music");
  EXPECT_EQ(keyboard->getPage(), 2);
  EXPECT_EQ(keyboard->getCursorRow(), 3);
  EXPECT_EQ(keyboard->getCursorCol(), 2);
  EXPECT_EQ(keyboard->getEchoText(), "T");
  EXPECT_EQ(command(SHOW_MENU), OPTION_TEXT_ENTERED);
}

TEST_F(KeyboardTest, CursorWalksWithTheWrapRules) {
  struct Step {
    int command;
    int row, col;
  };
  // From "c" (row 4, column 3).
  const Step walk[] = {
      {UP, 3, 3},    {UP, 2, 3},    {UP, 1, 3},    {UP, 0, 1},     // "4" leads to Cancel
      {UP, 5, 6},                                                  // Cancel to Back
      {DOWN, 0, 1},                                                // Back to Cancel
      {DOWN, 1, 9},                                                // Cancel to "0"
      {RIGHT, 1, 0}, {LEFT, 1, 9},                                 // wrap both ways
      {DOWN, 2, 9},  {DOWN, 3, 8},                                 // "p" to "l"
      {DOWN, 4, 8},  {DOWN, 5, 6},                                 // Enter to Back
      {RIGHT, 5, 0}, {LEFT, 5, 6},
      {UP, 4, 6},    {RIGHT, 4, 7}, {DOWN, 5, 6},                  // "m" to Back
      {LEFT, 5, 5},  {DOWN, 0, 1},                                 // "'" to Cancel
      {LEFT, 0, 0},  {LEFT, 0, 1},  {RIGHT, 0, 0},
      {UP, 5, 0},                                                  // Clear to "/"
      {DOWN, 0, 0},  {DOWN, 1, 0},  {UP, 0, 0},                    // "1" to Clear
      {DOWN, 1, 0},  {RIGHT, 1, 1}, {UP, 0, 1},                    // "2" to Cancel
      {DOWN, 1, 9},  {LEFT, 1, 8},  {UP, 0, 1},
      {UP, 5, 6},    {UP, 4, 6},    {UP, 3, 6},    {DOWN, 4, 6},
      {LEFT, 4, 5},  {LEFT, 4, 4},  {LEFT, 4, 3},  {LEFT, 4, 2},  {LEFT, 4, 1},
      {LEFT, 4, 0},  {LEFT, 4, 8},  {UP, 3, 8},    {RIGHT, 3, 0}, {DOWN, 4, 0},
      {DOWN, 5, 0},  {RIGHT, 5, 1}, {DOWN, 0, 1},
  };
  int n = 0;
  for (const Step& s : walk) {
    ASSERT_EQ(command(s.command), 0);
    EXPECT_EQ(keyboard->getCursorRow(), s.row) << "step " << n;
    EXPECT_EQ(keyboard->getCursorCol(), s.col) << "step " << n;
    ++n;
  }
}

TEST_F(KeyboardTest, TapsHitOnlyStrictlyInsideAKeyAndDoNotMoveTheCursor) {
  keyboard->draw(true);
  const SDL_Rect c = keyRect(4, 3);  // 114,177 28x28
  struct Case {
    int x, y;
    bool hits;
  };
  const Case cases[] = {
      {c.x, c.y + 10, false},         {c.x + 1, c.y + 10, true},
      {c.x + c.w - 1, c.y + 10, true}, {c.x + c.w, c.y + 10, false},
      {c.x + 10, c.y, false},         {c.x + 10, c.y + 1, true},
      {c.x + 10, c.y + c.h - 1, true}, {c.x + 10, c.y + c.h, false},
  };
  for (const Case& t : cases) {
    keyboard->init(PL_NAME_ENTERED, "");
    EXPECT_EQ(tap(t.x, t.y), 0);
    EXPECT_EQ(keyboard->getText(), t.hits ? "c" : "") << t.x << "," << t.y;
  }
  keyboard->init(PL_NAME_ENTERED, "");
  EXPECT_EQ(tap(20, 212), 0);  // just below Shift: the first key of row 5
  EXPECT_EQ(keyboard->getText(), "/");
  EXPECT_EQ(keyboard->getPage(), 0);
  for (const GuiPos p : {GuiPos{20, 207}, GuiPos{31, 89}, GuiPos{1, 1}, GuiPos{319, 239},
                         GuiPos{160, 55}, GuiPos{-5, 300}}) {
    EXPECT_EQ(tap(p.x, p.y), 0) << p.x << "," << p.y;
  }
  EXPECT_EQ(keyboard->getText(), "/");
  EXPECT_EQ(keyboard->getCursorRow(), 4);
  EXPECT_EQ(keyboard->getCursorCol(), 3);
}

TEST_F(KeyboardTest, DrawsEveryKeyWithItsImageAndTheCursorKeyLit) {
  fillGround();
  EXPECT_TRUE(keyboard->draw(false));  // the first pass draws unforced too
  for (int row = 0; row < 6; ++row) {
    for (int col = 0; col < kRowLength[row]; ++col) {
      const int w = keyRect(row, col).w;
      const bool cur = row == 4 && col == 3;
      const int image = w == 42 ? (cur ? CUR_MEDIUM : MEDIUM)
                                : w == 62 ? (cur ? CUR_LARGE : LARGE) : (cur ? CUR : KEY);
      EXPECT_EQ(keyProbe(row, col), map(kSkinSet[image])) << "row " << row << " col " << col;
    }
  }
  const int entryX = (320 - 260) / 2;
  EXPECT_EQ(pixelAt(screen, entryX + 258, 64), map(kSkinSet[ENTRY]));
  EXPECT_EQ(pixelAt(screen, 26, 26), map(kSkinSet[KEY]));  // the echo box
  // No panel behind the keys: the gaps keep what was there.
  for (const GuiPos p : {GuiPos{31, 89}, GuiPos{1, 240 - 1}, GuiPos{entryX - 1, 55},
                         GuiPos{entryX + 260, 55}, GuiPos{160, 70}, GuiPos{100, 5}}) {
    EXPECT_EQ(pixelAt(screen, p.x, p.y), map(kGround)) << p.x << "," << p.y;
  }
  // The lit key follows the cursor: to the space bar, then to Enter.
  command(DOWN);
  fillGround();
  keyboard->draw(true);
  EXPECT_EQ(keyProbe(5, 3), map(kSkinSet[CUR_LARGE]));
  EXPECT_EQ(keyProbe(4, 3), map(kSkinSet[KEY]));
  command(UP);
  for (int i = 0; i < 5; ++i) command(RIGHT);
  keyboard->draw(true);
  EXPECT_EQ(keyProbe(4, 8), map(kSkinSet[CUR_MEDIUM]));
  EXPECT_EQ(keyProbe(5, 3), map(kSkinSet[LARGE]));
}

TEST_F(KeyboardTest, EachPageShowsItsLabelsAsLatin1Text) {
  keyboard->draw(true);
  struct Probe {
    int row, col;
  };
  const Probe probes[] = {{0, 0}, {0, 1}, {1, 1}, {2, 0}, {3, 8}, {4, 0}, {4, 8}, {5, 5}, {5, 0}};
  auto check = [&](int page, const std::vector<std::vector<std::string>>& labels) {
    fillGround();
    keyboard->draw(true);
    for (const Probe& p : probes) {
      const SDL_Rect r = keyRect(p.row, p.col);
      std::string label = labels[p.row][p.col];
      if (page == 2 && label == "Shift") label = "CAPS";
      const int image = r.w == 42 ? MEDIUM : KEY;
      EXPECT_TRUE(showsText(r, kSkinSet[image], label, 10, p.row == 0 ? 2 : 4, 2))
          << "page " << page << " row " << p.row << " col " << p.col;
    }
  };
  command(LEFT);  // the cursor off the probed keys
  check(0, kPage0);
  tapKey(4, 0);
  check(1, kPage1);
  tapKey(4, 0);
  check(2, kPage1);
}

TEST_F(KeyboardTest, EntryBoxShowsTheTextAsUtf8AndCutsItAtItsEdge) {
  const SDL_Rect box{(320 - 260) / 2, 50, 260, 16};
  // A proposal from a UTF-8 title reads as written, not byte by byte.
  for (const char* text : {"Coraz\xc3\xb3n", "caf\xc3\xa9", "\xd0\x97\xd0\xb2\xd1\x91\xd0\xb7\xd0\xb4\xd1\x8b",
                           "plain"}) {
    keyboard->init(PL_NAME_ENTERED, text);
    fillGround();
    keyboard->draw(true);
    EXPECT_TRUE(showsText(box, kSkinSet[ENTRY], text, 10, 0, 0, false)) << text;
  }
  // The Latin-1 reading is another picture ("é" would be two glyphs).
  keyboard->init(PL_NAME_ENTERED, "caf\xc3\xa9");
  fillGround();
  keyboard->draw(true);
  EXPECT_FALSE(showsText(box, kSkinSet[ENTRY], "caf\xc3\xa9", 10, 0, 0, true));

  keyboard->init(PL_NAME_ENTERED, std::string(400, 'W'));
  fillGround();
  keyboard->draw(true);
  EXPECT_EQ(pixelAt(screen, box.x + 260, 55), map(kGround));
  EXPECT_EQ(pixelAt(screen, box.x + 200, 50 + 16), map(kGround));
  int textPixels = 0;  // the text runs up to the box's right edge
  for (int x = box.x + 250; x < box.x + 260; ++x) {
    for (int y = 50; y < 66; ++y) textPixels += pixelAt(screen, x, y) != map(kSkinSet[ENTRY]);
  }
  EXPECT_GT(textPixels, 0);

  keyboard->init(PL_NAME_ENTERED, "");  // an empty text draws no text
  keyboard->draw(true);
  EXPECT_TRUE(showsText(box, kSkinSet[ENTRY], "", 10, 0, 0));
}

TEST_F(KeyboardTest, EchoShowsTheLastKeyForTenPassesThenOnePassWithoutIt) {
  keyboard->init(PL_NAME_ENTERED, "");
  keyboard->draw(true);
  for (int i = 1; i < 10; ++i) EXPECT_TRUE(keyboard->draw(true)) << i;
  EXPECT_FALSE(keyboard->draw(true));  // the eleventh pass ends the echo
  tapKey(2, 2);                        // "e"
  const SDL_Rect echoBox{0, 0, 28, 28};
  for (int i = 0; i < 10; ++i) {
    fillGround();
    EXPECT_TRUE(keyboard->draw(true)) << i;
    EXPECT_TRUE(showsText(echoBox, kSkinSet[KEY], "e", 16, 0, 0)) << i;
  }
  fillGround();
  EXPECT_FALSE(keyboard->draw(true));
  EXPECT_EQ(pixelAt(screen, 26, 26), map(kGround));
  EXPECT_EQ(keyProbe(2, 2), map(kSkinSet[KEY]));  // the keys are drawn all the same
  // Unforced, a pass after the first paints nothing at all.
  fillGround();
  EXPECT_FALSE(keyboard->draw(false));
  EXPECT_EQ(keyProbe(2, 2), map(kGround));
  EXPECT_EQ(pixelAt(screen, 26, 26), map(kGround));
  // The count starts again.
  EXPECT_TRUE(keyboard->draw(true));
  EXPECT_TRUE(showsText(echoBox, kSkinSet[KEY], "e", 16, 0, 0));
}

TEST_F(KeyboardTest, MissingImagesComeFromTheDefaultSetSilently) {
  runCommand("rm -rf keyboards");
  writeSet("keyboards/test", kSkinSet, {KEY, ENTRY, CUR});
  writeSet("keyboards/default", kDefaultSet, {KEY, MEDIUM, LARGE, CUR});
  conf("sk_keyboard=test\n", false);
  fillGround();
  testing::internal::CaptureStdout();
  keyboard->draw(true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(keyProbe(2, 0), map(kSkinSet[KEY]));
  EXPECT_EQ(keyProbe(4, 3), map(kSkinSet[CUR]));
  EXPECT_EQ(keyProbe(0, 0), map(kDefaultSet[MEDIUM]));
  EXPECT_EQ(keyProbe(5, 3), map(kDefaultSet[LARGE]));
  EXPECT_EQ(pixelAt(screen, 30 + 258, 64), map(kSkinSet[ENTRY]));
  command(RIGHT);
  command(RIGHT);
  command(RIGHT);
  command(RIGHT);
  command(RIGHT);  // on Enter: its lit image is in neither set
  fillGround();
  keyboard->draw(true);
  EXPECT_EQ(keyProbe(4, 8), map(kGround));
  EXPECT_EQ(keyProbe(4, 0), map(kDefaultSet[MEDIUM]));
}

TEST_F(KeyboardTest, WithoutAKeyboardSetNameTheDefaultSetIsUsed) {
  conf("");
  fillGround();
  keyboard->draw(true);
  EXPECT_EQ(keyProbe(2, 0), map(kDefaultSet[KEY]));
  EXPECT_EQ(keyProbe(4, 3), map(kDefaultSet[CUR]));
}

TEST_F(KeyboardTest, TheShippedDefaultSetLoads) {
  runCommand("rm -rf keyboards && mkdir -p keyboards && cp -R '" + std::string(TOVIK_SOURCE_DIR) +
             "/keyboards/default' keyboards/");
  conf("sk_keyboard=default\n", false);
  fillGround();
  keyboard->draw(true);
  // Each image paints; the lit keys differ from the others.
  for (const auto& [row, col] : {std::pair{2, 0}, {4, 3}, {0, 0}, {5, 3}}) {
    EXPECT_NE(keyProbe(row, col), map(kGround)) << row << "," << col;
  }
  EXPECT_NE(keyProbe(4, 3), keyProbe(2, 0));
  EXPECT_NE(pixelAt(screen, 30 + 258, 58), map(kGround));
  EXPECT_NE(pixelAt(screen, 14, 14), map(kGround));
}

namespace {

// Relative luminance of a colour, as for a contrast ratio.
double luminance(Uint8 r, Uint8 g, Uint8 b) {
  const auto lin = [](Uint8 c) {
    const double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

double contrast(double a, double b) {
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

}  // namespace

// The shipped keys hide what lies under them, whatever it is: every pixel
// of every key and of the entry box is the same over a black, a white and a
// striped view. And on every key image, lit or not, the label colour of the
// default skin stands out (a contrast of 4.5 or more against each pixel where
// a label goes).
TEST_F(KeyboardTest, TheShippedKeysHideTheViewAndTheirLabelsStandOut) {
  runCommand("rm -rf keyboards && mkdir -p keyboards && cp -R '" + std::string(TOVIK_SOURCE_DIR) +
             "/keyboards/default' keyboards/");
  Config skin(std::string(TOVIK_SOURCE_DIR) + "/skins/default/skin.conf");
  SDL_Color label{};
  skin.getItemAsColor("sk_main_itemColor", label.r, label.g, label.b);
  ASSERT_GT(label.r + label.g + label.b, 0);
  conf("sk_keyboard=default\nsk_main_itemColor=" + std::to_string(label.r) + "," +
           std::to_string(label.g) + "," + std::to_string(label.b) + "\n",
       false);
  keyboard->init(PL_NAME_ENTERED, "name");
  std::vector<SDL_Rect> areas{{30, 50, 260, 16}};  // the entry box
  for (int row = 0; row < 6; ++row)
    for (int col = 0; col < kRowLength[row]; ++col) areas.push_back(keyRect(row, col));
  const auto shown = [&](const std::function<void()>& view) {
    view();
    keyboard->draw(true);
    std::vector<Uint32> pixels;
    for (const SDL_Rect& r : areas)
      for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) pixels.push_back(pixelAt(screen, x, y));
    return pixels;
  };
  const auto black = shown([&] { SDL_FillRect(screen, nullptr, map({0, 0, 0})); });
  const auto white = shown([&] { SDL_FillRect(screen, nullptr, map({248, 252, 248})); });
  const auto striped = shown([&] {
    for (int y = 0; y < 240; ++y) {
      SDL_Rect line{0, static_cast<Sint16>(y), 320, 1};
      SDL_FillRect(screen, &line, y % 2 ? map({248, 252, 248}) : map({0, 0, 248}));
    }
  });
  int differing = 0;
  for (size_t i = 0; i < black.size(); ++i)
    differing += black[i] != white[i] || black[i] != striped[i];
  EXPECT_EQ(differing, 0) << "pixels of the keys that show the view under them";

  // Where labels go: from the label's corner (x + 2 or 4, y + 2) over the
  // height of a 10-point line, clear of the one-pixel rim.
  const double text = luminance(label.r, label.g, label.b);
  for (const char* file : {"key.png", "curkey.png", "mediumKey.png", "curmediumKey.png",
                           "largeKey.png", "curlargeKey.png"}) {
    SurfacePtr image = loadImage(std::string("keyboards/default/") + file, false);
    ASSERT_TRUE(image) << file;
    EXPECT_EQ(image->h, 28) << file;
    double worst = 100;
    for (int y = 2; y < 16; ++y)
      for (int x = 2; x < image->w - 2; ++x) {
        Uint8 r, g, b, a;
        const auto* row = static_cast<const Uint8*>(image->pixels) + y * image->pitch;
        Uint32 p = 0;
        std::memcpy(&p, row + x * image->format->BytesPerPixel, image->format->BytesPerPixel);
        SDL_GetRGBA(p, image->format, &r, &g, &b, &a);
        worst = std::min(worst, contrast(text, luminance(r, g, b)));
      }
    EXPECT_GE(worst, 4.5) << file;
  }
}

TEST_F(KeyboardTest, AFontThatDoesNotOpenLeavesTheLabelsOutAndTheKeysWorking) {
  writeFile("test.conf", "sk_font_main=nowhere.ttf\nsk_keyboard=test\n");
  config = std::make_unique<Config>(std::string("test.conf"));
  keyboard = std::make_unique<Keyboard>(screen, *config);
  keyboard->init(PL_NAME_ENTERED, "text");
  fillGround();
  keyboard->draw(true);
  EXPECT_TRUE(showsText(keyRect(2, 0), kSkinSet[KEY], "", 10, 4, 2));
  EXPECT_EQ(tapKey(2, 0), 0);
  EXPECT_EQ(keyboard->getText(), "textq");
  tapKey(4, 0);
  EXPECT_EQ(keyboard->getPage(), 1);
  keyboard->draw(true);
}

// Only a name that becomes a file name has a bound; a filter or a folder
// value takes what is typed and what it is given, whole.
TEST_F(KeyboardTest, OnlyANameIsBoundedAndNoTextHoldsControlBytes) {
  keyboard->draw(true);
  keyboard->init(PL_NAME_ENTERED, "a\rb\n\tc\x7f\x01" "d");
  EXPECT_EQ(keyboard->getText(), "abcd");
  keyboard->init(FILTER_ENTERED, "a\rb\n\tc\x7f\x01" "d");
  EXPECT_EQ(keyboard->getText(), "abcd");

  const size_t limit = Keyboard::kMaxNameBytes;
  // An initial text is cut to the bound, never inside a character.
  keyboard->init(PL_NAME_ENTERED, std::string(1000, 'x'), limit);
  EXPECT_EQ(keyboard->getText().size(), limit);
  const std::string split = std::string(limit - 1, 'x') + "\xc3\xa9";
  keyboard->init(SAVE_BOOKMARK, split, limit);
  EXPECT_EQ(keyboard->getText(), std::string(limit - 1, 'x'));
  // Typing stops at the bound; a full text takes no key, not even as echo.
  keyboard->init(PL_NAME_ENTERED, std::string(limit - 1, 'x'), limit);
  EXPECT_EQ(tapKey(2, 0), 0);
  EXPECT_EQ(keyboard->getText().size(), limit);
  EXPECT_EQ(keyboard->getText().back(), 'q');
  tapKey(4, 0);  // shift
  EXPECT_EQ(tapKey(2, 1), 0);
  EXPECT_EQ(keyboard->getText().back(), 'q');
  EXPECT_EQ(keyboard->getEchoText(), "q");
  EXPECT_EQ(keyboard->getPage(), 1);  // nothing typed: shift still holds
  tapKey(5, 6);                       // Back makes room again
  EXPECT_EQ(tapKey(2, 1), 0);
  EXPECT_EQ(keyboard->getText().back(), 'W');
  EXPECT_EQ(keyboard->getText().size(), limit);

  // Without a bound: given whole, and typing goes on past the names' bound.
  const std::string longText = std::string(600, 'y') + "\xc3\xa9";
  for (const int code : {FILTER_ENTERED, OPTION_TEXT_ENTERED}) {
    keyboard->init(code, longText);
    EXPECT_EQ(keyboard->getText(), longText) << code;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tapKey(2, 0), 0);
    EXPECT_EQ(keyboard->getText(), longText + "qqq") << code;
  }
  keyboard->draw(true);
}

// ---------------------------------------------------------------------------
// In the real frame loop: a run directory with its daemon, the loop driven
// frame by frame.

namespace {

class KeyboardInLoop : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n");
    dir.setConf("softwareVolume", "on");
    ASSERT_EQ(dir.startDaemon(), 0);
    ASSERT_TRUE(dir.waitForDaemon());
    cwd = std::make_unique<InRunDir>(dir);
    app = std::make_unique<AppDriver>(true);
    ASSERT_EQ(app->setUp(), -1);
    ASSERT_TRUE(app->runFrame());
  }
  void TearDown() override {
    app.reset();
    cwd.reset();
  }
  bool frameWith(int code) {
    app->queueCommand(code);
    return app->runFrame();
  }
  Uint32 pixel(int x, int y) { return pixelAt(SDL_GetVideoSurface(), x, y); }

  RunDir dir;
  std::unique_ptr<InRunDir> cwd;
  std::unique_ptr<AppDriver> app;
};

}  // namespace

TEST_F(KeyboardInLoop, TakesCommandsFirstAndHidesOnItsOwnCodes) {
  // Both points lie outside every view: (3, 90) inside the "1" key, (4, 14)
  // inside the echo box.
  const Uint32 groundKey = pixel(3, 90);
  const Uint32 groundEcho = pixel(4, 14);
  app->showKeyboard(SAVE_BOOKMARK, "");
  ASSERT_TRUE(app->runFrame());
  EXPECT_NE(pixel(3, 90), groundKey);
  EXPECT_NE(pixel(4, 14), groundEcho);
  // The first showing flashes an empty echo; wait for it to end.
  auto framesUntilEchoEnds = [&] {
    int frames = 0;
    while (pixel(4, 14) != groundEcho && frames < 30) {
      if (!app->runFrame()) break;
      ++frames;
    }
    return frames;
  };
  EXPECT_LE(framesUntilEchoEnds(), 10);

  // The volume passes through to the loop; the select codes type.
  ASSERT_TRUE(frameWith(VOL_UP));
  EXPECT_EQ(app->volIndex(), 11);
  EXPECT_EQ(pixel(4, 14), groundEcho);  // a passed-through code shows no echo
  ASSERT_TRUE(frameWith(MENU_SELECT));
  EXPECT_NE(pixel(4, 14), groundEcho);
  // Ten frames of echo, the keyboard's result keeping each next frame
  // forced; the eleventh repaints without it, and nothing of it stays where
  // no view paints.
  EXPECT_EQ(framesUntilEchoEnds(), 10);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(app->runFrame());
  EXPECT_EQ(pixel(4, 14), groundEcho);
  EXPECT_NE(pixel(3, 90), groundKey);  // the keys stay
  ASSERT_TRUE(frameWith(LEFT));
  ASSERT_TRUE(frameWith(PLAY_PAUSE));
  EXPECT_EQ(app->keyboard().getText(), "cx");
  EXPECT_TRUE(app->keyboardShown());

  // SHOW_MENU accepts: the loop hides the keyboard on the bookmark code,
  // nothing of it stays, and the view does not change.
  ASSERT_TRUE(frameWith(SHOW_MENU));
  EXPECT_FALSE(app->keyboardShown());
  EXPECT_EQ(app->view(), MODE_PLAYLIST);
  EXPECT_EQ(pixel(3, 90), groundKey);
  EXPECT_EQ(pixel(4, 14), groundEcho);
  // Hidden, it is offered nothing: SHOW_MENU now reaches the loop.
  ASSERT_TRUE(frameWith(SHOW_MENU));
  EXPECT_EQ(app->view(), MODE_MENU);
}

TEST_F(KeyboardInLoop, CancelAndTheSettingsCodeHideItTheOtherAcceptCodesDoNot) {
  dir.mpc("add /");
  dir.mpc("play");
  ASSERT_TRUE(waitFor([&] { return dir.mpc("status").find("[playing]") != std::string::npos; }));
  app->showKeyboard(PL_NAME_ENTERED, "list");
  ASSERT_TRUE(frameWith(SHOW_MENU));
  EXPECT_TRUE(app->keyboardShown());  // the saved-playlists screen answers for 48
  app->showKeyboard(FILTER_ENTERED, "list");
  ASSERT_TRUE(frameWith(SHOW_MENU));
  EXPECT_TRUE(app->keyboardShown());
  app->showKeyboard(OPTION_TEXT_ENTERED, "/music");
  ASSERT_TRUE(frameWith(SHOW_MENU));
  EXPECT_FALSE(app->keyboardShown());
  // STOP cancels the entry and stops nothing.
  app->showKeyboard(OPTION_TEXT_ENTERED, "/music");
  ASSERT_TRUE(frameWith(STOP));
  EXPECT_FALSE(app->keyboardShown());
  EXPECT_NE(dir.mpc("status").find("[playing]"), std::string::npos);
  app->showKeyboard(OPTION_TEXT_ENTERED, "/music");
  ASSERT_TRUE(frameWith(MENU_CANCEL));
  EXPECT_FALSE(app->keyboardShown());
  app->showKeyboard(OPTION_TEXT_ENTERED, "/music");
  ASSERT_FALSE(frameWith(DETACH_CLIENT));  // passes through while shown
}

// While the keyboard is shown nothing below covers it, and what it does not
// use never acts on the screen below: a volume step redraws the volume
// button under the "/" key, a desktop "a", "x" or "/" (add, next screen,
// key help) does nothing at all.
TEST_F(KeyboardInLoop, NothingBelowCoversItAndUnusedCommandsStop) {
  app->showKeyboard(FILTER_ENTERED, "Coraz\xc3\xb3n");
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(app->runFrame());  // the echo has ended
  // Inside the "/" key and the volume button alike, clear of the key's label.
  const int x = 15 + 36, y = 211 + 24;
  const Uint32 key = pixel(x, y);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(frameWith(VOL_UP));
    EXPECT_EQ(app->volIndex(), 11 + i);  // the volume still moves
    EXPECT_EQ(pixel(x, y), key) << "step " << i;
  }
  const std::string queue = dir.mpc("playlist");
  for (const int command : {LIB_ADD_TO_PL, QUEUE, TOGGLE_MODE, SHOW_LIBRARY, MENU_HELP, PL_REMOVE_FROM_PL}) {
    ASSERT_TRUE(frameWith(command));
    EXPECT_EQ(app->view(), MODE_PLAYLIST) << command;
    EXPECT_TRUE(app->keyboardShown()) << command;
    EXPECT_EQ(pixel(x, y), key) << command;
  }
  EXPECT_EQ(dir.mpc("playlist"), queue);
  EXPECT_EQ(app->keyboard().getText(), "Coraz\xc3\xb3n");
}

// Over each screen that opens it, the shipped keys look the same, pixel for
// pixel: nothing of the list, the panel or the bar under a key shows through.
TEST_F(KeyboardInLoop, OverEveryScreenTheKeysHideWhatIsUnderThem) {
  dir.mpc("add /");
  dir.mpc("play 3");
  std::vector<SDL_Rect> areas{{30, 50, 260, 16}};  // the entry box
  for (int row = 0; row < 6; ++row)
    for (int col = 0; col < kRowLength[row]; ++col) areas.push_back(keyRect(row, col));
  const struct {
    const char* screen;
    int show;
    int accept;
  } cases[] = {{"the queue", SHOW_PLAYLIST, PL_NAME_ENTERED},
               {"the saved playlists", SHOW_PLAYLISTS, PL_NAME_ENTERED},
               {"the bookmarks", SHOW_BOOKMARKS, SAVE_BOOKMARK},
               {"the library", SHOW_LIBRARY, FILTER_ENTERED},
               {"the settings", SHOW_SETTINGS, OPTION_TEXT_ENTERED}};
  std::vector<Uint32> first;
  for (const auto& c : cases) {
    ASSERT_TRUE(frameWith(c.show)) << c.screen;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(app->runFrame());
    app->showKeyboard(c.accept, "name");
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(app->runFrame());  // the echo has ended
    std::vector<Uint32> keys;
    for (const SDL_Rect& r : areas)
      for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) keys.push_back(pixel(x, y));
    if (first.empty()) first = keys;
    int differing = 0;
    for (size_t i = 0; i < keys.size(); ++i) differing += keys[i] != first[i];
    EXPECT_EQ(differing, 0) << "key pixels over " << c.screen << " unlike over the queue";
    ASSERT_TRUE(frameWith(MENU_CANCEL)) << c.screen;
    ASSERT_FALSE(app->keyboardShown()) << c.screen;
  }
}
