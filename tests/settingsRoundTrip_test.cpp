// Settings saved on the run directory as shipped: the loop on the dummy
// driver with the shipped tovik.conf and mpd.conf and the daemon the
// launcher starts from them. Save, Exit (which stops the daemon), start
// again (after a new program folder, the installed program itself): the
// queue, its current song, random and repeat and the daemon's own files are
// where they were, and mpd.conf changed only where a daemon setting did.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/appDriver.h"
#include "core/commands.h"
#include "tests/support/e2e.h"
#include "tests/support/program.h"

namespace {

std::string withoutLine(std::string text, const std::string& line) {
  const auto at = text.find(line + "\n");
  if (at != std::string::npos) text.erase(at, line.size() + 1);
  return text;
}

struct Case {
  const char* what;
  std::vector<int> commands;  // from the first item to Save
  // tovik.conf and mpd.conf after the Save, from the shipped ones.
  std::string (*tovikConf)(const std::string& shipped);
  std::string (*mpdConf)(const std::string& shipped);
  // A folder of the run directory typed as the program folder, if any.
  const char* programFolder = nullptr;
};

const char* const kMoved = "moved";

std::string same(const std::string& shipped) { return shipped; }

TEST(SettingsRoundTrip, SaveOnTheShippedFilesKeepsTheDaemonsQueue) {
  const std::vector<int> down4 = {DOWN, DOWN, DOWN, DOWN};
  const std::vector<int> down5 = {DOWN, DOWN, DOWN, DOWN, DOWN};
  const std::vector<int> down6 = {DOWN, DOWN, DOWN, DOWN, DOWN, DOWN};
  auto then = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<int> toSave = {UP, UP};  // from the first item round to Cancel, then Save
  const Case cases[] = {
      {"nothing changed", toSave, same, same},
      {"the clock", then({RIGHT}, toSave),
       [](const std::string& s) {
         std::string t = s;
         t.replace(t.find("cpuSpeed=200"), 12, "cpuSpeed=233");
         return t;
       },
       same},
      {"software volume off and on again", then(then(down4, {RIGHT, RIGHT}), down6), same, same},
      {"a folder typed as it was", then(then(down6, {MENU_SELECT, SHOW_MENU}), down4), same, same},
      {"software volume off", then(then(down4, {RIGHT}), down6),
       [](const std::string& s) {
         std::string t = s;
         t.replace(t.find("softwareVolume=on"), 17, "softwareVolume=off");
         return t;
       },
       [](const std::string& s) { return withoutLine(s, "mixer_type\t\t\"software\""); }},
      // The daemon's files stay where it keeps them: mpd.conf already says
      // all there is to say.
      {"the program folder", then(then(down5, {MENU_SELECT, SHOW_MENU}), down5),
       [](const std::string& s) {
         std::string t = s;
         const size_t at = t.find("programRoot=") + 12;
         t.insert(t.find('\n', at) , std::string(kMoved) + "/");
         return t;
       },
       same, kMoved},
  };
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir dir;
    const std::string shippedTovik = dir.read("tovik.conf");
    const std::string shippedMpd = dir.read("mpd.conf");
    ASSERT_EQ(dir.startDaemon(), 0);
    ASSERT_TRUE(dir.waitForDaemon());
    dir.mpc("add /");
    dir.mpc("random on");
    dir.mpc("repeat on");
    dir.mpc("play 3");
    dir.mpc("pause");
    const std::vector<std::string> queue = queueFiles(dir);
    ASSERT_GE(queue.size(), 5u);
    const std::string current = dir.mpc("current -f %file%");
    const pid_t daemon = dir.daemonPid();
    ASSERT_GT(daemon, 0);
    dir.write(".tovkState", "mode=10\nvol=10\nplaying=0\n");  // opens on the settings

    {
      InRunDir here(dir);
      AppDriver app(true);
      ASSERT_EQ(app.setUp(), -1);
      ASSERT_EQ(app.view(), MODE_SETTINGS);
      auto frame = [&](int code) {
        app.queueCommand(code);
        ASSERT_TRUE(app.runFrame());
      };
      frame(NONE);
      for (const int command : c.commands) {
        frame(command);
        if (app.keyboardShown() && c.programFolder) {
          ASSERT_EQ(mkdir(dir.file(c.programFolder).c_str(), 0755), 0);
          app.keyboard().init(OPTION_TEXT_ENTERED, dir.file(c.programFolder) + "/");
        }
      }
      ASSERT_FALSE(app.keyboardShown());
      frame(MENU_SELECT);
      ASSERT_EQ(app.view(), MODE_MENU);
      app.queueCommand(EXIT);
      EXPECT_FALSE(app.runFrame());
      EXPECT_EQ(app.shutdown(), 0);
    }
    EXPECT_TRUE(waitFor([daemon] { return kill(daemon, 0) != 0; }, 20000)) << "Exit stops the daemon";

    EXPECT_EQ(dir.read("tovik.conf"), c.tovikConf(shippedTovik));
    EXPECT_EQ(dir.read("mpd.conf"), c.mpdConf(shippedMpd));

    // The program itself starts the daemon again after a new program
    // folder; otherwise the launcher does, as the program would.
    std::unique_ptr<Program> program;
    if (c.programFolder) program = std::make_unique<Program>(dir, headless());
    else ASSERT_EQ(dir.startDaemon(), 0);
    ASSERT_TRUE(waitFor([&] { return dir.daemonAnswers(); }, kStart));
    EXPECT_EQ(queueFiles(dir), queue);
    EXPECT_EQ(dir.mpc("current -f %file%"), current);
    const std::string status = dir.mpc("status");
    EXPECT_NE(status.find("repeat: on    random: on"), std::string::npos) << status;
    // The daemon's files are where the shipped mpd.conf put them.
    for (const char* file : {".pid", ".mpdstate", "db"}) EXPECT_TRUE(dir.exists(file)) << file;
    EXPECT_EQ(dir.daemonPid(), std::atoi(dir.read(".pid").c_str()));
    if (program) {
      program->terminate();
      EXPECT_EQ(program->waitExit(), 0) << program->output();
    }
  }
}

}  // namespace
