// The daemon launcher mpd/mpd, run as the client runs it, against the
// system's mpd: its exit status says whether a daemon now answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/testMpd.h"

namespace {

bool processGone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  // A daemon whose parent is a non-reaping init lingers as a zombie.
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && stat.compare(close, 4, ") Z ") == 0;
}

// A program directory holding the launcher and an mpd.conf in the form the
// settings screen writes: relative data paths, an error_file line, a global
// software mixer. The daemon it starts is stopped by its pid file.
class RunDir {
public:
  RunDir() : port_(TestMpd::freePort()) {
    mkdir((dir_ / "mpd").c_str(), 0755);
    mkdir((dir_ / "music").c_str(), 0755);
    mkdir((dir_ / "playlists").c_str(), 0755);
    mkdir((dir_ / "data").c_str(), 0755);
    runCommand("cp '" TOVIK_SOURCE_DIR "/mpd/mpd' '" + (dir_ / "mpd/mpd") + "'");
  }
  ~RunDir() { stopDaemon(); }

  const std::string& path() const { return dir_.path(); }
  int port() const { return port_; }

  void writeConf(const std::string& extra = "") const {
    writeFile(dir_ / "mpd.conf",
              "bind_to_address \"127.0.0.1\"\n"
              "port \"" + std::to_string(port_) + "\"\n"
              "auto_update \"no\"\n"
              "zeroconf_enabled \"no\"\n"
              "audio_output {\n\ttype\t\t\"null\"\n\tname\t\t\"silent\"\n}\n" +
                  extra +
                  "mixer_type\t\t\"software\"\n"
                  "music_directory     \"music\"\n"
                  "playlist_directory     \"playlists\"\n"
                  "log_file     \"data/log\"\n"
                  "error_file     \"data/error\"\n"
                  "db_file     \"data/db\"\n"
                  "pid_file     \"data/pid\"\n"
                  "state_file     \"data/state\"\n");
  }

  // Runs the launcher from another directory with the given environment
  // prefix; returns its exit status and stores what it printed.
  int launch(const std::string& env = "") {
    int status = -1;
    output_ = runCommand("cd / && " + env + " '" + (dir_ / "mpd/mpd") +
                             "' --no-create-db '" + (dir_ / "mpd.conf") + "' 2>&1",
                         &status);
    return status;
  }
  const std::string& output() const { return output_; }

  bool answers() const {
    mpd_Connection conn("127.0.0.1", port_, 2);
    return conn.alive();
  }

  pid_t daemonPid() const { return std::atoi(readFile(dir_ / "data/pid").c_str()); }

  void stopDaemon() {
    const pid_t pid = daemonPid();
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (!waitFor([pid] { return processGone(pid); }, 10000)) kill(pid, SIGKILL);
    unlink((dir_ / "data/pid").c_str());
  }

private:
  TempDir dir_;
  int port_;
  std::string output_;
};

TEST(Launcher, StartsDaemonThatAnswersWithPathsInTheProgramDirectory) {
  RunDir run;
  // An option this mpd has never heard of is left out like error_file.
  run.writeConf("some_future_option \"yes\"\n");
  ASSERT_EQ(run.launch(), 0) << run.output();
  EXPECT_TRUE(waitFor([&run] { return run.answers(); }, 10000));
  EXPECT_GT(run.daemonPid(), 0);
  // Relative paths were resolved against the program directory, not the
  // launcher's working directory.
  struct stat st {};
  EXPECT_EQ(stat((run.path() + "/data/log").c_str(), &st), 0);
  EXPECT_NE(run.output().find("error_file"), std::string::npos) << run.output();
  EXPECT_NE(run.output().find("some_future_option"), std::string::npos) << run.output();
  // The client's own file is untouched; mpd got the filtered copy.
  EXPECT_NE(readFile(run.path() + "/mpd.conf").find("error_file"), std::string::npos);
  EXPECT_EQ(readFile(run.path() + "/mpd/active.conf").find("error_file"), std::string::npos);

  run.stopDaemon();
  EXPECT_TRUE(waitFor([&run] { return !run.answers(); }, 10000));
}

TEST(Launcher, ReportsOneWhenADaemonAlreadyAnswers) {
  RunDir run;
  run.writeConf();
  ASSERT_EQ(run.launch(), 0) << run.output();
  ASSERT_TRUE(waitFor([&run] { return run.answers(); }, 10000));
  const pid_t first = run.daemonPid();

  EXPECT_EQ(run.launch(), 1) << run.output();
  EXPECT_NE(run.output().find("already answers"), std::string::npos) << run.output();
  EXPECT_EQ(run.daemonPid(), first);
  EXPECT_TRUE(run.answers());
}

TEST(Launcher, ReportsTwoWithMpdsReasonForABrokenConfiguration) {
  struct Case {
    const char* name;
    const char* extra;
    const char* reason;
  };
  const Case cases[] = {
      {"unclosed block", "audio_output {\n\ttype \"null\"\n", "Expected '}'"},
      {"unknown output plugin", "audio_output {\n\ttype \"nosuchplugin\"\n\tname \"x\"\n}\n",
       "nosuchplugin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunDir run;
    run.writeConf(c.extra);
    EXPECT_EQ(run.launch(), 2) << run.output();
    EXPECT_NE(run.output().find(c.reason), std::string::npos) << run.output();
    EXPECT_FALSE(run.answers());
  }
}

TEST(Launcher, ReportsTwoWhenThePortIsTakenByAnotherProgram) {
  RunDir run;
  // A listener that never greets like mpd does.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(run.port());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 8), 0);
  run.writeConf();

  EXPECT_EQ(run.launch(), 2) << run.output();
  EXPECT_NE(run.output().find("Failed to bind"), std::string::npos) << run.output();
  close(fd);
}

TEST(Launcher, ReportsTwoWithoutMpdOnThePath) {
  RunDir run;
  run.writeConf();
  EXPECT_EQ(run.launch("PATH=/nonexistent"), 2) << run.output();
  EXPECT_NE(run.output().find("no mpd program found"), std::string::npos) << run.output();
  EXPECT_FALSE(run.answers());
}

}  // namespace
