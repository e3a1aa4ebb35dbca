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

// The new mpd.conf for the old one's text: the kept lines, then ours.
std::string rewriteMpdConf(const std::string& old, const MpdConfInputs& inputs);
// Why text cannot go between the quotes of an mpd.conf value ("" when it can).
std::string unquotableReason(const std::string& text);
// Rewrites the file at path (a missing one counts as empty), whole or not at
// all. False when it was left as it was; the reason is printed.
bool rewriteMpdConfFile(const std::string& path, const MpdConfInputs& inputs);
