// Skin buttons: every on-screen element whose place, size and pictures come
// from the skin ("sk_" + name + "_x/_y/_width/_height", name_back.png and
// name.png), and the four status buttons of the button bar.
#pragma once

#include <SDL/SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/config.h"
#include "core/mpdClient.h"
#include "core/sdlHandles.h"

class Button {
public:
  // Stores the name and the kind ("skin" or "overlay"); loads nothing.
  Button(std::string name, std::string kind);

  // Reads the skin keys and loads the two images.
  virtual void init(Config& config);
  // The frame's daemon status; the base takes no notice of it.
  virtual void updateStatus(int changes, const mpd_Status* status, bool force);
  // Paints when forced or when needsRedraw is set.
  virtual void draw(SDL_Surface* screen, SDL_Surface* bg, bool force);

  // Where the images go (and the hit area): the skin's x and y, the image's size.
  SDL_Rect imageRect{};
  // The skin's rectangle: restored from the background before each paint.
  SDL_Rect clearRect{};
  // The part of the fore image that a plain paint shows.
  SDL_Rect srcRect{};
  bool hasBack = false;
  bool hasFore = false;
  std::string name;
  // Shared from the load on, so a copied element (menu items are held by
  // value) draws the same pictures without loading them again.
  std::shared_ptr<SDL_Surface> backImage;
  std::shared_ptr<SDL_Surface> foreImage;
  bool needsRedraw = true;
  std::string kind;

protected:
  // Owners delete each element through its own class.
  ~Button() = default;

  // "sk_" + the name up to its first "_": "seek_big" reads the keys of "seek".
  std::string keyPrefix() const;
  // The directory the element's images come from, ending in "/".
  std::string imageDir(Config& config) const;
  // Clip to clearRect and restore it from the background.
  void restore(SDL_Surface* screen, SDL_Surface* bg) const;
  // A tap strictly inside imageRect (a point on an edge is outside).
  bool hit(const GuiPos& pos) const;
};

// Volume step lookup: entry v is the smallest step whose percent in the
// volume table is at least v.
// Built in one pass over the table; a table that ends below 100 leaves the
// rest at step 20, one that goes past 100 writes nothing past entry 100.
void buildVolStepOf(const std::vector<int>& volumeTable, int (&volStepOf)[101]);
// The step for a daemon volume; a volume outside 0 to 100 (-1: the daemon
// has no volume just now) gives `previous`, so no lookup leaves the table.
int volStepFor(const int (&volStepOf)[101], int volume, int previous);

// The volume bar: the empty bar whole, the full bar's left part by level.
class VolButton final : public Button {
public:
  VolButton();
  // The bar calls this one, not the virtual init. volumeTable: the percent
  // of each step 0 to 20.
  void init(Config& config, std::vector<int>& volumeTable);
  void updateStatus(int changes, const mpd_Status* status, bool force) override;
  // Takes no touch: always the command unchanged.
  int processCommand(int command, GuiPos& pos);

  int volStepOf[101] = {};
  int barWidth = 0;

private:
  using Button::init;
  int level = 20;  // the step shown; full until the first volume
};

// Random (or repeat): the fore image while on, the back image while off; a
// tap asks for the toggle.
class ToggleButton : public Button {
public:
  void updateStatus(int changes, const mpd_Status* status, bool force) override;
  void draw(SDL_Surface* screen, SDL_Surface* bg, bool force) override;
  int processCommand(int command, GuiPos& pos);

  bool on = true;

protected:
  ToggleButton(std::string name, int changeBit, int mpd_Status::*field, int tapResult);
  ~ToggleButton() = default;

private:
  int changeBit;
  int mpd_Status::*field;
  int tapResult;
};

class RndButton final : public ToggleButton {
public:
  RndButton();
};

class RptButton final : public ToggleButton {
public:
  RptButton();
};

constexpr int RNDRPT_OFF = 0;
constexpr int RNDRPT_REPEAT = 1;
constexpr int RNDRPT_BOTH = 2;
constexpr int RNDRPT_RANDOM = 3;

// Random and repeat in one: the back image for repeat, the fore image for
// random, both for both, nothing for neither.
class RndRptButton final : public Button {
public:
  RndRptButton();
  void init(Config& config) override;
  void updateStatus(int changes, const mpd_Status* status, bool force) override;
  void draw(SDL_Surface* screen, SDL_Surface* bg, bool force) override;
  int processCommand(int command, GuiPos& pos);

  SurfacePtr foreImage2;  // only has to load: it is never drawn
  bool enabled = true;
  int rndRptMode = RNDRPT_OFF;

private:
  static int modeOf(const mpd_Status& status);
};
