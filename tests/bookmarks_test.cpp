// The bookmarks screen against a real daemon, with its bookmark files in a
// TempDir: listing, create with a typed name, restore from the saved
// position, delete, names that would leave the directory, bad files.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/appDriver.h"
#include "core/commands.h"
#include "core/main.h"
#include "core/threadFunctions.h"
#include "library/bookmarks.h"
#include "tests/support/program.h"
#include "tests/support/listScreen.h"
#include "tests/support/testMpd.h"

namespace {


// Sorted, because readdir promises no order. A directory that cannot be opened gives an empty
// list, the same as one without files.
std::vector<std::string> filesIn(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* e = readdir(dir))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The screen with its rows and cursor in view.
struct BookmarksView : Bookmarks {
  using Bookmarks::Bookmarks;
  using Scroller::curItem;
  using Scroller::curItemName;
  using Scroller::lastItem;
  using Scroller::listing;
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& row : listing) out.push_back(row.first);
    return out;
  }
};

class BookmarksTest : public ListScreenTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(openWithFont());
    bg.reset(SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xf800, 0x07e0, 0x001f, 0));
    SDL_FillRect(bg.get(), nullptr, 0);
    writeFile("test.conf", std::string("sk_main_itemColor=200,200,200\n"
                                       "sk_main_curItemColor=255,255,255\n"
                                       "LANG_CREATE_BKMRK=New bookmark here\n"
                                       "LANG_BKMRKS=Bookmarks\nsk_btn_list=\n"));
    config = std::make_unique<Config>(std::string("test.conf"));
    initVolumeScale(table, "on");
    keyboard = std::make_unique<Keyboard>(screen, *config);
  }
  void TearDown() override {
    view.reset();
    buttons.reset();
    stats.reset();
    playlist.reset();
    keyboard.reset();
    font.reset();
    closeScreen();
  }
  void build(mpd_Connection* conn, bool classic = true) {
    playlist = std::make_unique<Playlist>(conn, screen, bg.get(), font.get(), *config, listRect,
                                          rowHeight, 9);
    stats = std::make_unique<StatsBar>(conn, nullptr, screen, bg.get(), *config, statsRect,
                                       volumeDirty, *playlist, true, table);
    buttons = std::make_unique<ButtonManager>(conn, nullptr, screen, bg.get(), *config, table);
    view = std::make_unique<BookmarksView>(conn, screen, bg.get(), font.get(), listRect,
                                           rowHeight, 9, *playlist, *config, *stats, *buttons,
                                           classic, *keyboard);
    poller = conn ? std::make_unique<StatusPoller>(*conn) : nullptr;
  }
  // An accepted name as the loop takes it: it saves, then the screen sees
  // the same command.
  int accept() {
    view->doSave();
    return frame(SAVE_BOOKMARK);
  }
  // One frame as the loop gives it: status to the three, the command, the draw.
  int frame(int command = 0, GuiPos pos = {}) {
    if (poller) {
      const int bits = poller->poll();
      playlist->updateStatus(bits, poller->status.get(), 0);
      stats->updateStatus(bits, poller->status.get(), false);
      view->updateStatus(bits, poller->status.get());
    }
    const int result = view->processCommand(command, pos);
    view->draw(false, 66666, false);
    return result;
  }
  // Puts the cursor on the row with this text (the draw reads its name).
  void cursorTo(const std::string& text) {
    frame();
    const auto rows = view->texts();
    const auto found = std::find(rows.begin(), rows.end(), text);
    ASSERT_NE(found, rows.end()) << text;
    while (view->curItem > 0) frame(UP);
    for (auto i = rows.begin(); i != found; ++i) frame(DOWN);
    ASSERT_EQ(view->curItemName, text);
  }
  std::vector<std::string> sortedRows() {
    frame();
    auto rows = view->texts();
    std::sort(rows.begin() + 1, rows.end());
    return rows;
  }
  std::string bookmarkDir() const { return dir.path() + "/bookmarks/"; }
  std::string mark(const std::string& name) const { return bookmarkDir() + name + ".bkmrk"; }

  std::unique_ptr<Config> config;
  std::vector<int> table;
  bool volumeDirty = true;
  SDL_Rect listRect{0, 34, 320, 172};
  SDL_Rect statsRect{0, 206, 320, 34};
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<Playlist> playlist;
  std::unique_ptr<StatsBar> stats;
  std::unique_ptr<ButtonManager> buttons;
  std::unique_ptr<BookmarksView> view;
  std::unique_ptr<StatusPoller> poller;
};

const std::string kCreate = "New bookmark here";

}  // namespace

TEST_F(BookmarksTest, MakesItsDirectoryAndListsOnlyBookmarkFiles) {
  CapturedStdout out(dir / "out.log");
  build(nullptr);
  EXPECT_EQ(sortedRows(), std::vector<std::string>{kCreate});
  EXPECT_NE(out.text().find("bookmark directory does not exist, creating\n"), std::string::npos);
  struct stat info{};
  ASSERT_EQ(stat(bookmarkDir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_EQ(view->directory(), bookmarkDir());

  for (const char* name : {"Song_003_07.bkmrk", "notes.txt", ".x.bkmrk", "abc", "xbkmrk", "bkmrk"})
    writeFile(bookmarkDir() + name, "a.ogg\n1\n");
  view->ls("");
  EXPECT_EQ(sortedRows(), (std::vector<std::string>{kCreate, "", "Song_003_07"}));
  EXPECT_EQ(view->lastItem, 2);
}

TEST_F(BookmarksTest, CreateWithATypedNameThenRestoreAndDelete) {
  TestMpd mpd;
  auto conn = mpd.connect();
  for (const char* song : {"Aurora Vale/Northern Lights/01 First Light.ogg",
                           "Aurora Vale/Northern Lights/02 Polar Drift.ogg",
                           "Aurora Vale/Quiet Hours/01 Dusk.ogg",
                           "Kraftstrom/Maschinen/01 Motor.ogg"})
    mpd.mpc(std::string("add '") + song + "'");
  mpd.mpc("play 4");  // position 3
  mpd.mpc("seek 12");
  mpd.mpc("pause");
  build(conn.get());

  // The create row proposes the title and the elapsed time.
  cursorTo(kCreate);
  EXPECT_EQ(frame(BOOKMRK_SELECT), SHOW_KEYBOARD);
  EXPECT_EQ(keyboard->getText(), "Motor_000_12");
  // The name becomes a file name: typing stops where one still fits.
  keyboard->initKeys();
  GuiPos pos;
  for (int i = 0; i < 300; ++i) keyboard->processCommand(MENU_SELECT, pos);
  EXPECT_EQ(keyboard->getText().size(), Keyboard::kMaxNameBytes);
  // The user types another name and accepts: the loop saves, then the
  // screen once more with the same name.
  keyboard->init(SAVE_BOOKMARK, "Engine room");
  EXPECT_EQ(accept(), MODE_BOOKMARKS);
  EXPECT_EQ(readFile(mark("Engine room")), "Kraftstrom/Maschinen/01 Motor.ogg\n12\n");
  EXPECT_EQ(filesIn(bookmarkDir()), std::vector<std::string>{"Engine room.bkmrk"});
  EXPECT_EQ(sortedRows(), (std::vector<std::string>{kCreate, "Engine room"}));

  // Another bookmark, laid in by hand, into a song elsewhere in the library.
  writeFile(mark("Strom"), "Kraftstrom/Maschinen/02 Strom.ogg\n9\n");
  view->ls("");
  cursorTo("Strom");
  EXPECT_EQ(frame(BOOKMRK_SELECT), MODE_PLAYLIST);
  // Right after the current song (position 3), playing from second 9.
  EXPECT_TRUE(waitFor([&] {
    return mpd.mpc("status").find("#5/5") != std::string::npos;
  })) << mpd.mpc("status");
  EXPECT_EQ(mpd.mpc("-f %file% current"), "Kraftstrom/Maschinen/02 Strom.ogg\n");
  const std::string status = mpd.mpc("status");
  EXPECT_NE(status.find("[playing]"), std::string::npos) << status;
  const auto time = status.find("0:");
  ASSERT_NE(time, std::string::npos) << status;
  const int at = std::stoi(status.substr(time + 2, 2));
  EXPECT_GE(at, 9) << status;
  EXPECT_LT(at, 20) << status;

  // Delete: the file goes and the row with it; the create row deletes nothing.
  cursorTo("Engine room");
  EXPECT_EQ(frame(BOOKMRK_DEL), MODE_BOOKMARKS);
  EXPECT_EQ(filesIn(bookmarkDir()), std::vector<std::string>{"Strom.bkmrk"});
  EXPECT_EQ(sortedRows(), (std::vector<std::string>{kCreate, "Strom"}));
  cursorTo(kCreate);
  frame(BOOKMRK_DEL);
  EXPECT_EQ(filesIn(bookmarkDir()), std::vector<std::string>{"Strom.bkmrk"});
}

// With an empty queue there is no current song to insert after. The restored song must still be
// added and started.
TEST_F(BookmarksTest, RestoreWithNoCurrentSongPlaysTheSongFirst) {
  TestMpd mpd;
  auto conn = mpd.connect();
  mpd.mpc("clear");
  build(conn.get());
  frame();
  writeFile(mark("Dusk"), "Aurora Vale/Quiet Hours/01 Dusk.ogg\n4\n");
  view->ls("");
  cursorTo("Dusk");
  EXPECT_EQ(frame(BOOKMRK_SELECT), MODE_PLAYLIST);
  EXPECT_TRUE(waitFor([&] { return mpd.mpc("status").find("[playing]") != std::string::npos; }))
      << mpd.mpc("status");
  EXPECT_EQ(mpd.mpc("-f %file% current"), "Aurora Vale/Quiet Hours/01 Dusk.ogg\n");
}

// A restore starts at its second from whatever the player was doing. A
// seek sent after "play" can meet a decoder not yet open, which the daemon
// refuses ("Not seekable"): a song slow to open (a 10 MB comment to read
// first) that the player had begun to open as the next one shows it.
TEST_F(BookmarksTest, ARestoreStartsAtItsSecondFromEveryPlayerState) {
  TempDir library;
  const std::string shared = TestMpd::sharedLibrary();
  runCommand("cp '" + shared + "/Aurora Vale/Quiet Hours/01 Dusk.ogg' '" + library.path() +
             "/dusk.ogg'");
  writeFile(library / "comment.txt", "TITLE=Slow\nCOMMENT=" + std::string(10000000, 'x') + "\n");
  int status = 0;
  runCommand("sox -q -n -r 11025 -c 1 --comment-file '" + library.path() + "/comment.txt' '" +
                 library.path() + "/slow.ogg' synth 30 sine 300 vol 0.2",
             &status);
  ASSERT_EQ(status, 0);
  TestMpd mpd(library.path());
  auto conn = mpd.connect();
  mpd.mpc("add dusk.ogg");
  build(conn.get());
  frame();
  writeFile(mark("Slow"), "slow.ogg\n14\n");
  view->ls("");

  // What the player was doing before: stopped while the bookmark's song was
  // next in the queue (the player had begun to open it: here the refusal
  // shows), stopped, paused, playing, never started.
  const std::vector<std::vector<std::string>> before = {
      {"add slow.ogg", "play 1", "stop"}, {"play 1", "stop"}, {"play 1", "pause"}, {"play 1"}, {}};
  for (int round = 0; round < 3; ++round)
    for (const auto& commands : before) {
      std::string name;
      for (const auto& command : commands) name += command + "; ";
      SCOPED_TRACE(name);
      mpd.mpc("clear");
      mpd.mpc("add dusk.ogg");
      for (const auto& command : commands) {
        mpd.mpc(command);
        SDL_Delay(50);
      }
      cursorTo("Slow");
      EXPECT_EQ(frame(BOOKMRK_SELECT), MODE_PLAYLIST);
      EXPECT_TRUE(waitFor([&] {
        const auto now = conn->status();
        return now && now->state == MPD_STATUS_STATE_PLAY && now->elapsedTime >= 14;
      }, 2000)) << mpd.mpc("status");
      EXPECT_EQ(mpd.mpc("-f %file% current"), "slow.ogg\n");
    }
}

// A name with "/" would leave the directory; one starting with "." would
// make a file the list never shows, so it could be neither restored nor
// deleted.
TEST_F(BookmarksTest, NamesThatWouldLeaveTheDirectoryOrHideAreRefused) {
  TestMpd mpd;
  auto conn = mpd.connect();
  mpd.mpc("add misc/untagged.ogg");
  mpd.mpc("play");
  mpd.mpc("pause");
  build(conn.get());
  frame();
  ASSERT_EQ(mkdir((dir / "outside").c_str(), 0755), 0);
  CapturedStdout out(dir / "out.log");
  const std::vector<std::string> names = {"../outside/evil", "../evil", "a/b", "..", ".", "",
                                          "/tmp/evil" + std::to_string(getpid()), ".hidden",
                                          "..x", ". leading dot"};
  for (const std::string& name : names) {
    keyboard->init(SAVE_BOOKMARK, name);
    accept();
    EXPECT_NE(out.text().find("unable to create bookmark: can't open " + bookmarkDir() + name +
                              ".bkmrk\n"),
              std::string::npos)
        << name;
  }
  EXPECT_TRUE(filesIn(bookmarkDir()).empty());
  EXPECT_TRUE(filesIn(dir / "outside").empty());
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"bookmarks", "out.log", "outside",
                                                           "test.conf"}));
  EXPECT_NE(access(("/tmp/evil" + std::to_string(getpid()) + ".bkmrk").c_str(), F_OK), 0);

  // A refused name says so on the screen, not only on stdout.
  EXPECT_EQ(view->noticeText(), "Bookmark not saved");
  frame(DOWN);
  EXPECT_EQ(view->noticeText(), "");

  // The title of an untagged song is its file path: the proposal takes
  // only its last part, and accepted as it stands it is saved.
  cursorTo(kCreate);
  EXPECT_EQ(frame(BOOKMRK_SELECT), SHOW_KEYBOARD);
  const std::string proposal = keyboard->getText();
  EXPECT_EQ(proposal.rfind("untagged.ogg_000_", 0), 0u) << proposal;
  accept();
  EXPECT_EQ(filesIn(bookmarkDir()), std::vector<std::string>{proposal + ".bkmrk"});
  EXPECT_EQ(view->noticeText(), "");
}

TEST(BookmarkProposal, NeverHoldsASlashNorStartsWithADot) {
  struct Case {
    const char* title;
    const char* expected;
  };
  const Case cases[] = {
      {"Dusk", "Dusk_001_02"},
      {"misc/untagged.ogg", "untagged.ogg_001_02"},
      {"a/b/c/d.flac", "d.flac_001_02"},
      {"folder/", "_001_02"},
      {"/", "_001_02"},
      {"", "_001_02"},
      {".38 Special", "38 Special_001_02"},
      {"misc/.hidden.ogg", "hidden.ogg_001_02"},
      {"...", "_001_02"},
  };
  for (const Case& c : cases) EXPECT_EQ(Bookmarks::proposedName(c.title, "001_02"), c.expected) << c.title;
}

// Every name the keyboard takes can be saved: up to its limit in bytes, in
// one-, two- and three-byte characters, which with ".bkmrk" fills a whole
// file name.
TEST_F(BookmarksTest, EveryNameTheKeyboardTakesIsSaved) {
  build(nullptr, false);
  frame();
  const size_t limit = Keyboard::kMaxNameBytes;
  auto repeat = [](const std::string& piece, size_t bytes) {
    std::string out;
    while (out.size() + piece.size() <= bytes) out += piece;
    return out;
  };
  const std::vector<std::string> names = {
      "a",
      std::string(242, 'b'),
      std::string(245, 'c'),
      std::string(limit - 1, 'd'),
      std::string(limit, 'e'),
      repeat("\xc3\xa9", limit - 1) + "f",           // é, then one byte more
      repeat("\xe5\xa3\xb0", limit),                 // 声 up to the limit
      repeat("\xe5\xa3\xb0", limit - 3) + "gh",
  };
  for (const std::string& name : names) {
    keyboard->init(SAVE_BOOKMARK, name);
    ASSERT_EQ(keyboard->getText(), name) << name.size();  // the keyboard takes it whole
    accept();
    EXPECT_EQ(readFile(mark(name)), "\n0\n") << name.size();
    EXPECT_EQ(view->noticeText(), "") << name.size();
  }
  std::vector<std::string> expected;
  for (const std::string& name : names) expected.push_back(name + ".bkmrk");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesIn(bookmarkDir()), expected);  // and no temporary file left
}

TEST_F(BookmarksTest, BadBookmarkFilesGiveAMessageAndLoseNothing) {
  TestMpd mpd;
  auto conn = mpd.connect();
  mpd.mpc("add 'Aurora Vale/Quiet Hours/01 Dusk.ogg'");
  mpd.mpc("play");
  mpd.mpc("pause");
  build(conn.get());
  frame();
  struct Bad {
    const char* name;
    const char* content;
    const char* message;
  };
  const Bad cases[] = {
      {"gone", "No/Such/Song.ogg\n30\n", "unable to restore bookmark gone: "},
      {"empty", "", "bookmark empty names no song; nothing restored\n"},
      {"binary", "(written below)", "unable to restore bookmark binary: "},
  };
  writeFile(mark("binary"), std::string("\x01\xff\0zz\n", 6));
  writeFile(mark("gone"), cases[0].content);
  writeFile(mark("empty"), cases[1].content);
  view->ls("");
  const std::string queueBefore = mpd.mpc("playlist");
  CapturedStdout out(dir / "out.log");
  for (const Bad& c : cases) {
    cursorTo(c.name);
    EXPECT_EQ(frame(BOOKMRK_SELECT), MODE_BOOKMARKS) << c.name;
    EXPECT_NE(out.text().find(c.message), std::string::npos) << c.name << "\n" << out.text();
  }
  EXPECT_EQ(mpd.mpc("playlist"), queueBefore);
  EXPECT_NE(mpd.mpc("status").find("[paused]"), std::string::npos);
  EXPECT_EQ(filesIn(bookmarkDir()),
            (std::vector<std::string>{"binary.bkmrk", "empty.bkmrk", "gone.bkmrk"}));
  EXPECT_EQ(readFile(mark("gone")), "No/Such/Song.ogg\n30\n");

  // Seconds that are no number read 0; a bookmark that cannot be read does nothing.
  writeFile(mark("zero"), "Aurora Vale/Quiet Hours/01 Dusk.ogg\r\nsoon\r\n");
  view->ls("");
  cursorTo("zero");
  EXPECT_EQ(frame(BOOKMRK_SELECT), MODE_PLAYLIST);
  EXPECT_NE(out.text().find("Aurora Vale/Quiet Hours/01 Dusk.ogg    0\n"), std::string::npos);
  cursorTo("gone");
  ASSERT_EQ(unlink(mark("gone").c_str()), 0);
  EXPECT_EQ(frame(BOOKMRK_SELECT), MODE_BOOKMARKS);

  // A pipe or a device under a bookmark's name is not read: nothing waits
  // for a writer.
  ASSERT_EQ(mkfifo(mark("pipe").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", mark("device").c_str()), 0);
  view->ls("");
  for (const char* name : {"pipe", "device"}) {
    cursorTo(name);
    alarm(20);  // a hang ends the test run instead of stalling it
    EXPECT_EQ(frame(BOOKMRK_SELECT), MODE_BOOKMARKS) << name;
    alarm(0);
    EXPECT_NE(out.text().find(std::string("unable to read bookmark ") + name + ": not a regular file"),
              std::string::npos) << out.text();
  }
}

TEST_F(BookmarksTest, WithoutADaemonASaveWritesAnEmptySongLine) {
  build(nullptr, false);
  frame();
  keyboard->init(SAVE_BOOKMARK, "offline");
  EXPECT_EQ(accept(), MODE_BOOKMARKS);
  // The button bar without a seek bar gives 0 seconds.
  EXPECT_EQ(readFile(mark("offline")), "\n0\n");
  cursorTo("offline");
  EXPECT_EQ(frame(BOOKMRK_SELECT), MODE_PLAYLIST);
  cursorTo(kCreate);
  EXPECT_EQ(frame(BOOKMRK_SELECT), SHOW_KEYBOARD);
  EXPECT_EQ(keyboard->getText(), "_000_00");
  EXPECT_EQ(frame(0), MODE_BOOKMARKS);
}

TEST_F(BookmarksTest, TouchRowsAndTheRightStrip) {
  build(nullptr);
  frame();
  writeFile(mark("one"), "a.ogg\n1\n");
  view->ls("");
  frame();
  // The rows start two row heights below the top of the list, and 2 more pixels put the touch
  // inside the first one. With a row height of 15 that is 34 + 30 + 2 = 66, and the second row is
  // touched at 83.
  const int firstRowY = listRect.y + 2 * rowHeight + 2;
  // Before anything else: the touch picks the row under it.
  GuiPos pos{20, firstRowY};
  EXPECT_EQ(frame(TOUCH_HOLD, pos), SHOW_TOUCH_POPUP);
  EXPECT_EQ(view->curItemName, kCreate);
  pos.y = firstRowY + rowHeight + 2;
  EXPECT_EQ(frame(TOUCH_HOLD, pos), SHOW_TOUCH_POPUP);
  EXPECT_EQ(view->curItemName, "one");
  // Below the rows: nothing is chosen, the cursor goes to the top.
  pos.y = listRect.y + listRect.h - 5;
  EXPECT_EQ(frame(TOUCH_TAP, pos), MODE_BOOKMARKS);
  EXPECT_EQ(view->curItem, 0);
  // The right strip pages; outside the band nothing happens.
  pos = {listRect.x + listRect.w - 10, listRect.y + listRect.h - 10};
  EXPECT_EQ(frame(TOUCH_TAP, pos), MODE_BOOKMARKS);
  pos.y = listRect.y + listRect.h + 10;
  EXPECT_EQ(frame(TOUCH_HOLD, pos), MODE_BOOKMARKS);
}

// The renames onto name in the bookmarks directory: one per finished write,
// since every save renames a whole file into place. The temporary files'
// moves are watched too: without an event between them, two identical ones
// in a row would reach us as one.
class RenameCounter {
public:
  explicit RenameCounter(const std::string& dir)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_MOVED_FROM | IN_MOVED_TO);
  }
  ~RenameCounter() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int count(const std::string& name) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_MOVED_TO) && event->len > 0 && name == event->name) ++seen_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return seen_;
  }

private:
  int fd_;
  int seen_ = 0;
};

// An accepted name is one save (one write and one round trip to the
// daemon), in the bookmarks view as in any other.
TEST(BookmarksInFrames, AnAcceptedNameIsWrittenOnce) {
  RunDir dir;
  ASSERT_EQ(dir.startDaemon(), 0);
  ASSERT_TRUE(dir.waitForDaemon());
  dir.mpc("add 'Kraftstrom/Maschinen/01 Motor.ogg'");
  runCommand("mkdir -p '" + dir.file("bookmarks") + "'");
  dir.write(".tovkState", "mode=4\nvol=10\nplaying=0\n");
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  InRunDir here(dir);
  AppDriver app(true);
  ASSERT_EQ(app.setUp(), -1);
  ASSERT_TRUE(app.runFrame());
  for (const int view : {MODE_BOOKMARKS, MODE_LIBRARY}) {
    const std::string name = "once in " + std::to_string(view);
    if (app.view() != view) {
      app.queueCommand(view == MODE_LIBRARY ? SHOW_LIBRARY : SHOW_BOOKMARKS);
      ASSERT_TRUE(app.runFrame());
    }
    ASSERT_EQ(app.view(), view);
    RenameCounter renames(dir.file("bookmarks"));
    ASSERT_TRUE(renames.ok());
    app.showKeyboard(SAVE_BOOKMARK, name);
    app.queueCommand(SHOW_MENU);  // accepts the entry
    ASSERT_TRUE(app.runFrame());
    EXPECT_FALSE(app.keyboardShown());
    EXPECT_EQ(dir.read("bookmarks/" + name + ".bkmrk"), "\n0\n");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(app.runFrame());
    EXPECT_EQ(renames.count(name + ".bkmrk"), 1) << name;
  }
  app.queueCommand(DETACH_CLIENT);
  EXPECT_FALSE(app.runFrame());
  EXPECT_EQ(app.shutdown(), 0);
}

// In real frames: view 4 answers through the loop, and SAVE_BOOKMARK saves
// whatever the view.
TEST(BookmarksInFrames, TheLoopSavesInAnyViewAndShowsTheScreenInViewFour) {
  RunDir dir;
  ASSERT_EQ(dir.startDaemon(), 0);
  ASSERT_TRUE(dir.waitForDaemon());
  dir.mpc("clear");
  dir.mpc("add 'Kraftstrom/Maschinen/01 Motor.ogg'");
  dir.mpc("play");
  dir.mpc("pause");
  dir.mpc("seek 0");
  dir.write(".tovkState", "mode=0\nvol=10\nplaying=0\n");
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  char* saved = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  {
    AppDriver app(true);
    ASSERT_EQ(app.setUp(), -1);
    ASSERT_TRUE(app.runFrame());
    app.keyboard().init(SAVE_BOOKMARK, "From the library");
    app.queueCommand(SAVE_BOOKMARK);
    ASSERT_TRUE(app.runFrame());
    EXPECT_EQ(app.view(), MODE_LIBRARY);
    EXPECT_EQ(dir.read("bookmarks/From the library.bkmrk"),
              "Kraftstrom/Maschinen/01 Motor.ogg\n0\n");
    app.queueCommand(SHOW_BOOKMARKS);
    ASSERT_TRUE(app.runFrame());
    EXPECT_EQ(app.view(), MODE_BOOKMARKS);
    // The proposal comes from the queue screen, which knows the current
    // song once the polling thread's first report has reached it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (app.playlist().nowPlayingTitle(-1).empty() && std::chrono::steady_clock::now() < until)
      ASSERT_TRUE(app.runFrame());
    // The create row is under the cursor: selecting it opens the keyboard.
    app.queueCommand(BOOKMRK_SELECT);
    ASSERT_TRUE(app.runFrame());
    EXPECT_TRUE(app.keyboardShown());
    EXPECT_EQ(app.keyboard().getText(), "Motor_000_00");
    app.queueCommand(DETACH_CLIENT);
    EXPECT_FALSE(app.runFrame());
    EXPECT_EQ(app.shutdown(), 0);
  }
  ASSERT_EQ(chdir(saved), 0);
  free(saved);
}
