/*
 * Runs a private X server and drives it through command-line tools, and works out from the text of
 * a keys file which key to send. The constructor forks Xvfb, reads its display number from a pipe
 * and probes that display; later actions each run a tool with DISPLAY set to it. The key lookup
 * goes from a command to the names bound to it, from a name to a key code and from the code to an
 * X keysym. The first name that gets all the way through wins, and one without a keysym is passed
 * over.
 */
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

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
    // The pipe was made without close-on-exec, so its write end stays open in the server under
    // this same number.
    const std::string fd = std::to_string(fds[1]);
    // No X auto-repeat within a test's key holds.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x16", "-nolisten",
           "tcp", "-noreset", "-ardelay", "60000", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's copy of the write end closed, a server that dies before writing causes an
  // end of file, and the read below stops instead of blocking for ever.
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
  // The number is written once the server listens, which can be before it
  // serves; a test starts only on a display that answers a client.
  const bool answers = waitFor([this] {
    Display* probe = XOpenDisplay(display_.c_str());
    if (!probe) return false;
    // The probe may be the only client; -noreset keeps the server from resetting when it leaves.
    XCloseDisplay(probe);
    return true;
  }, 10000);
  if (!answers) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("Xvfb on " + display_ + " does not answer");
  }
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // The condition reaps the child itself, so the kill and the blocking wait are left for a server
  // that outlasts the 5 seconds.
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
  // The space before the 0 matters: " 10 children" contains "0 children" but not " 0 children".
  // Empty output, as when xwininfo fails, counts as no window.
  return out.find("child") != std::string::npos && out.find(" 0 children") == std::string::npos;
}

bool Xvfb::screenshot(const std::string& path) const {
  int status = 0;
  runCommand("DISPLAY=" + display_ + " import -window root '" + path + "' 2>&1", &status);
  return status == 0;
}

namespace {

// An X keysym for an SDL key code of the keyboard.
std::string keysymOfCode(int code) {
  switch (code) {
    case 273: return "Up";
    case 274: return "Down";
    case 275: return "Right";
    case 276: return "Left";
    case 27: return "Escape";
    case 32: return "space";
    case 13: return "Return";
    case 8: return "BackSpace";
    case 9: return "Tab";
    case '+': return "plus";
    case '-': return "minus";
    case '=': return "equal";
    case ',': return "comma";
    case '.': return "period";
    case '/': return "slash";
    case ';': return "semicolon";
    case '\'': return "apostrophe";
    case '[': return "bracketleft";
    case ']': return "bracketright";
    case '\\': return "backslash";
    case '`': return "grave";
    default: break;
  }
  if ((code >= 'a' && code <= 'z') || (code >= '0' && code <= '9')) return std::string(1, char(code));
  // Capital letters and the codes 0 to 5 end up here, among others; callers take "" as no key.
  return "";
}

int codeOfName(const std::string& name) {
  static const std::pair<const char*, int> names[] = {
      {"GAME_A", 0},          {"GAME_X", 1},         {"GAME_B", 2},      {"GAME_Y", 3},
      {"GAME_L", 4},          {"GAME_R", 5},         {"GAME_SELECT", 8}, {"GAME_START", 9},
      {"GAME_VOL_UP", 48},    {"GAME_VOL_DOWN", 57}, {"GAME_UP", 273},   {"GAME_DOWN", 274},
      {"GAME_RIGHT", 275},    {"GAME_LEFT", 276},    {"Up", 273},        {"Down", 274},
      {"Right", 275},         {"Left", 276},         {"Escape", 27},     {"Space", 32},
  };
  for (const auto& entry : names) {
    if (name == entry.first) return entry.second;
  }
  // A name outside the table stands for its first byte, so "x" gives 120. The cast keeps bytes
  // above 127 from turning negative.
  return name.empty() ? 0 : static_cast<unsigned char>(name[0]);
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

namespace {

// The keysym of the first item of command's lines that is a hold (or not).
std::string findBinding(const std::string& keysText, const std::string& command, bool hold) {
  size_t start = 0;
  while (start < keysText.size()) {
    auto end = keysText.find('\n', start);
    if (end == std::string::npos) end = keysText.size();
    const std::string line = keysText.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    // Only the first '=' splits the line, so the value can be that key itself: "cmd = =" leads to
    // the keysym "equal".
    const auto eq = line.find('=');
    if (eq == std::string::npos || trimmed(line.substr(0, eq)) != command) continue;
    const std::string value = trimmed(line.substr(eq + 1));
    // With a comma only the items followed by one count.
    std::vector<std::string> items;
    // "Up,x" yields just Up, while "Up,x," yields both. A value with no comma at all is a single
    // item.
    if (value.find(',') == std::string::npos) {
      items.push_back(value);
    } else {
      size_t from = 0;
      for (auto comma = value.find(','); comma != std::string::npos;
           comma = value.find(',', from)) {
        items.push_back(value.substr(from, comma - from));
        from = comma + 1;
      }
    }
    bool holds = false;
    for (const std::string& item : items) {
      // This leaves the line but not the search: a later line for the same command is still read.
      if (item.find('+') != std::string::npos) break;  // combinations from here on
      std::string name = item;
      if (name.rfind("HOLD_", 0) == 0) {
        // In "a,HOLD_x,y," the plain search finds a and the hold search finds x; y would count as
        // a hold too.
        holds = true;  // and every later item of the line
        name = name.substr(5);
      }
      if (holds != hold) continue;
      const std::string sym = keysymOfCode(codeOfName(name));
      // GAME_A has code 0 and no keysym, so the plain search over "GAME_A,x," goes on and returns
      // x.
      if (!sym.empty()) return sym;
    }
  }
  return "";
}

}  // namespace

std::string keysymFor(const std::string& keysText, const std::string& command) {
  return findBinding(keysText, command, false);
}

std::string holdKeysymFor(const std::string& keysText, const std::string& command) {
  return findBinding(keysText, command, true);
}

void Xvfb::hold(const std::string& keysym) const {
  // Auto-repeat would begin only after 60 seconds, so the server sends no repeated presses during
  // the wait.
  keyDown(keysym);
  usleep(1300000);  // past the 0.8 s hold threshold
  keyUp(keysym);
}
