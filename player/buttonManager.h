// The button bar: the status buttons the skin lists in sk_btn_list (volume,
// combined random and repeat, random, repeat, seek), drawn on every view and
// offered every frame's command.
#pragma once

#include <SDL/SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/config.h"
#include "core/mpdClient.h"
#include "player/button.h"
#include "player/seekButton.h"

class ButtonManager {
public:
  // Builds and initialises the listed buttons. The mutex is not used: the
  // bar runs inside the frame's lock.
  ButtonManager(mpd_Connection* connection, SDL_mutex* mutex, SDL_Surface* screen,
                SDL_Surface* bg, Config& config, std::vector<int>& volumeTable);
  ~ButtonManager();
  ButtonManager(const ButtonManager&) = delete;
  ButtonManager& operator=(const ButtonManager&) = delete;

  void updateStatus(int changes, const mpd_Status* status, bool force);
  // covered: the overlay or the keyboard is shown; only the seek bar then
  // holds back its unforced paints.
  void draw(bool force, long frameDuration, bool covered);
  // A tap on random, repeat or the combined button gives its toggle code; a
  // tap on the seek bar seeks and passes on. Anything else passes unchanged.
  int processCommand(int command, GuiPos& pos);

  // The current song's elapsed seconds as the seek bar last saw them (0
  // without a seek bar), and as text: 187 -> "003_07".
  int elapsedTime() const;
  std::string formattedElapsedTime() const;

  // The buttons built, or null.
  VolButton* volume() const { return volButton.get(); }
  RndRptButton* randomRepeat() const { return rndRptButton.get(); }
  RndButton* random() const { return rndButton.get(); }
  RptButton* repeat() const { return rptButton.get(); }
  SeekButton* seek() const { return seekButton.get(); }

private:
  mpd_Connection* connection;
  SDL_Surface* screen;
  SDL_Surface* bg;
  Config& config;
  std::unique_ptr<VolButton> volButton;
  std::unique_ptr<RndRptButton> rndRptButton;
  std::unique_ptr<RndButton> rndButton;
  std::unique_ptr<RptButton> rptButton;
  std::unique_ptr<SeekButton> seekButton;
};

// The items of sk_btn_list: each piece of text that ends at a ","; text
// after the last "," is not an item.
std::vector<std::string> buttonListItems(const std::string& list);
