#include "tests/support/scriptedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

const std::string ScriptedPeer::kEndless = "\x01endless";
const std::string ScriptedPeer::kClose = "\x01close";

namespace {

// Waits up to 100 ms for fd to be readable, so the peer notices its end.
bool readable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, 100) > 0;
}

bool sendAll(int fd, const std::string& text) {
  return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

}  // namespace

ScriptedPeer::ScriptedPeer(Script script) : script_(std::move(script)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 8) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("no loopback socket");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer() {
  stop_ = true;
  thread_.join();
  close(listener_);
}

void ScriptedPeer::serve() {
  while (!stop_) {
    if (!readable(listener_)) continue;
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    serveClient(fd, connections_++);
    close(fd);
  }
}

void ScriptedPeer::serveClient(int fd, int connection) {
  if (!sendAll(fd, "OK MPD 0.23.0\n")) return;
  std::string pending;
  char buffer[4096];
  while (!stop_) {
    if (!readable(fd)) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      const std::string reply = script_(line, connection);
      if (reply == kClose) return;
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
      if (!sendAll(fd, reply)) return;
    }
  }
}
