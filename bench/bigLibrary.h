// A real mpd serving a generated library of many songs without audio files
// (tools/make-mpd-database.sh), for the benchmarks. The database is made
// once per build tree and size; the daemon is never asked to update, which
// would drop every song.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/support/testMpd.h"

class BigLibrary {
public:
  // The generated database file (gzipped, as mpd reads it), made once per
  // build tree and size.
  static std::string database(int songs) {
    const std::string db = std::string(TOVIK_BINARY_DIR) + "/bench-library-" +
                           std::to_string(songs) + ".db.gz";
    struct stat st {};
    if (stat(db.c_str(), &st) != 0) {
      int status = 0;
      runCommand("'" TOVIK_SOURCE_DIR "/tools/make-mpd-database.sh' " + std::to_string(songs) +
                     " '" + db + ".tmp' && mv '" + db + ".tmp' '" + db + "'",
                 &status);
      if (status != 0) throw std::runtime_error("could not generate " + db);
    }
    return db;
  }

  explicit BigLibrary(int songs) {
    const std::string db = database(songs);
    mkdir((dir_.path() + "/music").c_str(), 0755);
    port_ = TestMpd::freePort();
    const std::string conf = TestMpd::writeConfig(dir_.path(), dir_.path() + "/music", port_);
    runCommand("cp '" + db + "' '" + dir_.path() + "/database'");
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      execlp("mpd", "mpd", "--no-daemon", conf.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (!waitFor([this] { return connect(1)->alive(); }, 20000))
      throw std::runtime_error("mpd did not start in " + dir_.path());
  }
  ~BigLibrary() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  BigLibrary(const BigLibrary&) = delete;
  BigLibrary& operator=(const BigLibrary&) = delete;

  int port() const { return port_; }
  const std::string& dir() const { return dir_.path(); }
  std::unique_ptr<mpd_Connection> connect(int timeoutSeconds = 30) const {
    return std::make_unique<mpd_Connection>("127.0.0.1", port_, timeoutSeconds);
  }

private:
  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};
