// The command translator: the "keys" file, press/release/hold lookups per view,
// combinations, popup releases, touch taps, holds and swipes, and the stick.
// Time comes from a fake clock; the finger is the real SDL pointer on the
// dummy video driver, placed with SDL_WarpMouse.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/commandFactory.h"
#include "core/commands.h"
#include "tests/support/testMpd.h"

namespace {

// Time in microseconds as the translator sees it. It sits outside the fixture so that the
// captureless lambda in SetUp can read it, and SetUp sets it back for each test so that no elapsed
// time carries over.
long long fakeNow = 0;

// The same codes that KeyNames checks against the names GAME_A, GAME_X and so on. Code 0 is also
// what an empty name gives, so KEY_A doubles as the key that catches empty items.
constexpr int KEY_A = 0, KEY_X = 1, KEY_B = 2, KEY_Y = 3, KEY_L = 4, KEY_R = 5;
constexpr int KEY_SELECT = 8, KEY_START = 9;
constexpr int ARROW_UP = 273, ARROW_DOWN = 274, ARROW_RIGHT = 275, ARROW_LEFT = 276;

// Gives each test a directory of its own as the working directory, because the translator opens
// "keys" by a relative path, and a clock that moves only when the test says so.
class CommandFactoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    // With a null buffer getcwd allocates the string itself, so it has to be given back with free
    // once it is copied. The copy must be taken before the chdir below, or the way back would be
    // lost.
    char* cwd = getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    oldDir_ = cwd;
    std::free(cwd);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    fakeNow = 1000000;
    Stopwatch::setClockForTesting([] { return fakeNow; });
  }

  void TearDown() override {
    // An empty function takes the lambda out again, so a later user of Stopwatch does not read
    // fakeNow.
    Stopwatch::setClockForTesting({});
    // Key tests never open the screen, so SDL is shut down only where openScreen started it.
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_Quit();
    // Leaves the temporary directory while dir_ still exists; the members are destroyed after
    // TearDown.
    if (chdir(oldDir_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << oldDir_;
  }

  // Writes the file first because the constructor reads it and throws when it is missing. A call
  // replaces the previous file and returns a new translator, so table rows share neither bindings
  // nor a held key.
  std::unique_ptr<CommandFactory> make(const std::string& keys) {
    writeFile("keys", keys);
    return std::make_unique<CommandFactory>(nullptr, volumes_);
  }

  // The touch screen is the SDL pointer; the translator reads it each frame.
  void openScreen() {
    // Must precede SDL_Init, which picks the driver. The final 0 keeps a driver already chosen in
    // the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // The pointer is confined to this area, so finger positions in the tests have to stay inside
    // 320 by 240.
    ASSERT_NE(SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE), nullptr) << SDL_GetError();
  }
  // Moves the pointer, then empties the event queue. SDL_PollEvent also pumps pending input, so
  // the position is up to date by the next frame(). Call this before frame(): the translator takes
  // the drag position from SDL, not from an argument.
  void finger(int x, int y) {
    SDL_WarpMouse(static_cast<Uint16>(x), static_cast<Uint16>(y));
    SDL_Event drained;
    while (SDL_PollEvent(&drained)) {
    }
  }

  // Frames take no time of their own; without this call any number of them happen at the same
  // instant.
  void advance(long long micros) { fakeNow += micros; }

  // One frame with the frame's command so far.
  int frame(CommandFactory& keys, int view, int command = NONE) {
    // The given command comes back unchanged when the translator has nothing to report, which is
    // why tests pass odd values such as 5 and expect them again. pos_ is filled in while a finger
    // is down and otherwise keeps its old values.
    return keys.checkRepeat(command, NONE, view, pos_.x, pos_.y);
  }

  // A short press and release; returns the release's code.
  int tap(CommandFactory& keys, int key, int view) {
    // The clock stands still from press to release, so the press can never count as a hold. The
    // press code is dropped here; a test that cares about it calls keyDown itself.
    keys.keyDown(key, view);
    frame(keys, view);
    return keys.keyUp(key, view);
  }

  // Presses, holds for the given time in 100 ms frames and releases. Returns
  // the codes of the press, every frame and the release, in that order.
  std::vector<int> hold(CommandFactory& keys, int key, int view, long long micros) {
    // The result has micros / 100000 + 2 entries: 1000000 gives the press, ten frames and the
    // release, twelve in all. It has to match the frame count given to holdPattern.
    std::vector<int> codes{keys.keyDown(key, view)};
    for (long long t = 100000; t <= micros; t += 100000) {
      // The clock moves before the frame, so the first frame is at 0.1 s and the release falls at
      // the same instant as the last frame.
      advance(100000);
      codes.push_back(frame(keys, view));
    }
    codes.push_back(keys.keyUp(key, view));
    return codes;
  }

  TempDir dir_;
  std::string oldDir_;
  std::vector<int> volumes_;
  // Starts at 0, 0, which TouchWhileKeyHeldEndsTheKeyPress relies on to see that no touch position
  // was written.
  GuiPos pos_;
};

// Codes of a hold() with frames of 100 ms: [press, 0.1 s, ..., 2.0 s, release].
std::vector<int> holdPattern(int press, int beforeHold, int atHold, int afterHold, int release,
                             int frames = 20) {
  std::vector<int> codes{press};
  for (int i = 1; i <= frames; ++i) {
    // The hold needs more than 0.8 s. Frame 8 is at exactly 0.8 s and still counts as before it;
    // frame 9, at 0.9 s, is the first one past the limit. From frame 10 on, afterHold tells a
    // repeating hold from one that fires once.
    codes.push_back(i <= 8 ? beforeHold : i == 9 ? atHold : afterHold);
  }
  codes.push_back(release);
  return codes;
}

// Builds the translator directly, since make() would write the file whose absence is tested. The
// explicit try block allows the message to be compared as well as the type.
TEST_F(CommandFactoryTest, MissingKeysFileIsAnError) {
  try {
    CommandFactory keys(nullptr, volumes_);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "CONFIG: Unable to open key config file: keys");
  }
}

struct ParseCase {
  const char* keys;
  int key;
  int expected;  // release code in view 0
};

// A line without any comma is one item; with commas, an item counts once a comma closes it. A name
// the translator does not know binds its first byte, so "xylophone" gives 'x', " GAME_B" gives 32
// and "GAME_B" with a trailing carriage return gives 'G'. The 0xe9 row pins that byte as 233 and
// not as a negative number.
TEST_F(CommandFactoryTest, BindingValuesAndLineFormat) {
  const ParseCase cases[] = {
      {"LIB_SELECT=GAME_B\n", KEY_B, LIB_SELECT},
      {"LIB_SELECT=GAME_B,GAME_A\n", KEY_B, LIB_SELECT},
      {"LIB_SELECT=GAME_B,GAME_A\n", KEY_A, NONE},  // the text after the last comma is ignored
      {"LIB_SELECT=GAME_B,GAME_A,\n", KEY_A, LIB_SELECT},
      {"LIB_SELECT=GAME_A, GAME_B,\n", 32, LIB_SELECT},  // items are not trimmed
      {"LIB_SELECT=GAME_A, GAME_B,\n", KEY_B, NONE},
      {"LIB_SELECT=GAME_A, GAME_B,\n", KEY_A, LIB_SELECT},
      {"LIB_SELECT=\n", KEY_A, LIB_SELECT},  // an empty name is code 0
      {"LIB_SELECT=GAME_B,,\n", KEY_A, LIB_SELECT},
      {"LIB_SELECT=xylophone\n", 'x', LIB_SELECT},
      {"LIB_SELECT=up\n", 'u', LIB_SELECT},  // names are case-sensitive
      {"LIB_SELECT=up\n", ARROW_UP, NONE},
      {"LIB_SELECT=\xe9t\xe9\n", 0xe9, LIB_SELECT},
      {"LIB_SELECT=GAME_B\r\n", 'G', LIB_SELECT},  // the carriage return stays in the value
      {"LIB_SELECT=GAME_B\r\n", KEY_B, NONE},
      {"LIB_SELECT=GAME_B,\r\n", KEY_B, LIB_SELECT},
      {" \tLIB_SELECT \t= \tGAME_B \t\n", KEY_B, LIB_SELECT},
      {"#LIB_SELECT=GAME_B\n", KEY_B, NONE},
      {"LIB_STOP=GAME_X\nLIB_SELECT=GAME_B", KEY_B, LIB_SELECT},  // last line without LF
      {"LIB_SELECT==\n", '=', LIB_SELECT},
      {"LIB_SELECT\n", 'L', LIB_SELECT},  // no "=": the whole line is name and value
      {"\n\nLIB_SELECT=GAME_B\n\n", KEY_B, LIB_SELECT},
      {"lib_select=GAME_B\n", KEY_B, NONE},
      // A second line for a command: its first item is dropped, the rest join.
      {"LIB_SELECT=GAME_B,\nLIB_SELECT=GAME_X,GAME_Y,\n", KEY_B, LIB_SELECT},
      {"LIB_SELECT=GAME_B,\nLIB_SELECT=GAME_X,GAME_Y,\n", KEY_X, NONE},
      {"LIB_SELECT=GAME_B,\nLIB_SELECT=GAME_X,GAME_Y,\n", KEY_Y, LIB_SELECT},
  };
  for (const ParseCase& c : cases) {
    // The command is read from the release, so a row that expects NONE shows that the key is not
    // bound at all in the library view.
    auto keys = make(c.keys);
    EXPECT_EQ(tap(*keys, c.key, MODE_LIBRARY), c.expected) << c.keys << " key " << c.key;
  }
}

TEST_F(CommandFactoryTest, KeyNames) {
  // The numbers are written out instead of using the constants above, so a slip in those constants
  // shows up here too.
  const std::pair<const char*, int> names[] = {
      {"GAME_A", 0},        {"GAME_X", 1},         {"GAME_B", 2},      {"GAME_Y", 3},
      {"GAME_L", 4},        {"GAME_R", 5},         {"GAME_SELECT", 8}, {"GAME_START", 9},
      {"GAME_VOL_UP", 48},  {"GAME_VOL_DOWN", 57}, {"GAME_UP", 273},   {"GAME_DOWN", 274},
      {"GAME_RIGHT", 275},  {"GAME_LEFT", 276},    {"Up", 273},        {"Down", 274},
      {"Right", 275},       {"Left", 276},         {"Escape", 27},     {"Space", 32}};
  for (const auto& [name, code] : names) {
    auto keys = make(std::string("TOGGLE_VIEW=") + name + "\n");
    // TOGGLE_VIEW is the sole binding and a global one, so the result depends on the name lookup
    // and not on what view 7 does with the key.
    EXPECT_EQ(tap(*keys, code, 7), TOGGLE_VIEW) << name;
  }
}

// The first item of a line decides which entry is opened. HOLD_GAME_START opens a hold entry, and
// the plain GAME_SELECT after it then becomes a hold as well: a tap gives NONE, holding it gives
// SHOW_MENU.
TEST_F(CommandFactoryTest, HoldItemsAreStickyAndFollowTheFirstItem) {
  struct Case {
    const char* keys;
    int key;
    int release;  // after a short press
    int held;     // the code at 0.8 s when held
  };
  const Case cases[] = {
      {"SHOW_MENU=HOLD_GAME_START,GAME_SELECT,\n", KEY_START, NONE, SHOW_MENU},
      {"SHOW_MENU=HOLD_GAME_START,GAME_SELECT,\n", KEY_SELECT, NONE, SHOW_MENU},
      // The first item opened no hold entry, so the hold item is dropped.
      {"SHOW_MENU=GAME_SELECT,HOLD_GAME_START,\n", KEY_SELECT, SHOW_MENU, NONE},
      {"SHOW_MENU=GAME_SELECT,HOLD_GAME_START,\n", KEY_START, NONE, NONE},
      {"SHOW_MENU=HOLD_GAME_START\n", KEY_START, NONE, SHOW_MENU},
      // A second line adds its later hold item to the existing hold entry.
      {"SHOW_MENU=HOLD_GAME_START,\nSHOW_MENU=GAME_A,HOLD_GAME_SELECT,\n", KEY_SELECT, NONE,
       SHOW_MENU},
      // ...and its first item opens the press entry that the first line left out.
      {"SHOW_MENU=HOLD_GAME_START,\nSHOW_MENU=GAME_A,HOLD_GAME_SELECT,\n", KEY_A, SHOW_MENU,
       NONE},
  };
  for (const Case& c : cases) {
    auto keys = make(c.keys);
    EXPECT_EQ(tap(*keys, c.key, MODE_LIBRARY), c.release) << c.keys << " key " << c.key;
    // Ten frames suffice: eight quiet ones, the ninth with the hold's code, and a tenth to show
    // that SHOW_MENU does not repeat. The release is NONE even for a key with a release binding,
    // because passing the limit uses up the press. The same translator was tapped just before, so
    // this also shows that a tap leaves nothing behind.
    EXPECT_EQ(hold(*keys, c.key, MODE_LIBRARY, 1000000),
              holdPattern(NONE, NONE, c.held, NONE, NONE, 10))
        << c.keys << " key " << c.key;
  }
}

// Movement and volume commands answer at the press itself and again in each frame past the limit.
// A HOLD_ prefix changes nothing for them: GAME_Y, listed as a hold, still gives UP at once.
TEST_F(CommandFactoryTest, PressCommandsGetPressAndRepeatingHold) {
  auto keys = make("UP=Up,HOLD_GAME_Y,\nVOL_DOWN=HOLD_GAME_VOL_DOWN\n");
  for (int key : {ARROW_UP, KEY_Y}) {
    EXPECT_EQ(hold(*keys, key, MODE_LIBRARY, 2000000), holdPattern(UP, NONE, UP, UP, NONE))
        << key;
  }
  // 57 is GAME_VOL_DOWN, as in KeyNames.
  EXPECT_EQ(hold(*keys, 57, 10, 2000000), holdPattern(VOL_DOWN, NONE, VOL_DOWN, VOL_DOWN, NONE));
}

TEST_F(CommandFactoryTest, DownHeldTwoSeconds) {
  auto keys = make("DOWN=GAME_DOWN\n");
  EXPECT_EQ(keys->keyDown(ARROW_DOWN, MODE_PLAYLIST), DOWN);
  EXPECT_EQ(keys->keyDown(ARROW_DOWN, MODE_PLAYLIST), NONE);  // the same key again
  advance(800000);
  // The limit is strict. The 5 coming back shows that the frame's own command survives while the
  // key is merely down.
  EXPECT_EQ(frame(*keys, MODE_PLAYLIST, 5), 5);  // exactly 0.8 s is not yet a hold
  EXPECT_EQ(keys->getHoldTime(), 800000);
  advance(1);
  // One microsecond past the limit the hold takes over and replaces the 5.
  EXPECT_EQ(frame(*keys, MODE_PLAYLIST, 5), DOWN);
  // Twelve more frames bring the total to just over 2 s, with DOWN in each of them.
  for (int i = 0; i < 12; ++i) {
    advance(100000);
    EXPECT_EQ(frame(*keys, MODE_PLAYLIST), DOWN);
  }
  EXPECT_EQ(keys->keyUp(ARROW_DOWN, MODE_PLAYLIST), NONE);
  EXPECT_EQ(keys->getHoldTime(), 0);
  // With nothing held, the frame's command passes through again.
  EXPECT_EQ(frame(*keys, MODE_PLAYLIST, 7), 7);
}

TEST_F(CommandFactoryTest, HoldCommandFiresOnceEvenAfterARepeatingHold) {
  auto keys = make("DOWN=GAME_DOWN\nSHOW_MENU=HOLD_GAME_START,\n");
  // Long enough to get well into the repetition: the frames from 0.9 s to 1.5 s give DOWN. If that
  // repeating state outlived the release, SHOW_MENU below would fire in more than one frame.
  hold(*keys, ARROW_DOWN, MODE_LIBRARY, 1500000);
  EXPECT_EQ(hold(*keys, KEY_START, MODE_LIBRARY, 2000000),
            holdPattern(NONE, NONE, SHOW_MENU, NONE, NONE));
  // The same key works again after its hold fired, so a hold that fires once does so per press and
  // not per run.
  keys->keyDown(KEY_START, MODE_LIBRARY);
  advance(900000);
  EXPECT_EQ(frame(*keys, MODE_LIBRARY), SHOW_MENU);
  EXPECT_EQ(keys->getHoldTime(), 0);  // the timer stopped with the hold
}

TEST_F(CommandFactoryTest, UnboundHoldGivesNothingAlsoAtRelease) {
  auto keys = make("LIB_SELECT=GAME_B\n");
  keys->keyDown(KEY_B, MODE_LIBRARY);
  advance(500000);
  EXPECT_EQ(frame(*keys, MODE_LIBRARY, 5), 5);
  advance(400000);
  // Now at 0.9 s. A hold without a binding still happens, once: it blanks this frame, and at 1.9 s
  // the 5 gets through again.
  EXPECT_EQ(frame(*keys, MODE_LIBRARY, 5), NONE);  // replaces the frame's command
  advance(1000000);
  EXPECT_EQ(frame(*keys, MODE_LIBRARY, 5), 5);
  // LIB_SELECT is bound to this key's release, but a press held past the limit no longer counts as
  // a tap.
  EXPECT_EQ(keys->keyUp(KEY_B, MODE_LIBRARY), NONE);
}

// Pins which commands a hold may give in which view. PL_FF and PL_REW repeat, while the other view
// commands fire once unless a press command shares the key. Rows with NONE throughout are commands
// the view does not accept as a hold, such as PL_FF in the library. Some codes change on the way:
// LIB_QUEUE gives QUEUE, and MENU_SELECT gives MENU_SELECT_HOLD in the menu but stays itself in
// the library.
TEST_F(CommandFactoryTest, HoldsPerView) {
  struct Case {
    const char* keys;
    int key;
    int view;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"PL_FF=HOLD_GAME_R,\n", KEY_R, MODE_PLAYLIST, holdPattern(NONE, NONE, PL_FF, PL_FF, NONE)},
      {"PL_REW=HOLD_GAME_L,\n", KEY_L, MODE_NOW_PLAYING,
       holdPattern(NONE, NONE, PL_REW, PL_REW, NONE)},
      {"PL_FF=HOLD_GAME_R,\n", KEY_R, MODE_LIBRARY, holdPattern(NONE, NONE, NONE, NONE, NONE)},
      {"PL_NEXT=HOLD_GAME_R,\n", KEY_R, MODE_PLAYLIST,
       holdPattern(NONE, NONE, PL_NEXT, NONE, NONE)},
      // The view's hold replaces the press command's but keeps its repetition.
      {"RIGHT=GAME_R\nPL_NEXT=HOLD_GAME_R,\n", KEY_R, MODE_PLAYLIST,
       holdPattern(RIGHT, NONE, PL_NEXT, PL_NEXT, NONE)},
      {"PL_REMOVE_FROM_PL=HOLD_GAME_Y,\n", KEY_Y, MODE_NOW_PLAYING,
       holdPattern(NONE, NONE, PL_REMOVE_FROM_PL, NONE, NONE)},
      {"NP_FLIP_ART=HOLD_GAME_Y,\n", KEY_Y, MODE_NOW_PLAYING,
       holdPattern(NONE, NONE, NONE, NONE, NONE)},
      {"MENU_HELP=HOLD_GAME_Y,\n", KEY_Y, MODE_LIBRARY, holdPattern(NONE, NONE, NONE, NONE, NONE)},
      {"LIB_QUEUE=HOLD_GAME_Y,\n", KEY_Y, MODE_LIBRARY, holdPattern(NONE, NONE, QUEUE, NONE, NONE)},
      {"PLBROWSE_DEL=HOLD_GAME_Y,\n", KEY_Y, MODE_PLAYLISTS,
       holdPattern(NONE, NONE, PLBROWSE_DEL, NONE, NONE)},
      {"BOOKMRK_DEL=HOLD_GAME_Y,\n", KEY_Y, MODE_BOOKMARKS,
       holdPattern(NONE, NONE, BOOKMRK_DEL, NONE, NONE)},
      {"BOOKMRK_DEL=HOLD_GAME_Y,\n", KEY_Y, MODE_SETTINGS, holdPattern(NONE, NONE, NONE, NONE, NONE)},
      {"LOCK=HOLD_GAME_Y,\n", KEY_Y, MODE_SETTINGS, holdPattern(NONE, NONE, LOCK, NONE, NONE)},
      {"MENU_SELECT=HOLD_GAME_A,\n", KEY_A, MODE_LIBRARY,
       holdPattern(NONE, NONE, MENU_SELECT, NONE, NONE)},
      {"MENU_SELECT=HOLD_GAME_A,\n", KEY_A, MODE_MENU,
       holdPattern(NONE, NONE, MENU_SELECT_HOLD, NONE, NONE)},
  };
  for (const Case& c : cases) {
    auto keys = make(c.keys);
    // Compares the whole sequence of 22 codes, so a hold that comes a frame early, repeats wrongly
    // or leaks into the release fails its row.
    EXPECT_EQ(hold(*keys, c.key, c.view, 2000000), c.codes) << c.keys << " view " << c.view;
  }
}

TEST_F(CommandFactoryTest, ReleasesPerView) {
  // GAME_X carries five commands on purpose. MENU_CANCEL is first in the file, yet a view with a
  // command of its own for the key gets that one; the menu, the settings and view 7 fall back to
  // MENU_CANCEL.
  auto keys = make(
      "MENU_CANCEL=GAME_X\nLIB_SELECT=GAME_X\nPL_PLAY_PAUSE=GAME_X\nPLBROWSE_SELECT=GAME_X\n"
      "BOOKMRK_SELECT=GAME_X\nNP_FLIP_ART=GAME_Y\nPL_REMOVE_FROM_PL=GAME_B\n"
      "MENU_SELECT=HOLD_GAME_A,\nBOOKMRK_STOP=GAME_L\n");
  struct Case {
    int key;
    int view;
    int expected;
  };
  // Some pairs differ from the hold lookup: PL_REMOVE_FROM_PL gives nothing on release in the now
  // playing view, though HoldsPerView shows it working there as a hold. MENU_SELECT is bound as a
  // hold here and still answers a short tap in the menu, with MENU_SELECT_HOLD. PL_PLAY_PAUSE and
  // BOOKMRK_STOP come out as the general PLAY_PAUSE and STOP.
  const Case cases[] = {
      {KEY_X, MODE_LIBRARY, LIB_SELECT},       {KEY_X, MODE_PLAYLIST, PLAY_PAUSE},
      {KEY_X, MODE_NOW_PLAYING, PLAY_PAUSE},   {KEY_X, MODE_PLAYLISTS, PLBROWSE_SELECT},
      {KEY_X, MODE_BOOKMARKS, BOOKMRK_SELECT}, {KEY_X, MODE_MENU, MENU_CANCEL},
      {KEY_X, MODE_SETTINGS, MENU_CANCEL},     {KEY_X, 7, MENU_CANCEL},
      {KEY_Y, MODE_NOW_PLAYING, NP_FLIP_ART},  {KEY_Y, MODE_PLAYLIST, NONE},
      {KEY_B, MODE_PLAYLIST, PL_REMOVE_FROM_PL}, {KEY_B, MODE_NOW_PLAYING, NONE},
      {KEY_A, MODE_MENU, MENU_SELECT_HOLD},    {KEY_A, MODE_LIBRARY, NONE},
      {KEY_L, MODE_BOOKMARKS, STOP},           {KEY_L, MODE_SETTINGS, NONE},
  };
  for (const Case& c : cases) {
    // One translator serves all rows, since a tap ends with nothing held.
    EXPECT_EQ(tap(*keys, c.key, c.view), c.expected) << "key " << c.key << " view " << c.view;
  }
}

TEST_F(CommandFactoryTest, GlobalReleaseOrder) {
  // The first global whose list holds the key wins.
  auto keys = make("MENU_HELP=GAME_B\nLOCK=GAME_B\nSHOW_CONTROLS=GAME_Y\nDETACH_CLIENT=GAME_Y\n");
  // MENU_HELP comes first in the file and loses, so the order is not that of the lines.
  EXPECT_EQ(tap(*keys, KEY_B, MODE_SETTINGS), LOCK);
  // DETACH_CLIENT sorts before SHOW_CONTROLS and loses, so the order is not alphabetical either.
  // It is fixed in the translator.
  EXPECT_EQ(tap(*keys, KEY_Y, MODE_SETTINGS), SHOW_CONTROLS);
}

// The command is given at the press of the second key, whichever of the two comes first. The HOLD_
// prefix counts on the key side and not in the command name: LOCK=HOLD_GAME_L+GAME_R works at once
// without holding, while a HOLD_LOCK line binds nothing. When a view command and a global one
// share a pair, the view command wins.
TEST_F(CommandFactoryTest, Combinations) {
  struct Case {
    const char* keys;
    int first;
    int second;
    int view;
    int expected;
  };
  const Case cases[] = {
      {"MENU_HELP=GAME_L+GAME_R,\n", KEY_L, KEY_R, MODE_LIBRARY, MENU_HELP},
      {"MENU_HELP=GAME_L+GAME_R,\n", KEY_R, KEY_L, MODE_LIBRARY, MENU_HELP},
      {"MENU_HELP=GAME_L+GAME_R,\n", KEY_L, KEY_B, MODE_LIBRARY, NONE},
      // After a "+" item every item is a pair; one without "+" pairs with code 0.
      {"MENU_HELP=GAME_L+GAME_R,GAME_B,\n", KEY_B, KEY_A, MODE_LIBRARY, MENU_HELP},
      {"MENU_HELP=GAME_L+GAME_R,GAME_B,\n", KEY_A, KEY_B, MODE_LIBRARY, MENU_HELP},
      // A combination only joins a line whose first item made a combination entry.
      {"MENU_HELP=GAME_START,GAME_L+GAME_R,\n", KEY_L, KEY_R, MODE_LIBRARY, NONE},
      // Combinations go through the release lookup, which has no press commands.
      {"UP=GAME_L+GAME_R,\n", KEY_L, KEY_R, MODE_LIBRARY, NONE},
      {"LIB_SELECT=GAME_L+GAME_R,\n", KEY_L, KEY_R, MODE_LIBRARY, LIB_SELECT},
      {"LIB_SELECT=GAME_L+GAME_R,\n", KEY_L, KEY_R, MODE_PLAYLIST, NONE},
      {"LOCK=GAME_L+GAME_R,\nLIB_SELECT=GAME_L+GAME_R,\n", KEY_R, KEY_L, MODE_LIBRARY,
       LIB_SELECT},
      {"HOLD_LOCK=GAME_L+GAME_R,\n", KEY_R, KEY_L, MODE_LIBRARY, NONE},
      {"LOCK=HOLD_GAME_L+GAME_R,\n", KEY_R, KEY_L, MODE_LIBRARY, LOCK},
  };
  for (const Case& c : cases) {
    auto keys = make(c.keys);
    EXPECT_EQ(keys->keyDown(c.first, c.view), NONE) << c.keys;
    EXPECT_EQ(keys->keyDown(c.second, c.view), c.expected) << c.keys;
    // The second press ends the whole press, bound pair or not. That is why no hold follows after
    // a second and neither release gives a command.
    EXPECT_EQ(keys->getHoldTime(), 0);
    advance(1000000);
    EXPECT_EQ(frame(*keys, c.view, 3), 3);
    EXPECT_EQ(keys->keyUp(c.second, c.view), NONE) << c.keys;
    EXPECT_EQ(keys->keyUp(c.first, c.view), NONE) << c.keys;
  }
}

TEST_F(CommandFactoryTest, ComboOnUpLineLeavesThePlainKeyUnbound) {
  auto keys = make("UP=GAME_L+GAME_R,\n");
  // Were GAME_L bound on its own by this line, the press would already give UP, as press commands
  // do, and holding it would repeat UP.
  EXPECT_EQ(keys->keyDown(KEY_L, MODE_LIBRARY), NONE);
  advance(900000);
  EXPECT_EQ(frame(*keys, MODE_LIBRARY), NONE);
}

TEST_F(CommandFactoryTest, PopupReleases) {
  auto keys = make("MENU_SELECT=GAME_B\nMENU_CANCEL=GAME_X\nLIB_SELECT=GAME_Y\n"
                   "TOGGLE_MODE=HOLD_GAME_A,\nDOWN=GAME_DOWN\n");
  struct Case {
    int key;
    int expected;
  };
  // Stands for the command the frame already has. Getting it back means that the release decided
  // nothing.
  const int current = 17;
  const Case cases[] = {{KEY_B, MENU_SELECT}, {KEY_X, current}, {KEY_Y, current}};
  for (const Case& c : cases) {
    keys->keyDown(c.key, MODE_LIBRARY);
    // In a popup MENU_SELECT is the one release that gives a command. GAME_X and GAME_Y are bound
    // too, to MENU_CANCEL and LIB_SELECT, yet leave the current command in place.
    EXPECT_EQ(keys->keyPopup(c.key, MODE_LIBRARY, current), c.expected) << c.key;
    EXPECT_EQ(keys->keyUp(c.key, MODE_LIBRARY), NONE);  // the popup release ended the press
  }
  // Another key than the one held.
  keys->keyDown(KEY_B, MODE_LIBRARY);
  // Releasing a key that is not the held one still ends the press, so GAME_B's own release on the
  // next line finds nothing and gives no MENU_SELECT.
  EXPECT_EQ(keys->keyPopup(KEY_X, MODE_LIBRARY, current), current);
  EXPECT_EQ(keys->keyPopup(KEY_B, MODE_LIBRARY, current), current);
  // Presses and holds act as usual while the popup is shown.
  EXPECT_EQ(keys->keyDown(ARROW_DOWN, MODE_LIBRARY), DOWN);
  // Ends the press of the arrow key. Without it GAME_A would be pressed while another key is held,
  // count as the second half of a combination and never reach its hold.
  keys->keyPopup(ARROW_DOWN, MODE_LIBRARY, current);
  keys->keyDown(KEY_A, MODE_LIBRARY);
  advance(900000);
  EXPECT_EQ(frame(*keys, MODE_LIBRARY), TOGGLE_MODE);
  // The hold has already used up this press, so the release keeps the current command.
  EXPECT_EQ(keys->keyPopup(KEY_A, MODE_LIBRARY, current), current);
  // A held MENU_SELECT key selects nothing at its release.
  keys->keyDown(KEY_B, MODE_LIBRARY);
  advance(900000);
  EXPECT_EQ(frame(*keys, MODE_LIBRARY), NONE);
  EXPECT_EQ(keys->keyPopup(KEY_B, MODE_LIBRARY, current), current);
}

TEST_F(CommandFactoryTest, PopupCancelWorksByHold) {
  auto keys = make("MENU_CANCEL=HOLD_GAME_X,\n");
  keys->keyDown(KEY_X, MODE_PLAYLIST);
  // A short press of the cancel key does nothing in a popup; the release lookup there ignores
  // MENU_CANCEL.
  EXPECT_EQ(keys->keyPopup(KEY_X, MODE_PLAYLIST, NONE), NONE);
  keys->keyDown(KEY_X, MODE_PLAYLIST);
  // The first microsecond past the limit. The cancel comes from the frame check, which does not
  // know about the popup, and not from the release.
  advance(800001);
  EXPECT_EQ(frame(*keys, MODE_PLAYLIST), MENU_CANCEL);
  EXPECT_EQ(keys->keyPopup(KEY_X, MODE_PLAYLIST, NONE), NONE);
}

TEST_F(CommandFactoryTest, TapDistance) {
  openScreen();
  auto keys = make("LIB_SELECT=GAME_B\n");
  struct Case {
    int dx, dy;
    int expected;
  };
  // Each axis is judged alone: up to 18 pixels either way is still a tap. At 18, 18 the finger is
  // about 25 pixels from the press point and still taps, while 19 along one axis is too far. All
  // offsets stay well below the 40 of a swipe, so the frame gives NONE.
  const Case cases[] = {{0, 0, TOUCH_TAP},    {18, 18, TOUCH_TAP},  {-18, -18, TOUCH_TAP},
                        {18, -18, TOUCH_TAP}, {19, 0, NONE},        {0, 19, NONE},
                        {-19, 0, NONE},       {0, -19, NONE},       {-19, 18, NONE}};
  for (const Case& c : cases) {
    // The pointer has to be at the press point before mouseDown, because the frame measures from
    // there to wherever SDL says the finger is.
    finger(100, 100);
    EXPECT_EQ(keys->mouseDown(MODE_LIBRARY, 100, 100), NONE);
    finger(100 + c.dx, 100 + c.dy);
    EXPECT_EQ(frame(*keys, MODE_LIBRARY), NONE);
    EXPECT_EQ(pos_.x, 100 + c.dx);  // the frame's touch position follows the finger
    EXPECT_EQ(pos_.y, 100 + c.dy);
    EXPECT_EQ(keys->mouseUp(MODE_LIBRARY, 100 + c.dx, 100 + c.dy), c.expected)
        << c.dx << "," << c.dy;
  }
}

TEST_F(CommandFactoryTest, SwipeRightOncePerFortyPixels) {
  openScreen();
  auto keys = make("LIB_SELECT=GAME_B\n");
  finger(100, 100);
  keys->mouseDown(MODE_LIBRARY, 100, 100);
  // 50 pixels right of the press at 100 is beyond 40. The swipe then moves the press point to the
  // finger, at 150, so the next frame at the same place has nothing to report.
  finger(150, 100);
  EXPECT_EQ(frame(*keys, MODE_LIBRARY), SWIPE_RIGHT);
  EXPECT_EQ(frame(*keys, MODE_LIBRARY, 4), 4);
  finger(190, 100);  // exactly 40 past the new press point
  EXPECT_EQ(frame(*keys, MODE_LIBRARY), NONE);
  // 41 past 150 makes a second swipe and moves the press point to 191; going back to 150 is 41 the
  // other way and gives SWIPE_LEFT.
  finger(191, 100);
  EXPECT_EQ(frame(*keys, MODE_LIBRARY), SWIPE_RIGHT);
  finger(150, 100);
  EXPECT_EQ(frame(*keys, MODE_LIBRARY), SWIPE_LEFT);
  advance(2000000);  // a swipe rules out the hold
  finger(150, 100);
  EXPECT_EQ(frame(*keys, MODE_LIBRARY), NONE);
  // The finger lifts exactly on the current press point, where distance alone would make it a tap.
  EXPECT_EQ(keys->mouseUp(MODE_LIBRARY, 150, 100), NONE);  // and the tap
}

TEST_F(CommandFactoryTest, VerticalSwipesRepeatWhileBeyond) {
  openScreen();
  auto keys = make("LIB_SELECT=GAME_B\n");
  struct Case {
    int dy;
    int expected;
  };
  // Screen y grows downwards, so +50 is a swipe down and -50 a swipe up.
  for (const Case& c : {Case{50, SWIPE_DOWN}, Case{-50, SWIPE_UP}}) {
    finger(100, 100);
    keys->mouseDown(MODE_LIBRARY, 100, 100);
    finger(100, 100 + c.dy);
    // Unlike a sideways swipe, a vertical one leaves the press point where it was, so it is
    // reported in each frame while the finger stays away. The twenty frames last 2 s without
    // turning into a touch hold.
    for (int i = 0; i < 20; ++i) {
      advance(100000);
      EXPECT_EQ(frame(*keys, MODE_LIBRARY), c.expected) << i;
    }
    // Exactly 40 away, which is not beyond the limit.
    finger(100, 140);  // back within 40 of the press point
    EXPECT_EQ(frame(*keys, MODE_LIBRARY), NONE);
    EXPECT_EQ(keys->mouseUp(MODE_LIBRARY, 100, 100), NONE);
  }
}

TEST_F(CommandFactoryTest, DiagonalDragReportsTheVerticalSwipe) {
  openScreen();
  auto keys = make("LIB_SELECT=GAME_B\n");
  finger(100, 100);
  keys->mouseDown(MODE_LIBRARY, 100, 100);
  // 50 to the left and 50 down, so both directions pass the limit in the same frame and the
  // vertical one is reported.
  finger(50, 150);
  EXPECT_EQ(frame(*keys, MODE_LIBRARY), SWIPE_DOWN);
  // Back at the original height, 50 left of the original press. Had the press point stayed at x
  // 100, this frame would give SWIPE_LEFT.
  finger(50, 100);  // pressX moved with the horizontal part
  EXPECT_EQ(frame(*keys, MODE_LIBRARY), NONE);
}

TEST_F(CommandFactoryTest, TouchHoldEveryFrameThenNoSwipe) {
  openScreen();
  auto keys = make("LIB_SELECT=GAME_B\n");
  finger(100, 100);
  keys->mouseDown(MODE_LIBRARY, 100, 100);
  EXPECT_EQ(keys->getHoldTime(), 0);
  std::vector<int> codes;
  for (int i = 1; i <= 10; ++i) {
    advance(100000);
    codes.push_back(frame(*keys, MODE_LIBRARY));
  }
  // Same limit as for keys: the frame at 0.8 s is still NONE, written here as 0, and the one at
  // 0.9 s is the first hold. A touch hold then comes in each frame and keeps its timer running.
  EXPECT_EQ(codes, std::vector<int>({0, 0, 0, 0, 0, 0, 0, 0, TOUCH_HOLD, TOUCH_HOLD}));
  EXPECT_EQ(keys->getHoldTime(), 1000000);
  // 100 pixels away on both axes would be a swipe from a fresh press. Once the hold has begun it
  // takes precedence, though the touch position still follows the finger.
  finger(200, 200);
  advance(100000);
  EXPECT_EQ(frame(*keys, MODE_LIBRARY), TOUCH_HOLD);
  EXPECT_EQ(pos_.x, 200);
  // Lifting at the press point gives no tap, because the hold used up the touch.
  EXPECT_EQ(keys->mouseUp(MODE_LIBRARY, 100, 100), NONE);
  EXPECT_EQ(keys->getHoldTime(), 0);
}

TEST_F(CommandFactoryTest, TouchWhileKeyHeldEndsTheKeyPress) {
  openScreen();
  // GAME_B has both a release and a hold command, so either kind of leftover press would show
  // below.
  auto keys = make("LIB_SELECT=GAME_B\nSHOW_MENU=HOLD_GAME_B,\n");
  keys->keyDown(KEY_B, MODE_LIBRARY);
  finger(100, 100);
  EXPECT_EQ(keys->mouseDown(MODE_LIBRARY, 100, 100), NONE);
  EXPECT_EQ(frame(*keys, MODE_LIBRARY), NONE);
  EXPECT_EQ(pos_.x, 0);  // a held key is no touch: the position stays
  EXPECT_EQ(keys->mouseUp(MODE_LIBRARY, 100, 100), NONE);
  EXPECT_EQ(keys->keyUp(KEY_B, MODE_LIBRARY), NONE);
  // A key press that was still alive would by now give SHOW_MENU.
  advance(1000000);
  EXPECT_EQ(frame(*keys, MODE_LIBRARY), NONE);
}

TEST_F(CommandFactoryTest, KeyWhileTouchedEndsTheTouch) {
  openScreen();
  // DOWN would answer at the press and repeat when held, LIB_SELECT would answer at the release;
  // none of them may appear while the touch is being ended.
  auto keys = make("LIB_SELECT=GAME_B\nDOWN=GAME_B\n");
  finger(100, 100);
  keys->mouseDown(MODE_LIBRARY, 100, 100);
  EXPECT_EQ(keys->keyDown(KEY_B, MODE_LIBRARY), NONE);
  // Past the hold limit, where a surviving touch would give TOUCH_HOLD and a surviving key press
  // DOWN.
  advance(1000000);
  EXPECT_EQ(frame(*keys, MODE_LIBRARY), NONE);
  EXPECT_EQ(keys->mouseUp(MODE_LIBRARY, 100, 100), NONE);
  EXPECT_EQ(keys->keyUp(KEY_B, MODE_LIBRARY), NONE);
  // Afterwards everything works as before.
  EXPECT_EQ(tap(*keys, KEY_B, MODE_LIBRARY), LIB_SELECT);
}

TEST_F(CommandFactoryTest, GetHoldTimeFollowsThePress) {
  auto keys = make("PL_FF=HOLD_GAME_R,\n");
  EXPECT_EQ(keys->getHoldTime(), 0);
  keys->keyDown(KEY_R, MODE_PLAYLIST);
  advance(1234567);
  // The time is read from the clock directly; no frame has run since the press.
  EXPECT_EQ(keys->getHoldTime(), 1234567);
  EXPECT_EQ(frame(*keys, MODE_PLAYLIST), PL_FF);
  advance(100000);
  EXPECT_EQ(keys->getHoldTime(), 1334567);  // a repeating hold keeps the timer running
  keys->keyUp(KEY_R, MODE_PLAYLIST);
  EXPECT_EQ(keys->getHoldTime(), 0);
}

// One axis movement. The popup flag sends releases through the popup lookup, where MENU_SELECT
// gives a command and other releases keep the 99.
struct StickEvent {
  int axis;
  int value;
  bool popup;
  int expected;  // with 99 as the command before the event
};

TEST_F(CommandFactoryTest, StickAsArrowKeys) {
  struct Case {
    const char* name;
    std::vector<StickEvent> events;
    StickState after;
  };
  // Each arrow presses its movement command and releases into a global one.
  const char* bindings =
      "UP=Up\nDOWN=Down\nLEFT=Left\nRIGHT=Right\n"
      "MENU_SELECT=Up\nMENU_CANCEL=Down\nTOGGLE_MODE=Left\nLOCK=Right\n";
  // Axis 0 is horizontal and axis 1 vertical, with negative values for left and up. A direction is
  // pressed beyond 11585 and released below it; at exactly 11585 nothing changes in either state.
  // So -11586 gives UP, -11585 gives 99, and -11584 releases into MENU_SELECT. When the stick
  // flips from left to right in one event, the release comes first and the press's RIGHT replaces
  // its TOGGLE_MODE.
  const Case cases[] = {
      {"threshold itself", {{1, -11585, false, 99}, {1, 11585, false, 99}, {0, -11585, false, 99},
                            {0, 11585, false, 99}}, {}},
      {"up", {{1, -11586, false, UP}, {1, -11585, false, 99}, {1, -11584, false, MENU_SELECT}},
       {}},
      {"down", {{1, 11586, false, DOWN}, {1, 11585, false, 99}, {1, 11584, false, MENU_CANCEL}},
       {}},
      {"left", {{0, -32768, false, LEFT}, {0, 0, false, TOGGLE_MODE}}, {}},
      {"right", {{0, 32767, false, RIGHT}, {0, 11584, false, LOCK}}, {}},
      {"left to right in one event", {{0, -20000, false, LEFT}, {0, 20000, false, RIGHT}},
       {false, false, false, true}},
      {"up to down in one event", {{1, -20000, false, UP}, {1, 20000, false, DOWN}},
       {false, true, false, false}},
      // The up press comes while down is held: a pair with no binding, which
      // ends the press, so down's release finds nothing held.
      {"down to up in one event", {{1, 20000, false, DOWN}, {1, -20000, false, NONE}},
       {true, false, false, false}},
      {"still pushed", {{1, -20000, false, UP}, {1, -30000, false, 99}},
       {true, false, false, false}},
      {"other axes", {{2, -30000, false, 99}, {3, 30000, false, 99}}, {}},
      {"popup select", {{1, -20000, true, UP}, {1, 0, true, MENU_SELECT}}, {}},
      {"popup other key", {{1, 20000, true, DOWN}, {1, 0, true, 99}}, {}},
  };
  for (const Case& c : cases) {
    auto keys = make(bindings);
    // Carries the pushed directions from one event to the next, so it must be shared within a row
    // and new for the next one. The checks after the loop catch a direction that stays pressed.
    StickState state;
    for (const StickEvent& e : c.events) {
      // The settings view has no release commands of its own for these keys, so the releases reach
      // the global bindings.
      EXPECT_EQ(stickToKeys(*keys, state, e.axis, e.value, MODE_SETTINGS, e.popup, 99),
                e.expected)
          << c.name << ": axis " << e.axis << " value " << e.value;
    }
    EXPECT_EQ(state.up, c.after.up) << c.name;
    EXPECT_EQ(state.down, c.after.down) << c.name;
    EXPECT_EQ(state.left, c.after.left) << c.name;
    EXPECT_EQ(state.right, c.after.right) << c.name;
  }
}

TEST_F(CommandFactoryTest, StickHeldRepeats) {
  auto keys = make("DOWN=Down\n");
  StickState state;
  EXPECT_EQ(stickToKeys(*keys, state, 1, 30000, MODE_LIBRARY, false, NONE), DOWN);
  // The stick sends no events while it is held still. The repetition comes from the frame check,
  // as for a real key, because the push went in as a key press.
  advance(900000);
  EXPECT_EQ(frame(*keys, MODE_LIBRARY), DOWN);
  advance(100000);
  EXPECT_EQ(frame(*keys, MODE_LIBRARY), DOWN);
  // Centring releases a press that already became a hold, hence NONE, and the last frame shows
  // that the repetition stopped.
  EXPECT_EQ(stickToKeys(*keys, state, 1, 0, MODE_LIBRARY, false, NONE), NONE);
  advance(1000000);
  EXPECT_EQ(frame(*keys, MODE_LIBRARY), NONE);
}

}  // namespace
