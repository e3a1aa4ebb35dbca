// A named pipe where the program expects one of its files, in each folder
// it reads: the installed program on the dummy driver still starts (or ends
// with a clear set-up error) and ends at SIGTERM; nothing waits for a
// writer that never comes. The bookmark and keyboard cases, which need a
// key press, run in bookmarks_test and keyboard_test.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/program.h"

namespace {

struct Case {
  const char* fifo;   // replaces the file at this run-directory path
  const char* state;  // the view to start in, as the state file holds it
  const char* line;   // a line the program prints meanwhile ("" for none)
  bool starts;        // false: a set-up error ends the program
};

const char* const kSong = "Aurora Vale/Quiet Hours/01 Dusk.ogg";

TEST(FifoEndToEnd, APipeInAnyFolderNeverFreezesTheProgram) {
  const Case cases[] = {
      {"languages/us-en", "mode=1", "Could not open languages/us-en", true},
      {"skins/default/bg_curItem.png", "mode=1", "", true},
      {"overlays/default/menu.png", "mode=5", "", true},
      {"playlists/pipe.m3u", "mode=3", "", true},
      {"bookmarks/pipe.bkmrk", "mode=4", "", true},
      {"music/Aurora Vale/Quiet Hours/cover.jpg", "mode=2", "", true},
      {"music/Aurora Vale/Quiet Hours/01 Dusk.jpg", "mode=2", "", true},
      {"skins/default/skin.conf", "mode=1", "Process Exception: CONFIG: Unable to open skin config file: default/skin.conf", false},
      {"skins/default/DejaVuSans.ttf", "mode=1", "", false},
      {"keys", "mode=1", "Process Exception: CONFIG: Unable to open key config file: keys", false},
      {"tovik.conf", "mode=1", "Process Exception: CONFIG: Unable to open config file: tovik.conf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo);
    TempDir music;
    runCommand("cp -R '" + TestMpd::sharedLibrary() + "/Aurora Vale' '" + music.path() + "/'");
    RunDir dir(music.path());
    ASSERT_EQ(dir.startDaemon(), 0);
    ASSERT_TRUE(dir.waitForDaemon());
    dir.mpc("clear");
    dir.mpc(std::string("add '") + kSong + "'");
    dir.mpc("play");
    dir.write(".tovkState", std::string(c.state) + "\nvol=10\nplaying=1\n");

    std::string path = c.fifo;
    if (path.rfind("music/", 0) == 0) path = music.path() + "/" + path.substr(6);
    else path = dir.file(path);
    ::unlink(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;

    Program program(dir, headless());
    if (c.starts) {
      ASSERT_TRUE(program.waitForText("target fps=", kStart)) << program.output();
      // Some frames of the view that reads the folder.
      ASSERT_TRUE(waitFor([&] { return program.running(); }, 2000));
      usleep(1500000);
      EXPECT_TRUE(program.running()) << program.output();
      program.terminate();
      EXPECT_EQ(program.waitExit(20000), 0) << program.output();
    } else {
      EXPECT_EQ(program.waitExit(kStart), 0) << program.output();
    }
    if (*c.line) {
      EXPECT_TRUE(program.hasLine(c.line)) << program.output();
    }
    ::unlink(path.c_str());
  }
}

}  // namespace
