// The reply reader under arbitrary daemon output: one input is all the peer
// says on one connection (the greeting, the set-up's answers, then one
// answer per command), while the adapter sets up the link and runs a fixed
// round of commands over it. Nothing may crash, leak or hang.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/mpdClient.h"

namespace {

// A Unix socket of this process's own, opened once.
class Listener {
public:
  Listener() {
    char dir[] = "/tmp/tovik-fuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    path_ = std::string(dir) + "/mpd";
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd_, 4) != 0)
      std::abort();
  }
  const std::string& path() const { return path_; }

  // Accepts one client and answers it: the input's parts, split at NUL
  // bytes (which the protocol never holds), are the greeting and then one
  // answer per command line. A client that waits for more of an answer gets
  // the next part after a moment; after the last part the peer closes.
  void serve(const uint8_t* data, size_t size) const {
    const int client = accept(fd_, nullptr, nullptr);
    if (client < 0) return;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
      const size_t end = input.find('\0', at);
      parts.push_back(input.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    size_t next = 0;
    bool open = true;
    auto sendNext = [&] {
      if (next == parts.size()) {
        if (open) shutdown(client, SHUT_WR);
        open = false;
        return;
      }
      const std::string& part = parts[next++];
      if (!part.empty() && send(client, part.data(), part.size(), MSG_NOSIGNAL) < 0) open = false;
    };
    sendNext();
    for (;;) {
      pollfd entry{client, POLLIN, 0};
      const int ready = poll(&entry, 1, 2);
      if (ready == 0) {
        // Empty parts would only make the client wait again.
        while (next < parts.size() && parts[next].empty()) ++next;
        sendNext();
        continue;
      }
      char buffer[4096];
      const ssize_t n = read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '\n') sendNext();
      }
    }
    close(client);
  }

private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The adapter's messages, one per input, would bury libFuzzer's (on stderr).
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Listener listener;
  std::thread peer([&] { listener.serve(data, size); });
  {
    mpd_Connection conn(listener.path(), 0, 1);
    conn.status();
    conn.currentSong();
    std::vector<MpdEntity> entities;
    conn.queueRange(0, 10, entities);
    conn.queueRangeTags(0, 10, [](const mpd_Connection::QueueTags&) {});
    std::vector<std::pair<int, int>> changes;
    conn.queueChangesPosId(1, changes);
    conn.databaseChanged();
    conn.listAllTags("", [](const mpd_Connection::SongTags&) { return true; });
    conn.lsinfo("", entities);
    std::vector<std::string> names;
    conn.listPlaylists(names);
    conn.listAlbums("a", names);
    conn.addId("x.ogg");
    conn.update("");
  }
  peer.join();
  return 0;
}
