/*
 * Cuts each line into key and value, trims both and calls back before reading the next.
 */
#include "core/keyValueFile.h"

void trimKeyValueText(std::string& text) {
  const char* const blanks = " \t\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  text.erase(text.find_last_not_of(blanks) + 1);
  text.erase(0, first);
}

void readKeyValueLines(std::istream& in,
                       const std::function<void(std::string key, std::string value)>& pair) {
  std::string line;
  while (std::getline(in, line)) {
    // Tested before trimming: an indented "#" still makes a pair, and a line of only spaces gives
    // two empty strings.
    if (line.empty() || line[0] == '#') continue;
    std::string key = line;
    std::string value = line;
    const auto eq = line.find('=');
    if (eq != std::string::npos) {
      key = line.substr(0, eq);
      // "a = b=c" gives "a" and "b=c".
      value = line.substr(eq + 1);
    }
    trimKeyValueText(key);
    trimKeyValueText(value);
    pair(std::move(key), std::move(value));
  }
}
