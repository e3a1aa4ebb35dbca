#include "core/albumArt.h"

#include <SDL/SDL_rotozoom.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>

#include "core/imageDecode.h"
#include "core/imageHeader.h"
#include "core/userFile.h"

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

// What became of a file the search tried.
enum class Taken { NOT_LOADED, DECODED, KEPT };
using Taker = std::function<Taken(const std::string& file)>;

// The first entry of dir ending in "jpg" (dot files skipped), taken. False
// when there is none or it does not load; the scan ends at that entry.
bool scanForJpg(const std::string& dir, const ArtLog& log, const Taker& take) {
  DirPtr listing(opendir(dir.c_str()));
  if (!listing) return false;
  while (const dirent* entry = readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.' || !endsWith(name, "jpg")) continue;
    const Taken taken = take(dir + name);
    if (taken == Taken::NOT_LOADED) log("Can't find any jpg in the directory");
    if (taken == Taken::DECODED) log("loaded " + dir + name);
    return taken != Taken::NOT_LOADED;
  }
  return false;
}

// What a cover may cost: more on disk, or more pixels by its header, and it
// is not decoded (a small file can declare a gigabyte of pixels).
constexpr std::size_t kMaxArtBytes = std::size_t{8} << 20;
constexpr std::uint64_t kMaxArtPixels = 16ULL * 1000 * 1000;

// Why the cover in bytes is not decoded; empty when it may be.
std::string refusalOf(std::string_view bytes) {
  const std::optional<ImageHeader> header = readImageHeader(bytes);
  if (!header) return "not a whole JPEG or PNG image";
  if (!pixelsAtMost(header->width, header->height, kMaxArtPixels)) return "more than 16 megapixels";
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

SurfacePtr decodeArt(std::string_view bytes, const std::atomic<bool>* cancel) {
  const std::string refusal = refusalOf(bytes);
  if (!refusal.empty()) {
    SDL_SetError("%s", refusal.c_str());
    return nullptr;
  }
  return decodeImage(bytes, cancel);
}

SurfacePtr loadArtImage(const std::string& file, const std::atomic<bool>* cancel) {
  // A named pipe or a device under an art name would stall the art thread
  // for good, and a huge file would keep the decoder busy.
  std::string why;
  const std::optional<std::string> bytes = readUserFile(file, kMaxArtBytes, &why);
  if (!bytes) {
    SDL_SetError("%s: %s", why.c_str(), file.c_str());
    return nullptr;
  }
  return decodeArt(*bytes, cancel);
}

bool ArtStamp::operator==(const ArtStamp& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modifiedNs == other.modifiedNs;
}

std::optional<ArtStamp> artStampOf(const std::string& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) return std::nullopt;
  return ArtStamp{info.st_dev, info.st_ino, info.st_size,
                  info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
}

FoundArt findAlbumArt(const std::string& path, const std::string& root, const ArtLog& log,
                      const std::optional<ArtStamp>& shown, const ArtLoader& load) {
  FoundArt found;
  // The cover in file, decoded unless it is the one shown, unchanged.
  const Taker take = [&](const std::string& file) {
    const std::optional<ArtStamp> stamp = artStampOf(file);
    if (stamp && stamp == shown) {
      log("unchanged " + file);
      found.kept = true;
    } else {
      found.image = load ? load(file) : loadArtImage(file);
      if (!found.image) return Taken::NOT_LOADED;
    }
    found.stamp = stamp;
    return found.kept ? Taken::KEPT : Taken::DECODED;
  };
  bool taken = false;
  if (!artPathAllowed(path, root)) {
    log("Not looking up art for an unsafe path: " + path);
  } else {
    const std::string dir = artDirectory(path);
    std::string candidate;
    for (const std::string& name : artCandidateNames(path)) {
      struct stat info {};
      if (stat((dir + name).c_str(), &info) == 0) {
        candidate = dir + name;
        break;
      }
      log("Can't find " + dir + name);
    }
    if (!candidate.empty()) {
      taken = take(candidate) != Taken::NOT_LOADED;
      if (!taken) log("Failed Image Load of " + candidate);
    }
    if (!taken && !path.empty()) taken = scanForJpg(dir, log, take);
  }
  if (!taken) {
    log("no art found, loading default");
    take("default.jpg");
  }
  return found;
}

SurfacePtr scaleArt(SDL_Surface* image, int width, int height) {
  if (!image || image->w <= 0 || image->h <= 0) return nullptr;
  SurfacePtr scaled(zoomSurface(image, static_cast<double>(width) / image->w,
                                static_cast<double>(height) / image->h, SMOOTHING_ON));
  if (!scaled || !SDL_GetVideoSurface()) return scaled;
  // A cover's transparent parts show the panel's background.
  const bool alpha = image->format->Amask != 0 && (image->flags & SDL_SRCALPHA) != 0;
  return SurfacePtr(alpha ? SDL_DisplayFormatAlpha(scaled.get()) : SDL_DisplayFormat(scaled.get()));
}
