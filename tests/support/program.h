// The installed program under test: a fresh run directory laid out by
// tools/make-rundir.sh, the binary started in it with its output captured,
// and the run directory's own daemon stopped by its pid file at the end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/testMpd.h"

class RunDir {
public:
  // Lays out a run directory on a free port over musicDir.
  explicit RunDir(const std::string& musicDir = TestMpd::sharedLibrary());
  // Stops the run directory's daemon (by its pid file) and removes everything.
  ~RunDir();
  RunDir(const RunDir&) = delete;
  RunDir& operator=(const RunDir&) = delete;

  const std::string& path() const { return path_; }
  // A scratch directory beside the run directory (logs, screenshots).
  std::string scratch(const std::string& name) const { return root_ / name; }
  int port() const { return port_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }
  std::string read(const std::string& relative) const { return readFile(file(relative)); }
  void write(const std::string& relative, const std::string& content) const;
  bool exists(const std::string& relative) const;
  void remove(const std::string& relative) const;

  // Sets one key of a key=value file (tovik.conf, a skin.conf), replacing
  // every line of that key; an empty value with erase removes the key.
  void setKey(const std::string& relative, const std::string& key, const std::string& value) const;
  void eraseKey(const std::string& relative, const std::string& key) const;
  void setConf(const std::string& key, const std::string& value) const {
    setKey("tovik.conf", key, value);
  }
  void setSkin(const std::string& key, const std::string& value) const {
    setKey("skins/default/skin.conf", key, value);
  }
  // Replaces the daemon launcher mpd/mpd with a shell script body.
  void replaceLauncher(const std::string& script) const;

  // mpc against this run directory's daemon; its standard output.
  std::string mpc(const std::string& args) const;
  // The daemon as the run directory's launcher starts it (as the program
  // would); the launcher's exit status.
  int startDaemon() const;
  // A daemon answers on the port.
  bool daemonAnswers() const;
  // Waits until the daemon answers and its database holds the library.
  bool waitForDaemon(int timeoutMs = 60000) const;
  // The pid in the daemon's pid file, -1 when there is none.
  pid_t daemonPid() const;
  // Ends the daemon by its pid file and waits until it is gone.
  void stopDaemon() const;

private:
  TempDir root_;
  std::string path_;
  int port_ = 0;
};

class Program {
public:
  // Starts the installed binary in dir. env: "NAME=value" to set, "-NAME" to
  // unset. Output goes to files beside the run directory.
  explicit Program(const RunDir& dir, const std::vector<std::string>& env = {});
  // Kills the program if it still runs.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  std::string output() const;
  std::vector<std::string> lines() const;
  // The output has a line equal to text (count times or more).
  bool hasLine(const std::string& text, int count = 1) const;
  bool waitForLine(const std::string& text, int timeoutMs = 30000, int count = 1) const;
  bool waitForText(const std::string& text, int timeoutMs = 30000) const;
  // Index of the first line equal to text, -1 when absent.
  int lineIndex(const std::string& text) const;

  void signal(int signo) const;
  void terminate() const;  // SIGTERM: a window close
  // Waits for the end: the exit status, 128 + the signal when killed, -1 on
  // a time-out.
  int waitExit(int timeoutMs = 30000);
  bool running();

private:
  std::string outPath_;
  pid_t pid_ = -1;
  int exitStatus_ = -1;
};

// The working directory is the run directory while the object lives (an App
// run in-process reads its files from there).
class InRunDir {
public:
  explicit InRunDir(const RunDir& dir);
  ~InRunDir();
  InRunDir(const InRunDir&) = delete;
  InRunDir& operator=(const InRunDir&) = delete;

private:
  std::string saved_;
};

// The standard DISPLAY-less environment: the dummy video driver.
std::vector<std::string> headless();
