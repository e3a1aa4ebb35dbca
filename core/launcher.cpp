#include "core/launcher.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "core/config.h"

namespace {

void flushAll() {
  std::cout.flush();
  std::fflush(stdout);
}

// Prints the errno line and ends the child, as a failed exec does.
[[noreturn]] void childFails(int error) {
  std::printf("%d %s\n", error, std::strerror(error));
  flushAll();
  _exit(1);
}

std::string launcherPath() {
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) return {};
  const std::string path = std::string(cwd) + "/mpd/mpd";
  std::free(cwd);
  return path;
}

// Waits for the child; false when waiting failed.
bool waitForChild(pid_t child, int* status) {
  pid_t waited = -1;
  do {
    waited = waitpid(child, status, 0);
  } while (waited < 0 && errno == EINTR);
  return waited >= 0;
}

// The launcher child: never returns. It ends with _exit so the parent's
// buffers and atexit handlers are not run twice.
[[noreturn]] void runLauncher() {
  try {
    Config config;
    if (!config.verifyMpdPaths()) {
      std::printf("bad paths...not starting mpd\n");
      flushAll();
      _exit(255);
    }
  } catch (const std::exception& e) {
    // Without settings there is no daemon to start; the parent's own load
    // fails the same way right after.
    std::printf("Process Exception: %s\n", e.what());
    flushAll();
    _exit(255);
  }
  const std::string path = launcherPath();
  if (path.empty()) childFails(errno);
  flushAll();
  execlp(path.c_str(), path.c_str(), "--no-create-db", "mpd.conf", static_cast<char*>(nullptr));
  childFails(errno);
}

}  // namespace

bool daemonAvailable(int exitByte) { return exitByte == 0 || exitByte == 1; }

LaunchResult launchDaemon() {
  LaunchResult result;
  flushAll();
  const pid_t child = fork();
  if (child < 0) {
    std::printf("Fork failed\n");
    result.exitStatus = 1;
    return result;
  }
  if (child == 0) runLauncher();

  int status = 0;
  if (!waitForChild(child, &status)) {
    std::printf("waitpid failed\n");
    result.exitStatus = 255;
    return result;
  }
  // The exit-status byte: 0 for a child ended by a signal.
  const int exitByte = WEXITSTATUS(status);
  std::printf("child exit status %d\n", exitByte);
  result.mpdOk = daemonAvailable(exitByte);
  result.startedDaemon = WIFEXITED(status) && exitByte == 0;
  return result;
}

void stopStartedDaemon() {
  const std::string path = launcherPath();
  if (path.empty()) return;
  flushAll();
  const pid_t child = fork();
  if (child < 0) return;
  if (child == 0) {
    execl(path.c_str(), path.c_str(), "--kill", "mpd.conf", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitForChild(child, &status);
}
