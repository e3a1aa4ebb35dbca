/*
 * Starts a private mpd for a test and ends it again, on top of small shell and file helpers.
 * Construction leases a port, writes a configuration for it, forks the daemon, polls until it
 * answers and then waits for a database update; a start that fails is tried again on a new port.
 * pid_ carries the daemon's state between the methods: positive while there is a child to signal
 * and reap, -1 otherwise. Port leases belong to the process and not to a TestMpd, so they outlast
 * the object.
 */
#include "tests/support/testMpd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <mutex>
#include <stdexcept>
#include <vector>

#ifndef TOVIK_SOURCE_DIR
#error "TOVIK_SOURCE_DIR must name the source tree"
#endif
#ifndef TOVIK_BINARY_DIR
#error "TOVIK_BINARY_DIR must name the build tree"
#endif

std::string runCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed: " + command);
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int rc = pclose(pipe);
  // The shell's exit code, such as 127 for a command it cannot find, or -1 when a signal ended it.
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that cannot be opened reads as empty text, with no error.
  out << in.rdbuf();
  return out.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

TempDir::TempDir() {
  char pattern[] = "/tmp/tovik-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  if (!path_.empty() && std::getenv("TOVIK_KEEP_TEMP") == nullptr) {
    runCommand("rm -rf '" + path_ + "'");
  }
}

namespace {

// A port nobody listens on now, bound with no SO_REUSEADDR.
bool bindable(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

int TestMpd::freePort() {
  // A port the kernel hands out (bind to port 0) can be handed out again to
  // another test, or taken by an outgoing connection, before the daemon
  // binds it; the other test's daemon then answers in place of this one.
  // So ports come from below the kernel's range of local ports, and each one
  // is leased to this process until it ends by a lock on a file of its own.
  constexpr int kFirst = 20000, kCount = 10000;
  static std::mutex mutex;
  static std::vector<int> leases;  // lock files held open to the end
  const std::lock_guard<std::mutex> lock(mutex);
  const std::string dir = "/tmp/tovik-test-ports";
  mkdir(dir.c_str(), 0777);
  // The umask can take bits from mkdir's mode, so it is set again: every user may add lock files,
  // and the sticky bit keeps users from deleting each other's.
  chmod(dir.c_str(), 01777);
  // Processes begin at different places so that they seldom try the same files. With pid 1000 and
  // no leases, 7919000 % 10000 is 9000, so the search begins at port 29000 and wraps from 29999 to
  // 20000; with one lease it begins at 29131.
  const int start = static_cast<int>((getpid() * 7919u + leases.size() * 131u) % kCount);
  for (int i = 0; i < kCount; ++i) {
    const int port = kFirst + (start + i) % kCount;
    const std::string path = dir + "/" + std::to_string(port);
    // Close-on-exec keeps the daemon from inheriting the descriptor, which would hold the lock for
    // as long as the daemon lived.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    // A flock lock belongs to the open file, not the process, so opening a file this process has
    // already leased is refused as well and no port is returned twice.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !bindable(port)) {
      close(fd);
      continue;
    }
    leases.push_back(fd);
    return port;
  }
  throw std::runtime_error("no free port");
}

std::string TestMpd::sharedLibrary() {
  static const std::string dir = [] {
    const std::string path = std::string(TOVIK_BINARY_DIR) + "/test-library";
    const std::string stamp = path + "/.complete";
    struct stat st {};
    if (stat(stamp.c_str(), &st) != 0) {
      // Several test binaries may start at once: one builds, the rest wait.
      const std::string lock = std::string(TOVIK_BINARY_DIR) + "/test-library.lock";
      // The stamp is tested again under the lock, as another process may have built the library
      // during the wait. It is touched only after the script succeeds, so a half-made library does
      // not count as complete.
      const std::string cmd = "flock '" + lock + "' sh -c \"[ -f '" + stamp + "' ] || ('" +
                              std::string(TOVIK_SOURCE_DIR) + "/tools/make-library.sh' '" +
                              path + "' && touch '" + stamp + "')\"";
      int status = 0;
      runCommand(cmd, &status);
      if (status != 0) throw std::runtime_error("could not generate the test library");
    }
    return path;
  }();
  return dir;
}

std::string TestMpd::writeConfig(const std::string& dir, const std::string& musicDir, int port) {
  const std::string path = dir + "/mpd.conf";
  std::ostringstream conf;
  conf << "music_directory \"" << musicDir << "\"\n"
       << "playlist_directory \"" << dir << "/playlists\"\n"
       << "db_file \"" << dir << "/database\"\n"
       << "log_file \"" << dir << "/log\"\n"
       // Every command it takes is logged, so a test can see what was sent.
       << "log_level \"verbose\"\n"
       << "pid_file \"" << dir << "/pid\"\n"
       << "bind_to_address \"127.0.0.1\"\n"
       << "port \"" << port << "\"\n"
       << "auto_update \"no\"\n"
       << "max_output_buffer_size \"262144\"\n"
       << "max_playlist_length \"262144\"\n"
       << "audio_output {\n  type \"null\"\n  name \"null\"\n  mixer_type \"software\"\n}\n";
  mkdir((dir + "/playlists").c_str(), 0755);
  writeFile(path, conf.str());
  return path;
}

TestMpd::TestMpd(const std::string& musicDir) : musicDir_(musicDir) {
  char pattern[] = "/tmp/tovik-mpd-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  playlistDir_ = dir_ + "/playlists";
  // Each attempt overwrites mpd.conf with its new port, so restart() later finds the one that
  // worked.
  for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
    port_ = freePort();
    const std::string conf = writeConfig(dir_, musicDir_, port_);
    spawn(conf);
  }
  if (pid_ < 0) throw std::runtime_error("mpd did not start in " + dir_);
  auto conn = connect();
  // auto_update is off in the configuration, so the database has to be asked for.
  conn->update("");
  const bool loaded = waitFor([&conn] {
    auto status = conn->status();
    return status && status->updatingDb == 0;
  }, 20000);
  if (!loaded) throw std::runtime_error("mpd did not finish its database update");
}

pid_t forkMpd(const std::string& conf) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execlp("mpd", "mpd", "--no-daemon", conf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

void TestMpd::spawn(const std::string& conf) {
  pid_ = forkMpd(conf);
  // Up when this daemon answers a command; one that ended (it could not
  // bind, say) is tried again on another port.
  const bool up = waitFor([this] { return !running() || answers(); }, 20000) && running();
  // When running() has reaped the child, pid_ is already -1, and kill(-1) would signal every
  // process this user may signal.
  if (!up && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (!up) pid_ = -1;
}

void TestMpd::restart() {
  // The lease on the port stays held while the daemon is down, so no other test takes it in
  // between.
  stop();
  spawn(dir_ + "/mpd.conf");
  if (pid_ < 0) throw std::runtime_error("mpd did not start again in " + dir_);
}

TestMpd::~TestMpd() {
  stop();
  if (std::getenv("TOVIK_KEEP_TEMP") == nullptr) runCommand("rm -rf '" + dir_ + "'");
}

bool TestMpd::answers() const {
  auto conn = connect(1);
  return conn->alive() && conn->status() != nullptr;
}

bool TestMpd::running() const {
  if (pid_ <= 0) return false;
  // This also reaps a child that has ended. Its number may then go to another process, so pid_ is
  // cleared at once, which is why it is mutable.
  if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void TestMpd::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // 150 checks 20 ms apart give the daemon about 3 seconds to end by itself.
  for (int i = 0; i < 150; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    usleep(20000);
  }
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::unique_ptr<mpd_Connection> TestMpd::connect(int timeoutSeconds) const {
  return std::make_unique<mpd_Connection>("127.0.0.1", port_, timeoutSeconds);
}

std::string TestMpd::mpc(const std::string& args) const {
  // The shell sees args as they are, so the caller does any quoting; error text comes back mixed
  // with the output.
  return runCommand("mpc -h 127.0.0.1 -p " + std::to_string(port_) + " " + args + " 2>&1");
}
