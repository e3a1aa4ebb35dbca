/*
 * Looks for a cover picture near a song, decodes it and scales it for display. findAlbumArt checks
 * the path, takes the first candidate name that exists, falls back to a directory scan and finally
 * to a default picture. Log and loader are passed in by the caller, so the search itself decodes
 * nothing. No state is kept between calls, and a null SurfacePtr stands for failure throughout.
 */
#include "core/albumArt.h"

#include <SDL/SDL_image.h>
#include <SDL/SDL_rotozoom.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <memory>

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
  // The size test comes first, because the subtraction would wrap around for a text shorter than
  // the tail.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

struct RWCloser {
  void operator()(SDL_RWops* rw) const { SDL_RWclose(rw); }
};
using RWPtr = std::unique_ptr<SDL_RWops, RWCloser>;

// The first entry of dir ending in "jpg" (dot files skipped), loaded. Null
// when there is none or it does not load; the scan ends at that entry.
SurfacePtr scanForJpg(const std::string& dir, const ArtLog& log, const ArtLoader& load) {
  // A path without a slash gives an empty dir, which fails to open, so the working directory is
  // not scanned.
  DirPtr listing(opendir(dir.c_str()));
  if (!listing) return nullptr;
  // Entries come in the file system's order, not sorted, so with several pictures the choice can
  // differ between machines.
  while (const dirent* entry = readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.' || !endsWith(name, "jpg")) continue;
    SurfacePtr image = load(dir + name);
    log(image ? "loaded " + dir + name : "Can't find any jpg in the directory");
    return image;
  }
  return nullptr;
}

}  // namespace

std::string artDirectory(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::vector<std::string> artCandidateNames(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  // The extension is what follows the file name's last "."; a leading dot
  // marks a hidden file, not an extension.
  const size_t dot = file.rfind('.');
  // The stem keeps its dot: "song.mp3" gives "song.", "README" gives "README." and ".hidden" gives
  // ".hidden.".
  const std::string stem =
      dot == std::string::npos || dot == 0 ? file + "." : file.substr(0, dot + 1);
  return {"cover.jpg",        "cover.png",         "folder.jpg",        "folder.png",
          "Cover.jpg",        "Cover.png",         "Folder.jpg",        "Folder.png",
          stem + "jpg",       stem + "png",        "AlbumArt.jpg",      "albumart.jpg",
          "AlbumArt.png",     "albumart.png",      "AlbumArtSmall.jpg", "albumartsmall.jpg",
          "AlbumArtSmall.png", "albumartsmall.png"};
}

bool artPathAllowed(const std::string& path, const std::string& root) {
  // The root needs its trailing slash: "/music/a/b.mp3" less "/music/" leaves "a/b.mp3", but less
  // "/music" it leaves "/a/b.mp3", which the next test refuses.
  const std::string song =
      !root.empty() && path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : path;
  if (!song.empty() && song[0] == '/') return false;
  if (song.find("://") != std::string::npos) return false;
  size_t start = 0;
  // Walks the components between slashes. Only a component that is exactly ".." is refused, so
  // "a..b/c" passes.
  while (start <= song.size()) {
    size_t end = song.find('/', start);
    if (end == std::string::npos) end = song.size();
    if (song.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

SurfacePtr loadArtImage(const std::string& file) {
  // Opened without blocking and read only when it is a plain file: a named
  // pipe or a device under an art name would stall the art thread for good.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  FILE* stream = nullptr;
  // Asks about the open descriptor, not the name, so the check and the read concern the same file.
  // From a successful fdopen on, the stream owns the descriptor.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) stream = ::fdopen(fd, "rb");
  if (!stream) {
    ::close(fd);
    SDL_SetError("not a regular file: %s", file.c_str());
    return nullptr;
  }
  // The 1 makes closing rw close the stream too; if no rw comes back, the stream must be closed by
  // hand.
  RWPtr rw(SDL_RWFromFP(stream, 1));
  if (!rw) {
    std::fclose(stream);
    return nullptr;
  }
  // The type tests put the read position back, so the next test and the decoder start at the first
  // byte.
  if (IMG_isJPG(rw.get())) return SurfacePtr(IMG_LoadJPG_RW(rw.get()));
  if (IMG_isPNG(rw.get())) return SurfacePtr(IMG_LoadPNG_RW(rw.get()));
  SDL_SetError("not a JPEG or PNG image: %s", file.c_str());
  return nullptr;
}

SurfacePtr findAlbumArt(const std::string& path, const std::string& root, const ArtLog& log,
                        const ArtLoader& load) {
  SurfacePtr image;
  if (!artPathAllowed(path, root)) {
    log("Not looking up art for an unsafe path: " + path);
  } else {
    const std::string dir = artDirectory(path);
    std::string found;
    for (const std::string& name : artCandidateNames(path)) {
      struct stat info {};
      if (stat((dir + name).c_str(), &info) == 0) {
        found = dir + name;
        break;
      }
      log("Can't find " + dir + name);
    }
    // The first existing name is final: if it does not load, the remaining candidates are not
    // tried and the scan takes over.
    if (!found.empty()) {
      image = load(found);
      if (!image) log("Failed Image Load of " + found);
    }
    if (!image && !path.empty()) image = scanForJpg(dir, log, load);
  }
  // A refused path ends up here as well, so it still gets the default picture.
  if (!image) {
    log("no art found, loading default");
    image = load("default.jpg");
  }
  return image;
}

// Each axis has its own factor, so proportions are not kept: 500x250 to 100x100 uses 0.2 and 0.4.
// The size test prevents a division by zero.
SurfacePtr scaleArt(SDL_Surface* image, int width, int height) {
  if (!image || image->w <= 0 || image->h <= 0) return nullptr;
  SurfacePtr scaled(zoomSurface(image, static_cast<double>(width) / image->w,
                                static_cast<double>(height) / image->h, SMOOTHING_ON));
  // SDL_DisplayFormat needs a video mode; without one the scaled image is returned as it is.
  if (!scaled || !SDL_GetVideoSurface()) return scaled;
  return SurfacePtr(SDL_DisplayFormat(scaled.get()));
}
