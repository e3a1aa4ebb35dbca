// Finding, loading and scaling a song's cover art. The search itself is
// plain file-system work, kept apart from the art thread so it can be
// exercised on its own.
#pragma once

#include <functional>
#include <string>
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

// Decodes a JPEG or PNG file, judged by its contents; anything else (or a
// broken file) gives null. Other formats are refused so that a file from
// the music tree never reaches the rarely used decoders.
SurfacePtr loadArtImage(const std::string& file);

// The art for path: the candidates in the song's directory, then the first
// entry of that directory ending in "jpg", then "default.jpg" in the working
// directory. Each step reports on log. Null when nothing loads.
SurfacePtr findAlbumArt(const std::string& path, const std::string& root, const ArtLog& log,
                        const ArtLoader& load = loadArtImage);

// The image scaled with smoothing to width x height, in the display format
// when a video mode is set. Null when scaling fails.
SurfacePtr scaleArt(SDL_Surface* image, int width, int height);
