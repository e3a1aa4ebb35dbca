// One tag line of the album-art panel: a fixed label ("Artist: ") and the
// current song's value, placed by the skin ("sk_" + name + "_x/_y").
#pragma once

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <string>

#include "core/config.h"
#include "player/button.h"

class ID3Button final : public Button {
public:
  // font: the panel's tag font, shared, not owned (may be null: nothing shows).
  ID3Button(std::string label, std::string name, TTF_Font* font);

  // Colour from sk_seek_textColor; renders the label and a blank.
  void init(Config& config) override;
  // The label followed by value. Not marked for redrawing: the panel
  // repaints its labels forced.
  void setText(const std::string& value);
  void updateStatus(int, const mpd_Status*, bool) override {}
  // The text at imageRect's corner, inside the panel's clip and over the
  // background the panel restored.
  void draw(SDL_Surface* screen, SDL_Surface* bg, bool force) override;

  // The text shown now (label and value), for tests.
  const std::string& text() const { return text_; }

  std::string label;
  std::string itemName;
  TTF_Font* font = nullptr;
  SDL_Color textColor{};
  SurfacePtr textSurface;
  bool hasLabel = false;

private:
  void render(const std::string& text);
  std::string text_;
};
