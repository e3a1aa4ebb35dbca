// The command translator: the "keys" bindings turn key, joystick and touch
// events into command codes per view, with holds, auto-repeat, combinations,
// taps, long touches and swipes.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/mpdClient.h"
#include "core/stopwatch.h"

class CommandFactory {
public:
  // Reads "keys"; throws std::runtime_error("CONFIG: Unable to open key config
  // file: keys") when it cannot be opened. The arguments are not used.
  CommandFactory(mpd_Connection* connection, std::vector<int>& volumeTable);

  int keyDown(int key, int view);
  int keyUp(int key, int view);
  int keyPopup(int key, int view, int current);
  int mouseDown(int view, int x, int y);
  int mouseUp(int view, int x, int y);
  // Once per frame: holds, repeats and swipes; x and y follow the finger.
  int checkRepeat(int command, int prevCommand, int view, int& x, int& y);
  // Microseconds the current press has lasted while the hold timer runs, else 0.
  long getHoldTime();

private:
  int processKeyDown(int view);
  int processKeyUp(int view);
  int processDelayKey(int view);
  bool checkKey(const std::string& name);
  bool checkDelayKey(const std::string& name);
  void processValue(std::string name, std::string value);
  void readKeyConfigFile(std::istream& file);
  void resetPress();

  int pressedKey = -1;
  int secondKey = -1;
  bool comboMode = false;
  Stopwatch holdTimer;
  std::map<std::string, std::vector<int>> keyBindings;
  std::map<std::string, std::vector<int>> holdBindings;
  std::map<std::string, std::vector<std::pair<int, int>>> comboBindings;
  bool holdFired = false;
  bool repeatOn = false;
  int pressX = 0;
  int pressY = 0;
  bool touchMoved = false;
};

// The stick as arrow keys: the eight threshold tests for one axis event.
// Returns the command of the last test that fired, or `command` when none did.
struct StickState {
  bool up = false, down = false, left = false, right = false;
};
int stickToKeys(CommandFactory& factory, StickState& state, int axis, int value, int view,
                bool popupShown, int command);
