#include "core/config.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

#include <utf8.h>

#include "core/fileWriter.h"
#include "core/keyValueFile.h"
#include "core/strings.h"
#include "core/userFile.h"

namespace {

const char* const kConfigFile = "tovik.conf";

// atoi's reading (leading blanks, sign, digits), without its undefined
// behaviour on overflow: out-of-range numbers stick at the int limits.
int leadingInt(const std::string& text) {
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// atof's reading; a value beyond float's range becomes an infinity instead
// of an undefined narrowing.
float leadingFloat(const std::string& text) {
  const double value = std::strtod(text.c_str(), nullptr);
  if (std::isfinite(value) && std::fabs(value) > FLT_MAX) {
    return value > 0 ? HUGE_VALF : -HUGE_VALF;
  }
  return static_cast<float>(value);
}

// The resource redirect comes from a skin file, which may come from anyone:
// it may only name another directory beside the skin, never a path.
bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// A line feed cannot be stored in the line format; whatever follows it in a
// value would come back as a line (and keys) of its own.
std::string oneLine(const std::string& text) { return text.substr(0, text.find('\n')); }

void printBytes(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace

Config::Config() { init(); }

Config::Config(std::string file) {
  const auto text = readUserFile(file, kUserTextBytes);
  if (!text) {
    throw std::runtime_error("CONFIG: Unable to open config file: " + file);
  }
  std::istringstream in(*text);
  readConfigFile(in);
}

void Config::init() {
  items_.clear();
  redirected_ = false;

  const auto config = readUserFile(kConfigFile, kUserTextBytes);
  if (!config) {
    throw std::runtime_error(std::string("CONFIG: Unable to open config file: ") + kConfigFile);
  }
  std::istringstream configLines(*config);
  readConfigFile(configLines);

  const std::string skinConf = getItem("skin") + "/" + "skin.conf";
  const auto skin = readUserFile("skins/" + skinConf, kUserTextBytes);
  if (!skin) {
    throw std::runtime_error("CONFIG: Unable to open skin config file: " + skinConf);
  }
  std::istringstream skinLines(*skin);
  readConfigFile(skinLines);

  items_["realSkin"] = items_["skin"];
  const std::string resourceDir = getItem("sk_resource_dir");
  if (!resourceDir.empty()) {
    if (isPlainName(resourceDir)) {
      items_["skin"] = resourceDir;
      redirected_ = true;
    } else {
      std::printf("CONFIG: ignoring sk_resource_dir \"%s\": not a skin directory name\n",
                  resourceDir.c_str());
    }
  }

  const std::string language = getItem("language");
  readLangFile(language.empty() ? kDefaultLanguage : language);
}

void Config::trimStr(std::string& text) { trimKeyValueText(text); }

void Config::readConfigFile(std::istream& file) {
  readKeyValueLines(file, [this](std::string key, std::string value) {
    items_.emplace(std::move(key), std::move(value));
  });
}

void Config::readLangFile(std::string name) {
  std::printf("lang %s\n", name.c_str());
  const std::string path = "languages/" + name;
  const auto text = readUserFile(path, kUserTextBytes);
  if (!text) std::printf("Could not open %s\n", path.c_str());
  std::istringstream file(text ? *text : std::string());

  std::string line;
  if (!std::getline(file, line)) {
    std::printf("empty lang file\n");
    return;
  }
  if (line.size() > 2 && startsWith(line, "\xEF\xBB\xBF")) {
    std::printf("There is a byte order mark at the beginning of the file\n");
  }

  for (int lineNumber = 1;; ++lineNumber) {
    const auto invalid = utf8::find_invalid(line.begin(), line.end());
    if (invalid != line.end()) {
      std::printf("Invalid UTF-8 encoding detected at line %d\n", lineNumber);
      std::printf("This part is fine: ");
      printBytes(std::string(line.begin(), invalid));
      std::printf("\n");
    }
    const auto eq = line.find('=');
    if (eq != std::string::npos) {
      std::string key = line.substr(0, eq);
      std::string value = line.substr(eq + 1);
      trimStr(key);
      trimStr(value);
      items_.emplace(std::move(key), std::move(value));
    }
    // A line that ends the file without a line feed sets eof: it is not used.
    if (!std::getline(file, line) || file.eof()) break;
  }
}

std::string Config::getItem(std::string key) {
  const auto it = items_.find(key);
  return it == items_.end() ? std::string() : it->second;
}

int Config::getItemAsNum(std::string key) { return leadingInt(getItem(key)); }

float Config::getItemAsFloat(std::string key) { return leadingFloat(getItem(key)); }

bool Config::getItemAsBool(std::string key) { return getItem(key) == "true"; }

void Config::getItemAsColor(std::string key, unsigned char& red, unsigned char& green,
                            unsigned char& blue) {
  const auto it = items_.find(key);
  if (it == items_.end()) return;
  const std::string& value = it->second;
  // Each number stops at the next comma by itself; a missing part reads 0.
  const auto first = value.find(',');
  const auto second = first == std::string::npos ? first : value.find(',', first + 1);
  red = static_cast<unsigned char>(leadingInt(value));
  green = static_cast<unsigned char>(
      first == std::string::npos ? 0 : leadingInt(value.substr(first + 1)));
  blue = static_cast<unsigned char>(
      second == std::string::npos ? 0 : leadingInt(value.substr(second + 1)));
}

void Config::setItem(std::string key, std::string value) {
  // Someone chose a skin: the load's redirect no longer stands for it.
  if (key == "skin") redirected_ = false;
  items_[key] = value;
}

void Config::saveConfigFile() {
  std::map<std::string, std::string> lines;
  for (const auto& [key, value] : items_) {
    if (startsWith(key, "sk_") || startsWith(key, "LANG") || startsWith(key, "BIND") ||
        key == "realSkin") {
      continue;
    }
    lines[oneLine(key)] = oneLine(value);
  }
  // Under a redirect, `skin` holds the resource directory; the user's
  // choice on disk is the skin that was loaded.
  if (redirected_) {
    const auto real = items_.find("realSkin");
    if (real != items_.end()) lines["skin"] = oneLine(real->second);
  }

  std::string content;
  for (const auto& [key, value] : lines) content += key + "=" + value + "\n";
  if (!writeFileAtomically(kConfigFile, content)) {
    throw std::runtime_error(std::string("CONFIG: Unable to open config file: ") + kConfigFile);
  }
  sync();
}

bool Config::verifyMpdPaths() {
  bool ok = true;
  for (const char* key : {"musicRoot", "playlistRoot", "programRoot"}) {
    const std::string& path = items_[key];
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) ok = false;
  }
  return ok;
}
