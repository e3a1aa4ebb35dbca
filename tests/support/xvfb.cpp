#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/support/testMpd.h"

Xvfb::Xvfb() {
  // -displayfd: the server takes the first free display and writes its number.
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x16", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Xvfb did not start");
  }
  display_ = ":" + number;
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (!waitFor([this] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5000)) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int Xvfb::xdotool(const std::string& args) const {
  int status = 0;
  runCommand("DISPLAY=" + display_ + " xdotool " + args + " 2>&1", &status);
  return status;
}

void Xvfb::key(const std::string& keysym) const { xdotool("key --delay 60 " + keysym); }
void Xvfb::keyDown(const std::string& keysym) const { xdotool("keydown " + keysym); }
void Xvfb::keyUp(const std::string& keysym) const { xdotool("keyup " + keysym); }

bool Xvfb::hasWindow() const {
  // The root window has children once the program mapped its window.
  const std::string out =
      runCommand("DISPLAY=" + display_ + " xwininfo -root -children 2>/dev/null");
  return out.find("child") != std::string::npos && out.find(" 0 children") == std::string::npos;
}

bool Xvfb::screenshot(const std::string& path) const {
  int status = 0;
  runCommand("DISPLAY=" + display_ + " import -window root '" + path + "' 2>&1", &status);
  return status == 0;
}
