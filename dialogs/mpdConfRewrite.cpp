#include "dialogs/mpdConfRewrite.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/fileWriter.h"
#include "core/userFile.h"

namespace {

std::string quoted(const std::string& key, const char* gap, const std::string& value) {
  return key + gap + "\"" + value + "\"\n";
}

// One line of the file as the daemon reads it: its key (the first word) and
// its value (between quotes, or the next word).
struct Line {
  std::string key;
  std::string value;
  bool opensBlock = false;
  bool closesBlock = false;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

Line parse(const std::string& text) {
  Line line;
  size_t at = 0;
  while (at < text.size() && isBlank(text[at])) ++at;
  if (at < text.size() && text[at] == '}') {
    line.closesBlock = true;
    return line;
  }
  const size_t keyStart = at;
  while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_')) ++at;
  line.key = text.substr(keyStart, at - keyStart);
  while (at < text.size() && isBlank(text[at])) ++at;
  if (at < text.size() && text[at] == '{') {
    line.opensBlock = true;
  } else if (at < text.size() && text[at] == '"') {
    const size_t close = text.find('"', at + 1);
    line.value = text.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
  } else {
    const size_t valueStart = at;
    while (at < text.size() && !isBlank(text[at]) && text[at] != '#') ++at;
    line.value = text.substr(valueStart, at - valueStart);
  }
  return line;
}

// The lines the rewrite writes, in their order.
std::string ourLines(const MpdConfInputs& inputs) {
  std::string out;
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

bool isOurKey(const std::string& key) {
  static const char* const kKeys[] = {"mixer_type", "music_directory", "playlist_directory",
                                      "log_file",   "error_file",      "db_file",
                                      "pid_file",   "state_file"};
  for (const char* ours : kKeys)
    if (key == ours) return true;
  return false;
}

// Calls use(line text, parsed line) for every line of text outside a block
// ({ ... }) whose key is one the rewrite writes, and keep(line text) for
// every other line.
template <typename Ours, typename Other>
void splitLines(const std::string& text, Ours use, Other keep) {
  int depth = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const Line parsed = parse(line);
    if (parsed.opensBlock) ++depth;
    if (parsed.closesBlock && depth > 0) --depth;
    if (depth == 0 && !parsed.closesBlock && isOurKey(parsed.key)) {
      use(parsed);
    } else {
      keep(line);
    }
  }
}

// Our keys with their values, in a fixed order, to compare two files by.
std::vector<std::string> ourSettings(const std::string& text) {
  std::vector<std::string> settings;
  splitLines(text, [&](const Line& line) { settings.push_back(line.key + '\n' + line.value); },
             [](const std::string&) {});
  std::sort(settings.begin(), settings.end());
  return settings;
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
  splitLines(old, [](const Line&) {}, [&](const std::string& line) { out += line + "\n"; });
  return out + ourLines(inputs);
}

bool mpdConfFollows(const std::string& text, const MpdConfInputs& inputs) {
  return ourSettings(text) == ourSettings(ourLines(inputs));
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
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 || errno != ENOENT) {
    std::string why;
    const auto text = readUserFile(path, kUserTextBytes, &why);
    if (!text) {
      std::printf("Settings: mpd.conf not rewritten: cannot read %s: %s\n", path.c_str(),
                  why.c_str());
      return false;
    }
    old = *text;
  }

  // A file that already says what we would write stays byte for byte.
  if (mpdConfFollows(old, inputs)) return true;
  if (!writeFileAtomically(path, rewriteMpdConf(old, inputs))) {
    std::printf("Settings: could not write %s: the old file stays\n", path.c_str());
    return false;
  }
  return true;
}
