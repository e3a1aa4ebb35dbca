// Finding, loading and scaling a song's cover art. The search itself is
// plain file-system work, kept apart from the art thread so it can be
// exercised on its own.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sdlHandles.h"

// The directory part of an art request: up to and including the last "/",
// empty when there is none.
std::string artDirectory(const std::string& path);

// The 18 file names looked for in the song's directory, in order. The 9th
// and 10th are the song's file name with its extension replaced by "jpg"
// and "png"; a name without an extension gets ".jpg" and ".png" appended.
std::vector<std::string> artCandidateNames(const std::string& path);

// False when the part of path that came from the daemon (what follows root,
// or the whole path when it does not start with root) is absolute, holds a
// ".." component or is a URL: such a path is never looked up.
bool artPathAllowed(const std::string& path, const std::string& root);

using ArtLog = std::function<void(const std::string& line)>;
using ArtLoader = std::function<SurfacePtr(const std::string& file)>;

// Decodes a cover held in bytes: a JPEG or PNG, judged by its contents, of
// at most 16 megapixels by its header. Anything else (or a broken image, or
// one cut short) gives null, with the reason in SDL_GetError(). Other
// formats are refused so that a file from the music tree never reaches the
// rarely used decoders. A set cancel ends a PNG's decode at once.
SurfacePtr decodeArt(std::string_view bytes, const std::atomic<bool>* cancel = nullptr);

// The cover in file (at most 8 MiB, a regular file), decoded by decodeArt.
SurfacePtr loadArtImage(const std::string& file, const std::atomic<bool>* cancel = nullptr);

// A cover's file as it was when it was read: while it stays so, the art
// made from it is still right and needs no new decode.
struct ArtStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modifiedNs = 0;
  bool operator==(const ArtStamp& other) const;
};
std::optional<ArtStamp> artStampOf(const std::string& file);

struct FoundArt {
  SurfacePtr image;               // null when nothing loads, and when kept
  bool kept = false;              // the cover chosen is the shown one's file, unchanged
  std::optional<ArtStamp> stamp;  // of the chosen cover's file
};

// The art for path: the candidates in the song's directory, then the first
// entry of that directory ending in "jpg", then "default.jpg" in the working
// directory. Each step reports on log. A cover whose file matches shown is
// not decoded again (kept). No image when nothing loads. Files are loaded
// with load, or loadArtImage when it is empty.
FoundArt findAlbumArt(const std::string& path, const std::string& root, const ArtLog& log,
                      const std::optional<ArtStamp>& shown = std::nullopt,
                      const ArtLoader& load = {});

// The image scaled with smoothing to width x height, in the display format
// when a video mode is set; with its alpha channel when the image has one.
// Null when scaling fails.
SurfacePtr scaleArt(SDL_Surface* image, int width, int height);
