/*
 * Accepts clients on a loopback socket and gives each a thread that greets it, cuts its bytes into
 * lines and sends what the script returns. Those threads share the one script, so state it touches
 * must bear calls from several at once. Waits for input last at most 100 ms before stop_ is read
 * again, which the destructor's joins rely on.
 */
#include "tests/support/scriptedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

// Compared with the script's whole reply; the leading control character keeps them apart from
// protocol text.
const std::string ScriptedPeer::kEndless = "\x01endless";
const std::string ScriptedPeer::kClose = "\x01close";
const std::string ScriptedPeer::kSilent = "\x01silent";

namespace {

// Waits up to 100 ms for fd to be readable, so the peer notices its end.
bool readable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, 100) > 0;
}

bool sendAll(int fd, const std::string& text) {
  // MSG_NOSIGNAL turns a vanished client into false instead of a SIGPIPE that would end the test
  // process.
  return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

}  // namespace

ScriptedPeer::ScriptedPeer(Script script) : ScriptedPeer(std::move(script), Manner()) {}

ScriptedPeer::ScriptedPeer(Script script, Manner manner)
    : script_(std::move(script)), manner_(manner) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port is still 0 here, so the system picks a free one and getsockname reads it back.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 8) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("no loopback socket");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer() {
  stop_ = true;
  // Joined first: this thread alone appends to clients_, so the loop below sees the final list.
  thread_.join();
  for (std::thread& client : clients_) client.join();
  close(listener_);
}

void ScriptedPeer::serve() {
  while (!stop_) {
    if (!readable(listener_)) continue;
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    clients_.emplace_back([this, fd, connection = connections_++] {
      serveClient(fd, connection);
      close(fd);
    });
  }
}

// Paced in tenths of a second, so the peer still notices its end.
bool ScriptedPeer::sendPaced(int fd, const std::string& text) const {
  if (manner_.bytesPerSecond <= 0) return sendAll(fd, text);
  // At 100 bytes a second a step is 10, so the 14-byte greeting takes two. The minimum of 1 keeps
  // rates below 10 from a step of 0, which would never advance.
  const size_t step = static_cast<size_t>(std::max(1, manner_.bytesPerSecond / 10));
  for (size_t at = 0; at < text.size() && !stop_; at += step) {
    if (!sendAll(fd, text.substr(at, step))) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return !stop_;
}

void ScriptedPeer::serveClient(int fd, int connection) {
  if (!sendPaced(fd, "OK MPD 0.23.0\n")) return;
  if (closeAfterGreeting_) return;
  std::string pending;
  char buffer[4096];
  while (!stop_) {
    if (!readable(fd)) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    pending.append(buffer, static_cast<size_t>(n));
    // One read may bring several commands or part of one; an unfinished line waits in pending.
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      const std::string reply = script_(line, connection);
      if (reply == kClose) return;
      if (reply == kSilent) continue;
      if (reply == kEndless) {
        // Until the client goes; a full socket never blocks the peer's end.
        const std::string lines = "volume: 50\nrepeat: 0\n";
        while (!stop_) {
          pollfd entry{fd, POLLOUT, 0};
          if (poll(&entry, 1, 100) <= 0) continue;
          if (send(fd, lines.data(), lines.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
              errno != EAGAIN)
            return;
        }
        return;
      }
      if (!sendPaced(fd, reply)) return;
    }
  }
}
