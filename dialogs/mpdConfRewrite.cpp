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

const char* const kGap = "     ";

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

// The keys whose lines the rewrite replaces: they follow the settings.
const char* const kSettingKeys[] = {"mixer_type", "music_directory", "playlist_directory"};

// The daemon's own files. A line of one of these is left as it is, also when
// the program folder changes: the queue, the state and the database stay
// where the daemon keeps them. Only a missing one is written, in the
// program folder.
struct DaemonFile {
  const char* key;
  const char* name;  // in the program folder
};
const DaemonFile kDaemonFiles[] = {{"log_file", ".mpdlog"},
                                   {"error_file", ".mpderror"},
                                   {"db_file", "db"},
                                   {"pid_file", ".pid"},
                                   {"state_file", ".mpdstate"}};

bool isSettingKey(const std::string& key) {
  for (const char* ours : kSettingKeys)
    if (key == ours) return true;
  return false;
}

bool isDaemonFileKey(const std::string& key) {
  for (const DaemonFile& file : kDaemonFiles)
    if (key == file.key) return true;
  return false;
}

// What the rewrite reads of a file.
struct Scan {
  std::string kept;                        // the lines that stay, each ended by a line feed
  std::vector<std::string> settings;       // key and value of every replaced line, sorted
  std::vector<std::string> daemonFiles;    // the daemon-file keys it sets
  bool unclosedBlock = false;              // a block still open at the end
};

// Only lines outside blocks ({ ... }) are settings of the daemon's own.
Scan scan(const std::string& text) {
  Scan result;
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
    const bool topLevel = depth == 0 && !parsed.closesBlock;
    if (topLevel && isSettingKey(parsed.key)) {
      result.settings.push_back(parsed.key + '\n' + parsed.value);
      continue;
    }
    if (topLevel && isDaemonFileKey(parsed.key)) result.daemonFiles.push_back(parsed.key);
    result.kept += line + "\n";
  }
  std::sort(result.settings.begin(), result.settings.end());
  result.unclosedBlock = depth > 0;
  return result;
}

// The lines of the settings' keys, in their order.
std::string settingLines(const MpdConfInputs& inputs) {
  std::string out;
  if (inputs.softwareVolume == "on") out += quoted("mixer_type", "\t\t", "software");
  out += quoted("music_directory", kGap, inputs.musicRoot);
  out += quoted("playlist_directory", kGap, inputs.playlistRoot);
  return out;
}

// The daemon files the text does not set, in the program folder.
std::string missingDaemonFiles(const Scan& text, const MpdConfInputs& inputs) {
  std::string out;
  for (const DaemonFile& file : kDaemonFiles) {
    const auto& present = text.daemonFiles;
    if (std::find(present.begin(), present.end(), file.key) == present.end())
      out += quoted(file.key, kGap, inputs.programRoot + file.name);
  }
  return out;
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
  // A missing daemon file goes before the mixer and the folders, where a
  // later rewrite keeps it: rewriting the result again changes nothing.
  const Scan text = scan(old);
  return text.kept + missingDaemonFiles(text, inputs) + settingLines(inputs);
}

bool mpdConfFollows(const std::string& text, const MpdConfInputs& inputs) {
  const Scan read = scan(text);
  return read.settings == scan(settingLines(inputs)).settings &&
         missingDaemonFiles(read, inputs).empty();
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
  // Where a block left open was meant to end nobody can tell, and lines
  // appended after it would land inside it at every Save. The daemon refuses
  // such a file as well; it is left for the user to mend.
  if (scan(old).unclosedBlock) {
    std::printf("Settings: mpd.conf not rewritten: %s has a block ({) that is never closed\n",
                path.c_str());
    return false;
  }
  if (!writeFileAtomically(path, rewriteMpdConf(old, inputs))) {
    std::printf("Settings: could not write %s: the old file stays\n", path.c_str());
    return false;
  }
  return true;
}
