// The saved-playlists screen against a real mpd (its playlists stored in
// the daemon's playlist directory), drawn on the dummy video driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/commands.h"
#include "dialogs/keyboard.h"
#include "library/plBrowser.h"
#include "library/playlist.h"
#include "tests/support/listScreen.h"
#include "tests/support/testMpd.h"

namespace {

// Paths are relative to the music root, the form in which the daemon names songs. They have to
// exist in the library a default TestMpd serves, because storePlaylist asserts every add;
// copiesLibrary also joins FIRST to that library's folder to find the file on disk.
const std::string FIRST = "Aurora Vale/Northern Lights/01 First Light.ogg";
const std::string POLAR = "Aurora Vale/Northern Lights/02 Polar Drift.ogg";
const std::string DUSK = "Aurora Vale/Quiet Hours/01 Dusk.ogg";
const std::string MOTOR = "Kraftstrom/Maschinen/01 Motor.ogg";

// Republishes inherited members through using-declarations in a struct, so they become public here
// and the checks can read the rows and set the cursor directly. It adds no behaviour of its own.
struct PlaylistsView : PLBrowser {
  using PLBrowser::PLBrowser;
  using Scroller::curItem;
  using Scroller::lastItem;
  using Scroller::listing;
  using Scroller::topItem;
};

// makeScreen hands this same object to the browser, so allFiles and randomPicks show what the
// browser's random row made the queue do.
struct QueueView : Playlist {
  using Playlist::Playlist;
  using Playlist::allFiles;
  using Playlist::randomPicks;
};

// Sorted, so a check can name the expected playlists without depending on the order in which the
// daemon lists them.
std::vector<std::string> stored(mpd_Connection& conn) {
  std::vector<std::string> names;
  conn.listPlaylists(names);
  std::sort(names.begin(), names.end());
  return names;
}

// A music folder of count copies of one song, for the random queue.
std::string copiesLibrary(const TempDir& dir, int count) {
  const std::string music = dir / "music";
  // Runs for a count of 0 too, which gives the daemon an existing but empty music folder.
  runCommand("mkdir -p '" + music + "'");
  const std::string song = TestMpd::sharedLibrary() + "/" + FIRST;
  // Every copy gets its own name, song0.ogg up to song(count-1).ogg, so counting distinct queue
  // entries counts distinct songs even though the audio is identical.
  for (int i = 0; i < count; ++i)
    runCommand("cp '" + song + "' '" + music + "/song" + std::to_string(i) + ".ogg'");
  return music;
}

// Opens the screen but starts no daemon and builds no view: each test, or a derived SetUp, has to
// call makeScreen first, with a null connection if it wants none.
class ScreenTest : public ListScreenTest {
protected:
  void SetUp() override {
    // A fatal assertion inside a helper leaves only that helper; the wrapper makes it end SetUp as
    // well.
    ASSERT_NO_FATAL_FAILURE(openTitledList(listRect));
  }
  void TearDown() override {
    // Torn down in reverse of the order in makeScreen: the view was given the queue, keyboard and
    // settings, and the queue was given the settings and font, so each user goes before what it
    // uses. In a derived fixture this also runs before the connection members are destroyed.
    view.reset();
    playlist.reset();
    keyboard.reset();
    config.reset();
    font.reset();
    closeScreen();
  }

  // The settings are read from tovik.conf, where a save writes them back.
  void makeScreen(mpd_Connection* c, const std::string& extra = "") {
    // A test may call this again to start over. The old objects go first because replacing config
    // below destroys the Config they were given.
    view.reset();
    playlist.reset();
    keyboard.reset();
    // Has to be written before Config is constructed from it. It also replaces what an earlier
    // save left there, so a counter starts again from the value in extra.
    writeFile("tovik.conf", listConfig(extra));
    config = std::make_unique<Config>(std::string("tovik.conf"));
    keyboard = std::make_unique<Keyboard>(screen, *config);
    playlist = std::make_unique<QueueView>(c, screen, bg.get(), font.get(), *config, listRect,
                                           rowHeight, rows);
    view = std::make_unique<PlaylistsView>(c, screen, bg.get(), font.get(), listRect, *config,
                                           rowHeight, rows, *playlist, *keyboard);
  }

  // One frame as the loop runs view 3: status, command, draw.
  int frame(int command = 0, GuiPos pos = {}, int changes = 0, const mpd_Status* st = nullptr) {
    // The status goes in before the command, so the command acts on up-to-date state, and the draw
    // then shows its result. With the defaults the frame reports no daemon change and passes a
    // null status.
    view->updateStatus(changes, st);
    const int result = view->processCommand(command, MODE_PLAYLISTS, pos);
    view->draw(false, 66666, false);
    return result;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& row : view->listing) out.push_back(row.first);
    return out;
  }
  void cursorTo(const std::string& text) {
    const auto& l = view->listing;
    // Takes the first match. A stored playlist named like an action row therefore resolves to the
    // action row, which is why the delete test sets curItem itself.
    auto it = std::find_if(l.begin(), l.end(), [&](const ListEntry& e) { return e.first == text; });
    ASSERT_NE(it, l.end()) << text;
    const int row = static_cast<int>(it - l.begin());
    // Moves as a user would, one DOWN per frame, so every step is a real command with its side
    // effects, such as clearing a notice. The guard ends the loop after 100 frames if the row is
    // never reached, and the assertion below reports it.
    for (int guard = 0; view->curItem != row && guard < 100; ++guard) frame(DOWN);
    ASSERT_EQ(view->curItem, row);
  }
  int on(const std::string& text, int command) {
    cursorTo(text);
    return frame(command);
  }
  // A screen y inside the visible row (0 = the first row under the title).
  int rowY(int row) const {
    // Asks the view's own rowAt for each y from 20 to 199, so the tests don't repeat its layout
    // arithmetic. The first match is the row's top pixel, and one more steps off the edge. A row
    // that isn't shown gives -1.
    for (int y = listRect.y; y < listRect.y + listRect.h; ++y)
      if (view->rowAt(y) == row) return y + 1;
    return -1;
  }
  Uint16 pixel(int x, int y) const {
    // pitch counts bytes and a pixel here is two bytes, hence the halving: with a pitch of 640,
    // pixel(10, 2) reads index 2 * 320 + 10 = 650. This holds for a 16-bit surface only.
    return static_cast<Uint16*>(screen->pixels)[y * screen->pitch / 2 + x];
  }

  SDL_Rect listRect{0, 20, 320, 180};
  std::unique_ptr<Config> config;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<QueueView> playlist;
  std::unique_ptr<PlaylistsView> view;
};

// Adds a daemon with two connections: the screen works through conn, while check plays another
// client, so results are read from the daemon and not from what the screen believes.
class PLBrowserTest : public ScreenTest {
protected:
  void SetUp() override {
    ScreenTest::SetUp();
    conn = mpd.connect();
    check = mpd.connect();
    ASSERT_TRUE(conn && conn->alive());
    makeScreen(conn.get());
  }
  // Stores a playlist of these songs through the second connection.
  void storePlaylist(const std::string& name, const std::vector<std::string>& songs) {
    // Uses the daemon's queue as scratch space, since saving stores whatever is queued. The queue
    // is emptied before and after, so a test has to store its playlists before it queues the songs
    // it wants to check.
    ASSERT_TRUE(check->clear());
    for (const auto& s : songs) ASSERT_TRUE(check->add(s));
    ASSERT_TRUE(check->savePlaylist(name));
    ASSERT_TRUE(check->clear());
  }
  const std::vector<std::string> fixed() {
    // In row order, so index 0 is save, 1 new, 2 random and 3 add all. Read from the settings, so
    // the tests don't depend on the wording.
    return {config->getItem("LANG_SAVE_PL"), config->getItem("LANG_NEW_PL"),
            config->getItem("LANG_RAND_PL"), config->getItem("LANG_ADD_ALL_SONGS")};
  }

  // Declared before the connections, so it is destroyed after them.
  TestMpd mpd;
  std::unique_ptr<mpd_Connection> conn;
  std::unique_ptr<mpd_Connection> check;
};

TEST_F(PLBrowserTest, FourActionRowsThenTheStoredPlaylists) {
  frame();
  EXPECT_EQ(texts(), fixed());
  std::vector<int> types;
  for (const auto& row : view->listing) types.push_back(row.second);
  EXPECT_EQ(types, (std::vector<int>{ITEM_SAVE_PL, ITEM_NEW_PL, ITEM_RAND_PL, ITEM_ADD_ALL}));
  EXPECT_EQ(view->lastItem, 3);

  storePlaylist("evening", {FIRST, POLAR});
  storePlaylist("morning", {DUSK});
  makeScreen(conn.get());
  frame();
  std::vector<std::string> daemonOrder;
  // Taken unsorted, unlike in stored(), because the rows are expected in the daemon's own order
  // below the four action rows.
  ASSERT_TRUE(check->listPlaylists(daemonOrder));
  std::vector<std::string> want = fixed();
  want.insert(want.end(), daemonOrder.begin(), daemonOrder.end());
  EXPECT_EQ(texts(), want);
  EXPECT_EQ(view->listing[4].second, ITEM_PLAYLIST);
  EXPECT_EQ(view->lastItem, 5);
}

TEST_F(PLBrowserTest, TitleAndRowsArePainted) {
  frame();
  auto bright = [&](int y0, int y1) {
    int count = 0;
    // The reference colour comes from column 250 near the bottom of the list, outside the 200
    // columns scanned and below the four rows.
    const Uint16 background = pixel(250, listRect.y + listRect.h - 2);
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < 200; ++x)
        if (pixel(x, y) != background) ++count;
    return count;
  };
  EXPECT_GT(bright(listRect.y, listRect.y + rowHeight), 20);  // the title
  // Taking 1 off rowY undoes the step it adds, so the scan starts at the row's top pixel.
  EXPECT_GT(bright(rowY(3) - 1, rowY(3) + rowHeight - 2), 20);  // the fourth action row
  EXPECT_EQ(bright(rowY(3) + rowHeight + 2, listRect.y + listRect.h), 0);  // nothing below
}

TEST_F(PLBrowserTest, SelectingAPlaylistReplacesTheQueueAndPlaysIt) {
  storePlaylist("evening", {POLAR, DUSK});
  // A song already queued tells replacing from appending: if it were kept, the queue would hold
  // three entries.
  ASSERT_TRUE(check->add(MOTOR));
  frame();
  view->ls("");
  EXPECT_EQ(on("evening", PLBROWSE_SELECT), MODE_PLAYLIST);
  EXPECT_EQ(queueFiles(*check), (std::vector<std::string>{POLAR, DUSK}));
  ASSERT_TRUE(waitFor([&] {
    auto s = check->status();
    return s && s->state == MPD_STATUS_STATE_PLAY && s->song == 0;
  }));
}

TEST_F(PLBrowserTest, APlaylistRemovedMeanwhileLeavesTheQueueAlone) {
  storePlaylist("gone", {POLAR});
  ASSERT_TRUE(check->add(MOTOR));
  frame();
  cursorTo("gone");
  // Has to come after cursorTo, so that the row is still listed and selected when its playlist
  // disappears.
  ASSERT_TRUE(check->removePlaylist("gone"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(frame(PLBROWSE_SELECT), MODE_PLAYLISTS);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("unable to load playlist gone"),
            std::string::npos);
  // MOTOR is still there, so a failed load must not have emptied the queue first. The rows below
  // have dropped the stale name.
  EXPECT_EQ(queueFiles(*check), (std::vector<std::string>{MOTOR}));
  EXPECT_EQ(texts(), fixed());
}

TEST_F(PLBrowserTest, AppendWorksOnStoredPlaylistsOnly) {
  storePlaylist("evening", {POLAR, DUSK});
  ASSERT_TRUE(check->add(MOTOR));
  frame();
  // Each action row leaves the screen where it is, while a successful append switches to the
  // queue.
  for (const auto& row : fixed()) EXPECT_EQ(on(row, PLBROWSE_APPEND), MODE_PLAYLISTS) << row;
  EXPECT_EQ(queueFiles(*check), (std::vector<std::string>{MOTOR}));
  EXPECT_EQ(on("evening", PLBROWSE_APPEND), MODE_PLAYLIST);
  EXPECT_EQ(queueFiles(*check), (std::vector<std::string>{MOTOR, POLAR, DUSK}));
}

TEST_F(PLBrowserTest, DeleteRemovesTheStoredPlaylistButNeverOneNamedLikeAnActionRow) {
  storePlaylist(config->getItem("LANG_SAVE_PL"), {POLAR});
  storePlaylist("zzz", {DUSK});
  frame();
  ASSERT_EQ(view->listing.size(), 6u);
  // The first row is the action row (the stored namesake comes later).
  view->curItem = 0;
  EXPECT_EQ(frame(PLBROWSE_DEL), MODE_PLAYLISTS);
  EXPECT_EQ(stored(*check), (std::vector<std::string>{config->getItem("LANG_SAVE_PL"), "zzz"}));

  // Deleting the last row leaves the cursor on a row that still exists.
  view->curItem = 5;
  ASSERT_EQ(view->listing[5].first, texts().back());
  // Read from the list, because the daemon's order decides whether "zzz" or the namesake comes
  // last.
  const std::string last = texts().back();
  EXPECT_EQ(frame(PLBROWSE_DEL), MODE_PLAYLISTS);
  EXPECT_EQ(view->listing.size(), 5u);
  EXPECT_EQ(view->curItem, 4);
  EXPECT_EQ(stored(*check).size(), 1u);
  const std::vector<std::string> after = texts();
  // If the namesake was deleted, its text still appears once, as the action row; "zzz" must be
  // gone entirely.
  EXPECT_EQ(std::count(after.begin(), after.end(), last), last == fixed()[0] ? 1 : 0);
}

TEST_F(PLBrowserTest, SaveProposesPrefixAndCounterAndWritesTheCounterBack) {
  makeScreen(conn.get(), "LANG_DEFAULT_PL_PREFIX=mix_\nnextPlaylistNum=7\n");
  ASSERT_TRUE(check->add(FIRST));
  ASSERT_TRUE(check->add(DUSK));
  frame();
  for (int round = 0; round < 2; ++round) {
    // The counter starts at 7 and goes up with each accepted proposal: mix_7 is saved, then mix_8,
    // which leaves 9.
    const std::string want = "mix_" + std::to_string(7 + round);
    EXPECT_EQ(on(fixed()[0], PLBROWSE_SELECT), SHOW_KEYBOARD);
    EXPECT_EQ(keyboard->getText(), want);
    testing::internal::CaptureStdout();
    EXPECT_EQ(frame(PL_NAME_ENTERED), HIDE_KEYBOARD);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("pl name " + want), std::string::npos);
    EXPECT_EQ(out.find("unable"), std::string::npos) << out;
    const std::vector<std::string> rows = texts();
    EXPECT_NE(std::find(rows.begin(), rows.end(), want), rows.end());
  }
  EXPECT_EQ(stored(*check), (std::vector<std::string>{"mix_7", "mix_8"}));
  // The name becomes a file name: typing stops where one still fits.
  EXPECT_EQ(on(fixed()[0], PLBROWSE_SELECT), SHOW_KEYBOARD);
  keyboard->initKeys();
  GuiPos pos;
  // Presses the key under the keyboard's cursor far more often than the limit allows, so the text
  // has to stop at exactly kMaxNameBytes. This third proposal is never entered, so it doesn't move
  // the counter.
  for (int i = 0; i < 300; ++i) keyboard->processCommand(MENU_SELECT, pos);
  EXPECT_EQ(keyboard->getText().size(), Keyboard::kMaxNameBytes);
  const std::string conf = readFile("tovik.conf");
  EXPECT_NE(conf.find("nextPlaylistNum=9\n"), std::string::npos) << conf;
  // The prefix was read from this same file, yet the save writes no LANG_ entries back.
  EXPECT_EQ(conf.find("LANG_"), std::string::npos);
  // The stored playlist holds the queue.
  ASSERT_TRUE(check->clear());
  ASSERT_TRUE(check->loadPlaylist("mix_8"));
  EXPECT_EQ(queueFiles(*check), (std::vector<std::string>{FIRST, DUSK}));
}

TEST_F(PLBrowserTest, ATypedNameIsSavedAndLeavesTheCounter) {
  makeScreen(conn.get(), "nextPlaylistNum=3\n");
  ASSERT_TRUE(check->add(POLAR));
  frame();
  EXPECT_EQ(on(fixed()[0], PLBROWSE_SELECT), SHOW_KEYBOARD);
  EXPECT_EQ(keyboard->getText(), "playlist_3");
  // Stands in for typing another name over the proposal.
  keyboard->init(PL_NAME_ENTERED, "road trip");
  EXPECT_EQ(frame(PL_NAME_ENTERED), HIDE_KEYBOARD);
  EXPECT_EQ(stored(*check), (std::vector<std::string>{"road trip"}));
  EXPECT_EQ(config->getItemAsNum("nextPlaylistNum"), 3);
  EXPECT_EQ(readFile("tovik.conf").find("nextPlaylistNum=4"), std::string::npos);
}

TEST_F(PLBrowserTest, AProposalAlreadyTakenIsReportedAndUsedUp) {
  makeScreen(conn.get(), "nextPlaylistNum=1\n");
  storePlaylist("playlist_1", {DUSK});
  ASSERT_TRUE(check->add(POLAR));
  frame();
  EXPECT_EQ(on(fixed()[0], PLBROWSE_SELECT), SHOW_KEYBOARD);
  testing::internal::CaptureStdout();
  EXPECT_EQ(frame(PL_NAME_ENTERED), HIDE_KEYBOARD);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("unable to save playlist playlist_1"),
            std::string::npos);
  // The screen says so in place of its title, until the next command.
  EXPECT_EQ(view->noticeText(), "Playlist not saved");
  frame(DOWN);
  EXPECT_EQ(view->noticeText(), "");
  // Not overwritten, and the next proposal is a new name.
  ASSERT_TRUE(check->clear());
  ASSERT_TRUE(check->loadPlaylist("playlist_1"));
  EXPECT_EQ(queueFiles(*check), (std::vector<std::string>{DUSK}));
  // The counter moves from 1 to 2 even though the save failed; otherwise the same taken name would
  // be proposed again each time.
  EXPECT_EQ(view->proposedName(), "playlist_2");
}

// A typed name reaches the daemon as one quoted argument of "save" and
// nothing else: no file of ours is made from it, and the daemon refuses
// the names that would leave its playlist directory.
TEST_F(PLBrowserTest, HostileNamesMakeNoFileOutsideThePlaylistDirectory) {
  ASSERT_TRUE(check->add(POLAR));
  frame();
  struct Case {
    std::string name;
    bool storedByDaemon;
  };
  const Case cases[] = {
      {"../escape", false},
      {"sub/dir", false},
      {"/tmp/abs", false},
      {"quote\" \\back; rm -rf x", true},
      {"", false},
  };
  for (const Case& c : cases) {
    keyboard->init(PL_NAME_ENTERED, c.name);
    testing::internal::CaptureStdout();
    EXPECT_EQ(frame(PL_NAME_ENTERED), HIDE_KEYBOARD) << c.name;
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> names;
    ASSERT_TRUE(check->listPlaylists(names));
    const bool there = std::find(names.begin(), names.end(), c.name) != names.end();
    EXPECT_EQ(there, c.storedByDaemon) << c.name;
    if (!c.storedByDaemon) {
      EXPECT_NE(out.find("unable to save playlist"), std::string::npos) << out;
    }
  }
  // Only the quoted one exists, and only inside the daemon's own directory.
  EXPECT_EQ(stored(*check), (std::vector<std::string>{"quote\" \\back; rm -rf x"}));
  // Looks in the test's folder, the daemon's folder and at the absolute path tried above. That
  // last path should not exist, so find's complaint about it is discarded.
  const std::string outside = runCommand("find '" + dir.path() + "' '" + mpd.dir() +
                                         "' /tmp/abs.m3u -name '*.m3u' 2>/dev/null");
  EXPECT_EQ(outside, mpd.playlistDir() + "/quote\" \\back; rm -rf x.m3u\n");
  EXPECT_NE(view->listing.back().first, "");
}

TEST_F(PLBrowserTest, NewEmptiesTheQueueAndAddAllQueuesTheLibrary) {
  ASSERT_TRUE(check->add(MOTOR));
  frame();
  EXPECT_EQ(on(fixed()[1], PLBROWSE_SELECT), MODE_PLAYLISTS);
  EXPECT_TRUE(queueFiles(*check).empty());
  EXPECT_EQ(on(fixed()[3], PLBROWSE_SELECT), MODE_PLAYLIST);
  std::vector<std::string> all;
  ASSERT_TRUE(check->listAll("", all));
  auto queued = queueFiles(*check);
  // Compared as sets because the queue order isn't under test; the size check below catches
  // duplicates that a set would hide.
  EXPECT_EQ(std::set<std::string>(queued.begin(), queued.end()),
            std::set<std::string>(all.begin(), all.end()));
  EXPECT_EQ(queued.size(), all.size());
}

TEST_F(PLBrowserTest, PlayPauseTogglesTheDaemon) {
  ASSERT_TRUE(check->add(MOTOR));
  ASSERT_TRUE(check->play(0));
  auto st = check->status();
  ASSERT_TRUE(st);
  // Gives the view the playing state as a status change. The later frames bring no new status, so
  // the second PLAY_PAUSE has to resume without one.
  frame(0, {}, CHANGE_STATE, st.get());
  EXPECT_EQ(frame(PLAY_PAUSE), MODE_PLAYLISTS);
  EXPECT_TRUE(waitFor([&] { auto s = check->status(); return s && s->state == MPD_STATUS_STATE_PAUSE; }));
  frame(PLAY_PAUSE);
  EXPECT_TRUE(waitFor([&] { auto s = check->status(); return s && s->state == MPD_STATUS_STATE_PLAY; }));
}

TEST_F(PLBrowserTest, TouchSelectsHoldsAndPages) {
  storePlaylist("evening", {POLAR, DUSK});
  GuiPos early{10, listRect.y + 3 * rowHeight};
  EXPECT_EQ(view->processCommand(TOUCH_TAP, MODE_PLAYLISTS, early), MODE_PLAYLISTS);  // before any draw
  EXPECT_EQ(view->curItem, 0);
  frame();
  ASSERT_EQ(texts().size(), 5u);
  // The strip's left edge: 0 + 320 - 40 = 280, so strip + 5 taps at x = 285.
  const int strip = listRect.x + listRect.w - 40;
  // Hold on any row: the touch popup, the row becomes the cursor row.
  EXPECT_EQ(frame(TOUCH_HOLD, {10, rowY(2)}), SHOW_TOUCH_POPUP);
  EXPECT_EQ(view->curItem, 2);
  // Holds in the strip above and below the list do nothing here.
  EXPECT_EQ(frame(TOUCH_HOLD, {strip + 5, listRect.y - 5}), MODE_PLAYLISTS);
  EXPECT_EQ(frame(TOUCH_HOLD, {strip + 5, listRect.y + listRect.h + 5}), MODE_PLAYLISTS);
  EXPECT_EQ(view->curItem, 2);
  // The strip inside the band: near the bottom pages down, near the top up.
  EXPECT_EQ(frame(TOUCH_TAP, {strip + 5, listRect.y + listRect.h - 5}), MODE_PLAYLISTS);
  // Paging down from row 2 stops at the last of the five rows.
  EXPECT_EQ(view->curItem, 4);
  EXPECT_EQ(frame(TOUCH_TAP, {strip + 5, listRect.y + 5}), MODE_PLAYLISTS);
  EXPECT_EQ(view->curItem, 0);
  // The strip's edge itself does nothing.
  view->curItem = 1;
  EXPECT_EQ(frame(TOUCH_TAP, {strip, rowY(3)}), MODE_PLAYLISTS);
  EXPECT_EQ(view->curItem, 1);
  // Below the last row: the cursor goes to the top, nothing is sent.
  EXPECT_EQ(frame(TOUCH_TAP, {10, listRect.y + listRect.h - 3}), MODE_PLAYLISTS);
  EXPECT_EQ(view->curItem, 0);
  EXPECT_TRUE(queueFiles(*check).empty());
  // A tap on the stored playlist loads and plays it.
  EXPECT_EQ(frame(TOUCH_TAP, {10, rowY(4)}), MODE_PLAYLIST);
  EXPECT_EQ(queueFiles(*check), (std::vector<std::string>{POLAR, DUSK}));
}

TEST_F(ScreenTest, WithoutADaemonTheListIsEmptyAndNothingBreaks) {
  // A null connection stands for a daemon that couldn't be reached.
  makeScreen(nullptr);
  frame();
  EXPECT_TRUE(view->listing.empty());
  for (int command : {PLBROWSE_SELECT, PLBROWSE_APPEND, PLBROWSE_DEL, PLAY_PAUSE, DOWN, UP})
    EXPECT_EQ(frame(command), MODE_PLAYLISTS) << command;
  EXPECT_EQ(frame(TOUCH_TAP, {10, 60}), MODE_PLAYLISTS);
  keyboard->init(PL_NAME_ENTERED, "x");
  EXPECT_EQ(frame(PL_NAME_ENTERED), HIDE_KEYBOARD);
  EXPECT_EQ(frame(-1), MODE_PLAYLISTS);
}

// The random row on libraries of 0, 3 and 100 songs.
TEST_F(ScreenTest, RandomQueueHolds65PicksDistinctWhenTheLibraryAllows) {
  struct Case {
    int songs;
    size_t queued;
    bool distinct;
  };
  // No songs queue nothing; 3 songs still fill 65 places, by repeating; 100 songs are enough for
  // 65 different picks.
  for (const Case c : {Case{0, 0, false}, Case{3, 65, false}, Case{100, 65, true}}) {
    TempDir music;
    TestMpd mpd(copiesLibrary(music, c.songs));
    auto conn = mpd.connect();
    auto check = mpd.connect();
    makeScreen(conn.get());
    frame();
    if (c.songs > 0) {
      // If it were kept, the queue would hold 66 entries.
      ASSERT_TRUE(check->add("song0.ogg"));  // replaced, not kept
    }
    cursorTo(config->getItem("LANG_RAND_PL"));
    EXPECT_EQ(frame(PLBROWSE_SELECT), MODE_PLAYLIST) << c.songs;
    const auto queued = queueFiles(*check);
    EXPECT_EQ(queued.size(), c.queued) << c.songs;
    EXPECT_EQ(playlist->allFiles.size(), static_cast<size_t>(c.songs));
    EXPECT_EQ(playlist->randomPicks.size(), c.queued);
    const size_t different = std::set<std::string>(queued.begin(), queued.end()).size();
    if (c.distinct) {
      EXPECT_EQ(different, 65u);
    } else if (c.songs > 0) {
      EXPECT_EQ(different, static_cast<size_t>(c.songs));
    }
    if (c.songs == 100) {
      // A second random queue replaces the first; made within the same
      // second it is the same one (the generator is seeded by the time).
      const std::time_t before = std::time(nullptr);
      playlist->initRandomPlaylist();
      // A copy, since the next call replaces randomPicks.
      const std::vector<int> first = playlist->randomPicks;
      playlist->initRandomPlaylist();
      // Compared only if the clock still shows the same second; otherwise the seeds may differ and
      // the two queues with them.
      if (std::time(nullptr) == before) {
        EXPECT_EQ(playlist->randomPicks, first);
      }
      EXPECT_EQ(queueFiles(*check).size(), 65u);
    }
  }
}

}  // namespace
