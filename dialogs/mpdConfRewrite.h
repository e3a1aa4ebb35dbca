// The daemon's configuration follows the program's settings: its mixer, its
// music and playlist folders and its own files. The settings screen rewrites
// mpd.conf with this at Save; the daemon reads it at its next start.
#pragma once

#include <string>

// What the daemon's configuration is rewritten from.
struct MpdConfInputs {
  std::string softwareVolume;
  std::string musicRoot;
  std::string playlistRoot;
  std::string programRoot;
};

// The new mpd.conf for the old one's text: every line in its order, except
// those outside a block whose key is one we write, then our lines.
std::string rewriteMpdConf(const std::string& old, const MpdConfInputs& inputs);
// The text's settings of our keys (outside blocks) are exactly ours.
bool mpdConfFollows(const std::string& text, const MpdConfInputs& inputs);
// Why text cannot go between the quotes of an mpd.conf value ("" when it can).
std::string unquotableReason(const std::string& text);
// Makes the file at path follow the inputs (a missing one counts as empty):
// left byte for byte when it already does, else rewritten whole or not at
// all. False when it does not follow them; the reason is printed.
bool rewriteMpdConfFile(const std::string& path, const MpdConfInputs& inputs);
