/*
 * Keeps three playback settings as key=value text: reading starts from the defaults and replaces
 * them one by one, and writing builds the whole text before handing it to the atomic writer.
 */
#include "core/stateFile.h"

#include <exception>

#include "core/config.h"
#include "core/fileWriter.h"

// Both ends pass: 1 and 20 stay, 0 and 21 become 10.
int restoredVolStep(int saved) { return saved < 1 || saved > 20 ? 10 : saved; }

SavedState readStateFile(const std::string& path) {
  SavedState state;
  try {
    Config file(path);
    state.found = true;
    state.view = file.getItemAsNum("mode");
    state.volIndex = restoredVolStep(file.getItemAsNum("vol"));
    state.playing = file.getItemAsNum("playing");
  } catch (const std::exception&) {
    // No state yet: the defaults stand.
  }
  return state;
}

std::string formatStateFile(int view, int volIndex, bool playing) {
  return "mode=" + std::to_string(view) + "\nvol=" + std::to_string(volIndex) +
         "\nplaying=" + (playing ? "1" : "0") + "\n";
}

bool writeStateFile(int view, int volIndex, bool playing, const std::string& path) {
  return writeFileAtomically(path, formatStateFile(view, volIndex, playing));
}
