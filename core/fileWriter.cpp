#include "core/fileWriter.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>

namespace {

std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool writeAll(int fd, const std::string& content) {
  const char* data = content.data();
  size_t left = content.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

// Opens a new temporary file "PREFIX.PID.N" the way a plain open would
// create the file (0666 less the umask, a folder's default ACL included),
// so the umask is learnt without being changed: another thread may be
// creating files at the same moment. Returns the descriptor or -1.
int openTemporary(const std::string& prefix, std::string* path) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = prefix + "." + std::to_string(::getpid()) + "." + std::to_string(serial++);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *path = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// A replacement keeps the old file's permissions.
bool keepModeOf(const std::string& path, int fd) {
  struct stat old {};
  if (::stat(path.c_str(), &old) != 0) return true;
  return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Makes the rename itself durable; a failure here loses nothing already
// written, so it is not an error.
void syncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool writeFileAtomically(const std::string& path, const std::string& content) {
  const std::string dir = directoryOf(path);
  const auto slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The temporary name ("." + name + ".PID.N") is cut to the longest name
  // the folder allows, so any name that can be saved can be written.
  constexpr size_t kSuffix = 1 + 10 + 1 + 10;  // ".PID.N", both at most 10 digits
  const size_t kept = std::min(base.size(), static_cast<size_t>(NAME_MAX) - 1 - kSuffix);
  std::string tempPath;
  const int fd = openTemporary(dir + "/." + base.substr(0, kept), &tempPath);
  if (fd < 0) return false;

  bool ok = writeAll(fd, content);
  ok = ok && keepModeOf(path, fd);
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(tempPath.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(tempPath.c_str());
    return false;
  }
  syncDirectory(dir);
  return true;
}
