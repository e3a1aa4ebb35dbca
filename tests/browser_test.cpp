// The library screen against a real mpd and a real song database filled by
// a real rebuild, drawn on the dummy video driver.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/appDriver.h"
#include "core/commands.h"
#include "dialogs/keyboard.h"
#include "library/browser.h"
#include "library/playlist.h"
#include "library/songDb.h"
#include "tests/support/e2e.h"
#include "tests/support/program.h"
#include "tests/support/listScreen.h"
#include "tests/support/testMpd.h"

namespace {

using Rows = std::vector<ListEntry>;

struct LibraryView : Browser {
  using Browser::Browser;
  using Browser::browseView;
  using Browser::curDir;
  using Browser::filters;
  using Browser::history;
  using Browser::appendedNotice;
  using Browser::nowPlayingPos;
  using Browser::queuedNotice;
  using Browser::songPaths;
  using Scroller::curItem;
  using Scroller::curItemName;
  using Scroller::lastItem;
  using Scroller::topItem;
  // Every row, as the screen would paint it.
  Rows rows() {
    Rows all;
    for (size_t i = 0; i < rowCount(); ++i) all.push_back(row(i));
    return all;
  }
};

// Change bits as the polling thread computes them.
struct Poller {
  // Minus one differs from the 0 that updatingDb holds while no update runs, so the first poll
  // reports CHANGE_DB_UPDATE. The view answers that bit by going to its root rows, which is why
  // tests run one plain frame before they choose anything.
  explicit Poller(mpd_Connection& conn) : conn(conn) {
    prev.repeat = prev.random = prev.song = prev.songid = prev.elapsedTime = -1;
    prev.bitRate = prev.updatingDb = -1;
    prev.sampleRate = static_cast<unsigned>(-1);
  }
  int poll() {
    // A failed query reports no change and leaves prev and status alone, so the caller goes on
    // with the last good status, or with null if there has been none.
    std::unique_ptr<mpd_Status> now = conn.status();
    if (!now) return 0;
    int bits = 0;
    if (now->songid != prev.songid) bits |= CHANGE_SONG;
    if (now->playlist != prev.playlist) bits |= CHANGE_PLAYLIST;
    if (now->state != prev.state) bits |= CHANGE_STATE;
    if (now->updatingDb != prev.updatingDb) bits |= CHANGE_DB_UPDATE;
    // The copy has to come before the move, since now is empty afterwards. prev is then the base
    // for the next comparison, while status keeps the object alive for the view.
    prev = *now;
    status = std::move(now);
    return bits;
  }
  mpd_Connection& conn;
  mpd_Status prev;
  std::unique_ptr<mpd_Status> status;
};

// Drops the item type of each row, for checks where only the wording and the order matter.
std::vector<std::string> texts(const Rows& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.first);
  return out;
}

// These paths are relative to the music directory, in the form in which the daemon adds and lists
// songs and in which songPaths holds them.
const std::string FIRST = "Aurora Vale/Northern Lights/01 First Light.ogg";
const std::string POLAR = "Aurora Vale/Northern Lights/02 Polar Drift.ogg";
const std::string LONG =
    "Aurora Vale/Northern Lights/03 A Very Long Title That Will Not Fit On One Line Of The "
    "Screen.ogg";
// Sorts ahead of the other titles, so in title order this song comes first although its file is
// number 03 of its album.
const std::string LONG_TITLE = "A Very Long Title That Will Not Fit On One Line Of The Screen";
const std::string DUSK = "Aurora Vale/Quiet Hours/01 Dusk.ogg";
const std::string MOTOR = "Kraftstrom/Maschinen/01 Motor.ogg";
const std::string STROM = "Kraftstrom/Maschinen/02 Strom.ogg";
const std::string CAVA = "Les Éclairs/Café Noir/01 Ça va.flac";
// The path has double quotes, but the database views list the title as Déjà 'Vu' with single ones.
// Tests therefore find the row by one spelling and check the queue by the other.
const std::string DEJA = "Les Éclairs/Café Noir/02 Déjà \"Vu\".flac";

struct TaggedSong {
  const char *file, *title, *artist, *album, *genre;  // "": no such tag
};

// A library of one-second songs with these tags, built once per build tree
// under name.
std::string taggedLibrary(const std::string& name, const std::vector<TaggedSong>& songs) {
  const std::string path = std::string(TOVIK_BINARY_DIR) + "/" + name;
  if (readFile(path + "/.complete").empty()) {
    // Both tests of the suite may build it at once: each builds its own
    // copy and the first rename wins, so no song gets another's tags.
    std::string work = path + ".XXXXXX";
    if (!mkdtemp(work.data())) throw std::runtime_error("mkdtemp failed");
    for (const TaggedSong& song : songs) {
      const std::string file = work + "/" + song.file;
      runCommand("mkdir -p \"$(dirname '" + file + "')\"");
      std::string tags = std::string("TITLE=") + song.title + "\n";
      if (*song.artist) tags += std::string("ARTIST=") + song.artist + "\n";
      if (*song.album) tags += std::string("ALBUM=") + song.album + "\n";
      if (*song.genre) tags += std::string("GENRE=") + song.genre + "\n";
      writeFile(work + "/tags", tags);
      runCommand("sox -q -n -r 8000 -c 1 --comment-file '" + work + "/tags' '" + file +
                 "' synth 1 sine 300");
    }
    runCommand("rm -f '" + work + "/tags'");
    writeFile(work + "/.complete", "yes");
    if (rename(work.c_str(), path.c_str()) != 0) {
      // A half-built copy left by an older run goes; a complete one stays.
      if (readFile(path + "/.complete").empty()) runCommand("rm -rf '" + path + "'");
      if (rename(work.c_str(), path.c_str()) != 0) runCommand("rm -rf '" + work + "'");
    }
  }
  return path;
}

// Names that trip lookups: quotes of both kinds in artist, album and genre
// tags, folders, artists and albums named like the root rows, songs without
// an album or genre.
std::string awkwardLibrary() {
  static const std::string dir = taggedLibrary(
      "awkward-library",
      {
          {"Quoted/01 Hi.ogg", "Hi", "The \"Quoted\" Band", "Say \"Hi\"", "Rock \"n\" Roll"},
          {"Quoted/02 Plain.ogg", "Plain Song", "The \"Quoted\" Band", "Plain", "Rock \"n\" Roll"},
          {"Single/01 Other.ogg", "Other Song", "The 'Quoted' Band", "Say 'Hi'", "Rock 'n' Roll"},
          {"Artists/01 In A Folder.ogg", "In A Folder", "Albums", "Genres", "Folders"},
          {"deep/Albums/01 Deeper.ogg", "Deeper", "Artists", "All songs", "Genres"},
          {"misc/no album.ogg", "No Album", "Loner", "", ""},
          {"misc/also no album.ogg", "Also No Album", "Loner", "", "Jazz"},
      });
  return dir;
}

// An album and a genre shared by several artists, some songs without an
// artist, an album or a genre.
const std::string SHARED_ANN = "shared/01 One.ogg", SHARED_BEN = "shared/02 Two.ogg",
                  SHARED_NOBODY = "shared/03 Three.ogg", LOOSE_ANN = "loose/Four.ogg",
                  LOOSE_NOBODY = "loose/Five.ogg";
std::string sharedAlbumLibrary() {
  static const std::string dir = taggedLibrary(
      "shared-album-library", {
                                  {"shared/01 One.ogg", "One", "Ann", "Shared Album", "Rock"},
                                  {"shared/02 Two.ogg", "Two", "Ben", "Shared Album", "Rock"},
                                  {"shared/03 Three.ogg", "Three", "", "Shared Album", "Rock"},
                                  {"loose/Four.ogg", "Four", "Ann", "", "Rock"},
                                  {"loose/Five.ogg", "Five", "", "", ""},
                              });
  return dir;
}

// The awkward-names tests run the library screen over their own library.
std::string libraryOfThisTest() {
  const std::string suite =
      ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
  if (suite == "AwkwardNames") return awkwardLibrary();
  if (suite == "UnknownText") return sharedAlbumLibrary();
  return TestMpd::sharedLibrary();
}

class BrowserTest : public ListScreenTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(openTitledList(listRect));

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("songdb", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, readFile(TOVIK_SOURCE_DIR "/dist/songdb.sql").c_str(), nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    songDb = std::make_unique<SongDb>("127.0.0.1", mpd.port(), 5);
    testing::internal::CaptureStdout();
    const bool updated = songDb->update();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(updated);

    conn = mpd.connect();
    check = mpd.connect();
    ASSERT_TRUE(conn && conn->alive());
    poller = std::make_unique<Poller>(*conn);
    makeScreen("drawIcons=1\n");
  }
  void TearDown() override {
    view.reset();
    playlist.reset();
    keyboard.reset();
    config.reset();
    font.reset();
    closeScreen();
  }

  void makeScreen(const std::string& extra, bool withDaemon = true) {
    makeScreenWith(listConfig(extra), withDaemon);
  }
  // The screen with exactly this configuration text.
  void makeScreenWith(const std::string& configText, bool withDaemon = true) {
    view.reset();
    playlist.reset();
    keyboard.reset();
    writeFile("test.conf", configText);
    config = std::make_unique<Config>(std::string("test.conf"));
    mpd_Connection* c = withDaemon ? conn.get() : nullptr;
    keyboard = std::make_unique<Keyboard>(screen, *config);
    playlist = std::make_unique<Playlist>(c, screen, bg.get(), font.get(), *config, listRect,
                                          rowHeight, rows);
    view = std::make_unique<LibraryView>(c, screen, bg.get(), font.get(), listRect, *config,
                                         rowHeight, rows, *songDb, *keyboard, *playlist);
  }

  // One frame as the loop runs it for view 0: status, command, draw.
  int frame(int command = 0, GuiPos pos = {}, bool updating = false) {
    const int bits = view && conn ? poller->poll() : 0;
    view->updateStatus(bits, poller->status.get(), updating);
    const int result = view->processCommand(command, pos);
    view->draw(false, 66666, false);
    return result;
  }
  // Moves the cursor with the keys onto the row with this text.
  void cursorTo(const std::string& text) {
    const auto& l = view->rows();
    auto it = std::find_if(l.begin(), l.end(), [&](const ListEntry& e) { return e.first == text; });
    ASSERT_NE(it, l.end()) << text;
    const int row = static_cast<int>(it - l.begin());
    for (int guard = 0; view->curItem != row && guard < 500; ++guard) frame(DOWN);
    ASSERT_EQ(view->curItem, row);
    ASSERT_EQ(view->curItemName, text);
  }
  int choose(const std::string& text) {
    cursorTo(text);
    return frame(LIB_SELECT);
  }
  // The screen y of a visible row (0 = the first row under the title).
  int rowY(int row) const { return listRect.y + (2 + row) * rowHeight + rowHeight / 2 + 1; }
  Uint16 pixel(int x, int y) const {
    return static_cast<Uint16*>(screen->pixels)[y * screen->pitch / 2 + x];
  }
  void playAt(int pos) {
    for (const auto& f : {FIRST, POLAR, DUSK, MOTOR, STROM}) ASSERT_TRUE(check->add(f));
    ASSERT_TRUE(check->play(pos));
    ASSERT_TRUE(waitFor([&] {
      auto s = check->status();
      return s && s->song == pos && s->state == MPD_STATUS_STATE_PLAY;
    }));
    ASSERT_TRUE(waitFor([&] {
      frame();
      return view->nowPlayingPos == pos;
    }));
  }

  TestMpd mpd{libraryOfThisTest()};
  std::unique_ptr<mpd_Connection> conn, check;
  std::unique_ptr<Poller> poller;
  std::unique_ptr<SongDb> songDb;
  SDL_Rect listRect{4, 42, 312, 170};
  std::unique_ptr<Config> config;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<Playlist> playlist;
  std::unique_ptr<LibraryView> view;
};

// The order matters beyond this list: tests that return to the root expect the cursor on these
// indexes, 2 for Genres and 3 for Folders.
const std::vector<std::string> ROOT{"Artists", "Albums", "Genres", "Folders", "All songs"};

TEST_F(BrowserTest, StartsOnTheFiveRootRows) {
  frame();
  EXPECT_EQ(texts(view->rows()), ROOT);
  for (const auto& row : view->rows()) EXPECT_EQ(row.second, ITEM_FOLDER);
  EXPECT_TRUE(view->history.empty());
  EXPECT_EQ(view->lastItem, 4);
  EXPECT_EQ(view->filters.size(), 6u);
}

TEST_F(BrowserTest, FoldersAreEnteredAndLeftWithTheCursorRestored) {
  frame();
  choose("Folders");
  EXPECT_EQ(view->browseView, BROWSE_FILESYSTEM);
  EXPECT_EQ(texts(view->rows()),
            (std::vector<std::string>{"..", "Aurora Vale", "Kraftstrom", "Les Éclairs", "misc",
                                      "Звёзды"}));
  choose("Aurora Vale");
  EXPECT_EQ(texts(view->rows()),
            (std::vector<std::string>{"..", "Northern Lights", "Quiet Hours"}));
  choose("Quiet Hours");
  EXPECT_EQ(view->curDir, "Aurora Vale/Quiet Hours");
  EXPECT_EQ(view->rows(), (Rows{{"..", ITEM_UP}, {"01 Dusk.ogg", ITEM_SONG}}));
  EXPECT_EQ(view->history.size(), 2u);

  frame(LIB_PREV_DIR);
  EXPECT_EQ(view->curDir, "Aurora Vale");
  EXPECT_EQ(view->curItem, 2);  // back on Quiet Hours
  frame();
  EXPECT_EQ(view->curItemName, "Quiet Hours");
  choose("..");  // the up row goes up as well
  EXPECT_EQ(view->curDir, "");
  EXPECT_EQ(view->curItem, 1);
  EXPECT_TRUE(view->history.empty());
  frame(LIB_PREV_DIR);
  EXPECT_EQ(texts(view->rows()), ROOT);
  EXPECT_EQ(view->curItem, 3);  // the Folders row
  EXPECT_EQ(view->browseView, BROWSE_FILESYSTEM);
}

TEST_F(BrowserTest, ArtistsAlbumsAndAllSongsOfAnArtist) {
  frame();
  choose("Artists");
  EXPECT_EQ(view->rows(), (Rows{{"Artist filter: ", ITEM_FILTER},
                                 {"..", ITEM_UP},
                                 {"Aurora Vale", ITEM_FOLDER},
                                 {"Kraftstrom", ITEM_FOLDER},
                                 {"Les Éclairs", ITEM_FOLDER},
                                 {"Звёзды", ITEM_FOLDER},
                                 {"--Unknown--", ITEM_FOLDER}}));
  choose("Aurora Vale");
  EXPECT_EQ(view->rows(), (Rows{{"..", ITEM_UP},
                                 {"All songs by this artist", ITEM_ALL_SONGS},
                                 {"Northern Lights", ITEM_FOLDER},
                                 {"Quiet Hours", ITEM_FOLDER}}));
  choose("All songs by this artist");
  EXPECT_EQ(texts(view->rows()),
            (std::vector<std::string>{"..", LONG_TITLE, "Dusk", "First Light", "Polar Drift"}));
  EXPECT_EQ(view->songPaths, (std::vector<std::string>{LONG, DUSK, FIRST, POLAR}));
  frame(LIB_PREV_DIR);
  EXPECT_EQ(view->curItem, 1);
  EXPECT_EQ(view->rows().size(), 4u);
  frame(LIB_PREV_DIR);
  EXPECT_EQ(view->curItem, 2);
  EXPECT_EQ(view->rows()[2].first, "Aurora Vale");
  EXPECT_EQ(view->rows()[0].first, "Artist filter: ");

  // One album: no all-songs row; its songs in the table's order.
  choose("Kraftstrom");
  EXPECT_EQ(texts(view->rows()), (std::vector<std::string>{"..", "Maschinen"}));
  choose("Maschinen");
  EXPECT_EQ(texts(view->rows()), (std::vector<std::string>{"..", "Motor", "Strom"}));
  EXPECT_EQ(view->songPaths, (std::vector<std::string>{MOTOR, STROM}));
  frame(LIB_PREV_DIR);
  frame(LIB_PREV_DIR);

  // The unknown artist: its one album, unknown too, holds its songs.
  choose("--Unknown--");
  EXPECT_EQ(texts(view->rows()), (std::vector<std::string>{"..", "--Unknown--"}));
  choose("--Unknown--");
  EXPECT_EQ(texts(view->rows()), (std::vector<std::string>{"..", "untagged.ogg"}));
  EXPECT_EQ(view->songPaths, (std::vector<std::string>{"misc/untagged.ogg"}));
}

TEST_F(BrowserTest, AlbumsGenresAndAllSongs) {
  frame();
  choose("Albums");
  EXPECT_EQ(texts(view->rows()),
            (std::vector<std::string>{"Album filter: ", "..", "Café Noir", "Maschinen",
                                      "Northern Lights", "Quiet Hours", "Ночь", "--Unknown--"}));
  choose("Café Noir");
  EXPECT_EQ(texts(view->rows()), (std::vector<std::string>{"..", "Ça va", "Déjà 'Vu'"}));
  EXPECT_EQ(view->songPaths, (std::vector<std::string>{CAVA, DEJA}));
  frame(LIB_PREV_DIR);
  EXPECT_EQ(view->curItem, 2);

  frame(TOGGLE_VIEW);
  EXPECT_EQ(texts(view->rows()), ROOT);
  EXPECT_EQ(view->browseView, BROWSE_ROOT);
  choose("Genres");
  EXPECT_EQ(texts(view->rows()), (std::vector<std::string>{"Genre filter: ", "..", "Ambient",
                                                            "Electronic", "Jazz", "Rock",
                                                            "--Unknown--"}));
  choose("Ambient");
  EXPECT_EQ(texts(view->rows()),
            (std::vector<std::string>{"..", "Northern Lights", "Quiet Hours"}));
  choose("Northern Lights");
  EXPECT_EQ(view->songPaths, (std::vector<std::string>{FIRST, POLAR, LONG}));
  frame(LIB_PREV_DIR);
  EXPECT_EQ(view->curItem, 1);
  EXPECT_EQ(view->rows().size(), 3u);
  frame(LIB_PREV_DIR);
  EXPECT_EQ(view->rows()[view->curItem].first, "Ambient");
  frame(LIB_PREV_DIR);
  frame(LIB_PREV_DIR);  // level 0 of the genres: the root, cursor on Genres
  EXPECT_EQ(texts(view->rows()), ROOT);
  EXPECT_EQ(view->curItem, 2);

  choose("All songs");
  EXPECT_EQ(view->rows().size(), 11u);
  EXPECT_EQ(view->songPaths.size(), 10u);
  EXPECT_EQ(view->rows()[1].first, LONG_TITLE);
  EXPECT_EQ(view->songPaths[0], LONG);
}

TEST_F(BrowserTest, FiltersTypedOnTheKeyboardIncludingHostileText) {
  frame();
  choose("Artists");
  // The filter row opens the keyboard with the view's filter.
  EXPECT_EQ(choose("Artist filter: "), SHOW_KEYBOARD);
  EXPECT_EQ(keyboard->getText(), "");

  struct Case {
    std::string typed;
    std::vector<std::string> artists;  // between the up row and the unknown row
  };
  const Case cases[] = {
      {"a*", {"Aurora Vale"}},
      {"*r*", {"Aurora Vale", "Kraftstrom", "Les Éclairs"}},
      {"KRAFTSTROM", {"Kraftstrom"}},
      {"", {"Aurora Vale", "Kraftstrom", "Les Éclairs", "Звёзды"}},
      {"%", {"Aurora Vale", "Kraftstrom", "Les Éclairs", "Звёзды"}},
      {"_urora vale", {"Aurora Vale"}},
      {"k%t_trom", {"Kraftstrom"}},
      {"\\", {}},
      {"'; drop table songs; --", {}},
      {"\" or 1=1 --", {}},
      {"Aurora Vale' or '1'='1", {}},
  };
  for (const Case& c : cases) {
    keyboard->init(FILTER_ENTERED, c.typed);
    view->curItem = 3;
    EXPECT_EQ(frame(FILTER_ENTERED), HIDE_KEYBOARD) << c.typed;
    EXPECT_EQ(view->curItem, 0) << c.typed;
    EXPECT_EQ(view->filters[BROWSE_ARTISTS], c.typed);
    std::vector<std::string> want{"Artist filter: " + c.typed, ".."};
    want.insert(want.end(), c.artists.begin(), c.artists.end());
    want.push_back("--Unknown--");
    EXPECT_EQ(texts(view->rows()), want) << c.typed;
  }
  // The table survived every text.
  EXPECT_EQ(songDb->getSongs().size(), 10u);

  // A filter stays with its view.
  frame(TOGGLE_VIEW);
  choose("Albums");
  EXPECT_EQ(frame(LIB_SELECT), SHOW_KEYBOARD);
  keyboard->init(FILTER_ENTERED, "*lights");
  EXPECT_EQ(frame(FILTER_ENTERED), HIDE_KEYBOARD);
  EXPECT_EQ(texts(view->rows()), (std::vector<std::string>{"Album filter: *lights", "..",
                                                            "Northern Lights", "--Unknown--"}));
  frame(TOGGLE_VIEW);
  choose("Artists");
  EXPECT_EQ(view->rows()[0].first, "Artist filter: Aurora Vale' or '1'='1");
  choose("Artist filter: Aurora Vale' or '1'='1");
  EXPECT_EQ(keyboard->getText(), "Aurora Vale' or '1'='1");

  // A filter is no file name: typed past any name's length it is taken
  // and given back whole.
  const std::string longFilter = std::string(300, '*') + "a";
  keyboard->init(FILTER_ENTERED, longFilter);
  keyboard->initKeys();
  GuiPos pos;
  EXPECT_EQ(keyboard->processCommand(MENU_SELECT, pos), 0);  // "c", under the cursor
  EXPECT_EQ(frame(FILTER_ENTERED), HIDE_KEYBOARD);
  EXPECT_EQ(view->filters[BROWSE_ARTISTS], longFilter + "c");
  choose("Artist filter: " + longFilter + "c");
  EXPECT_EQ(keyboard->getText(), longFilter + "c");
}

// DUSK plays at position 2 of five songs, so the chosen song has to land at position 3, with MOTOR
// and STROM moved back by one.
TEST_F(BrowserTest, PlayNowAddsAfterTheCurrentSongAndPlaysIt) {
  frame();
  playAt(2);
  choose("Albums");
  choose("Café Noir");
  cursorTo("Déjà 'Vu'");
  testing::internal::CaptureStdout();
  EXPECT_EQ(frame(LIB_SELECT), MODE_PLAYLIST);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" np    2\n"), std::string::npos) << out;
  EXPECT_EQ(queueFiles(*check),
            (std::vector<std::string>{FIRST, POLAR, DUSK, DEJA, MOTOR, STROM}));
  // The queue changes at once, but playback starts in its own time, so the state is waited for.
  ASSERT_TRUE(waitFor([&] {
    auto s = check->status();
    return s && s->song == 3 && s->state == MPD_STATUS_STATE_PLAY;
  }));
}

TEST_F(BrowserTest, PlayNowOnAnEmptyQueuePlaysTheNewSong) {
  frame();
  choose("Folders");
  choose("Kraftstrom");
  choose("Maschinen");
  cursorTo("02 Strom.ogg");
  EXPECT_EQ(frame(LIB_SELECT), MODE_PLAYLIST);
  EXPECT_EQ(queueFiles(*check), (std::vector<std::string>{STROM}));
  ASSERT_TRUE(waitFor([&] {
    auto s = check->status();
    return s && s->state == MPD_STATUS_STATE_PLAY;
  }));
}

// The playing song is at position 2. The first queued song goes to 3, the second to 4 and the
// third to 5, and queueEnd holds the position of the last one. MOTOR is queued although it is
// already in the queue, so it appears twice.
TEST_F(BrowserTest, QueueLinesSongsUpBehindTheCurrentOne) {
  frame();
  playAt(2);
  choose("All songs");
  cursorTo("Ça va");
  EXPECT_EQ(frame(QUEUE), 0);
  EXPECT_TRUE(view->queuedNotice);
  cursorTo("Motor");
  frame(QUEUE);
  EXPECT_EQ(playlist->queueEnd, 4);
  EXPECT_EQ(queueFiles(*check),
            (std::vector<std::string>{FIRST, POLAR, DUSK, CAVA, MOTOR, MOTOR, STROM}));
  cursorTo("Dusk");
  frame(QUEUE);
  EXPECT_EQ(playlist->queueEnd, 5);
  EXPECT_EQ(queueFiles(*check)[5], DUSK);
  // Not a song: nothing.
  cursorTo("..");
  frame(QUEUE);
  EXPECT_EQ(queueFiles(*check).size(), 8u);
}

TEST_F(BrowserTest, ASongTheDaemonNoLongerHasChangesNothing) {
  // The database still lists a song the daemon has lost.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open("songdb", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "insert into songs values ('gone/none.ogg', 'Gone', 'Zz Gone', 'Gone', "
                         "'Gone')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  frame();
  playAt(1);
  ASSERT_TRUE(check->pause(true));
  ASSERT_TRUE(waitFor([&] {
    auto st = check->status();
    return st && st->state == MPD_STATUS_STATE_PAUSE;
  }));
  const std::vector<std::string> before = queueFiles(*check);
  choose("All songs");
  for (const int command : {LIB_SELECT, QUEUE, LIB_ADD_TO_PL}) {
    SCOPED_TRACE(command);
    cursorTo("Zz Gone");
    const size_t logStart = readFile(mpd.dir() + "/log").size();
    frame(command);
    SDL_Delay(100);
    auto st = check->status();
    ASSERT_TRUE(st);
    EXPECT_EQ(st->state, MPD_STATUS_STATE_PAUSE);
    EXPECT_EQ(st->song, 1);
    EXPECT_EQ(queueFiles(*check), before);
    // The add was asked for and refused; nothing that moves or plays follows it.
    const std::string sent = readFile(mpd.dir() + "/log").substr(logStart);
    EXPECT_TRUE(sent.find("gone/none.ogg\"\"\n") != std::string::npos) << sent;
    for (const char* verb : {"play ", "playid ", "moveid "}) {
      EXPECT_EQ(sent.find(std::string("process command \"") + verb), std::string::npos) << sent;
    }
  }
}

TEST_F(BrowserTest, QueueNextFollowsTheCurrentSongAfterChangesElsewhere) {
  // Queue of five (FIRST, POLAR, DUSK, MOTOR, STROM) playing at a position,
  // Ça va queued once or not, then something changes elsewhere, then Ça va
  // queued: it must land right after the current song.
  struct Case {
    const char* name;
    int playing;
    bool queuedBefore;  // the queued band then ends right after the song playing
    std::function<void()> change;
    int current;  // the current song's position after the change
  };
  const Case cases[] = {
      {"the current song moved on past the band", 1, true, [&] { ASSERT_TRUE(check->play(4)); }, 4},
      {"another client deleted an entry above it", 3, false,
       [&] { ASSERT_TRUE(check->deletePos(0)); }, 2},
      {"another client emptied the queue and refilled it", 1, true,
       [&] {
         ASSERT_TRUE(check->clear());
         for (const auto& f : {MOTOR, STROM}) ASSERT_TRUE(check->add(f));
         ASSERT_TRUE(check->play(0));
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(check->clear());
    makeScreen("drawIcons=1\n");
    frame();
    playAt(c.playing);
    choose("All songs");
    cursorTo("Ça va");
    if (c.queuedBefore) {
      frame(QUEUE);
      ASSERT_EQ(queueFiles(*check)[static_cast<size_t>(c.playing) + 1], CAVA);
    }
    c.change();
    ASSERT_TRUE(waitFor([&] {
      auto st = check->status();
      return st && st->song == c.current;
    }));
    for (int i = 0; i < 3; ++i) frame();  // the polling thread's report
    cursorTo("Dusk");
    frame(QUEUE);
    const std::vector<std::string> queue = queueFiles(*check);
    ASSERT_GT(queue.size(), static_cast<size_t>(c.current + 1));
    EXPECT_EQ(queue[static_cast<size_t>(c.current) + 1], DUSK);
    EXPECT_NE(queue[static_cast<size_t>(c.current)], DUSK);
  }
}

TEST_F(BrowserTest, AddAppendsSongsAndFoldersAndShowsTheNoticeForTenDraws) {
  frame();
  choose("Folders");
  // A full draw settles the screen, so that plain is the colour of this spot without a notice.
  view->draw(true, 66666, false);
  const Uint16 plain = pixel(76, 120);

  cursorTo("Kraftstrom");
  EXPECT_EQ(frame(LIB_ADD_TO_PL), 0);
  EXPECT_EQ(queueFiles(*check), (std::vector<std::string>{MOTOR, STROM}));
  EXPECT_NE(pixel(76, 120), plain);  // the notice's rim
  // The frame that ran the command made draw 1 and this loop makes draws 2 to 10. The eleventh,
  // after the loop, clears the flag and restores the ground.
  for (int draw = 2; draw <= 10; ++draw) {
    view->draw(false, 66666, true);  // a pending notice paints while covered
    EXPECT_NE(pixel(76, 120), plain) << draw;
  }
  view->draw(false, 66666, true);
  EXPECT_FALSE(view->appendedNotice);
  EXPECT_EQ(pixel(76, 120), plain);

  choose("misc");
  cursorTo("untagged.ogg");
  frame(LIB_ADD_TO_PL);
  EXPECT_EQ(queueFiles(*check), (std::vector<std::string>{MOTOR, STROM, "misc/untagged.ogg"}));
  // The up row adds nothing and still shows the notice.
  view->draw(true, 66666, false);
  // Runs out the notice of the previous add. Otherwise the check after the up row could be seeing
  // that older notice.
  for (int draw = 0; draw < 10; ++draw) view->draw(false, 66666, false);
  cursorTo("..");
  frame(LIB_ADD_TO_PL);
  EXPECT_TRUE(view->appendedNotice);
  EXPECT_EQ(queueFiles(*check).size(), 3u);
}

TEST_F(BrowserTest, AddAsPlaylistReplacesTheQueue) {
  frame();
  // Songs already in the queue make it visible that the command replaces them and does not append.
  for (const auto& f : {MOTOR, STROM}) ASSERT_TRUE(check->add(f));
  choose("Albums");
  cursorTo("Northern Lights");
  EXPECT_EQ(frame(LIB_ADD_AS_PL), MODE_PLAYLIST);
  EXPECT_EQ(queueFiles(*check), (std::vector<std::string>{FIRST, POLAR, LONG}));
  choose("Northern Lights");
  cursorTo("Polar Drift");
  EXPECT_EQ(frame(LIB_ADD_AS_PL), 0);  // a song row: nothing
  EXPECT_EQ(queueFiles(*check).size(), 3u);

  // An artist, a genre's album, a folder.
  frame(TOGGLE_VIEW);
  choose("Artists");
  cursorTo("Les Éclairs");
  frame(LIB_ADD_AS_PL);
  // Déjà comes before Ça va here, the reverse of the album's order. That is the byte order of the
  // titles: D is 0x44, while Ç starts with 0xC3 in UTF-8.
  EXPECT_EQ(queueFiles(*check), (std::vector<std::string>{DEJA, CAVA}));
  frame(TOGGLE_VIEW);
  choose("Genres");
  choose("Ambient");
  cursorTo("Quiet Hours");
  frame(LIB_ADD_AS_PL);
  EXPECT_EQ(queueFiles(*check), (std::vector<std::string>{DUSK}));
  frame(TOGGLE_VIEW);
  choose("Folders");
  cursorTo("Kraftstrom");
  testing::internal::CaptureStdout();
  frame(LIB_ADD_AS_PL);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Kraftstrom\n"), std::string::npos);
  EXPECT_EQ(queueFiles(*check), (std::vector<std::string>{MOTOR, STROM}));
}

TEST_F(BrowserTest, TouchRowsHoldsAndTheRightStrip) {
  GuiPos beforeDraw{40, rowY(1)};
  EXPECT_EQ(view->processCommand(TOUCH_TAP, beforeDraw), 0);  // no rows yet
  frame();
  GuiPos hold{40, rowY(2)};
  EXPECT_EQ(frame(TOUCH_HOLD, hold), 0);  // the root listing: only the cursor moves
  EXPECT_EQ(view->curItem, 2);
  GuiPos tap{40, rowY(0)};
  EXPECT_EQ(frame(TOUCH_TAP, tap), 0);  // Artists
  EXPECT_EQ(view->browseView, BROWSE_ARTISTS);
  GuiPos artist{40, rowY(3)};
  EXPECT_EQ(frame(TOUCH_HOLD, artist), SHOW_TOUCH_POPUP);
  EXPECT_EQ(view->curItemName, "Kraftstrom");
  EXPECT_EQ(frame(LIB_ADD_TO_PL), 0);  // the popup's row acts on the held row
  EXPECT_EQ(queueFiles(*check), (std::vector<std::string>{MOTOR, STROM}));
  GuiPos below{40, rowY(view->lastItem + 2)};
  frame(TOUCH_TAP, below);
  EXPECT_EQ(view->curItem, 0);
  EXPECT_EQ(view->browseView, BROWSE_ARTISTS);
  GuiPos up{40, rowY(1)};
  frame(TOUCH_TAP, up);  // the up row at level 0: the root listing
  EXPECT_EQ(texts(view->rows()), ROOT);
  EXPECT_EQ(view->curItem, 1);

  choose("All songs");
  GuiPos pageDown{listRect.x + listRect.w - 20, listRect.y + listRect.h - 10};
  frame(TOUCH_TAP, pageDown);
  EXPECT_GT(view->curItem, 0);
  GuiPos middle{listRect.x + listRect.w - 20, listRect.y + listRect.h / 2};
  const int before = view->curItem;
  frame(TOUCH_TAP, middle);
  EXPECT_EQ(view->curItem, before);
  GuiPos pageUp{listRect.x + listRect.w - 20, listRect.y + 10};
  frame(TOUCH_TAP, pageUp);
  EXPECT_EQ(view->curItem, 0);
}

TEST_F(BrowserTest, RebuildAndDaemonUpdatesReturnToTheRoot) {
  frame();
  choose("Artists");
  choose("Aurora Vale");
  choose("Quiet Hours");
  EXPECT_EQ(view->history.size(), 2u);
  frame(0, {}, true);  // the rebuild starts
  EXPECT_EQ(texts(view->rows()), ROOT);
  EXPECT_TRUE(view->history.empty());
  EXPECT_EQ(view->curItem, 0);
  EXPECT_EQ(view->browseView, BROWSE_ROOT);
  frame(0, {}, false);  // and ends

  // The daemon's own update, as the polling thread reports it: the root
  // again, and the updating sign holds a queued notice back.
  choose("Genres");
  choose("Rock");
  view->draw(true, 66666, false);
  const Uint16 plain = pixel(76, 120);
  mpd_Status status = *poller->status;
  status.updatingDb = 3;
  testing::internal::CaptureStdout();
  view->updateStatus(CHANGE_DB_UPDATE, &status, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "updating db 1\n");
  EXPECT_EQ(texts(view->rows()), ROOT);
  EXPECT_TRUE(view->history.empty());
  choose("All songs");
  cursorTo("Dusk");
  GuiPos none{};
  view->processCommand(QUEUE, none);
  for (int draw = 0; draw < 15; ++draw) view->draw(false, 66666, true);
  EXPECT_TRUE(view->queuedNotice);  // waits while the update runs
  const Uint16 updating = pixel(76, 120);
  EXPECT_NE(updating, plain);
  status.updatingDb = 0;
  testing::internal::CaptureStdout();
  view->updateStatus(CHANGE_DB_UPDATE, &status, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "updating db 0\n");
  for (int draw = 0; draw < 10; ++draw) view->draw(false, 66666, true);
  EXPECT_TRUE(view->queuedNotice);
  view->draw(false, 66666, true);
  EXPECT_FALSE(view->queuedNotice);
}

TEST_F(BrowserTest, TitlesAndIcons) {
  auto bluish = [&](int x0, int x1, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const Uint16 p = pixel(x, y);
        const int g = ((p >> 5) & 63) << 2, b = (p & 31) << 3;
        if (b > g + 20) return true;
      }
    return false;
  };
  frame();
  view->draw(true, 66666, false);
  EXPECT_TRUE(bluish(listRect.x, listRect.x + 12, listRect.y, listRect.y + 12));
  // The second row under the title's two has its icon beside it (the
  // cursor's band above reaches a pixel into the row).
  const Uint16 plain = static_cast<Uint16*>(bg->pixels)[0];
  const int secondRow = listRect.y + 3 * rowHeight;
  bool iconShown = false;
  for (int y = secondRow + 2; y < secondRow + 12; ++y)
    for (int x = listRect.x; x < listRect.x + 12; ++x) iconShown |= pixel(x, y) != plain;
  EXPECT_TRUE(iconShown);

  makeScreen("drawIcons=0\n");
  frame();
  view->draw(true, 66666, false);
  EXPECT_FALSE(bluish(listRect.x, listRect.x + 12, listRect.y, listRect.y + rowHeight * 8));
}

class AwkwardNames : public BrowserTest {
protected:
  // From the root along the rows of path; the listing then shown.
  std::vector<std::string> open(const std::vector<std::string>& path) {
    frame(TOGGLE_VIEW);
    for (const std::string& row : path) choose(row);
    return texts(view->rows());
  }
};

TEST_F(AwkwardNames, EveryArtistAlbumGenreAndFolderOpensToWhatItHolds) {
  using Texts = std::vector<std::string>;
  const std::string quoted = "The \"Quoted\" Band", sayHi = "Say \"Hi\"";
  struct Case {
    Texts path, shown;
  };
  const Case cases[] = {
      // Quotes: stored and asked for as the daemon gives them.
      {{"Artists", quoted}, {"..", "All songs by this artist", "Plain", sayHi}},
      {{"Artists", quoted, sayHi}, {"..", "Hi"}},
      {{"Artists", quoted, "All songs by this artist"}, {"..", "Hi", "Plain Song"}},
      {{"Artists", "The 'Quoted' Band"}, {"..", "Say 'Hi'"}},
      {{"Albums", sayHi}, {"..", "Hi"}},
      {{"Albums", "Say 'Hi'"}, {"..", "Other Song"}},
      {{"Genres", "Rock \"n\" Roll"}, {"..", "Plain", sayHi}},
      {{"Genres", "Rock \"n\" Roll", sayHi}, {"..", "Hi"}},
      {{"Genres", "Rock 'n' Roll", "Say 'Hi'"}, {"..", "Other Song"}},
      // Root labels below the root open as themselves.
      {{"Folders", "Artists"}, {"..", "01 In A Folder.ogg"}},
      {{"Folders", "deep", "Albums"}, {"..", "01 Deeper.ogg"}},
      {{"Artists", "Albums"}, {"..", "Genres"}},
      {{"Artists", "Albums", "Genres"}, {"..", "In A Folder"}},
      {{"Artists", "Artists", "All songs"}, {"..", "Deeper"}},
      {{"Albums", "All songs"}, {"..", "Deeper"}},
      {{"Genres", "Folders"}, {"..", "Genres"}},
      {{"Genres", "Folders", "Genres"}, {"..", "In A Folder"}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& row : c.path) name += row + " > ";
    SCOPED_TRACE(name);
    EXPECT_EQ(open(c.path), c.shown);
    // Back up to the root: every level shows its rows with the cursor on one.
    for (size_t level = c.path.size(); level > 1; --level) {
      frame(LIB_PREV_DIR);
      EXPECT_GE(view->curItem, 0);
      EXPECT_LE(view->curItem, view->lastItem);
      EXPECT_EQ(view->rows()[static_cast<size_t>(view->curItem)].first, c.path[level - 1]);
    }
    frame(LIB_PREV_DIR);
    EXPECT_EQ(texts(view->rows()), ROOT);
  }
}

TEST_F(AwkwardNames, GoingBackToAListingThatShrankKeepsTheCursorOnARow) {
  TempDir music;
  runCommand("cp -R '" + awkwardLibrary() + "/.' '" + music.path() + "'");
  TestMpd own(music.path());
  conn = own.connect();
  poller = std::make_unique<Poller>(*conn);
  makeScreen("drawIcons=1\n");
  frame();
  choose("Folders");
  ASSERT_EQ(texts(view->rows()), (std::vector<std::string>{"..", "Artists", "deep", "misc",
                                                            "Quoted", "Single"}));
  choose("Single");
  // Meanwhile three of the folders above it go.
  runCommand("rm -rf '" + music / "Artists" + "' '" + music / "Quoted" + "' '" +
             music / "deep" + "'");
  auto other = own.connect();
  ASSERT_GT(other->update(""), 0);
  ASSERT_TRUE(waitFor([&] {
    auto st = other->status();
    return st && st->updatingDb == 0;
  }));
  frame(LIB_PREV_DIR);
  EXPECT_EQ(texts(view->rows()), (std::vector<std::string>{"..", "misc", "Single"}));
  EXPECT_EQ(view->curItem, 2);
  EXPECT_EQ(view->curItemName, "Single");
  EXPECT_LE(view->topItem, view->curItem);
}

TEST_F(AwkwardNames, TheUnknownRowListsAddsAndReplacesTheSameSongs) {
  makeScreen("LANG_UNKNOWN=(no tag)\n");  // not the text the database stores
  const std::string noAlbum = "misc/no album.ogg", alsoNoAlbum = "misc/also no album.ogg";
  frame();
  EXPECT_EQ(open({"Albums"}),
            (std::vector<std::string>{"Album filter: ", "..", "All songs", "Genres", "Plain",
                                      "Say \"Hi\"", "Say 'Hi'", "(no tag)"}));
  struct Case {
    std::vector<std::string> path;  // to the listing that holds the row
    std::string row;
    std::vector<std::string> songs;  // what the row holds, in the table's order
    std::vector<std::string> then;   // rows from the row's own listing to its songs
  };
  const std::string allOfArtist = "All songs by this artist";
  const Case cases[] = {
      {{"Albums"}, "(no tag)", {alsoNoAlbum, noAlbum}, {}},
      {{"Artists", "Loner"}, "(no tag)", {alsoNoAlbum, noAlbum}, {}},
      {{"Genres"}, "(no tag)", {noAlbum}, {"(no tag)"}},
      {{"Genres", "Jazz"}, "(no tag)", {alsoNoAlbum}, {}},
      {{"Artists"}, "The \"Quoted\" Band", {"Quoted/01 Hi.ogg", "Quoted/02 Plain.ogg"},
       {allOfArtist}},
      {{"Artists"}, "(no tag)", {}, {allOfArtist}},  // every song has an artist
  };
  const std::vector<std::string> before{"Single/01 Other.ogg"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.back() + " > " + c.row);
    open(c.path);
    cursorTo(c.row);
    // Listed: the titles of the songs the row holds.
    ASSERT_TRUE(check->clear());
    ASSERT_TRUE(check->add(before[0]));
    frame(LIB_ADD_TO_PL);
    std::vector<std::string> appended = before;
    appended.insert(appended.end(), c.songs.begin(), c.songs.end());
    EXPECT_EQ(queueFiles(*check), appended) << "added";
    frame(LIB_ADD_AS_PL);
    // Nothing found leaves the queue as it was.
    EXPECT_EQ(queueFiles(*check), c.songs.empty() ? appended : c.songs) << "replaced";
    choose(c.row);
    for (const auto& row : c.then) choose(row);
    EXPECT_EQ(view->songPaths, c.songs) << "listed";
    EXPECT_EQ(view->rows().size(), c.songs.size() + 1) << "listed";
  }
}

class UnknownText : public AwkwardNames {};

// However the language file names the unknown row (or names it not at all),
// no restriction stays no restriction: an album of many artists lists and
// adds all its songs, a genre all of its own; only the unknown row stands
// for the songs without the tag.
TEST_F(UnknownText, OnlyTheUnknownRowMeansTheSongsWithoutTheTag) {
  std::string withoutKey;
  std::istringstream shipped(listConfig());
  for (std::string line; std::getline(shipped, line);)
    if (line.rfind("LANG_UNKNOWN=", 0) != 0) withoutKey += line + "\n";
  struct Language {
    const char* what;
    std::string config;
    std::string unknownRow;
  };
  const Language languages[] = {
      {"without the key", withoutKey, "--Unknown--"},
      {"with an empty text", "LANG_UNKNOWN=\n" + withoutKey, "--Unknown--"},
      {"with its own text", "LANG_UNKNOWN=(no tag)\n" + withoutKey, "(no tag)"},
      {"as shipped", listConfig(), "--Unknown--"},
  };
  struct Case {
    std::vector<std::string> path;  // to the listing that holds the row
    std::string row;                // "" for the unknown row
    std::vector<std::string> songs; // what the row holds
    std::vector<std::string> then;  // rows from the row's own listing to its songs
    bool listsSongs = true;         // false: the row opens to albums
  };
  const Case cases[] = {
      {{"Albums"}, "Shared Album", {SHARED_ANN, SHARED_BEN, SHARED_NOBODY}, {}},
      {{"Albums"}, "", {LOOSE_NOBODY, LOOSE_ANN}, {}},
      {{"Genres"}, "Rock", {LOOSE_ANN, SHARED_ANN, SHARED_BEN, SHARED_NOBODY}, {}, false},
      {{"Genres", "Rock"}, "Shared Album", {SHARED_ANN, SHARED_BEN, SHARED_NOBODY}, {}},
      {{"Genres", "Rock"}, "", {LOOSE_ANN}, {}},
      {{"Genres"}, "", {LOOSE_NOBODY}, {""}},
      {{"Artists", "Ann"}, "Shared Album", {SHARED_ANN}, {}},
      {{"Artists"}, "", {SHARED_NOBODY, LOOSE_NOBODY}, {"All songs by this artist"}},
  };
  for (const Language& language : languages) {
    SCOPED_TRACE(language.what);
    makeScreenWith(language.config);
    frame();
    for (const Case& c : cases) {
      const std::string row = c.row.empty() ? language.unknownRow : c.row;
      SCOPED_TRACE(c.path.back() + " > " + row);
      open(c.path);
      cursorTo(row);
      ASSERT_TRUE(check->clear());
      frame(LIB_ADD_TO_PL);
      std::vector<std::string> queued = queueFiles(*check);
      std::sort(queued.begin(), queued.end());
      std::vector<std::string> expected = c.songs;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(queued, expected) << "added";
      if (!c.listsSongs) continue;
      choose(row);
      for (const auto& next : c.then) choose(next.empty() ? language.unknownRow : next);
      std::vector<std::string> listed;
      for (size_t i = 0; i < view->songPaths.size(); ++i) listed.push_back(view->songPaths[i]);
      std::sort(listed.begin(), listed.end());
      EXPECT_EQ(listed, expected) << "listed";
    }
  }
}

TEST_F(BrowserTest, WithoutADaemonTheDatabaseViewsStillWork) {
  makeScreen("drawIcons=1\n", false);
  frame();
  choose("Folders");
  EXPECT_EQ(texts(view->rows()), (std::vector<std::string>{".."}));
  frame(LIB_PREV_DIR);
  choose("Artists");
  choose("Aurora Vale");  // its albums come from the database as well
  EXPECT_EQ(texts(view->rows()), (std::vector<std::string>{"..", "All songs by this artist",
                                                            "Northern Lights", "Quiet Hours"}));
  choose("All songs by this artist");
  EXPECT_EQ(view->songPaths.size(), 4u);
  cursorTo("Dusk");
  EXPECT_EQ(frame(LIB_SELECT), MODE_PLAYLIST);
  EXPECT_EQ(frame(QUEUE), 0);
  EXPECT_FALSE(view->queuedNotice);
  EXPECT_TRUE(queueFiles(*check).empty());
}

// In the real frame loop: a run directory with its daemon and song
// database, the loop driven frame by frame.
class InLoop : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    dir.write(".tovkState", "mode=0\nvol=10\nplaying=0\n");
    ASSERT_EQ(dir.startDaemon(), 0);
    ASSERT_TRUE(dir.waitForDaemon());
    dir.mpc("clear");
    char* cwd = getcwd(nullptr, 0);
    saved = cwd;
    free(cwd);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    {
      SongDb db("127.0.0.1", dir.port(), 5);
      testing::internal::CaptureStdout();
      const bool updated = db.update();
      testing::internal::GetCapturedStdout();
      ASSERT_TRUE(updated);
    }
    app = std::make_unique<AppDriver>(true);
    ASSERT_EQ(app->setUp(), -1);
    // The first status returns the library to its root: it must come
    // before the steps, however late the polling thread gets to fetch it.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(app->runFrame());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!app->threadStatusSeen() && std::chrono::steady_clock::now() < until)
      ASSERT_TRUE(app->runFrame());
    ASSERT_TRUE(app->threadStatusSeen());
  }
  void TearDown() override {
    app.reset();
    if (chdir(saved.c_str()) != 0) ADD_FAILURE();
  }
  void frameWith(int code) {
    app->queueCommand(code);
    ASSERT_TRUE(app->runFrame());
  }
  Uint16 pixel(int x, int y) {
    SDL_Surface* s = SDL_GetVideoSurface();
    return static_cast<Uint16*>(s->pixels)[y * s->pitch / 2 + x];
  }

  RunDir dir;
  std::string saved;
  std::unique_ptr<AppDriver> app;
};

TEST_F(InLoop, FilterThroughTheKeyboardThenAddAndPlay) {
  ASSERT_EQ(app->view(), MODE_LIBRARY);
  const Uint16 ground = pixel(3, 90);  // outside every view, inside a key
  frameWith(LIB_SELECT);  // Artists; the cursor on the filter row
  frameWith(LIB_SELECT);
  EXPECT_TRUE(app->keyboardShown());
  EXPECT_EQ(app->view(), MODE_LIBRARY);
  // The keyboard is already marked as shown, but it takes one more frame to appear in the pixels.
  ASSERT_TRUE(app->runFrame());
  EXPECT_NE(pixel(3, 90), ground);
  app->keyboard().init(FILTER_ENTERED, "k*");
  frameWith(SHOW_MENU);  // the keyboard's accept
  EXPECT_FALSE(app->keyboardShown());
  EXPECT_EQ(pixel(3, 90), ground);
  EXPECT_EQ(app->view(), MODE_LIBRARY);

  // Filter row, up row, Kraftstrom.
  frameWith(DOWN);
  frameWith(DOWN);
  frameWith(LIB_ADD_TO_PL);
  EXPECT_EQ(dir.mpc("-f %file% playlist"),
            "Kraftstrom/Maschinen/01 Motor.ogg\nKraftstrom/Maschinen/02 Strom.ogg\n");
  frameWith(LIB_SELECT);  // its one album
  // Entering a list without a filter row puts the cursor on the up row, so one step down reaches
  // the first real entry.
  frameWith(DOWN);
  frameWith(LIB_SELECT);  // its songs
  frameWith(DOWN);
  frameWith(LIB_SELECT);  // play Motor now: the queue is shown
  EXPECT_EQ(app->view(), MODE_PLAYLIST);
  EXPECT_TRUE(waitFor([&] {
    return dir.mpc("-f %file% current") == "Kraftstrom/Maschinen/01 Motor.ogg\n";
  }));
}

// A rescan that cannot write the song table (a full disk: no file may grow
// to half the table's size, neither the table nor a new file for it)
// keeps the old table and says so in the library's title, also when it ends
// while another view is shown; a rescan that works says nothing.
TEST(RescanInLoop, AFailedRescanIsSaidInTheLibrarysTitle) {
  RunDir dir;  // its song table empty, as shipped
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  dir.write(".tovkState", "mode=0\nvol=10\nplaying=0\n");
  ASSERT_EQ(dir.startDaemon(), 0);
  ASSERT_TRUE(dir.waitForDaemon());
  InRunDir here(dir);
  AppDriver app(true);
  ASSERT_EQ(app.setUp(), -1);
  auto frame = [&](int code) {
    app.queueCommand(code);
    ASSERT_TRUE(app.runFrame());
  };
  auto framesUntil = [&](const std::function<bool()>& done) {
    return waitFor([&] { return app.runFrame() && done(); }, kStart);
  };
  ASSERT_TRUE(framesUntil([&] { return app.threadStatusSeen(); }));
  const std::string failed = "Rescan failed: the library is as it was";
  // The message's colour (the current row's) is brighter than any title's.
  auto messageShown = [] { return brightPixels(SDL_GetVideoSurface(), 20, 42, 296, 14, 250) > 20; };

  frame(SHOW_MENU);
  struct stat info {};
  ASSERT_EQ(stat("songdb", &info), 0);
  signal(SIGXFSZ, SIG_IGN);
  rlimit full{}, old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  full.rlim_cur = static_cast<rlim_t>(info.st_size / 2);
  full.rlim_max = old.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  frame(UPDATE_DB);
  const bool ended = framesUntil([&] { return !app.songDb().busy; });
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  ASSERT_TRUE(ended);
  // The thread's last word (its running flag) reaches the screens a frame later.
  waitFor([&] { return app.runFrame() && !app.browser().noticeText().empty(); }, 5000);
  EXPECT_EQ(app.browser().noticeText(), failed);
  EXPECT_TRUE(app.songDb().getSongs().empty());  // the old table stands

  // Seen in the library, where the user goes next; gone with the next key.
  frame(SHOW_LIBRARY);
  ASSERT_EQ(app.view(), MODE_LIBRARY);
  EXPECT_EQ(app.browser().noticeText(), failed);
  EXPECT_TRUE(messageShown());
  frame(DOWN);
  EXPECT_EQ(app.browser().noticeText(), "");
  EXPECT_FALSE(messageShown());

  frame(UPDATE_DB);
  ASSERT_TRUE(framesUntil([&] { return !app.songDb().getSongs().empty() && !app.songDb().busy; }));
  for (int i = 0; i < 5; ++i) frame(NONE);
  EXPECT_EQ(app.browser().noticeText(), "");
  EXPECT_FALSE(messageShown());
  app.queueCommand(DETACH_CLIENT);
  EXPECT_FALSE(app.runFrame());
  EXPECT_EQ(app.shutdown(), 0);
}

}  // namespace
