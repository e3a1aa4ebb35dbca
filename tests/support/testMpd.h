// A real mpd for tests: its own directory, a free loopback port, the null
// audio output with a software mixer, the generated library. Stopped by pid.
#pragma once

#include <memory>
#include <string>

#include "core/mpdClient.h"

class TestMpd {
public:
  // Starts mpd over musicDir (the shared generated library by default) and
  // returns once it answers commands and its database is loaded.
  explicit TestMpd(const std::string& musicDir = sharedLibrary());
  ~TestMpd();
  TestMpd(const TestMpd&) = delete;
  TestMpd& operator=(const TestMpd&) = delete;

  int port() const { return port_; }
  const std::string& dir() const { return dir_; }
  const std::string& musicDir() const { return musicDir_; }
  const std::string& playlistDir() const { return playlistDir_; }
  pid_t pid() const { return pid_; }
  bool running() const;

  // A fresh connection of our own adapter.
  std::unique_ptr<mpd_Connection> connect(int timeoutSeconds = 5) const;
  // Runs mpc against this daemon and returns its standard output.
  std::string mpc(const std::string& args) const;
  // Ends the daemon (SIGTERM, then SIGKILL) and waits for it.
  void stop();
  // Stops the daemon and starts it again on the same port and files; returns
  // once it answers.
  void restart();

  // The generated library, built once per build tree.
  static std::string sharedLibrary();
  // A free TCP port on 127.0.0.1, leased to this process until it ends: no
  // other test is given it meanwhile.
  static int freePort();
  // Writes an mpd.conf for the daemon and returns its path.
  static std::string writeConfig(const std::string& dir, const std::string& musicDir,
                                 int port);

private:
  bool answers() const;
  // Starts mpd on conf; pid_ stays -1 when it does not answer.
  void spawn(const std::string& conf);

  std::string dir_;
  std::string musicDir_;
  std::string playlistDir_;
  int port_ = 0;
  mutable pid_t pid_ = -1;
};

// A fresh, empty temporary directory, removed with the object.
class TempDir {
public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// Starts mpd in the foreground on conf, its output to /dev/null; its pid.
pid_t forkMpd(const std::string& conf);
// Runs a shell command and returns its standard output.
std::string runCommand(const std::string& command, int* status = nullptr);
// Reads or writes a whole file.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
// Polls cond every 20 ms for at most timeoutMs; true once it holds.
template <class Cond>
bool waitFor(Cond cond, int timeoutMs = 5000);

#include <unistd.h>
template <class Cond>
bool waitFor(Cond cond, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    if (cond()) return true;
    usleep(20000);
  }
  return cond();
}
