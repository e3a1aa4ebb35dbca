#include "dialogs/mpdConfRewrite.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/fileWriter.h"

namespace {

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string quoted(const std::string& key, const char* gap, const std::string& value) {
  return key + gap + "\"" + value + "\"\n";
}

}  // namespace

std::string unquotableReason(const std::string& text) {
  for (const char c : text) {
    if (c == '"') return "it contains a double quotation mark";
    if (c == '\\') return "it contains a backslash";
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return "it contains a control character (such as a line break)";
  }
  return "";
}

std::string rewriteMpdConf(const std::string& old, const MpdConfInputs& inputs) {
  std::string out;
  size_t start = 0;
  while (start < old.size()) {
    size_t end = old.find('\n', start);
    if (end == std::string::npos) end = old.size();
    const std::string line = old.substr(start, end - start);
    start = end + 1;
    if (startsWith(line, "mixer_type")) continue;
    if (line.find("_directory") != std::string::npos) continue;
    if (line.find("_file") != std::string::npos) continue;
    if (line.empty()) continue;
    out += line + "\n";
  }
  if (inputs.softwareVolume == "on") out += quoted("mixer_type", "\t\t", "software");
  const char* gap = "     ";
  out += quoted("music_directory", gap, inputs.musicRoot);
  out += quoted("playlist_directory", gap, inputs.playlistRoot);
  out += quoted("log_file", gap, inputs.programRoot + ".mpdlog");
  out += quoted("error_file", gap, inputs.programRoot + ".mpderror");
  out += quoted("db_file", gap, inputs.programRoot + "db");
  out += quoted("pid_file", gap, inputs.programRoot + ".pid");
  out += quoted("state_file", gap, inputs.programRoot + ".mpdstate");
  return out;
}

bool rewriteMpdConfFile(const std::string& path, const MpdConfInputs& inputs) {
  for (const std::string* value : {&inputs.musicRoot, &inputs.playlistRoot, &inputs.programRoot}) {
    const std::string reason = unquotableReason(*value);
    if (!reason.empty()) {
      std::printf("Settings: mpd.conf not rewritten: a folder setting cannot be written, %s\n",
                  reason.c_str());
      return false;
    }
  }

  // Only a file that is not there counts as empty; one that cannot be read
  // would otherwise lose its outputs, address and password.
  std::string old;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) {
    std::printf("Settings: mpd.conf not rewritten: cannot read %s: %s\n", path.c_str(),
                std::strerror(errno));
    return false;
  }
  if (fd >= 0) {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        std::printf("Settings: mpd.conf not rewritten: cannot read %s: %s\n", path.c_str(),
                    std::strerror(errno));
        ::close(fd);
        return false;
      }
      old.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
  }

  if (!writeFileAtomically(path, rewriteMpdConf(old, inputs))) {
    std::printf("Settings: could not write %s: the old file stays\n", path.c_str());
    return false;
  }
  return true;
}
