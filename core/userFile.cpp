#include "core/userFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

int fail(std::string* why, const std::string& reason) {
  if (why) *why = reason;
  return -1;
}

}  // namespace

int openUserFile(const std::string& path, std::size_t maxBytes, std::string* why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(why, std::strerror(errno));
  struct stat info {};
  std::string reason;
  if (::fstat(fd, &info) != 0) {
    reason = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    reason = "not a regular file";
  } else if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
    reason = "larger than " + std::to_string(maxBytes) + " bytes";
  } else {
    // Reads of a regular file never wait anyway; later users may expect a
    // plain descriptor.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return fd;
    reason = std::strerror(errno);
  }
  ::close(fd);
  return fail(why, reason);
}

std::optional<std::string> readUserFile(const std::string& path, std::size_t maxBytes,
                                        std::string* why) {
  const int fd = openUserFile(path, maxBytes, why);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(why, std::strerror(errno));
      ::close(fd);
      return std::nullopt;
    }
    // A file that grows while it is read still keeps to the bound.
    if (content.size() + static_cast<std::size_t>(got) > maxBytes) {
      fail(why, "larger than " + std::to_string(maxBytes) + " bytes");
      ::close(fd);
      return std::nullopt;
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

bool isUserFile(const std::string& path, std::size_t maxBytes) {
  const int fd = openUserFile(path, maxBytes);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}
