// The list base: movement as a table, the touch row table, and both painting
// styles read back from the pixels of a real 320x240x16 surface.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/config.h"
#include "core/scroller.h"
#include "core/sdlHandles.h"
#include "tests/support/dummyScreen.h"
#include "tests/support/testMpd.h"

namespace {


// Opens the protected state to the tests; behaviour is the base's own.
class TestList : public Scroller {
public:
  using Scroller::Scroller;
  using Scroller::curItem;
  using Scroller::curItemBg;
  using Scroller::curItemColor;
  using Scroller::curItemName;
  using Scroller::curItemType;
  using Scroller::downArrowRect;
  using Scroller::downImg;
  using Scroller::fileIcon;
  using Scroller::filterIcon;
  using Scroller::folderIcon;
  using Scroller::iconRect;
  using Scroller::imagesLoaded;
  using Scroller::itemColor;
  using Scroller::lastItem;
  using Scroller::listing;
  using Scroller::listTop;
  using Scroller::pauseImg;
  using Scroller::playState;
  using Scroller::refresh;
  using Scroller::rowLookup;
  using Scroller::rowRect;
  using Scroller::rowsMinusOne;
  using Scroller::selBg;
  using Scroller::textPos;
  using Scroller::topItem;
  using Scroller::upArrowRect;
  using Scroller::upImg;

  // Leaves topItem and curItem as they were, so a test that shrinks the list can end up with a
  // window past its rows. With count 0, lastItem becomes -1, which is how an empty list is told
  // from a list of one row.
  void setRows(int count, int type = ITEM_SONG, const std::string& text = "x") {
    listing.clear();
    for (int i = 0; i < count; ++i) listing.emplace_back(text, type);
    lastItem = count - 1;
  }
};

// Colours for the solid test images. They differ from one another and none is black, because black
// is the cleared screen and lit() takes any non-zero pixel as painted.
struct Rgb {
  Uint8 r, g, b;
};
const Rgb kCurBg{255, 0, 0};
const Rgb kSelBg{0, 255, 0};
const Rgb kUp{0, 0, 255};
const Rgb kDown{255, 255, 0};
const Rgb kPause{255, 0, 255};
const Rgb kFolder{0, 255, 255};
const Rgb kFile{255, 128, 0};
const Rgb kFilter{128, 0, 255};

// Writes a solid image. SDL_SaveBMP under a ".png" name: the image loader
// goes by the file's contents, not its name.
void writeSolid(const std::string& path, int w, int h, Rgb c) {
  // The masks put red in the high byte of a 24-bit pixel, so SDL_MapRGB below gives the right
  // channel order whatever the screen's own format is.
  SurfacePtr image(SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xff0000, 0x00ff00, 0x0000ff, 0));
  // A failed ASSERT returns from this helper only. The calling SetUp goes on, and the test is
  // still marked as failed.
  ASSERT_TRUE(image);
  SDL_FillRect(image.get(), nullptr, SDL_MapRGB(image->format, c.r, c.g, c.b));
  ASSERT_EQ(SDL_SaveBMP(image.get(), path.c_str()), 0) << path;
}

// Without SDL: enough for the movement and row-table cases.
class ListState : public ::testing::Test {
protected:
  // The skin name is set in memory and not in the file. A test can therefore switch skins with
  // setItem before it builds its list, as NoSkinImagesAtAll does.
  void SetUp() override {
    writeFile(dir / "tovik.conf", "fps=15\n");
    config = std::make_unique<Config>(dir / "tovik.conf");
    config->setItem("skin", "test");
  }
  // The rectangle is copied into the fixture first because the list keeps a reference to it, and a
  // reference to the parameter would dangle after the return. A second call changes the rectangle
  // of a list made earlier. The null arguments are fine as long as the test never draws.
  std::unique_ptr<TestList> makeList(SDL_Rect rect, int rowHeight, int page) {
    listRect = rect;
    return std::make_unique<TestList>(nullptr, nullptr, nullptr, nullptr, listRect, *config,
                                      rowHeight, page);
  }

  // Declared before config, so the directory is destroyed after it.
  TempDir dir;
  std::unique_ptr<Config> config;
  SDL_Rect listRect{};
};

// A real screen on the dummy driver, a skin of solid images in a TempDir
// that the test runs in, and DejaVu at 12 points.
class ListPainting : public ListState {
protected:
  // The steps depend on each other: video before the screen surface, TTF_Init before the font, and
  // the image files before the move into the directory. The images are later loaded by relative
  // name, so drawing needs the working directory set at the end of this function.
  void SetUp() override {
    ListState::SetUp();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_EQ(TTF_Init(), 0);
    screen = SDL_SetVideoMode(320, 240, 16, 0);
    ASSERT_TRUE(screen) << SDL_GetError();
    font = openFont(kFont, 12);
    ASSERT_TRUE(font);
    fontHeight = TTF_FontHeight(font.get());
    ASSERT_LT(fontHeight, kRowHeight);  // rows never touch: samples stay in one row

    const std::string skin = dir / "skins/test";
    ASSERT_EQ(mkdir((dir / "skins").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(skin.c_str(), 0755), 0);
    // At 20x10 on a 320x240 screen, a centred pause image covers x 150 to 169 and y 115 to 124,
    // the numbers that PauseImageCentredOnTheScreen checks.
    writeSolid(skin + "/pause.png", 20, 10, kPause);
    // Wider than the 300 pixel list and taller than a row of text, so a test can see that the list
    // cuts the image down to its own width and to the text height.
    writeSolid(skin + "/bg_curItem.png", 320, 40, kCurBg);
    // 25x25 is the size the list reserves for its arrows, so a shown arrow fills its rectangle to
    // the last corner pixel.
    writeSolid(skin + "/up.png", 25, 25, kUp);
    writeSolid(skin + "/down.png", 25, 25, kDown);
    // These four lie beside the skin and not in it, since makePainter loads them itself. They are
    // still found when the skin's own images are missing.
    writeSolid(dir / "sel.png", 320, 40, kSelBg);
    writeSolid(dir / "folder.png", 12, 12, kFolder);
    writeSolid(dir / "file.png", 12, 12, kFile);
    writeSolid(dir / "filter.png", 12, 12, kFilter);

    // The old directory is recorded before chdir. If an assertion above fails, home stays empty
    // and TearDown knows there is nothing to go back to.
    ASSERT_TRUE(getcwd(home, sizeof home));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    clearScreen();
  }
  // The font is closed before TTF_Quit, because a font must not outlive the library that opened
  // it. The screen is not freed here: the surface from SDL_SetVideoMode belongs to SDL, and
  // SDL_Quit releases it.
  void TearDown() override {
    font.reset();
    if (home[0]) {
      EXPECT_EQ(chdir(home), 0);
    }
    TTF_Quit();
    SDL_Quit();
  }

  // Builds a list on the real screen, playing the part of a subclass that supplies colours, the
  // selection image and icons. The default rectangle has room for a whole page: 11 rows of 16
  // pixels take 176 of its 200. As with makeList, the rectangle lives in the fixture and is shared
  // by reference.
  std::unique_ptr<TestList> makePainter(SDL_Rect rect = {10, 20, 300, 200}, int page = 10) {
    listRect = rect;
    auto list = std::make_unique<TestList>(nullptr, screen, nullptr, font.get(), listRect,
                                           *config, kRowHeight, page);
    // White text shows up through lit(), while the black text of the current row does not. A test
    // that has to find the current row's text sets curItemColor to white first.
    list->itemColor = {255, 255, 255, 0};
    list->curItemColor = {0, 0, 0, 0};
    list->selBg = loadImage("sel.png");
    list->folderIcon = loadImage("folder.png");
    list->fileIcon = loadImage("file.png");
    list->filterIcon = loadImage("filter.png");
    return list;
  }

  // SDL_FillRect respects the surface's clip rectangle. Without the reset, a clip left by an
  // earlier draw would keep old pixels alive outside it and spoil the next case.
  void clearScreen() {
    SDL_SetClipRect(screen, nullptr);
    SDL_FillRect(screen, nullptr, 0);
  }
  // The pitch counts bytes, so the line offset is added to a byte pointer before the cast to
  // 16-bit pixels. There is no range check: x must be 0 to 319 and y 0 to 239.
  Uint16 pixel(int x, int y) const {
    return reinterpret_cast<Uint16*>(static_cast<Uint8*>(screen->pixels) + y * screen->pitch)[x];
  }
  // Compares values already mapped to the screen format, so the rounding to 16 bits hits both
  // sides alike. A channel of 128, for example, becomes 16 in five bits and could not be compared
  // with 128 directly.
  bool is(int x, int y, Rgb c) const {
    return pixel(x, y) == SDL_MapRGB(screen->format, c.r, c.g, c.b);
  }
  bool lit(int x, int y) const { return pixel(x, y) != 0; }
  // A point well inside row n's band (rows start at the list's top).
  int rowY(int n) const { return listRect.y + n * kRowHeight + fontHeight / 2; }
  // Right-most lit x in rows [y0, y1) between x0 and x1, or -1.
  int rightmostLit(int x0, int x1, int y0, int y1) const {
    // Scanning from the right means the first hit is the answer. Both upper bounds are exclusive,
    // so (0, 320, 0, 240) covers the whole screen and a result of -1 there proves that nothing was
    // painted.
    for (int x = x1 - 1; x >= x0; --x)
      for (int y = y0; y < y1; ++y)
        if (lit(x, y)) return x;
    return -1;
  }
  // Measures with the same font the list paints with, so expected edges follow the installed font
  // and are not fixed pixel numbers.
  int textWidth(const std::string& text) const {
    int w = 0, h = 0;
    TTF_SizeUTF8(font.get(), text.c_str(), &w, &h);
    return w;
  }

  // Passed to each painted list and also used to compute the expected positions, so the two cannot
  // drift apart. SetUp requires the font to be lower than this, which leaves at least one blank
  // line between rows.
  static constexpr int kRowHeight = 16;
  SDL_Surface* screen = nullptr;
  FontPtr font;
  int fontHeight = 0;
  char home[4096] = {};
};

// ---------------------------------------------------------------- movement

struct MoveCase {
  // Shown through SCOPED_TRACE, so a failure names its case and not just the shared line in the
  // loop.
  const char* name;
  int rows;
  // The state before the command. The window shows rows top to top + page, which makes 11 rows for
  // the page of 10 used here.
  int top, cur;
  int command;
  // The result is 1 for a movement command, even one that changes nothing, and 0 for a command the
  // list leaves to others.
  int wantTop, wantCur, wantResult;
};

// UP from the first row goes to the last and puts the top at rows - 10, but not below 0: 30 rows
// give 20, 11 give 1 and 4 give 0. DOWN moves the window once the cursor would reach top + 10, so
// from 9 to 10 the top goes from 0 to 1. LEFT and RIGHT shift cursor and top by 10 each; LEFT
// stops at 0, and RIGHT past the end puts both on the last row, as 25 + 10 does with 30 rows.
TEST_F(ListState, MovementTable) {
  const MoveCase cases[] = {
      // An empty list: lastItem -1, as the screens keep it.
      {"empty UP wraps to -1", 0, 0, 0, UP, 0, -1, 1},
      {"empty UP after the wrap stays", 0, 0, -1, UP, 0, -1, 1},
      {"empty DOWN", 0, 0, 0, DOWN, 0, 0, 1},
      {"empty DOWN after the wrap", 0, 0, -1, DOWN, 0, 0, 1},
      {"empty LEFT", 0, 0, 0, LEFT, 0, 0, 1},
      {"empty RIGHT", 0, 0, 0, RIGHT, 0, -1, 1},
      // One row.
      {"one UP", 1, 0, 0, UP, 0, 0, 1},
      {"one DOWN", 1, 0, 0, DOWN, 0, 0, 1},
      {"one LEFT", 1, 0, 0, LEFT, 0, 0, 1},
      {"one RIGHT", 1, 0, 0, RIGHT, 0, 0, 1},
      // A page (rowsMinusOne + 1 rows).
      {"page UP wraps", 11, 0, 0, UP, 1, 10, 1},
      {"page RIGHT from 0", 11, 0, 0, RIGHT, 10, 10, 1},
      {"page LEFT by exactly a page", 11, 0, 10, LEFT, 0, 0, 1},
      {"page DOWN to the last row", 11, 0, 9, DOWN, 1, 10, 1},
      // Many rows.
      {"30 UP at 0 wraps", 30, 0, 0, UP, 20, 29, 1},
      {"4 UP at 0 wraps", 4, 0, 0, UP, 0, 3, 1},
      {"DOWN on the last row wraps", 30, 20, 29, DOWN, 0, 0, 1},
      {"DOWN 9 to 10 moves the window", 30, 0, 9, DOWN, 1, 10, 1},
      {"DOWN 10 to 11 moves it again", 30, 1, 10, DOWN, 2, 11, 1},
      {"DOWN inside the page", 30, 0, 3, DOWN, 0, 4, 1},
      {"UP keeps one row above", 30, 5, 6, UP, 4, 5, 1},
      {"UP inside the page", 30, 5, 9, UP, 5, 8, 1},
      {"UP onto the top row at 0", 30, 0, 1, UP, 0, 0, 1},
      {"LEFT from 4", 30, 0, 4, LEFT, 0, 0, 1},
      {"LEFT from 12 at top 3", 30, 3, 12, LEFT, 0, 2, 1},
      {"LEFT far down", 30, 15, 20, LEFT, 5, 10, 1},
      {"RIGHT near the end", 30, 20, 25, RIGHT, 29, 29, 1},
      {"RIGHT by a page", 30, 0, 5, RIGHT, 10, 15, 1},
      {"SWIPE_UP acts as UP", 30, 5, 6, SWIPE_UP, 4, 5, 1},
      {"SWIPE_DOWN acts as DOWN", 30, 0, 9, SWIPE_DOWN, 1, 10, 1},
      {"another command", 30, 3, 7, PLAY_PAUSE, 3, 7, 0},
      {"no command", 30, 3, 7, NONE, 3, 7, 0},
      {"first frame's -1", 30, 3, 7, -1, 3, 7, 0},
      {"a swipe sideways", 30, 3, 7, SWIPE_LEFT, 3, 7, 0},
  };
  // One list serves all cases, so rows, top and cursor are set anew each time. Nothing may carry
  // over from the case before.
  auto list = makeList({0, 0, 320, 200}, 16, 10);
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    list->setRows(c.rows);
    list->topItem = c.top;
    list->curItem = c.cur;
    // processCommand takes its argument by reference, so a copy goes in and is compared afterwards
    // with the constant case.
    int command = c.command;
    EXPECT_EQ(list->processCommand(command), c.wantResult);
    EXPECT_EQ(command, c.command);  // never changed
    EXPECT_EQ(list->topItem, c.wantTop);
    EXPECT_EQ(list->curItem, c.wantCur);
  }
}

// After 99 steps of 10, cursor and top are both at 990. The hundredth would give 1000, past the
// last row, and is held at 999. DOWN from there has to wrap the cursor and the window together.
TEST_F(ListState, RepeatedPagingReachesTheEndAndWrapsBack) {
  auto list = makeList({0, 0, 320, 200}, 16, 10);
  list->setRows(1000);
  int right = RIGHT;
  for (int i = 0; i < 100; ++i) list->processCommand(right);
  EXPECT_EQ(list->curItem, 999);
  EXPECT_EQ(list->topItem, 999);
  int down = DOWN;
  list->processCommand(down);
  EXPECT_EQ(list->curItem, 0);
  EXPECT_EQ(list->topItem, 0);
}

// A main area too short for one row gives a negative page (the popup's
// does for rows taller than 100 pixels): paging then must neither leave the
// rows nor move the window above the first.
TEST_F(ListState, ANegativePageKeepsTheCursorOnTheRows) {
  // With a page of -1, plain arithmetic would turn the directions round: RIGHT from row 0 would
  // give -1, and LEFT would move down.
  auto list = makeList({0, 0, 320, 0}, 16, -1);
  list->setRows(5);
  // The sequence pages both ways at both ends and mixes in single steps. The bounds are checked
  // after each command, since a later step could hide a bad state in between.
  for (int command : {RIGHT, RIGHT, LEFT, LEFT, DOWN, UP, UP, RIGHT, LEFT}) {
    int code = command;
    list->processCommand(code);
    EXPECT_GE(list->curItem, 0) << "after " << command;
    EXPECT_LE(list->curItem, list->lastItem) << "after " << command;
    EXPECT_GE(list->topItem, 0) << "after " << command;
  }
}

// A row counts as visible from top to top + 10. Otherwise the top becomes cur - 5, half a page
// above the cursor, and at least 0: row 11 gives 6, row 19 gives 14, and row 2 would give -3 and
// so gives 0.
TEST_F(ListState, MakeCurItemVisible) {
  struct Case {
    int top, cur, wantTop;
  } cases[] = {
      {0, 10, 0},   // last painted row: already visible
      {0, 11, 6},   // one past it: centred
      {20, 20, 20}, // first row
      {20, 19, 14}, // above the window
      {20, 2, 0},   // never below 0
      {0, 0, 0},
  };
  auto list = makeList({0, 0, 320, 200}, 16, 10);
  list->setRows(100);
  for (const Case& c : cases) {
    list->topItem = c.top;
    list->curItem = c.cur;
    list->makeCurItemVisible();
    EXPECT_EQ(list->topItem, c.wantTop) << "top " << c.top << " cur " << c.cur;
    EXPECT_EQ(list->curItem, c.cur);
  }
}

// The arrows sit in the right-hand corners, 25 pixels in from the edges: x is 10 + 200 - 25 = 185,
// and the lower one has y 30 + 150 - 25 = 155. Text, row and icon positions all start at the
// list's top left corner.
TEST_F(ListState, ConstructionFollowsTheListRectangle) {
  auto list = makeList({10, 30, 200, 150}, 16, 10);
  EXPECT_EQ(list->textPos.x, 10);
  EXPECT_EQ(list->textPos.y, 30);
  EXPECT_EQ(list->rowRect.x, 10);
  EXPECT_EQ(list->rowRect.y, 30);
  EXPECT_EQ(list->rowRect.w, 200);
  EXPECT_EQ(list->rowRect.h, 150);
  EXPECT_EQ(list->iconRect.x, 10);
  EXPECT_EQ(list->iconRect.y, 30);
  EXPECT_EQ(list->iconRect.w, 12);
  EXPECT_EQ(list->iconRect.h, 12);
  EXPECT_EQ(list->upArrowRect.x, 185);
  EXPECT_EQ(list->upArrowRect.y, 30);
  EXPECT_EQ(list->downArrowRect.x, 185);
  EXPECT_EQ(list->downArrowRect.y, 155);
  EXPECT_EQ(list->downArrowRect.w, 25);
  EXPECT_EQ(list->listTop, 30);
  EXPECT_EQ(list->topItem, 0);
  EXPECT_EQ(list->curItem, 0);
  // A new list has lastItem 0, not the -1 of an empty list. Whoever fills the list has to set
  // lastItem as well, even when there are no rows.
  EXPECT_EQ(list->lastItem, 0);
  EXPECT_EQ(list->playState, 0);
  EXPECT_EQ(list->curItemType, 0);
  EXPECT_TRUE(list->refresh);
  // The skin images are loaded by the first draw and not here, so a list can be built without a
  // screen and without any skin files.
  EXPECT_FALSE(list->imagesLoaded);
  EXPECT_FALSE(list->curItemBg);
  EXPECT_FALSE(list->selBg);
  EXPECT_EQ(list->skipVal(), 16);
  // The rectangle is kept by reference: later changes are seen.
  listRect.y = 40;
  // The table has one entry for each screen line from 0 to the list's bottom edge. With y now 40
  // and the height still 150 that makes 190, which shows that the changed rectangle was read.
  list->initItemIndexLookup();
  EXPECT_EQ(list->rowLookup.size(), 190u);
}

// ---------------------------------------------------------------- row table

TEST_F(ListState, RowLookupTable) {
  auto list = makeList({0, 20, 320, 100}, 10, 10);
  list->initItemIndexLookup();
  ASSERT_EQ(list->rowLookup.size(), 120u);
  struct Span {
    int from, to, row;
  } spans[] = {{0, 50, 0}, {51, 60, 1}, {61, 70, 2}, {71, 80, 3},
               {81, 90, 4}, {91, 100, 5}, {101, 110, 6}, {111, 119, 7}};
  for (const Span& s : spans)
    for (int y = s.from; y <= s.to; ++y) EXPECT_EQ(list->rowLookup[y], s.row) << "y " << y;
}

TEST_F(ListState, RowAtChecksEveryBound) {
  auto list = makeList({0, 20, 320, 100}, 10, 10);
  list->setRows(30);
  EXPECT_EQ(list->rowAt(60), -1);  // the table is not built yet
  list->initItemIndexLookup();
  list->topItem = 5;
  struct Case {
    int y, row;
  } cases[] = {{-1, -1}, {0, -1}, {19, -1}, {20, -1},  // above, and the top edge itself
               {21, 5},  {50, 5}, {51, 6},  {119, 12}, // inside
               {120, -1}, {239, -1}, {INT_MAX, -1}};   // the bottom edge and below
  for (const Case& c : cases) EXPECT_EQ(list->rowAt(c.y), c.row) << "y " << c.y;

  list->setRows(3);  // shorter than the page: no row under the lower lines
  list->topItem = 0;
  EXPECT_EQ(list->rowAt(61), 2);
  EXPECT_EQ(list->rowAt(71), -1);
  list->setRows(0);
  // With no rows lastItem is -1, so even window row 0 is past the end.
  list->curItem = -1;
  EXPECT_EQ(list->rowAt(45), -1);
}

// ---------------------------------------------------------------- one-line painting

TEST_F(ListPainting, CurrentRowOverItsImage) {
  auto list = makePainter();
  // The rows' text is a single "x" at the left edge, so samples at x 150 and beyond see only
  // backgrounds.
  list->setRows(20);
  list->listing[2] = {"Third", ITEM_FOLDER};
  list->curItem = 2;
  // Cleared so that the check below proves draw sets it, as a new list starts with it true.
  list->refresh = false;
  // The second argument asks for icons. The last two are the selected range, and -1, -1 means no
  // selection.
  list->draw(0, false, -1, -1);
  EXPECT_TRUE(is(150, rowY(2), kCurBg));
  EXPECT_TRUE(is(300, rowY(2), kCurBg));  // the whole list width
  EXPECT_FALSE(lit(311, rowY(2)));        // and not past it
  EXPECT_FALSE(lit(150, rowY(1)));
  EXPECT_FALSE(lit(150, rowY(3)));
  EXPECT_FALSE(lit(150, listRect.y + 2 * kRowHeight + fontHeight));  // band is text high
  EXPECT_EQ(list->curItemName, "Third");
  EXPECT_EQ(list->curItemType, ITEM_FOLDER);
  EXPECT_TRUE(list->refresh);
  EXPECT_TRUE(list->imagesLoaded);
  // Positions go back to the list's top for the next paint.
  EXPECT_EQ(list->textPos.y, 20);
  EXPECT_EQ(list->rowRect.y, 20);
  EXPECT_EQ(list->iconRect.y, 20);
  // Text is painted: ordinary rows in itemColor (white) near the left edge.
  EXPECT_GT(rightmostLit(10, 100, listRect.y, listRect.y + fontHeight), 10);
}

TEST_F(ListPainting, WindowStartsAtTheFirstVisibleRow) {
  auto list = makePainter();
  list->setRows(500);
  list->topItem = 400;
  list->curItem = 403;
  list->listing[403].first = "row 403";
  list->draw(0, false, -1, -1);
  EXPECT_TRUE(is(150, rowY(3), kCurBg));
  EXPECT_EQ(list->curItemName, "row 403");
}

TEST_F(ListPainting, NarrowCurrentRowImageDoesNotClipTheText) {
  // Overwrites the skin image before the list exists. This works because the images are read at
  // the first draw.
  writeSolid("skins/test/bg_curItem.png", 20, 40, kCurBg);
  auto list = makePainter();
  // White, so the part of the text beyond the 20 pixel image stands out from the black screen.
  list->curItemColor = {255, 255, 255, 0};
  list->setRows(5, ITEM_SONG, "a long current row text");
  list->curItem = 1;
  list->draw(0, false, -1, -1);
  const int band = listRect.y + kRowHeight;
  // The image covers x 10 to 29, so offset 19 is its last column and offset 25 is bare screen. The
  // text must still reach more than 100 pixels from the left edge, since its width must not be
  // taken from the image.
  EXPECT_TRUE(is(listRect.x + 19, band + fontHeight - 1, kCurBg));
  EXPECT_FALSE(lit(listRect.x + 25, band + fontHeight - 1));
  EXPECT_GT(rightmostLit(listRect.x, 310, band, band + fontHeight), listRect.x + 100);
}

// Both ends of the range are included, and a missing end (-1) selects the single row at from. The
// current row keeps its own image even inside the range.
TEST_F(ListPainting, SelectedRange) {
  struct Case {
    int from, to, cur;
    std::vector<int> sel;  // rows over selBg
  } cases[] = {
      {3, -1, 0, {3}},
      {3, 5, 0, {3, 4, 5}},
      {3, 5, 4, {3, 5}},  // the current row in the range is drawn as current
      {-1, -1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.from) + " to " + std::to_string(c.to));
    clearScreen();
    auto list = makePainter();
    list->setRows(10);
    list->curItem = c.cur;
    list->draw(0, false, c.from, c.to);
    for (int row = 0; row < 10; ++row) {
      const bool sel = std::find(c.sel.begin(), c.sel.end(), row) != c.sel.end();
      // Both colours are compared on all ten rows, so a row painted too much fails just as a
      // missing one does.
      EXPECT_EQ(is(150, rowY(row), kSelBg), sel) << "row " << row;
      EXPECT_EQ(is(150, rowY(row), kCurBg), row == c.cur) << "row " << row;
    }
  }
}

TEST_F(ListPainting, IconsByItemType) {
  auto list = makePainter();
  const int types[] = {0, 1, 2, 3, 4, 7};
  // Types 0, 2 and 3 share the folder icon, 1 has the file icon and 4 the filter icon. A type
  // without an icon, here 7, leaves its place blank.
  const Rgb* want[] = {&kFolder, &kFile, &kFolder, &kFolder, &kFilter, nullptr};
  list->setRows(0);
  // Empty texts, so the icons are not covered; an empty text is still a row.
  for (int type : types) list->listing.emplace_back("", type);
  // The rows were added directly to listing after setRows(0), so lastItem still says -1 and must
  // be set by hand.
  list->lastItem = 5;
  // No row is current, so no highlight image is laid over the icons' area.
  list->curItem = -1;
  list->draw(0, true, -1, -1);
  for (int row = 0; row < 6; ++row) {
    // Six pixels in from the row's corner is the middle of a 12x12 icon.
    const int y = listRect.y + row * kRowHeight + 6;
    if (want[row]) {
      EXPECT_TRUE(is(listRect.x + 6, y, *want[row])) << "type " << types[row];
    } else {
      EXPECT_FALSE(lit(listRect.x + 6, y)) << "type " << types[row];
    }
    EXPECT_FALSE(lit(listRect.x + 12, y)) << "icon is 12 wide";
  }

  clearScreen();
  list->draw(0, false, -1, -1);  // no icons when not asked
  for (int row = 0; row < 6; ++row)
    EXPECT_FALSE(lit(listRect.x + 6, listRect.y + row * kRowHeight + 6));
}

// The up arrow shows when topItem is above 0, the down arrow when rows exist past top + 10. With
// 30 rows the last is 29: top 18 shows up to row 28 and needs the arrow, top 19 shows row 29 and
// does not.
TEST_F(ListPainting, ArrowsShowRowsBeyondTheWindow) {
  struct Case {
    const char* name;
    int rows, top;
    bool up, down;
  } cases[] = {
      {"fits", 5, 0, false, false},
      {"exactly a page", 11, 0, false, false},
      {"at the top", 30, 0, false, true},
      {"in the middle", 30, 5, true, true},
      {"one row left below", 30, 18, true, true},
      {"last row alone", 30, 29, true, false},
      {"last full page", 30, 19, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearScreen();
    auto list = makePainter();
    list->setRows(c.rows);
    list->topItem = c.top;
    list->curItem = -1;
    list->draw(0, false, -1, -1);
    const SDL_Rect up = list->upArrowRect;
    const SDL_Rect down = list->downArrowRect;
    // The centre and one outer corner are both sampled, so a shifted or clipped arrow fails too.
    EXPECT_EQ(is(up.x + 12, up.y + 12, kUp), c.up);
    EXPECT_EQ(is(up.x, up.y, kUp), c.up);
    EXPECT_EQ(is(down.x + 12, down.y + 12, kDown), c.down);
    EXPECT_EQ(is(down.x + 24, down.y + 24, kDown), c.down);
    EXPECT_EQ(down.x, 285);
    EXPECT_EQ(down.y, 195);
  }
}

TEST_F(ListPainting, PauseImageCentredOnTheScreen) {
  // A list off the screen's centre, so the two centres differ.
  auto list = makePainter({0, 100, 200, 120});
  list->setRows(3);
  list->curItem = -1;
  // 3 is the state that shows the pause image; 2 is tried below and must not show it.
  list->playState = 3;
  list->draw(0, false, -1, -1);
  EXPECT_TRUE(is(150, 115, kPause));
  EXPECT_TRUE(is(169, 124, kPause));
  EXPECT_FALSE(is(149, 115, kPause));
  EXPECT_FALSE(is(170, 124, kPause));
  EXPECT_FALSE(is(150, 114, kPause));
  EXPECT_FALSE(is(150, 125, kPause));
  // Centred on the list, the image would have its top left corner at x (200 - 20) / 2 = 90 and y
  // 100 + (120 - 10) / 2 = 155.
  EXPECT_FALSE(is(90, 155, kPause));  // the list's centre

  clearScreen();
  list->playState = 2;
  list->draw(0, false, -1, -1);
  EXPECT_FALSE(is(150, 115, kPause));
}

TEST_F(ListPainting, NothingPaintedOutsideTheList) {
  // Eleven rows do not fit in 100 pixels; the current row straddles the
  // bottom edge and a selection lies below it.
  auto list = makePainter({10, 20, 300, 100});
  list->setRows(40);
  list->topItem = 2;
  // Row 8 is the seventh line of the window, at 20 + 6 * 16 = 116. Its top four pixel lines are
  // inside the list, which ends at 120, and the rest must be cut off.
  list->curItem = 8;  // painted at y 116
  list->draw(0, true, 9, 12);
  EXPECT_TRUE(is(150, 118, kCurBg));
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const bool inside = x >= 10 && x < 310 && y >= 20 && y < 120;
      if (!inside) {
        // ASSERT stops at the first stray pixel. EXPECT could report up to 46,800 of them, the
        // screen's 76,800 less the list's 30,000.
        ASSERT_FALSE(lit(x, y)) << x << "," << y;
      }
    }
  EXPECT_TRUE(is(295, 107, kDown));
  EXPECT_TRUE(is(295, 30, kUp));
}

TEST_F(ListPainting, EmptyListPaintsNothing) {
  auto list = makePainter();
  list->setRows(0);
  // Both cursor values occur on an empty list: UP leaves -1 and DOWN leaves 0. The selection 0 to
  // 3 is passed as well, to show that it is not painted without rows.
  for (int cur : {0, -1}) {
    list->curItem = cur;
    list->refresh = false;
    list->draw(0, true, 0, 3);
    EXPECT_TRUE(list->refresh);
    EXPECT_EQ(rightmostLit(0, 320, 0, 240), -1);
  }
  // The window left past the rows (a list that shrank) paints nothing either.
  list->setRows(3);
  list->topItem = 10;
  list->curItem = 10;
  list->draw(0, true, -1, -1);
  // Only a row sample is taken here, because topItem is above 0 and that is what brings up the up
  // arrow.
  EXPECT_FALSE(lit(150, rowY(0)));
}

// SDL_ttf gives no surface for text of zero width, so the band's height has to come from the font.
// The highlight and the selection must look the same as on a row with text.
TEST_F(ListPainting, EmptyTextIsARowOfTheFontsHeight) {
  auto list = makePainter();
  list->setRows(4);
  list->listing[1].first = "";
  list->curItem = 1;
  list->draw(0, false, 2, -1);
  EXPECT_TRUE(is(150, rowY(1), kCurBg));
  EXPECT_TRUE(is(150, listRect.y + kRowHeight + fontHeight - 1, kCurBg));
  EXPECT_FALSE(lit(150, listRect.y + kRowHeight + fontHeight));
  EXPECT_TRUE(is(150, rowY(2), kSelBg));
  EXPECT_EQ(list->curItemName, "");
}

TEST_F(ListPainting, MissingUpImagePrintsOnceAndDownStillShows) {
  // Removed before the list's first draw, which is when the skin images are read.
  ASSERT_EQ(unlink("skins/test/up.png"), 0);
  auto list = makePainter();
  list->setRows(30);
  list->topItem = 5;
  list->curItem = -1;
  testing::internal::CaptureStdout();
  // The first draw tries to load and prints the message. The second must not try again, or a
  // missing file would fill the output with a line per frame.
  list->draw(0, false, -1, -1);
  list->draw(0, false, -1, -1);  // loaded once: no second message
  fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  // rfind with position 0 tests whether the output starts with the message, and the search from 1
  // shows that it does not occur a second time.
  EXPECT_EQ(out.rfind("Unable to load image: ", 0), 0u) << out;
  EXPECT_EQ(out.find("Unable to load image: ", 1), std::string::npos) << out;
  EXPECT_EQ(out.back(), '\n');
  EXPECT_FALSE(list->upImg);
  EXPECT_TRUE(list->downImg);
  const SDL_Rect up = list->upArrowRect;
  const SDL_Rect down = list->downArrowRect;
  EXPECT_FALSE(lit(up.x + 12, up.y + 12));
  EXPECT_TRUE(is(down.x + 12, down.y + 12, kDown));
}

TEST_F(ListPainting, NoSkinImagesAtAll) {
  // Set before makePainter, so the list never sees the skin that does have images.
  config->setItem("skin", "absent");
  auto list = makePainter();
  list->setRows(30);
  list->topItem = 5;
  list->curItem = 6;
  list->playState = 3;
  testing::internal::CaptureStdout();
  list->draw(0, true, 7, 9);
  fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  size_t count = 0;
  for (size_t at = out.find("Unable to load image: "); at != std::string::npos;
       at = out.find("Unable to load image: ", at + 1))
    ++count;
  // One message for each skin image: pause, current row, up and down.
  EXPECT_EQ(count, 4u) << out;
  EXPECT_FALSE(lit(150, rowY(1)));       // no current-row image
  EXPECT_TRUE(is(150, rowY(2), kSelBg)); // the subclass's selBg still shows
  EXPECT_TRUE(list->refresh);
}

// ---------------------------------------------------------------- label and value

TEST_F(ListPainting, LabelAndValueLines) {
  // 240 pixels hold 15 lines of 16. An entry here takes two lines, the label and below it the
  // value.
  auto list = makePainter({10, 0, 300, 240}, 20);
  list->setRows(0);
  const std::string name = "Name";
  // The types start at 100, so the curItemType of 107 checked at the end can come from entry 7
  // alone.
  for (int i = 0; i < 12; ++i) list->listing.emplace_back(name, 100 + i);
  list->lastItem = 11;
  std::vector<std::string> values;
  // Nine values for twelve entries: 6 to 8 have one, and 9 to 11 are within three of the end and
  // get a blank second line.
  for (int i = 0; i < 9; ++i) values.push_back("value");
  list->topItem = 6;  // entries 6..11: six entries of two lines fill 192 pixels
  list->curItem = 7;
  list->textPos.y = list->rowRect.y = 0;
  list->draw(values);

  // The label ends in ':' when there is a value. Anything lit at or right of the plain word's
  // width must therefore be the colon.
  const int labelEdge = listRect.x + textWidth(name);  // first x right of "Name"
  for (int j = 0; j < 6; ++j) {
    const int entry = 6 + j;
    SCOPED_TRACE("entry " + std::to_string(entry));
    const int labelY = 2 * j * kRowHeight;
    const int valueY = labelY + kRowHeight;
    // Skipped after these checks, because the highlight lights the whole line and the text edges
    // could not be found on it.
    if (entry == 7) {
      // The current entry: its image under both lines, across the list.
      EXPECT_TRUE(is(250, labelY + fontHeight / 2, kCurBg));
      EXPECT_TRUE(is(250, valueY + fontHeight / 2, kCurBg));
      continue;
    }
    EXPECT_FALSE(lit(250, labelY + fontHeight / 2));
    const int labelRight = rightmostLit(listRect.x, 310, labelY, labelY + fontHeight);
    ASSERT_GE(labelRight, listRect.x);
    if (entry < 9) {
      EXPECT_GE(labelRight, labelEdge) << "label ends in ':'";
    } else {
      EXPECT_LT(labelRight, labelEdge) << "no ':' without a value";
    }
    const int valueLeftOf50 = rightmostLit(listRect.x, listRect.x + 50, valueY, valueY + fontHeight);
    EXPECT_EQ(valueLeftOf50, -1) << "the value line starts 50 pixels in";
    const int valueRight = rightmostLit(listRect.x + 50, 310, valueY, valueY + fontHeight);
    if (entry < 9) {
      // Measured with one letter less than "value", as the last letter's ink may end short of its
      // full advance width.
      EXPECT_GE(valueRight, listRect.x + 50 + textWidth("valu")) << "value shown";
    } else {
      EXPECT_EQ(valueRight, -1) << "a blank second line";
    }
  }
  EXPECT_EQ(list->curItemType, 107);
  EXPECT_EQ(list->textPos.y, 0);
  EXPECT_EQ(list->rowRect.y, 0);
  // SDL_BlitSurface writes the resulting rectangle back into its destination argument, so the
  // width is checked to be whole again for the next paint.
  EXPECT_EQ(list->rowRect.w, 300);
}

TEST_F(ListPainting, LabelOnlyFromThreePastTheValues) {
  auto list = makePainter({10, 0, 300, 240}, 20);
  list->setRows(0);
  for (int i = 0; i < 14; ++i) list->listing.emplace_back("Name", i);
  list->lastItem = 13;
  std::vector<std::string> values(9, "value");
  list->topItem = 9;
  list->curItem = -1;
  list->textPos.y = list->rowRect.y = 0;
  list->draw(values);
  // Entries 9, 10, 11 take two lines each; 12 has no second line, so 13
  // follows directly below it.
  for (int line : {0, 2, 4, 6, 7})
    EXPECT_GE(rightmostLit(10, 310, line * kRowHeight, line * kRowHeight + fontHeight), 10)
        << "label on line " << line;
  for (int line : {1, 3, 5, 8})
    EXPECT_EQ(rightmostLit(10, 310, line * kRowHeight, line * kRowHeight + fontHeight), -1)
        << "nothing on line " << line;
}

// The number of values and the number of rows are independent. Values without rows must paint
// nothing, and rows without values must not read from the empty vector.
TEST_F(ListPainting, LabelAndValueOnAnEmptyList) {
  auto list = makePainter();
  list->setRows(0);
  list->curItem = -1;
  std::vector<std::string> values(9, "value");
  list->draw(values);
  std::vector<std::string> none;
  list->setRows(3);
  list->draw(none);  // no values at all: labels and blank lines only
  // The position is back at the list's top, so neither draw left it moved.
  EXPECT_EQ(list->textPos.y, 20);
}

}  // namespace
