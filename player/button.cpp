/*
 * Loads skin pictures for on-screen elements, repaints them after a daemon status change, and
 * turns taps into command codes. init must run first, since it sets the rectangles that painting
 * and hit tests use. From then on updateStatus records the new state and sets needsRedraw, and
 * draw restores the background, blits and clears that flag. A tap does not alter the shown state:
 * it returns a code, and the picture follows with a later status.
 */
#include "player/button.h"

#include <SDL/SDL_image.h>

#include <cstdio>
#include <utility>

#include "core/blit.h"
#include "core/hitTest.h"
#include "core/skinNumbers.h"

Button::Button(std::string name, std::string kind)
    : name(std::move(name)), kind(std::move(kind)) {}

std::string Button::keyPrefix() const { return "sk_" + name.substr(0, name.find('_')); }

std::string Button::imageDir(Config& config) const {
  const std::string key = kind == "overlay" ? "sk_overlay" : kind;
  return kind + "s/" + config.getItem(key) + "/";
}

// imageRect starts as the skin's rectangle and takes the size of the back image, or of the fore
// image when there is no back. With neither loaded it keeps the skin's size, so hit still has an
// area to test.
void Button::init(Config& config) {
  const std::string prefix = keyPrefix();
  clearRect = skinRect(config, prefix);
  imageRect = clearRect;

  const std::string dir = imageDir(config);
  backImage = loadImage(dir + name + "_back.png");
  hasBack = backImage != nullptr;
  if (hasBack) {
    imageRect.w = static_cast<Uint16>(backImage->w);
    imageRect.h = static_cast<Uint16>(backImage->h);
  } else {
    std::printf("Unable to load button image: %s\n", IMG_GetError());
  }
  foreImage = loadImage(dir + name + ".png");
  hasFore = foreImage != nullptr;
  if (hasFore) {
    if (!hasBack) {
      imageRect.w = static_cast<Uint16>(foreImage->w);
      imageRect.h = static_cast<Uint16>(foreImage->h);
    }
  } else {
    std::printf("Unable to load alt button image: %s\n", IMG_GetError());
  }
  srcRect = SDL_Rect{0, 0, imageRect.w, imageRect.h};
}

void Button::updateStatus(int, const mpd_Status*, bool) {}

void Button::draw(SDL_Surface* screen, SDL_Surface* bg, bool force) {
  if (!force && !needsRedraw) return;
  // Restoring comes first because a fore image cut narrower than last time would leave the old,
  // wider part on screen.
  restore(screen, bg);
  if (hasBack) blitAt(backImage.get(), screen, imageRect);
  if (hasFore) blitAt(foreImage.get(), screen, imageRect, &srcRect);
  needsRedraw = false;
}

void Button::restore(SDL_Surface* screen, SDL_Surface* bg) const {
  restoreBackground(screen, bg, clearRect);
}

bool Button::hit(const GuiPos& pos) const {
  return strictlyInside(pos, imageRect);
}

// v only moves forward, so each entry is written once. With a table starting 0, 2, 5, entry 0 gets
// step 0, entries 1 and 2 get step 1, and 3 to 5 get step 2. A step whose percent is not above the
// ones before it gets no entry.
void buildVolStepOf(const std::vector<int>& volumeTable, int (&volStepOf)[101]) {
  int v = 0;
  for (int i = 0; i <= 20 && i < static_cast<int>(volumeTable.size()); ++i) {
    while (v <= 100 && v <= volumeTable[i]) volStepOf[v++] = i;
  }
  while (v <= 100) volStepOf[v++] = 20;
}

int volStepFor(const int (&volStepOf)[101], int volume, int previous) {
  return volume >= 0 && volume <= 100 ? volStepOf[volume] : previous;
}

// Volume.

VolButton::VolButton() : Button("vol", "skin") {}

void VolButton::init(Config& config, std::vector<int>& volumeTable) {
  // The base init has to run first: barWidth is the full width of the loaded image, and later
  // updates scale from it.
  Button::init(config);
  barWidth = imageRect.w;
  buildVolStepOf(volumeTable, volStepOf);
}

void VolButton::updateStatus(int changes, const mpd_Status* status, bool) {
  if (!status || !(changes & CHANGE_VOLUME)) return;
  level = volStepFor(volStepOf, status->volume, level);
  // Multiplying before dividing keeps the fraction until the end: a bar 150 wide at level 7 shows
  // 1050 / 20 = 52 pixels, while 7 / 20 first would give 0.
  srcRect.w = static_cast<Uint16>(barWidth * level / 20);
  needsRedraw = true;
}

int VolButton::processCommand(int command, GuiPos&) { return command; }

// Random and repeat.

ToggleButton::ToggleButton(std::string name, int changeBit, int mpd_Status::*field,
                           int tapResult)
    : Button(std::move(name), "skin"), changeBit(changeBit), field(field), tapResult(tapResult) {}

RndButton::RndButton() : ToggleButton("rnd", CHANGE_RANDOM, &mpd_Status::random, PL_RND) {}

RptButton::RptButton() : ToggleButton("rpt", CHANGE_REPEAT, &mpd_Status::repeat, PL_RPT) {}

void ToggleButton::updateStatus(int changes, const mpd_Status* status, bool) {
  if (!status || !(changes & changeBit)) return;
  on = status->*field == 1;
  needsRedraw = true;
}

void ToggleButton::draw(SDL_Surface* screen, SDL_Surface* bg, bool force) {
  if (!force && !needsRedraw) return;
  restore(screen, bg);
  if (on && hasFore) blitAt(foreImage.get(), screen, imageRect);
  if (!on && hasBack) blitAt(backImage.get(), screen, imageRect);
  needsRedraw = false;
}

int ToggleButton::processCommand(int command, GuiPos& pos) {
  if (command == TOUCH_TAP && hit(pos)) return tapResult;
  return command;
}

// Random and repeat in one.

RndRptButton::RndRptButton() : Button("rndrpt", "skin") {}

void RndRptButton::init(Config& config) {
  Button::init(config);
  const std::string file = config.getItem(keyPrefix() + "_foreImage2");
  foreImage2 = file.empty() ? nullptr : loadImage("skins/" + config.getItem("skin") + "/" + file);
  if (!foreImage2) {
    std::printf("Unable to load alt 2 button image: %s\n",
                file.empty() ? "no sk_rndrpt_foreImage2 in the skin" : IMG_GetError());
  }
  // All three images are needed; with one missing, draw restores the background and paints no
  // picture.
  enabled = hasBack && hasFore && foreImage2;
}

int RndRptButton::modeOf(const mpd_Status& status) {
  int mode = RNDRPT_OFF;
  if (status.repeat == 1) mode = RNDRPT_REPEAT;
  // Repeat has to be judged before this line, which reads mode: with both on it goes 0, 1, 2, with
  // random alone 0, 3.
  if (status.random == 1) mode = mode == RNDRPT_REPEAT ? RNDRPT_BOTH : RNDRPT_RANDOM;
  return mode;
}

void RndRptButton::updateStatus(int changes, const mpd_Status* status, bool) {
  if (!status || !(changes & (CHANGE_REPEAT | CHANGE_RANDOM))) return;
  rndRptMode = modeOf(*status);
  needsRedraw = true;
}

void RndRptButton::draw(SDL_Surface* screen, SDL_Surface* bg, bool force) {
  if (!force && !needsRedraw) return;
  restore(screen, bg);
  if (enabled) {
    if (rndRptMode == RNDRPT_REPEAT || rndRptMode == RNDRPT_BOTH) blitAt(backImage.get(), screen, imageRect);
    if (rndRptMode == RNDRPT_RANDOM || rndRptMode == RNDRPT_BOTH) blitAt(foreImage.get(), screen, imageRect);
  }
  needsRedraw = false;
}

int RndRptButton::processCommand(int command, GuiPos& pos) {
  if (command == TOUCH_TAP && hit(pos)) return PL_TOGGLE_RND_RPT;
  return command;
}
