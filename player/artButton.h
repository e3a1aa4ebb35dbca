// The album-art panel of the full-screen now-playing view: the current
// song's cover, which a tap or NP_FLIP_ART slides away to uncover the tag
// lines. It also makes the art request on every song change, in every view.
#pragma once

#include <SDL/SDL.h>

#include <array>
#include <memory>
#include <string>

#include "core/commands.h"
#include "core/config.h"
#include "core/mpdClient.h"
#include "core/sdlHandles.h"
#include "core/threadFunctions.h"
#include "player/button.h"
#include "player/id3Button.h"

// The tag slots, in drawing order.
enum ArtTag {
  TAG_TITLE, TAG_ARTIST, TAG_ALBUM, TAG_GENRE, TAG_TRACK, TAG_TYPE, TAG_DATE,
  TAG_COMPOSER, TAG_DISC, TAG_PERFORMER, TAG_COMMENT, TAG_RATE, TAG_FREQ, TAG_COUNT
};

// The codec label of a song file: " MP3", " OGG", " AAC", "FLAC" or " ".
std::string codecLabel(const std::string& file);
// A sample rate in kHz as the panel prints it: 44100 gives "44.1".
std::string kiloHertz(unsigned sampleRate);

class ArtButton final : public Button {
public:
  ArtButton(artThreadParms_t& artParms, std::string label, std::string name);

  using Button::init;
  // Place from "sk_" + name + "_x/_y/_width/_height", the tag font
  // (sk_font_id3, sk_font_id3_size) and the tag lines of sk_full_art_btn_list.
  void init(Config& config, int code);
  // Taps inside flip, holds inside ask for the touch popup; NP_FLIP_ART
  // flips; MENU_SELECT after a flip gives the code.
  int processCommand(int command, GuiPos& pos);
  using Button::updateStatus;
  // Follows the song (the art request, the tag lines), the bit rate and the
  // sample rate. Returns needsRedraw.
  bool updateStatus(int changes, const mpd_Status* status, bool updating, mpd_Connection* connection,
                    Config& config);
  // One step of the slide, the lines and the art (the one shown so far
  // while a new one loads). True while a load is pending: the new art
  // wants a repaint when it comes.
  bool draw2(SDL_Surface* screen, SDL_Surface* bg, bool force);
  // No song: empty tag lines and the default art.
  void showNoSong();

  // A tag line, null unless the skin lists it.
  ID3Button* tagLine(int slot) const { return tags[static_cast<size_t>(slot)].get(); }

  bool selected = false;
  std::string label;
  std::string itemName;
  int code = 0;
  bool hasLabel = false;
  artThreadParms_t& artParms;
  bool showInfo = false;
  SDL_Rect artSrcRect{0, 0, 160, 160};
  SDL_Rect touchRect{};
  bool sliding = false;
  std::array<std::unique_ptr<ID3Button>, TAG_COUNT> tags;

private:
  void flip();
  void followSong(mpd_Connection* connection, Config& config);
  void setTag(int slot, const std::string& value);

  ArtRequester requester_;
  FontPtr tagFont_;
};
