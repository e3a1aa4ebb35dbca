// The run directory that tools/make-rundir.sh lays out, read by the real
// program parts: settings store, command translator, fonts, images, song
// database and the daemon launcher with the shipped mpd.conf.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/commandFactory.h"
#include "core/commands.h"
#include "core/config.h"
#include "core/stopwatch.h"
#include "tests/support/testMpd.h"

namespace {

// Time as the key tests see it: ShippedKeysTest installs a clock that returns this value. It moves
// only when a test adds to it, so a hold takes no real waiting and a slow machine cannot turn a
// tap into a hold.
long long fakeNow = 0;

// Button codes share one number space with the character codes the tests pass as literals such as
// 'm'. KEY_START is 9, which is also the code of Tab, so one binding serves both.
constexpr int KEY_A = 0, KEY_X = 1, KEY_B = 2, KEY_Y = 3, KEY_L = 4, KEY_R = 5;
constexpr int KEY_SELECT = 8, KEY_START = 9, KEY_VOL_UP = 48;
// 27 and 32 are the character codes of Escape and Space. The arrows lie above 255 and so cannot
// collide with a character literal.
constexpr int KEY_ESCAPE = 27, KEY_SPACE = 32, ARROW_UP = 273, ARROW_RIGHT = 275;

// One run directory for the whole file, made once by the script.
class RunDirectoryTest : public ::testing::Test {
protected:
  // googletest runs this once per suite, and ShippedKeysTest inherits it, so that suite gets a
  // directory and port of its own. The directory and port have to exist before the script runs,
  // because both go into its command line.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    port_ = TestMpd::freePort();
    int status = -1;
    // The single quotes keep a path with spaces in one piece, and 2>&1 brings the script's error
    // text into out, which the assertion prints when the status is not 0.
    const std::string out = runCommand(
        "'" TOVIK_SOURCE_DIR "/tools/make-rundir.sh' '" TOVIK_BINARY_DIR "/tovik' '" +
            dir_->path() + "/run' --port " + std::to_string(port_) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Makes the run directory the current one, because the tests name their files by relative paths
  // such as "songdb" and "languages/us-en". The old directory is stored first so that TearDown can
  // return to it.
  void SetUp() override {
    // With a null buffer and size 0, getcwd allocates the result itself, so it is copied into
    // oldDir_ and then freed here.
    char* cwd = getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    oldDir_ = cwd;
    std::free(cwd);
    ASSERT_EQ(chdir(run().c_str()), 0);
  }
  // The order matters: ".pid" is a relative path, so it has to be read before the change back to
  // the old directory. The clock is reset for every test, as it is set through a static call and
  // would otherwise carry over to the next one.
  void TearDown() override {
    Stopwatch::setClockForTesting({});
    // A daemon a failed test left running.
    const pid_t pid = std::atoi(readFile(".pid").c_str());
    // Text without a number makes atoi return 0, and kill with pid 0 signals the whole process
    // group, the test program included. That is why only a positive number is used.
    if (pid > 0) kill(pid, SIGTERM);
    if (chdir(oldDir_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << oldDir_;
  }

  // No slash at the end; the programRoot setting does have one, so the comparison with it adds the
  // slash.
  static std::string run() { return dir_->path() + "/run"; }

  static TempDir* dir_;
  static int port_;
  std::string oldDir_;
};
TempDir* RunDirectoryTest::dir_ = nullptr;
int RunDirectoryTest::port_ = 0;

// Checks one Config object for values of several kinds: the port given to the script, fixed
// defaults, a skin value (sk_) and language texts (LANG_).
TEST_F(RunDirectoryTest, SettingsSkinAndLanguageLoadTogether) {
  Config config;
  EXPECT_TRUE(config.verifyMpdPaths());
  EXPECT_EQ(config.getItem("host"), "127.0.0.1");
  EXPECT_EQ(config.getItemAsNum("port"), port_);
  EXPECT_EQ(config.getItemAsNum("fps"), 15);
  EXPECT_EQ(config.getItem("softwareVolume"), "on");
  EXPECT_EQ(config.getItem("programRoot"), run() + "/");
  // Fatal on purpose: back() on an empty string is undefined, so the check for the final slash may
  // only run when there is text.
  ASSERT_FALSE(config.getItem("albumArtRoot").empty());
  EXPECT_EQ(config.getItem("albumArtRoot").back(), '/');
  EXPECT_EQ(config.getItemAsNum("drawIcons"), 1);
  EXPECT_FALSE(config.getItemAsBool("sk_classicStatsBar"));
  // The library's rows for untagged songs match the song database's text,
  // and the playlist counter advances with the default name.
  EXPECT_EQ(config.getItem("LANG_UNKNOWN"), "--Unknown--");
  EXPECT_EQ(config.getItem("LANG_DEFAULT_PL_PREFIX"), "playlist_");

  // Every text the screens show is there, the last line included.
  const std::string file = readFile("languages/us-en");
  // The walk below depends on this. find returns npos when no newline is left, and npos + 1 wraps
  // to 0, so a last line without its newline would send the loop back to the start for ever. The
  // next test walks the same file in the same way.
  ASSERT_EQ(file.back(), '\n');
  int count = 0;
  for (size_t at = 0; at < file.size();) {
    const size_t end = file.find('\n', at);
    // The key is the text before the first '='. For a line "LANG_UNKNOWN=--Unknown--" at offset 0
    // the '=' is at 12, so substr(0, 12) gives "LANG_UNKNOWN".
    const std::string key = file.substr(at, file.find('=', at) - at);
    EXPECT_FALSE(config.getItem(key).empty()) << key;
    ++count;
    at = end + 1;
  }
  // One count per line, so the file must have exactly 99 lines. A text added to or taken from the
  // language file has to be matched here.
  EXPECT_EQ(count, 61 + 38);
}

// A screen says what went wrong in place of its title, one line of the
// list's width: every such message of the shipped language fits it whole.
TEST_F(RunDirectoryTest, EveryMessageFitsTheTitleLine) {
  Config config;
  // SDL_ttf must be initialised before a font is opened, and each font has to be closed before
  // TTF_Quit, hence the order at the end of the test.
  ASSERT_EQ(TTF_Init(), 0);
  TTF_Font* main = TTF_OpenFont(config.getItem("sk_font_main").c_str(),
                                config.getItemAsNum("sk_font_main_size"));
  ASSERT_NE(main, nullptr);
  const int width = config.getItemAsNum("sk_main_width");
  const std::string file = readFile("languages/us-en");
  int messages = 0;
  for (size_t at = 0; at < file.size(); at = file.find('\n', at) + 1) {
    const std::string key = file.substr(at, file.find('=', at) - at);
    // Messages are picked by their key alone: one without "_NOT_" in its name is passed over and
    // its width is not checked here.
    if (key.find("_NOT_") == std::string::npos) continue;
    ++messages;
    int w = 0, h = 0;
    // Measures the text in the list's own font without drawing it; w comes back in pixels, the
    // same unit as sk_main_width.
    ASSERT_EQ(TTF_SizeUTF8(main, config.getItem(key).c_str(), &w, &h), 0);
    EXPECT_LE(w, width) << key << ": " << config.getItem(key);
  }
  // Guards against an empty check: if the keys were renamed and the filter matched nothing, the
  // loop would otherwise pass without measuring a single text.
  EXPECT_GE(messages, 7);
  TTF_CloseFont(main);
  TTF_Quit();
}

// Rebuilds the row and line heights from the font metrics and the skin's spacing factors, then
// checks that the areas follow each other down the screen without overlapping. A change to a font,
// its size or a spacing factor can therefore fail here as well as a change of position.
TEST_F(RunDirectoryTest, LayoutFitsTheScreen) {
  Config config;
  ASSERT_EQ(TTF_Init(), 0);
  const int width = config.getItemAsNum("sk_screen_width");
  const int height = config.getItemAsNum("sk_screen_height");
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);

  TTF_Font* main = TTF_OpenFont(config.getItem("sk_font_main").c_str(),
                                config.getItemAsNum("sk_font_main_size"));
  TTF_Font* large = TTF_OpenFont(config.getItem("sk_font_playing_lrg").c_str(),
                                 config.getItemAsNum("sk_font_playing_lrg_size"));
  TTF_Font* small = TTF_OpenFont(config.getItem("sk_font_playing_sm").c_str(),
                                 config.getItemAsNum("sk_font_playing_sm_size"));
  ASSERT_NE(main, nullptr);
  ASSERT_NE(large, nullptr);
  ASSERT_NE(small, nullptr);

  // The list: whole rows, the text inside its row, the queue's rows inside
  // the list area, the list below the panel and above the bottom strip.
  const int rowHeight =
      static_cast<int>(TTF_FontLineSkip(main) * config.getItemAsFloat("sk_font_main_extra_spacing"));
  const int mainY = config.getItemAsNum("sk_main_y");
  const int mainH = config.getItemAsNum("sk_main_height");
  // Two rows of the area are set aside before the visible rows are counted, and the division
  // rounds down. For example, 17-pixel rows in an area of 160 pixels give (160 - 34) / 17 = 7
  // rows, and 7 + 2 rows take 153 pixels, which still fits.
  const int page = (mainH - 2 * rowHeight) / rowHeight;
  // A spacing factor below 1 makes a row lower than the font's line skip, and the cast drops the
  // fraction as well, so the final whole number is what has to hold the text.
  EXPECT_GE(rowHeight, TTF_FontHeight(main));
  EXPECT_LE((page + 2) * rowHeight, mainH);
  EXPECT_GE(page, 6);
  EXPECT_LE(config.getItemAsNum("sk_main_x") + config.getItemAsNum("sk_main_width"), width);
  // y grows downwards, so the bottom edge of one area may at most equal the top of the next.
  // Together with the panel check at the end this gives the order panel, list, strip, screen edge.
  EXPECT_LE(mainY + mainH, config.getItemAsNum("sk_stats_y"));
  EXPECT_LE(config.getItemAsNum("sk_stats_y") + config.getItemAsNum("sk_stats_height"), height);

  // The panel: both lines inside it, the panel above the list.
  const int lineHeight = static_cast<int>(
      TTF_FontLineSkip(large) * config.getItemAsFloat("sk_font_playing_lrg_extra_spacing"));
  // Only the first line counts with its spacing, since the second starts below it. The second
  // needs no more than its own text height because no further line follows in the panel.
  EXPECT_LE(lineHeight + TTF_FontHeight(small), config.getItemAsNum("sk_nowPlaying_height"));
  EXPECT_LE(config.getItemAsNum("sk_nowPlaying_y") + config.getItemAsNum("sk_nowPlaying_height"),
            mainY);

  TTF_CloseFont(main);
  TTF_CloseFont(large);
  TTF_CloseFont(small);
  TTF_Quit();
}

TEST_F(RunDirectoryTest, ImagesLoadAtTheirSizes) {
  Config config;
  struct Image {
    std::string path;
    int width, height;  // 0: any
  };
  // The folder comes from the configured skin name, so the images checked are those of the skin
  // the settings select.
  const std::string skin = "skins/" + config.getItem("skin") + "/";
  const Image images[] = {
      {skin + "bg.png", 320, 240},
      {skin + "bg_curItem.png", config.getItemAsNum("sk_main_width"), 0},
      {skin + "bg_nowPlaying.png", config.getItemAsNum("sk_main_width"), 0},
      {skin + "up.png", 25, 25},
      {skin + "down.png", 25, 25},
      {skin + "pause.png", 0, 0},
      {skin + "iconFolder.png", 12, 12},
      {skin + "iconFile.png", 12, 12},
      {skin + "iconFilter.png", 12, 12},
      {skin + "iconBrowse.png", 12, 12},
      {"default.jpg", 0, 0},
  };
  for (const Image& image : images) {
    SCOPED_TRACE(image.path);
    SDL_Surface* surface = IMG_Load(image.path.c_str());
    // Fatal because the next lines read through the pointer. The other size checks are not, so one
    // wrong image does not hide the rest.
    ASSERT_NE(surface, nullptr) << IMG_GetError();
    if (image.width) {
      EXPECT_EQ(surface->w, image.width);
    }
    if (image.height) {
      EXPECT_EQ(surface->h, image.height);
    }
    // The row highlights sit on a 17-pixel row and must cover its text.
    if (image.path.find("bg_") != std::string::npos && image.height == 0) {
      // The condition picks bg_curItem.png and bg_nowPlaying.png: their height is given as 0,
      // while "bg.png" has no underscore and a fixed height.
      EXPECT_GE(surface->h, 15);
    }
    SDL_FreeSurface(surface);
  }
}

TEST_F(RunDirectoryTest, SongDatabaseHoldsAnEmptySongsTable) {
  // Opened read-only so that a missing file is an error. With the default flags SQLite would
  // create an empty database in its place.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2("songdb", &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "select name, type from pragma_table_info('songs')", -1,
                               &statement, nullptr),
            SQLITE_OK);
  std::string columns;
  // The text pointers are valid only until the next step or finalize, so each value is appended to
  // the string at once.
  while (sqlite3_step(statement) == SQLITE_ROW) {
    columns += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    columns += ":";
    columns += reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
    columns += " ";
  }
  // Finalized before the variable is used for the second query; sqlite3_close also refuses to
  // close a connection that still has open statements.
  sqlite3_finalize(statement);
  EXPECT_EQ(columns, "path:TEXT album:TEXT title:TEXT artist:TEXT genre:TEXT ");
  ASSERT_EQ(sqlite3_prepare_v2(db, "select count(*) from songs", -1, &statement, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), 0);
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

// Runs the launcher the way the program directory lays it out, then follows the daemon through its
// whole life: started, answering, changing its volume, stopped.
TEST_F(RunDirectoryTest, LauncherStartsTheShippedDaemonConfiguration) {
  int status = -1;
  const std::string out = runCommand("./mpd/mpd --no-create-db mpd.conf 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  const pid_t pid = std::atoi(readFile(".pid").c_str());
  ASSERT_GT(pid, 0);
  // Every poll opens a new connection, because the daemon may not be listening yet when the
  // launcher has returned.
  ASSERT_TRUE(waitFor([this] { return mpd_Connection("127.0.0.1", port_, 2).alive(); }, 10000));
  // The software mixer answers volume changes (the volume steps need it).
  const std::string mpc = "mpc -h 127.0.0.1 -p " + std::to_string(port_) + " ";
  runCommand(mpc + "volume 35 2>&1");
  // The volume is asked for in a second, separate call, so the 35% comes from what the daemon now
  // holds and not from the answer to the change itself.
  EXPECT_NE(runCommand(mpc + "volume 2>&1").find("35%"), std::string::npos);

  kill(pid, SIGTERM);
  EXPECT_TRUE(waitFor([this] { return !mpd_Connection("127.0.0.1", port_, 1).alive(); }, 10000));
  // Without this, TearDown would find the number of the stopped daemon and signal it again, and by
  // then the system may have given it to another process.
  unlink(".pid");
}

// The shipped key bindings, as the help comment at the top of "keys" tells
// them, through the real translator.
class ShippedKeysTest : public RunDirectoryTest {
protected:
  // The base comes first so that relative paths already lead into the run directory when the
  // factory is built. The fake clock is also installed before the factory, so its very first
  // reading is fake time.
  void SetUp() override {
    RunDirectoryTest::SetUp();
    fakeNow = 1000000;
    Stopwatch::setClockForTesting([] { return fakeNow; });
    keys_ = std::make_unique<CommandFactory>(nullptr, volumes_);
  }
  // A short press: the clock does not move between down and up, so no hold can fall due. The code
  // returned is that of the release; those of the press and the frame are dropped.
  int tap(int key, int view) {
    keys_->keyDown(key, view);
    frame(view);
    return keys_->keyUp(key, view);
  }
  // One pass of the repeat check with no other command pending. It is the only place where held
  // keys are polled, so a hold or repeat shows up only after the clock has moved and this has run.
  int frame(int view) { return keys_->checkRepeat(NONE, NONE, view, pos_.x, pos_.y); }
  // Holds past the hold time; returns the frame's code, then releases.
  int hold(int key, int view) {
    keys_->keyDown(key, view);
    fakeNow += 900000;
    const int code = frame(view);
    // The code of the release is ignored, but the release itself is needed: the cases share one
    // factory, and a key still down would affect the next case.
    keys_->keyUp(key, view);
    return code;
  }

  // Declared before the factory it is passed to. Members are destroyed in reverse order, so the
  // vector outlives the factory.
  std::vector<int> volumes_;
  std::unique_ptr<CommandFactory> keys_;
  GuiPos pos_;
};

TEST_F(ShippedKeysTest, DesktopKeysAndButtonsGiveTheDocumentedCommands) {
  // One row type for three tables that differ in when the command is given: on release, on press
  // or after the hold time. The view belongs to the case because a key can mean different things
  // by screen: Space gives LIB_SELECT in the library and PLAY_PAUSE in the queue.
  struct Case {
    const char* what;
    int key;
    int view;
    int expected;
  };
  // Keys that also have a hold command give their short one only on release, since the press alone
  // does not tell which is meant. 'q' in the queue is QUEUE here and DETACH_CLIENT in the table of
  // holds.
  const Case releases[] = {
      {"Space opens in the library", KEY_SPACE, MODE_LIBRARY, LIB_SELECT},
      {"Space plays in the queue", KEY_SPACE, MODE_PLAYLIST, PLAY_PAUSE},
      {"Space chooses in the menu", KEY_SPACE, MODE_MENU, MENU_SELECT},
      {"Space loads a playlist", KEY_SPACE, MODE_PLAYLISTS, PLBROWSE_SELECT},
      {"Space resumes a bookmark", KEY_SPACE, MODE_BOOKMARKS, BOOKMRK_SELECT},
      {"Space in the settings", KEY_SPACE, MODE_SETTINGS, MENU_SELECT},
      {"B opens in the library", KEY_B, MODE_LIBRARY, LIB_SELECT},
      {"Escape goes up a folder", KEY_ESCAPE, MODE_LIBRARY, LIB_PREV_DIR},
      {"Escape cancels elsewhere", KEY_ESCAPE, MODE_PLAYLIST, MENU_CANCEL},
      {"X goes up a folder", KEY_X, MODE_LIBRARY, LIB_PREV_DIR},
      {"m shows the menu", 'm', MODE_PLAYLIST, SHOW_MENU},
      {"Tab is Start", KEY_START, MODE_LIBRARY, SHOW_MENU},
      {"x switches screens", 'x', MODE_LIBRARY, TOGGLE_MODE},
      {"Select switches screens", KEY_SELECT, MODE_PLAYLIST, TOGGLE_MODE},
      {"p plays in the library", 'p', MODE_LIBRARY, PLAY_PAUSE},
      {"p plays in the queue", 'p', MODE_PLAYLIST, PLAY_PAUSE},
      {"s stops", 's', MODE_NOW_PLAYING, STOP},
      {"n next", 'n', MODE_PLAYLIST, PL_NEXT},
      {"b previous", 'b', MODE_NOW_PLAYING, PL_PREV},
      {"R next", KEY_R, MODE_PLAYLIST, PL_NEXT},
      {"] seeks forward", ']', MODE_PLAYLIST, PL_FF},
      {"[ seeks back", '[', MODE_NOW_PLAYING, PL_REW},
      {"a adds", 'a', MODE_LIBRARY, LIB_ADD_TO_PL},
      {"A adds", KEY_A, MODE_LIBRARY, LIB_ADD_TO_PL},
      {"e replaces the queue", 'e', MODE_LIBRARY, LIB_ADD_AS_PL},
      {"q queues next in the library", 'q', MODE_LIBRARY, QUEUE},
      {"q queues next in the queue", 'q', MODE_PLAYLIST, QUEUE},
      {"d removes from the queue", 'd', MODE_PLAYLIST, PL_REMOVE_FROM_PL},
      {"d deletes a playlist", 'd', MODE_PLAYLISTS, PLBROWSE_DEL},
      {"d deletes a bookmark", 'd', MODE_BOOKMARKS, BOOKMRK_DEL},
      {"a appends a playlist", 'a', MODE_PLAYLISTS, PLBROWSE_APPEND},
      {"v moves in the queue", 'v', MODE_PLAYLIST, PL_MOVE_IN_PL},
      {"h random", 'h', MODE_PLAYLIST, PL_RND},
      {"r repeat", 'r', MODE_PLAYLIST, PL_RPT},
      {"t cycles random and repeat", 't', MODE_NOW_PLAYING, PL_TOGGLE_RND_RPT},
      {"l label style", 'l', MODE_PLAYLIST, TOGGLE_VIEW},
      {"c touch controls", 'c', MODE_LIBRARY, SHOW_CONTROLS},
      {"k locks", 'k', MODE_PLAYLIST, LOCK},
      {"f flips the art", 'f', MODE_NOW_PLAYING, NP_FLIP_ART},
      {"/ shows the key help", '/', MODE_LIBRARY, MENU_HELP},
  };
  for (const Case& c : releases) EXPECT_EQ(tap(c.key, c.view), c.expected) << c.what;

  // Volume and movement act as the key goes down, so the code is taken from keyDown directly and
  // no frame is run.
  const Case presses[] = {
      {"= raises the volume", '=', MODE_LIBRARY, VOL_UP},
      {"- lowers it", '-', MODE_PLAYLIST, VOL_DOWN},
      {"the volume button", KEY_VOL_UP, MODE_PLAYLIST, VOL_UP},
      {"Up", ARROW_UP, MODE_LIBRARY, UP},
      {"Right pages down", ARROW_RIGHT, MODE_MENU, RIGHT},
  };
  for (const Case& c : presses) {
    EXPECT_EQ(keys_->keyDown(c.key, c.view), c.expected) << c.what;
    keys_->keyUp(c.key, c.view);
  }

  // Several keys appear in the first table too, with another command: A adds to the queue when
  // tapped and replaces it when held.
  const Case holds[] = {
      {"hold q detaches", 'q', MODE_PLAYLIST, DETACH_CLIENT},
      {"hold Escape closes a dialog", KEY_ESCAPE, MODE_LIBRARY, MENU_CANCEL},
      {"hold Start shows the touch controls", KEY_START, MODE_LIBRARY, SHOW_CONTROLS},
      {"hold Select locks", KEY_SELECT, MODE_PLAYLIST, LOCK},
      {"hold L rewinds", KEY_L, MODE_PLAYLIST, PL_REW},
      {"hold ] seeks forward", ']', MODE_NOW_PLAYING, PL_FF},
      {"hold B plays next", KEY_B, MODE_LIBRARY, QUEUE},
      {"hold A replaces the queue", KEY_A, MODE_LIBRARY, LIB_ADD_AS_PL},
      {"hold Y deletes a playlist", KEY_Y, MODE_PLAYLISTS, PLBROWSE_DEL},
  };
  for (const Case& c : holds) EXPECT_EQ(hold(c.key, c.view), c.expected) << c.what;
}

TEST_F(ShippedKeysTest, DialogsAndTheShoulderButtonPair) {
  // While a dialog is up, Space chooses and a held Escape closes it.
  keys_->keyDown(KEY_SPACE, MODE_PLAYLIST);
  // The view is still the queue, where a tap on Space would play or pause. keyPopup gives the
  // dialog's meaning for the same press instead.
  EXPECT_EQ(keys_->keyPopup(KEY_SPACE, MODE_PLAYLIST, NONE), MENU_SELECT);
  EXPECT_EQ(hold(KEY_ESCAPE, MODE_PLAYLIST), MENU_CANCEL);
  // L and R together open the key help, whichever goes down first.
  keys_->keyDown(KEY_R, MODE_LIBRARY);
  // The second press returns the help command itself; neither a frame nor a release is needed.
  EXPECT_EQ(keys_->keyDown(KEY_L, MODE_LIBRARY), MENU_HELP);
  keys_->keyDown(KEY_L, MODE_LIBRARY);
  EXPECT_EQ(keys_->keyDown(KEY_R, MODE_LIBRARY), MENU_HELP);
  // Seeking repeats while held.
  keys_->keyDown(']', MODE_PLAYLIST);
  fakeNow += 900000;
  // The first frame is past the hold time and gives the command; 66666 further on it is due again.
  // The release after that gives NONE, so letting go of a held key does not seek once more.
  EXPECT_EQ(frame(MODE_PLAYLIST), PL_FF);
  fakeNow += 66666;
  EXPECT_EQ(frame(MODE_PLAYLIST), PL_FF);
  EXPECT_EQ(keys_->keyUp(']', MODE_PLAYLIST), NONE);
}

TEST_F(ShippedKeysTest, EveryCommandHasABinding) {
  // These are the entry names in the "keys" file, which are finer than the command codes:
  // LIB_STOP, PL_STOP and PLBROWSE_STOP are separate entries, while the translator tests expect
  // plain STOP. A new entry is checked only once it is added here.
  const char* names[] = {
      "RIGHT", "LEFT", "UP", "DOWN", "VOL_UP", "VOL_DOWN", "SHOW_CONTROLS", "DETACH_CLIENT",
      "SHOW_MENU", "LOCK", "TOGGLE_MODE", "TOGGLE_VIEW", "MENU_SELECT", "MENU_CANCEL",
      "MENU_HELP", "LIB_SELECT", "LIB_PLAY_PAUSE", "LIB_PREV_DIR", "LIB_STOP", "LIB_ADD_TO_PL",
      "LIB_ADD_AS_PL", "LIB_QUEUE", "PL_PLAY_PAUSE", "PL_STOP", "PL_NEXT", "PL_FF", "PL_PREV",
      "PL_REW", "PL_TOGGLE_RND_RPT", "PL_RND", "PL_RPT", "PL_REMOVE_FROM_PL", "PL_MOVE_IN_PL",
      "PL_QUEUE_NEXT", "NP_FLIP_ART", "PLBROWSE_SELECT", "PLBROWSE_PLAY_PAUSE", "PLBROWSE_STOP",
      "PLBROWSE_APPEND", "PLBROWSE_DEL", "BOOKMRK_SELECT", "BOOKMRK_PLAY_PAUSE", "BOOKMRK_STOP",
      "BOOKMRK_DEL"};
  // The key help shows each value as the file holds it: every list ends
  // with a comma, so each of its names counts.
  Config file("keys");
  for (const char* name : names) {
    const std::string value = file.getItem(name);
    EXPECT_FALSE(value.empty()) << name;
    EXPECT_EQ(value.back(), ',') << name;
  }
}

// Installing again over a program directory (an upgrade) and staged for a
// package (DESTDIR), through the real script and the real install step.
class Install : public ::testing::Test {
protected:
  // Uses EXPECT because a fatal assertion can only stand in a function returning void. A failed
  // script is therefore reported, but the calling test goes on.
  static std::string makeRundir(const std::string& dest, int port) {
    int status = -1;
    const std::string out =
        runCommand("'" TOVIK_SOURCE_DIR "/tools/make-rundir.sh' '" TOVIK_BINARY_DIR "/tovik' '" +
                       dest + "' --port " + std::to_string(port) + " 2>&1",
                   &status);
    EXPECT_EQ(status, 0) << out;
    return out;
  }
  // DESTDIR is put in front of the prefix for writing only: the files land in stage + prefix,
  // while the prefix alone is the path the installation is meant for.
  static std::string cmakeInstall(const std::string& stage, const std::string& prefix) {
    int status = -1;
    const std::string out = runCommand("DESTDIR='" + stage + "' cmake --install '" TOVIK_BINARY_DIR
                                       "' --prefix '" + prefix + "' 2>&1",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    return out;
  }

  // What a user does with an installation: settings, key bindings and the
  // daemon's settings edited, a run's state, songs in the database, a saved
  // playlist and a bookmark. Returns each file's content afterwards.
  static std::map<std::string, std::string> useIt(const std::string& dir) {
    std::string conf = readFile(dir + "/tovik.conf");
    const auto at = conf.find("nextPlaylistNum=1\n");
    EXPECT_NE(at, std::string::npos) << conf;
    // 18 is the length of "nextPlaylistNum=1\n" with its newline. The guard is needed because
    // replace throws when given npos as its position.
    if (at != std::string::npos) conf.replace(at, 18, "nextPlaylistNum=7\n");
    writeFile(dir + "/tovik.conf", conf + "skin=mine\n");
    writeFile(dir + "/keys", readFile(dir + "/keys") + "# my own binding\n");
    writeFile(dir + "/mpd.conf", readFile(dir + "/mpd.conf") + "# my own line\n");
    writeFile(dir + "/.tovkState", "mode=2\nvol=5\nplaying=1\n");
    writeFile(dir + "/playlists/mine.m3u", "a/b.ogg\n");
    writeFile(dir + "/bookmarks/mine", "a/b.ogg\n42\n");
    // The SQL stands in double quotes for the shell so that its own single quotes reach sqlite3
    // unchanged. The exit status is not looked at; the search for the path in the database file
    // further down shows whether the row arrived.
    runCommand("sqlite3 '" + dir + "/songdb' \"insert into songs values('a/b.ogg','Al','Ti','Ar','Ge')\"");
    std::map<std::string, std::string> files;
    for (const char* name : kUserFiles) files[name] = readFile(dir + "/" + name);
    EXPECT_NE(files["songdb"].find("a/b.ogg"), std::string::npos);
    return files;
  }
  // Program files the user (or an old version) left different.
  static void spoil(const std::string& dir) {
    // Gives every listed program file a content that the shipped one does not have, so an
    // installation that skips a file is noticed.
    for (const ProgramFile& file : kProgramFiles) writeFile(dir + "/" + file.path, "old\n");
  }
  static void expectKeptAndReplaced(const std::string& dir,
                                    const std::map<std::string, std::string>& used) {
    for (const auto& [name, content] : used) {
      // Compared inside EXPECT_TRUE so that a failure prints only the name. EXPECT_EQ would print
      // both contents, here a whole database and, in the loop below, a program and a font.
      EXPECT_TRUE(readFile(dir + "/" + name) == content) << name << " changed";
    }
    for (const ProgramFile& file : kProgramFiles) {
      EXPECT_TRUE(readFile(dir + "/" + file.path) == readFile(file.source)) << file.path << " not replaced";
    }
  }

  // The first four and the database are edited or written by useIt, as are the two named "mine". A
  // file added here must be created there, and if the installation does not ship it, the manifest
  // test has to leave it out as well.
  static constexpr const char* kUserFiles[] = {"tovik.conf", "keys", "mpd.conf", ".tovkState",
                                               "songdb", "playlists/mine.m3u", "bookmarks/mine"};
  // The path is relative to the program directory; the source is the absolute path of the file it
  // must equal byte for byte.
  struct ProgramFile {
    const char* path;
    const char* source;
  };
  static constexpr ProgramFile kProgramFiles[] = {
      {"tovik", TOVIK_BINARY_DIR "/tovik"},
      {"skins/default/skin.conf", TOVIK_SOURCE_DIR "/skins/default/skin.conf"},
      {"skins/default/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
      {"languages/us-en", TOVIK_SOURCE_DIR "/languages/us-en"},
      {"overlays/default/play.png", TOVIK_SOURCE_DIR "/overlays/default/play.png"},
      {"keyboards/default/key.png", TOVIK_SOURCE_DIR "/keyboards/default/key.png"},
      {"mpd/mpd", TOVIK_SOURCE_DIR "/mpd/mpd"},
      {"default.jpg", TOVIK_SOURCE_DIR "/dist/default.jpg"},
  };
};

TEST_F(Install, AgainKeepsTheUserFilesAndReplacesTheProgramFiles) {
  TempDir root;
  const std::string dir = root / "tovik";
  const int port = TestMpd::freePort();
  makeRundir(dir, port);
  const auto used = useIt(dir);
  spoil(dir);

  // Another port on the command line changes nothing the user has.
  const std::string out = makeRundir(dir, TestMpd::freePort());
  expectKeptAndReplaced(dir, used);
  EXPECT_NE(out.find("kept your"), std::string::npos) << out;

  // Deleting a file and installing again brings the shipped one back.
  const int newPort = TestMpd::freePort();
  // Only the settings are deleted. The new file must hold the default number 1 instead of the 7
  // from useIt and the new port, while the edited keys stay as they were.
  ASSERT_EQ(unlink((dir + "/tovik.conf").c_str()), 0);
  makeRundir(dir, newPort);
  const std::string conf = readFile(dir + "/tovik.conf");
  EXPECT_NE(conf.find("\nnextPlaylistNum=1\n"), std::string::npos) << conf;
  // The newlines on both sides tie the match to a whole line: port 6600 would otherwise also be
  // found in "port=66001".
  EXPECT_NE(conf.find("\nport=" + std::to_string(newPort) + "\n"), std::string::npos) << conf;
  EXPECT_TRUE(readFile(dir + "/keys") == used.at("keys"));
}

// One test runs the install step: it writes the build's install_manifest.txt.
TEST_F(Install, StagedForAPackageNamesTheFinalFolderAndListsEveryFile) {
  TempDir root;
  const std::string stage = root / "stage";
  const std::string prefix = root / "final";
  // With a root of /r the stage is /r/stage and the prefix /r/final, so the files are in
  // /r/stage/r/final/tovik.
  const std::string staged = stage + prefix + "/tovik";
  cmakeInstall(stage, prefix);
  const auto used = useIt(staged);
  spoil(staged);
  cmakeInstall(stage, prefix);  // a second install into the same tree
  expectKeptAndReplaced(staged, used);

  // No file names the staging folder; the settings name the final one.
  EXPECT_EQ(runCommand("grep -rlF '" + stage + "' '" + stage + "'"), "");
  EXPECT_NE(readFile(staged + "/tovik.conf").find("\nprogramRoot=" + prefix + "/tovik/\n"),
            std::string::npos);
  EXPECT_NE(readFile(staged + "/mpd.conf").find("db_file     \"" + prefix + "/tovik/db\""),
            std::string::npos);

  // The manifest lists every installed file by its final path.
  std::vector<std::string> files;
  // find prints "./r/final/tovik/keys" for such a root, and cut removes the dot, which leaves the
  // final path as the manifest writes it.
  std::istringstream found(runCommand("cd '" + stage + "' && find . -type f | cut -c2- | sort"));
  for (std::string line; std::getline(found, line);) files.push_back(line);
  std::vector<std::string> listed;
  std::istringstream manifest(readFile(TOVIK_BINARY_DIR "/install_manifest.txt"));
  for (std::string line; std::getline(manifest, line);) listed.push_back(line);
  std::sort(listed.begin(), listed.end());
  // The user's own files are theirs, not the installation's.
  std::vector<std::string> expected;
  for (const std::string& file : files) {
    // "/mine" covers both the saved playlist and the bookmark. The edited settings, keys and
    // database stay in the list, since the installation put them there.
    if (file.find("/mine") == std::string::npos && file.find("/.tovkState") == std::string::npos) {
      expected.push_back(file);
    }
  }
  EXPECT_EQ(listed, expected);
  // Two empty lists would also be equal, so a minimum number of files is asked for.
  EXPECT_GT(listed.size(), 20u);

  // Moved to where the package puts it, the program's daemon starts there.
  ASSERT_EQ(runCommand("mv '" + stage + prefix + "' '" + prefix + "' && echo ok"), "ok\n");
  // From here on the absolute paths written into the settings, such as db_file, name folders that
  // exist, so the daemon can use them.
  const std::string dir = prefix + "/tovik";
  const int port = TestMpd::freePort();
  // The install step's port is fixed; this machine's tests take free ones.
  runCommand("sed -i 's/^port=.*/port=" + std::to_string(port) + "/' '" + dir +
             "/tovik.conf' && sed -i 's/^port \".*/port \"" + std::to_string(port) + "\"/' '" +
             dir + "/mpd.conf'");
  // sed reports success even when no line matched, so the result is checked before the daemon
  // starts on what might be the old port.
  ASSERT_NE(readFile(dir + "/mpd.conf").find("\nport \"" + std::to_string(port) + "\"\n"),
            std::string::npos);
  int status = -1;
  const std::string out = runCommand("cd '" + dir + "' && ./mpd/mpd --no-create-db mpd.conf 2>&1", &status);
  // This check and the next are not fatal: a daemon that did start must still be found and stopped
  // below, or it would outlive the test.
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(waitFor([port] { return mpd_Connection("127.0.0.1", port, 2).alive(); }, 10000));
  const pid_t pid = std::atoi(readFile(dir + "/.pid").c_str());
  ASSERT_GT(pid, 0) << out;
  kill(pid, SIGTERM);
  EXPECT_TRUE(waitFor([port] { return !mpd_Connection("127.0.0.1", port, 1).alive(); }, 10000));
}

}  // namespace
