// The hidden state file ".tovkState": the view, the volume step and whether
// playback ran when the last run ended.
#pragma once

#include <string>

struct SavedState {
  bool found = false;  // the file could be read
  int view = 0;
  int volIndex = 10;
  int playing = 0;
};

// A saved step outside 1..20 restores as 10 (so a saved 0 does too).
int restoredVolStep(int saved);

// Reads the file as key=value lines; a missing or unreadable file gives the
// defaults with found false, and nothing is printed.
SavedState readStateFile(const std::string& path = ".tovkState");

// "mode=V\nvol=I\nplaying=P\n".
std::string formatStateFile(int view, int volIndex, bool playing);

// Written whole or not at all; false when it could not be written.
bool writeStateFile(int view, int volIndex, bool playing,
                    const std::string& path = ".tovkState");
