// The settings screen: nine settings, each with its list of values, then
// Save and Cancel. Save stores the values, applies a new CPU clock and,
// when the daemon's settings changed, brings its mpd.conf in line.
#pragma once

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/config.h"
#include "core/gp2xregs.h"
#include "core/mpdClient.h"
#include "core/notice.h"
#include "core/scroller.h"
#include "core/sdlHandles.h"
#include "dialogs/keyboard.h"
#include "dialogs/mpdConfRewrite.h"

// Row action codes of the settings screen.
constexpr int SETTING_CLOCK = 21;
constexpr int SETTING_LANGUAGE = 22;
constexpr int SETTING_SKIN = 23;
constexpr int SETTING_SOFT_VOLUME = 24;
constexpr int SETTING_CLOCK_LOCKED = 25;
constexpr int SETTING_INSTALL_PATH = 26;
constexpr int SETTING_MUSIC_PATH = 27;
constexpr int SETTING_PLAYLIST_PATH = 28;
constexpr int SETTING_ART_PATH = 29;
constexpr int SETTING_SPACER = 99;
constexpr int SETTING_SAVE = 8;
constexpr int SETTING_CANCEL = 0;

class PlayerSettings : public Scroller {
public:
  static constexpr std::size_t kSettingItems = 9;

  // rows is the page size plus one, halved at set-up (two lines per item).
  PlayerSettings(mpd_Connection* connection, SDL_Surface* screen, SDL_Surface* bg, TTF_Font* font,
                 SDL_Rect& listRect, Config& config, int rowHeight, int rows, GP2XRegs& regs,
                 Keyboard& keyboard);
  ~PlayerSettings() override;
  PlayerSettings(const PlayerSettings&) = delete;
  PlayerSettings& operator=(const PlayerSettings&) = delete;

  int processCommand(int command, GuiPos& pos);
  void draw(bool force, long frameDur, bool covered);

  void initAll();
  void setOptionsText();
  // False when something could not be saved; the screen then shows why.
  bool saveOptions();
  // False when mpd.conf does not follow the settings (a reason is printed).
  bool updateMpdConf();
  // What the title line shows in place of the title ("" for none).
  const std::string& noticeText() const { return notice.text(); }
  void initItemIndexLookup() override;

protected:
  MpdConfInputs mpdConfInputs() const;
  void applyClock();
  void startEntry();
  void stepValue(int direction);
  void acceptText();
  int select();
  int tap(const GuiPos& pos);

  GP2XRegs& regs;
  std::vector<std::vector<std::string>> valueLists;
  std::vector<std::size_t> selectedValues;
  std::vector<std::string> drawValues;
  Keyboard& keyboard;
  SurfacePtr titleSurface;
  Notice notice;
  // The last rewrite of mpd.conf in this run failed: the next Save tries again.
  bool mpdConfBehind = false;
};
