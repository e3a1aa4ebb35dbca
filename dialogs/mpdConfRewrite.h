// The daemon's configuration follows the program's settings: its mixer and
// its music and playlist folders; its own files (database, state, pid, log)
// stay where it keeps them. The settings screen rewrites mpd.conf with this
// at a Save that changes one of those settings; the daemon reads it at its
// next start.
#pragma once

#include <string>

// What the daemon's configuration is rewritten from.
struct MpdConfInputs {
  std::string softwareVolume;
  std::string musicRoot;
  std::string playlistRoot;
  std::string programRoot;

  bool operator==(const MpdConfInputs& other) const {
    return softwareVolume == other.softwareVolume && musicRoot == other.musicRoot &&
           playlistRoot == other.playlistRoot && programRoot == other.programRoot;
  }
  bool operator!=(const MpdConfInputs& other) const { return !(*this == other); }
};

// The new mpd.conf for the old one's text: every line in its order, except
// those outside a block of the mixer and the two folders, then those lines
// as the settings say, then the daemon's files the old text does not set
// (in the program folder).
std::string rewriteMpdConf(const std::string& old, const MpdConfInputs& inputs);
// The text's mixer and folder lines (outside blocks) are exactly ours, and
// it sets every daemon file.
bool mpdConfFollows(const std::string& text, const MpdConfInputs& inputs);
// Why text cannot go between the quotes of an mpd.conf value ("" when it can).
std::string unquotableReason(const std::string& text);
// Makes the file at path follow the inputs (a missing one counts as empty):
// left byte for byte when it already does, else rewritten whole or not at
// all; a file with a block left open is not rewritten. False when it does
// not follow them; the reason is printed.
bool rewriteMpdConfFile(const std::string& path, const MpdConfInputs& inputs);
