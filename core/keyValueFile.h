// The key=value line format shared by tovik.conf, skin.conf, the state file
// and the key bindings: "#" in the first column is a comment, the first "="
// splits, blanks are trimmed but a carriage return is kept.
#pragma once

#include <functional>
#include <istream>
#include <string>

// Removes spaces, tabs and line feeds from both ends.
void trimKeyValueText(std::string& text);

// Hands every pair to `pair` in file order. A line without "=" is a key equal
// to its value; a last line without a line feed counts. A stream error (a
// directory, say) ends the reading instead of looping on it.
void readKeyValueLines(std::istream& in,
                       const std::function<void(std::string key, std::string value)>& pair);
