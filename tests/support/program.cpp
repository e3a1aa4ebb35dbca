/*
 * Prepares a run directory with its own daemon port, and starts the program there as a child
 * process whose output goes to log files. Tests edit config files, start the daemon and then poll
 * the logs or the daemon until something holds or time runs out. Both classes clean up in their
 * destructors: one stops the daemon through its pid file, the other kills and reaps the child.
 * running() is where an exit is noticed and its status stored, so waitExit() is built on it.
 */
#include "tests/support/program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

// Keeps empty lines, so indexes match the log: "a", an empty line and "b" give three entries. A
// last line without a newline counts too.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
    // quote added and the string reopened: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace

std::vector<std::string> headless() {
  return {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "-DISPLAY"};
}

RunDir::RunDir(const std::string& musicDir) {
  path_ = root_ / "run";
  // Each run directory gets its own port, so its daemon does not meet one that is already
  // listening.
  port_ = TestMpd::freePort();
  int status = 0;
  const std::string out = runCommand(
      quote(std::string(TOVIK_SOURCE_DIR) + "/tools/make-rundir.sh") + " " +
          quote(std::string(TOVIK_BINARY_DIR) + "/tovik") + " " + quote(path_) + " --music " +
          quote(musicDir) + " --port " + std::to_string(port_) + " --audio null 2>&1",
      &status);
  if (status != 0) throw std::runtime_error("make-rundir.sh failed: " + out);
}

RunDir::~RunDir() { stopDaemon(); }

void RunDir::write(const std::string& relative, const std::string& content) const {
  writeFile(file(relative), content);
}

bool RunDir::exists(const std::string& relative) const {
  struct stat st {};
  return lstat(file(relative).c_str(), &st) == 0;
}

void RunDir::remove(const std::string& relative) const { ::unlink(file(relative).c_str()); }

void RunDir::setKey(const std::string& relative, const std::string& key,
                    const std::string& value) const {
  // Old entries go first and the new one is appended, so the key ends up in the file exactly once,
  // at the end.
  eraseKey(relative, key);
  std::string text = read(relative);
  if (!text.empty() && text.back() != '\n') text += '\n';
  write(relative, text + key + "=" + value + "\n");
}

void RunDir::eraseKey(const std::string& relative, const std::string& key) const {
  std::string out;
  for (const std::string& line : splitLines(read(relative))) {
    const auto eq = line.find('=');
    // Blanks before the equals sign are trimmed, so "size = 10" matches the key size. A line
    // without an equals sign is compared whole.
    std::string name = line.substr(0, eq);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (name == key) continue;
    out += line + "\n";
  }
  write(relative, out);
}

void RunDir::replaceLauncher(const std::string& script) const {
  // Unlinking first creates a new file; if the launcher is a link, writing through it would change
  // the link's target instead.
  remove("mpd/mpd");
  write("mpd/mpd", "#!/bin/sh\n" + script + "\n");
  chmod(file("mpd/mpd").c_str(), 0755);
}

std::string RunDir::mpc(const std::string& args) const {
  return runCommand("mpc -h 127.0.0.1 -p " + std::to_string(port_) + " " + args + " 2>&1");
}

int RunDir::startDaemon() const {
  int status = 0;
  runCommand("cd " + quote(path_) + " && ./mpd/mpd --no-create-db mpd.conf >/dev/null 2>&1",
             &status);
  // This is the launcher's exit status and does not show that the daemon accepts connections yet;
  // waitForDaemon() checks that.
  return status;
}

bool RunDir::daemonAnswers() const {
  mpd_Connection conn("127.0.0.1", port_, 2);
  return conn.alive() && conn.status() != nullptr;
}

bool RunDir::waitForDaemon(int timeoutMs) const {
  if (!waitFor([this] { return daemonAnswers(); }, timeoutMs)) return false;
  // A new database is scanned at the daemon's start; one more update job
  // ends only after that scan.
  mpd_Connection conn("127.0.0.1", port_, 10);
  // update() gives the job's number, and 0 means that no job was started.
  if (conn.update("") == 0) return false;
  // A failed status counts as still busy. This wait has the full timeout again, so the whole call
  // may take about twice timeoutMs.
  return waitFor([&conn] {
    auto status = conn.status();
    return status && status->updatingDb == 0;
  }, timeoutMs);
}

pid_t RunDir::daemonPid() const {
  // The pid file named in the run directory's mpd.conf.
  for (const std::string& line : splitLines(read("mpd.conf"))) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key != "pid_file") continue;
    std::string rest;
    std::getline(in, rest);
    const auto open = rest.find('"');
    const auto close = rest.rfind('"');
    // Also catches a single quote character, where both searches find the same position.
    if (open == std::string::npos || close <= open) return -1;
    std::string pidPath = rest.substr(open + 1, close - open - 1);
    // A relative path is meant from the run directory, not from the test's own working directory:
    // "mpd/pid" becomes path_ + "/mpd/pid".
    if (!pidPath.empty() && pidPath[0] != '/') pidPath = path_ + "/" + pidPath;
    const std::string text = readFile(pidPath);
    // A missing or empty pid file gives 0 here and so -1 below.
    const long pid = std::strtol(text.c_str(), nullptr, 10);
    return pid > 0 ? static_cast<pid_t>(pid) : -1;
  }
  return -1;
}

void RunDir::stopDaemon() const {
  const pid_t pid = daemonPid();
  // Must stay ahead of kill(), which takes 0 and negative numbers as process groups or as every
  // process it may signal.
  if (pid <= 0) return;
  if (::kill(pid, SIGTERM) != 0) return;
  // Signal 0 delivers nothing and only tests whether the process exists. The daemon gets ten
  // seconds to end by itself before it is killed.
  if (!waitFor([pid] { return ::kill(pid, 0) != 0; }, 10000)) {
    ::kill(pid, SIGKILL);
    waitFor([pid] { return ::kill(pid, 0) != 0; }, 5000);
  }
}

Program::Program(const RunDir& dir, const std::vector<std::string>& env) {
  // Numbers the log files, so several programs started in one run directory do not overwrite each
  // other's output.
  static int serial = 0;
  outPath_ = dir.scratch("stdout-" + std::to_string(++serial) + ".log");
  const std::string errPath = dir.scratch("stderr-" + std::to_string(serial) + ".log");
  const std::string binary = dir.file("tovik");
  const std::string cwd = dir.path();
  // Under LeakSanitizer: libX11 keeps a few bytes to the end of the process,
  // which is not ours to free.
  const std::string suppressions = dir.scratch("lsan.supp");
  writeFile(suppressions, "leak:libX11.so\n");
  std::string lsan = "suppressions=" + suppressions + ":print_suppressions=0";
  // Options already in the environment are kept, and the suppressions are added after them.
  if (const char* given = std::getenv("LSAN_OPTIONS")) lsan = std::string(given) + ":" + lsan;
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setenv("LSAN_OPTIONS", lsan.c_str(), 1);
    // "-NAME" removes a variable and "NAME=value" sets one. This runs after LSAN_OPTIONS is set,
    // so an entry may replace that as well.
    for (const std::string& item : env) {
      if (!item.empty() && item[0] == '-') {
        unsetenv(item.c_str() + 1);
      } else {
        const auto eq = item.find('=');
        setenv(item.substr(0, eq).c_str(), item.substr(eq + 1).c_str(), 1);
      }
    }
    const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    // From here the child leaves through _exit, which skips the exit handlers and stdio buffers
    // copied from the test process. Status 126 means that the preparation failed, 127 that the
    // program could not be executed.
    if (out < 0 || err < 0 || in < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The test runner may have blocked or ignored signals; the program gets defaults.
    sigset_t none;
    // The signal mask and ignored signals survive exec, so they have to be reset before it.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
}

Program::~Program() {
  // running() already reaps a child that has ended, so the blocking waitpid is reached only for
  // one that is still there, and no zombie remains.
  if (running()) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string Program::output() const { return readFile(outPath_); }

std::vector<std::string> Program::lines() const { return splitLines(output()); }

bool Program::hasLine(const std::string& text, int count) const {
  int seen = 0;
  for (const std::string& line : lines()) {
    // Only whole lines count, and the search ends as soon as count of them were seen.
    if (line == text && ++seen >= count) return true;
  }
  return false;
}

int Program::lineIndex(const std::string& text) const {
  const auto all = lines();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == text) return static_cast<int>(i);
  }
  return -1;
}

bool Program::waitForLine(const std::string& text, int timeoutMs, int count) const {
  return waitFor([&] { return hasLine(text, count); }, timeoutMs);
}

bool Program::waitForText(const std::string& text, int timeoutMs) const {
  // Unlike waitForLine(), this finds the text anywhere in the output, even in a line that is not
  // finished yet.
  return waitFor([&] { return output().find(text) != std::string::npos; }, timeoutMs);
}

void Program::signal(int signo) const {
  if (pid_ > 0) ::kill(pid_, signo);
}

void Program::terminate() const { signal(SIGTERM); }

bool Program::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    // Follows the shell's convention: a normal exit gives its code, and death by signal 9 gives
    // 137.
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A reaped pid may be given to another process, so it is forgotten here and signal() does
    // nothing from then on.
    pid_ = -1;
    return false;
  }
  return true;
}

int Program::waitExit(int timeoutMs) {
  // A timeout returns -1 and leaves the program running; the destructor still ends it.
  if (!waitFor([this] { return !running(); }, timeoutMs)) return -1;
  return exitStatus_;
}

InRunDir::InRunDir(const RunDir& dir) {
  char* cwd = getcwd(nullptr, 0);
  saved_ = cwd;
  free(cwd);
  // When this throws, the destructor does not run, and the working directory has not changed
  // either.
  if (chdir(dir.path().c_str()) != 0) throw std::runtime_error("chdir failed");
}

InRunDir::~InRunDir() {
  if (chdir(saved_.c_str()) != 0) std::perror("chdir back");
}
