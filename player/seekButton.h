// The seek bar: the current song's progress between its time texts; a tap
// on the bar seeks. It also keeps the elapsed seconds for the bookmarks.
#pragma once

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <string>

#include "core/textCache.h"
#include "player/button.h"

// Layouts of the time texts (sk_seek_timeType); any other value shows as
// TIME_ELAPSED_TOTAL.
constexpr int TIME_BOTH_BEFORE = 0;        // elapsed/total [bar]
constexpr int TIME_BOTH_AFTER = 1;         // [bar] elapsed/total
constexpr int TIME_ELAPSED_TOTAL = 2;      // elapsed [bar] total
constexpr int TIME_ELAPSED_REMAINING = 3;  // elapsed [bar] -remaining

class SeekButton final : public Button {
public:
  explicit SeekButton(std::string name);

  void init(Config& config) override;
  void updateStatus(int changes, const mpd_Status* status, bool force) override;
  // No song: no times and an empty bar, until the next status.
  void showNoSong();
  using Button::draw;
  // Paints when forced, or when changed and not covered.
  virtual void draw(SDL_Surface* screen, SDL_Surface* bg, bool force, long frameDuration,
                    bool covered);
  // Always the command unchanged; a tap on the bar seeks on the connection.
  int processCommand(int command, GuiPos& pos, mpd_Connection* connection);

  int elapsedTime() const { return elapsed; }
  // 187 -> "3:07"; "-" before it for the remaining time.
  static std::string formattedTime(int seconds);
  static std::string formattedRemaining(int seconds);
  // The width kept for the left text, from a sample of zeros.
  void setDisplayNumWidth();

  int barWidth = 0;
  int textWidth = 0;
  int yOffset = 0;
  int timeType = TIME_BOTH_BEFORE;
  int barStart = 0;
  int elapsed = 0;
  int total = 0;
  int remaining = 0;
  int songPos = 0;
  std::string totalText;
  std::string elapsedText;
  std::string remainingText;
  FontPtr font;
  SDL_Color textColor{255, 255, 255, 0};  // white unless the skin says otherwise

private:
  void drawText(SDL_Surface* screen, const std::string& text, int x, int y) const;
  void setRemaining();
  void setFill();
  mutable TextCache texts;  // the total time is rendered once per song
  bool noSong_ = false;
};
