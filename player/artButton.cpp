/*
 * Shows the current song's cover and, once flipped, slides it off to uncover lines of tag text.
 * init places the panel and builds a line for each tag the skin lists, so until it has run there
 * are no lines to fill or draw. updateStatus turns change bits into line texts and, on a song
 * change, an art request; processCommand only sets flags. draw2 moves the slide one step and
 * paints from those flags, then lowers needsRedraw, which the other methods raise.
 */
#include "player/artButton.h"

#include <cstdio>
#include <sstream>
#include <utility>

#include "core/blit.h"
#include "core/hitTest.h"
#include "core/screenUpdate.h"
#include "core/skinNumbers.h"

namespace {

struct TagKind {
  const char* key;    // "sk_" + the list item
  const char* label;  // the fixed text before the value
};

// Indexed by ArtTag, so the rows must stay in the order of that enum.
const TagKind kTags[TAG_COUNT] = {
    {"sk_title", "Title: "},         {"sk_artist", "Artist: "},   {"sk_album", "Album: "},
    {"sk_genre", "Genre: "},         {"sk_track", "Track: "},     {"sk_type", "Type: "},
    {"sk_date", "Date: "},           {"sk_composer", "Composer: "}, {"sk_disc", "Disc: "},
    {"sk_performer", "Performer: "}, {"sk_comment", "Comment: "}, {"sk_rate", "Rate: "},
    {"sk_freq", "Freq: "}};

}  // namespace

// The match is case-sensitive: "a.MP3" gives " ". A name without a dot is compared whole.
std::string codecLabel(const std::string& file) {
  const size_t dot = file.rfind('.');
  const std::string ext = dot == std::string::npos ? file : file.substr(dot + 1);
  if (ext == "mp3") return " MP3";
  if (ext == "ogg") return " OGG";
  if (ext == "mp4" || ext == "m4p" || ext == "m4a") return " AAC";
  if (ext == "flac") return "FLAC";
  return " ";
}

// The stream's default six significant digits hide the float's rounding error and drop trailing
// zeros: 48000 gives "48".
std::string kiloHertz(unsigned sampleRate) {
  std::ostringstream out;
  out << static_cast<float>(sampleRate) * 0.001f;
  return out.str();
}

ArtButton::ArtButton(artThreadParms_t& artParms, std::string label, std::string name)
    : Button(name, "overlay"),
      label(std::move(label)),
      itemName(std::move(name)),
      artParms(artParms),
      requester_(artParms) {
  // The parameter of the same name has been moved from by now, so the member is asked.
  hasLabel = !this->label.empty();
}

void ArtButton::init(Config& config, int code) {
  const std::string prefix = "sk_" + itemName;
  clearRect = skinRect(config, prefix);
  imageRect = clearRect;
  touchRect = clearRect;
  this->code = code;

  const std::string fontPath = config.getItem("sk_font_id3");
  // The tag lines borrow this font as a raw pointer, so it is opened before they are made.
  tagFont_ = openFont(fontPath, skinNumber(config, "sk_font_id3_size"));
  if (!tagFont_) std::printf("Unable to open the tag font: %s\n", fontPath.c_str());

  // Only items that end in a comma count.
  const std::string list = config.getItem(prefix + "_btn_list");
  size_t start = 0;
  // "title,artist," gives "title" (0 to 5) and "artist" (6 to 12). Spaces are not trimmed, so "
  // artist" matches no key and is ignored.
  for (size_t comma = list.find(','); comma != std::string::npos;
       start = comma + 1, comma = list.find(',', start)) {
    const std::string item = list.substr(start, comma - start);
    for (int slot = 0; slot < TAG_COUNT; ++slot) {
      if ("sk_" + item != kTags[slot].key) continue;
      auto line = std::make_unique<ID3Button>(kTags[slot].label, item, tagFont_.get());
      line->init(config);
      // Stored by slot, so the lines draw in enum order whatever the list's order; an item listed
      // twice replaces its first line.
      tags[static_cast<size_t>(slot)] = std::move(line);
    }
  }
  artSrcRect = SDL_Rect{0, 0, 160, 160};
}

int ArtButton::processCommand(int command, GuiPos& pos) {
  if (command <= 0) return command;
  switch (command) {
    case TOUCH_TAP:
    case TOUCH_HOLD: {
      if (!strictlyInside(pos, touchRect)) return command;
      if (command == TOUCH_HOLD) return SHOW_TOUCH_POPUP;
      flip();
      return code;
    }
    case MENU_SELECT:
      return selected ? code : command;
    case NP_FLIP_ART:
      flip();
      return code;
    default:
      return command;
  }
}

// A flip in mid-slide turns back from the offset reached, as artSrcRect is left alone.
void ArtButton::flip() {
  selected = true;
  showInfo = !showInfo;
  sliding = true;
  needsRedraw = true;
}

bool ArtButton::updateStatus(int changes, const mpd_Status* status, bool, mpd_Connection* connection,
                             Config& config) {
  // A request held back while the thread was busy goes out once it is idle.
  if (requester_.offer()) needsRedraw = true;
  if (changes <= 0 || !status) return needsRedraw;
  if (changes & CHANGE_BITRATE) setTag(TAG_RATE, std::to_string(status->bitRate) + " kbps");
  if (changes & CHANGE_SAMPLERATE) setTag(TAG_FREQ, kiloHertz(status->sampleRate) + " khz");
  if (changes & CHANGE_SONG) followSong(connection, config);
  return needsRedraw;
}

void ArtButton::followSong(mpd_Connection* connection, Config& config) {
  // The adapter reads the whole reply and keeps the first song.
  const std::unique_ptr<MpdSong> song = connection ? connection->currentSong() : nullptr;
  if (!song) {
    showNoSong();
    return;
  }
  if (!song->file.empty()) setTag(TAG_TYPE, codecLabel(song->file));
  // A song without a title shows its name, and failing that its file path.
  setTag(TAG_TITLE, !song->title.empty() ? song->title
                    : !song->name.empty() ? song->name
                                          : song->file);
  setTag(TAG_ARTIST, song->artist);
  setTag(TAG_ALBUM, song->album);
  setTag(TAG_GENRE, song->genre);
  setTag(TAG_TRACK, song->track);
  setTag(TAG_DATE, song->date);
  setTag(TAG_COMPOSER, song->composer);
  setTag(TAG_DISC, song->disc);
  setTag(TAG_PERFORMER, song->performer);
  setTag(TAG_COMMENT, song->comment);
  // The thread refuses a daemon path that would leave the music root.
  requester_.request(config.getItem("albumArtRoot"), song->file);
  needsRedraw = true;
}

void ArtButton::showNoSong() {
  // Stops before the bit rate and sample rate, which come from the status and not from the song.
  for (int slot = 0; slot < TAG_RATE; ++slot) setTag(slot, "");
  // An empty path: no song, so no image under the music root stands for it.
  requester_.request("", "");
  needsRedraw = true;
}

void ArtButton::setTag(int slot, const std::string& value) {
  // Slots the skin does not list are null, so callers can set any tag unchecked.
  if (ID3Button* line = tagLine(slot)) line->setText(value);
}

bool ArtButton::draw2(SDL_Surface* screen, SDL_Surface* bg, bool force) {
  if (requester_.offer()) needsRedraw = true;
  // While the thread loads, the art shown so far stays; the new art
  // follows once it is there.
  const bool loading = requester_.loading();
  if (!needsRedraw && !force && !loading) return false;

  // Unlike restoreBackground, no background leaves the area as it is.
  SDL_SetClipRect(screen, &clearRect);
  markDrawn(screen, clearRect);
  copyBackground(bg, screen, clearRect);
  // The lines go under the art, which still covers part of them during a slide.
  if (showInfo || sliding) {
    for (auto& line : tags)
      if (line) line->draw(screen, bg, true);
  }

  // The offset is the first art row shown: 0 is the whole cover, 160 none of it. Ten rows a draw
  // take 16 draws from end to end, and the next draw ends the slide.
  Sint16 y = artSrcRect.y;
  if (showInfo && sliding) {
    if (y <= 159) y = static_cast<Sint16>(y + 10);
    else sliding = false;
  } else if (sliding) {
    if (y > 0) y = static_cast<Sint16>(y - 10);
    else sliding = false;
  }
  artSrcRect.y = y;

  SDL_Surface* art = requester_.art();
  if (!(showInfo && !sliding)) blitAt(art, screen, clearRect, &artSrcRect);
  needsRedraw = false;
  // Read before the art was fetched, so a load that ends during this draw still gets another
  // repaint.
  return loading;
}
