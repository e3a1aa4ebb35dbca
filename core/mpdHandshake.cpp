/*
 * Opens a socket to the daemon, carries out the opening dialogue itself, and hands the finished
 * connection to libmpdclient. openMpd() drives it: a SetUp object connects, reads the greeting and
 * exchanges lines, with its waits measured against one deadline and watching the quit flags. A
 * step that fails throws Failed, which openMpd() catches and turns into the error text, so no
 * exception of that type reaches the caller. Until the client library takes the socket over, an Fd
 * owns it and closes it on any early exit.
 */
#include "core/mpdHandshake.h"

#include <mpd/async.h>
#include <mpd/client.h>
#include <mpd/settings.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include "core/quitSignal.h"

void MpdConnectionCloser::operator()(mpd_connection* conn) const { mpd_connection_free(conn); }

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at the quit flags.
constexpr auto kQuitSlice = std::chrono::milliseconds(50);
// Far more than any greeting or set-up answer: a peer that sends more is
// not the daemon.
constexpr size_t kMaxLine = 4096;

// Both the tag request sent to the daemon and shownTags() read this table, so what is asked for
// and what callers see stay the same.
const mpd_tag_type kShownTags[] = {
    MPD_TAG_ARTIST, MPD_TAG_ALBUM,    MPD_TAG_TITLE,     MPD_TAG_TRACK,
    MPD_TAG_NAME,   MPD_TAG_GENRE,    MPD_TAG_DATE,      MPD_TAG_COMPOSER,
    MPD_TAG_PERFORMER, MPD_TAG_COMMENT, MPD_TAG_DISC,
};

// Sole owner of a descriptor, -1 meaning none.
class Fd {
public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Swapping leaves the old descriptor with other, whose destructor closes it.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

private:
  int fd_;
};

// One step of the set-up failed: why.
struct Failed {
  std::string why;
};

// Serves one connection attempt. The deadline is fixed at construction and does not restart
// between steps, and pending_ keeps bytes received beyond the line last returned.
class SetUp {
public:
  SetUp(Clock::time_point deadline, const std::atomic<bool>* quit, std::chrono::milliseconds budget)
      : deadline_(deadline), quit_(quit), budget_(budget) {}

  // Waits until fd is ready for events; throws when time or the program ran out.
  void wait(int fd, short events) {
    for (;;) {
      if ((quit_ && quit_->load()) || quitSignalPending()) throw Failed{"cancelled: the program ends"};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
      // The cast drops fractions, so less than one millisecond left already counts as time up.
      if (left.count() <= 0) {
        throw Failed{"no answer within " + std::to_string(budget_.count()) + " ms"};
      }
      pollfd entry{fd, events, 0};
      // Sleeps in slices so that a quit flag is noticed soon: with 120 ms left the polls last up
      // to 50, 50 and about 20 ms.
      const int ready = poll(&entry, 1, static_cast<int>(std::min(left, kQuitSlice).count()));
      // An error or hang-up on the socket also ends the wait; the caller's next call on it reports
      // which.
      if (ready > 0) return;
      if (ready < 0 && errno != EINTR) throw Failed{std::strerror(errno)};
    }
  }

  void connectTo(const sockaddr* addr, socklen_t len, Fd& out) {
    Fd fd(socket(addr->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) throw Failed{std::strerror(errno)};
    if (::connect(fd.get(), addr, len) != 0) {
      if (errno != EINPROGRESS && errno != EAGAIN) throw Failed{std::strerror(errno)};
      wait(fd.get(), POLLOUT);
      // Writable only means that the connect attempt has ended. SO_ERROR tells whether it
      // succeeded.
      int error = 0;
      socklen_t size = sizeof error;
      if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      if (error != 0) throw Failed{std::strerror(error)};
    }
    // out is touched on success only, so a failed address leaves the caller's Fd empty for the
    // next one.
    out = std::move(fd);
  }

  Fd open(const std::string& host, unsigned port) {
    Fd fd;
    if (!host.empty() && (host[0] == '/' || host[0] == '@')) {
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      // Equal length is refused too, which keeps room for the terminating zero that the zeroed
      // struct supplies.
      if (host.size() >= sizeof addr.sun_path) throw Failed{"socket path too long"};
      std::memcpy(addr.sun_path, host.data(), host.size());
      if (host[0] == '@') addr.sun_path[0] = '\0';  // an abstract socket
      // The length covers just the bytes of the name. For an abstract socket every counted byte
      // belongs to the name, so counting the whole array would address a different socket.
      connectTo(reinterpret_cast<const sockaddr*>(&addr),
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + host.size()), fd);
      return fd;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) throw Failed{std::string("host not found: ") + gai_strerror(rc)};
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, freeaddrinfo);
    // Holds the reason of the latest address that failed; it is what the caller gets when none
    // connects.
    std::string why = "no address";
    for (const addrinfo* a = found; a; a = a->ai_next) {
      try {
        connectTo(a->ai_addr, a->ai_addrlen, fd);
      } catch (const Failed& failed) {
        why = failed.why;
        // With the time used up, the remaining addresses are not tried.
        if (Clock::now() >= deadline_) break;
        continue;
      }
      // Commands go out at once: "idle" and "noidle" back to back must not
      // wait for the daemon's delayed acknowledgement.
      const int one = 1;
      setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    throw Failed{why};
  }

  // One line of the peer, without its newline.
  std::string readLine(int fd) {
    for (;;) {
      const size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        // The rest stays for the next call: after "OK\nACK" arrives, this returns "OK" and keeps
        // "ACK" until its newline comes.
        pending_.erase(0, end + 1);
        return line;
      }
      // Checked before each read of at most 512 bytes, so the buffer cannot pass 4608 bytes.
      if (pending_.size() > kMaxLine) throw Failed{"malformed answer"};
      wait(fd, POLLIN);
      char buffer[512];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n == 0) throw Failed{"connection closed by the daemon"};
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        throw Failed{std::strerror(errno)};
      }
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }

  void sendLine(int fd, const std::string& line) {
    const std::string text = line + "\n";
    size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        wait(fd, POLLOUT);
        continue;
      }
      if (n <= 0) throw Failed{std::strerror(errno)};
      sent += static_cast<size_t>(n);
    }
  }

  // Sends one command and reads its answer: true for OK, false for an ACK
  // (the daemon refused it; the connection goes on).
  bool exchange(int fd, const std::string& command, std::string* ack = nullptr) {
    sendLine(fd, command);
    const std::string answer = readLine(fd);
    if (answer == "OK") return true;
    if (answer.rfind("ACK ", 0) == 0) {
      if (ack) *ack = answer;
      return false;
    }
    throw Failed{"malformed answer"};
  }

  // Sends one command and reads its answer through to its end, whatever
  // the daemon says in it.
  void answered(int fd, const std::string& command) {
    sendLine(fd, command);
    for (;;) {
      const std::string line = readLine(fd);
      if (line == "OK" || line.rfind("ACK ", 0) == 0) return;
      if (line.find(": ") == std::string::npos) throw Failed{"malformed answer"};
    }
  }

  // Nothing may be left over: the client library starts on an empty buffer.
  void expectNothingMore() const {
    if (!pending_.empty()) throw Failed{"the daemon sent what nobody asked for"};
  }

private:
  Clock::time_point deadline_;
  const std::atomic<bool>* quit_;
  std::chrono::milliseconds budget_;
  std::string pending_;
};

std::string shownTagsCommand() {
  std::string line = "tagtypes enable";
  for (const mpd_tag_type tag : kShownTags) line += std::string(" ") + mpd_tag_name(tag);
  return line;
}

// Quotes an argument for the protocol, where a bare quote or backslash would be misread: a"b\c
// becomes "a\"b\\c".
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// Points to static storage with no end marker; walk it with shownTagCount().
const mpd_tag_type* shownTags() { return kShownTags; }
unsigned shownTagCount() { return sizeof kShownTags / sizeof kShownTags[0]; }

MpdHandshake openMpd(const std::string& host, unsigned port, std::chrono::milliseconds budget,
                     StatusProbe probe, const std::atomic<bool>* quit) {
  MpdHandshake out;
  // The client library's defaults: MPD_HOST (with a password before "@"), MPD_PORT.
  std::unique_ptr<mpd_settings, void (*)(mpd_settings*)> settings(
      mpd_settings_new(host.empty() ? nullptr : host.c_str(), port, 0, nullptr, nullptr),
      mpd_settings_free);
  if (!settings) {
    out.error = "out of memory";
    return out;
  }
  // Both texts belong to settings, which therefore has to outlive the set-up below.
  const char* settingsHost = mpd_settings_get_host(settings.get());
  const char* password = mpd_settings_get_password(settings.get());
  SetUp setUp(Clock::now() + budget, quit, budget);
  try {
    Fd fd = setUp.open(settingsHost ? settingsHost : "localhost", mpd_settings_get_port(settings.get()));
    const std::string greeting = setUp.readLine(fd.get());
    if (greeting.rfind("OK MPD ", 0) != 0) throw Failed{"not an mpd greeting"};
    std::string ack;
    if (password && !setUp.exchange(fd.get(), "password " + quoted(password), &ack))
      throw Failed{ack};
    // A daemon too old for tag selection answers with an ACK; it then sends all.
    if (setUp.exchange(fd.get(), "tagtypes clear")) setUp.exchange(fd.get(), shownTagsCommand());
    // The content is dropped and a refusal will do; what counts is that the daemon answers a
    // command in time.
    if (probe == StatusProbe::Ask) setUp.answered(fd.get(), "status");
    // Bytes still in pending_ would be lost to the client library, which reads from the socket
    // itself.
    setUp.expectNothingMore();
    mpd_async* async = mpd_async_new(fd.get());
    if (!async) throw Failed{"out of memory"};
    // Released only once async exists, so exactly one side closes the socket whichever step fails.
    fd.release();  // the client library's from here on
    // The greeting has already been read off the socket, so it is passed along for the library to
    // parse.
    out.conn.reset(mpd_connection_new_async(async, greeting.c_str()));
    if (!out.conn) {
      // Without a connection to own it, async must be freed here, which also closes the socket.
      mpd_async_free(async);
      throw Failed{"out of memory"};
    }
    if (mpd_connection_get_error(out.conn.get()) != MPD_ERROR_SUCCESS) {
      // Copied before the reset, because the message belongs to the connection being freed.
      const std::string why = mpd_connection_get_error_message(out.conn.get());
      out.conn.reset();
      throw Failed{why};
    }
  } catch (const Failed& failed) {
    out.error = failed.why;
  }
  return out;
}
