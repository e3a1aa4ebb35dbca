// A private X server for end-to-end runs: Xvfb on a display number it picks
// itself, keys typed with xdotool, screenshots with ImageMagick's import.
#pragma once

#include <sys/types.h>

#include <string>

class Xvfb {
public:
  Xvfb();   // 320x240x16, no TCP; returns once the display answers a client
  ~Xvfb();  // ends the server
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return display_; }
  // "DISPLAY=:N" for Program's environment.
  std::string displayEnv() const { return "DISPLAY=" + display_; }
  // Presses and releases one key (an X keysym name such as "Up" or "x").
  void key(const std::string& keysym) const;
  void keyDown(const std::string& keysym) const;
  void keyUp(const std::string& keysym) const;
  // Holds a key past the hold threshold, then lets go.
  void hold(const std::string& keysym) const;
  // A window of the program is mapped.
  bool hasWindow() const;
  // The whole screen as a PNG at path.
  bool screenshot(const std::string& path) const;

private:
  int xdotool(const std::string& args) const;
  pid_t pid_ = -1;
  std::string display_;
};

// The X keysym of the first plain key (not a hold, not a combination) that
// the keys file text binds to command, as the program reads the file; ""
// when the command has none.
std::string keysymFor(const std::string& keysText, const std::string& command);
// The same for the first hold binding (HOLD_...).
std::string holdKeysymFor(const std::string& keysText, const std::string& command);
