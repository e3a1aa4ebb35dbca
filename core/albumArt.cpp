#include "core/albumArt.h"

#include <SDL/SDL_image.h>
#include <SDL/SDL_rotozoom.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/userFile.h"

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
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
  DirPtr listing(opendir(dir.c_str()));
  if (!listing) return nullptr;
  while (const dirent* entry = readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.' || !endsWith(name, "jpg")) continue;
    SurfacePtr image = load(dir + name);
    log(image ? "loaded " + dir + name : "Can't find any jpg in the directory");
    return image;
  }
  return nullptr;
}

// What a cover may cost: more on disk, or more pixels by its header, and it
// is not decoded (a small file can declare a gigabyte of pixels).
constexpr std::size_t kMaxArtBytes = std::size_t{8} << 20;
constexpr long long kMaxArtPixels = 16LL * 1000 * 1000;
// A JPEG whose frame header is not among its first segments is refused.
constexpr int kMaxJpegSegments = 512;

bool readAt(int fd, off_t offset, unsigned char* out, size_t size) {
  return ::pread(fd, out, size, offset) == static_cast<ssize_t>(size);
}

unsigned bigEndian(const unsigned char* bytes, int count) {
  unsigned value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// Width and height as a PNG's or JPEG's header declares them; false when
// the header cannot be read.
bool declaredSize(int fd, long long& width, long long& height) {
  unsigned char head[24];
  if (!readAt(fd, 0, head, sizeof head)) return false;
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (std::equal(kPng, kPng + 8, head)) {
    width = bigEndian(head + 16, 4);
    height = bigEndian(head + 20, 4);
    return true;
  }
  if (head[0] != 0xff || head[1] != 0xd8) return false;
  off_t at = 2;
  for (int segment = 0; segment < kMaxJpegSegments; ++segment) {
    unsigned char marker[9];
    if (!readAt(fd, at, marker, 4) || marker[0] != 0xff) return false;
    const unsigned char type = marker[1];
    // Start-of-frame markers; 0xc4, 0xc8 and 0xcc are tables, not frames.
    if (type >= 0xc0 && type <= 0xcf && type != 0xc4 && type != 0xc8 && type != 0xcc) {
      if (!readAt(fd, at + 4, marker + 4, 5)) return false;
      height = bigEndian(marker + 5, 2);
      width = bigEndian(marker + 7, 2);
      return true;
    }
    at += 2 + static_cast<off_t>(bigEndian(marker + 2, 2));
  }
  return false;
}

// Why the cover at fd is not decoded; empty when it may be. Its size on
// disk was judged when it was opened.
std::string tooCostly(int fd) {
  long long width = 0;
  long long height = 0;
  if (!declaredSize(fd, width, height)) return "";  // the decoders judge it
  if (width * height > kMaxArtPixels) return "more than 16 megapixels";
  return "";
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
  const std::string stem =
      dot == std::string::npos || dot == 0 ? file + "." : file.substr(0, dot + 1);
  return {"cover.jpg",        "cover.png",         "folder.jpg",        "folder.png",
          "Cover.jpg",        "Cover.png",         "Folder.jpg",        "Folder.png",
          stem + "jpg",       stem + "png",        "AlbumArt.jpg",      "albumart.jpg",
          "AlbumArt.png",     "albumart.png",      "AlbumArtSmall.jpg", "albumartsmall.jpg",
          "AlbumArtSmall.png", "albumartsmall.png"};
}

bool artPathAllowed(const std::string& path, const std::string& root) {
  const std::string song =
      !root.empty() && path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : path;
  if (!song.empty() && song[0] == '/') return false;
  if (song.find("://") != std::string::npos) return false;
  size_t start = 0;
  while (start <= song.size()) {
    size_t end = song.find('/', start);
    if (end == std::string::npos) end = song.size();
    if (song.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

SurfacePtr loadArtImage(const std::string& file) {
  // A named pipe or a device under an art name would stall the art thread
  // for good, and a huge file would keep the decoder busy.
  std::string refusal;
  const int fd = openUserFile(file, kMaxArtBytes, &refusal);
  FILE* stream = nullptr;
  if (fd >= 0) {
    refusal = tooCostly(fd);
    if (refusal.empty()) stream = ::fdopen(fd, "rb");
    if (!stream) ::close(fd);
  }
  if (!stream) {
    SDL_SetError("%s: %s", refusal.c_str(), file.c_str());
    return nullptr;
  }
  RWPtr rw(SDL_RWFromFP(stream, 1));
  if (!rw) {
    std::fclose(stream);
    return nullptr;
  }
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
    if (!found.empty()) {
      image = load(found);
      if (!image) log("Failed Image Load of " + found);
    }
    if (!image && !path.empty()) image = scanForJpg(dir, log, load);
  }
  if (!image) {
    log("no art found, loading default");
    image = load("default.jpg");
  }
  return image;
}

SurfacePtr scaleArt(SDL_Surface* image, int width, int height) {
  if (!image || image->w <= 0 || image->h <= 0) return nullptr;
  SurfacePtr scaled(zoomSurface(image, static_cast<double>(width) / image->w,
                                static_cast<double>(height) / image->h, SMOOTHING_ON));
  if (!scaled || !SDL_GetVideoSurface()) return scaled;
  return SurfacePtr(SDL_DisplayFormat(scaled.get()));
}
