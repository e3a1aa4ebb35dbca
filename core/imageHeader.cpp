#include "core/imageHeader.h"

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::string_view kJpegEnd("\xff\xd9", 2);

// JPEG marker codes.
constexpr int kStartOfImage = 0xd8;
constexpr int kStartOfScan = 0xda;

int byteAt(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

std::uint32_t bigEndian(std::string_view bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | static_cast<std::uint32_t>(byteAt(bytes, at + i));
  return value;
}

std::optional<ImageHeader> pngHeader(std::string_view bytes) {
  // libpng takes nothing but a 13-byte IHDR as the first chunk.
  if (bytes.size() < 24 || !startsAsPng(bytes)) return std::nullopt;
  if (bigEndian(bytes, 8, 4) != 13 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  return ImageHeader{ImageKind::PNG, bigEndian(bytes, 16, 4), bigEndian(bytes, 20, 4)};
}

// Start-of-frame markers: every 0xcN but the tables 0xc4 and 0xcc and the
// reserved 0xc8.
bool isFrame(int code) {
  return code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc;
}

// Markers without a segment: restarts and TEM.
bool standsAlone(int code) { return code == 0x01 || (code >= 0xd0 && code <= 0xd7); }

// Segments a decoder reads or passes over before the scan: tables,
// restart interval, line count, application data and comments.
bool isTableOrData(int code) {
  return code == 0xc4 || code == 0xcc || code == 0xdb || code == 0xdc || code == 0xdd ||
         (code >= 0xe0 && code <= 0xef) || code == 0xfe;
}

// The code of the next marker at or after at, which is left just past the
// code; -1 at the end. As in a decoder: other bytes before a marker are
// passed over, any number of 0xff fill bytes may precede its code, and
// 0xff 0x00 is no marker.
int nextMarker(std::string_view bytes, std::size_t& at) {
  for (;;) {
    while (at < bytes.size() && byteAt(bytes, at) != 0xff) ++at;
    while (at < bytes.size() && byteAt(bytes, at) == 0xff) ++at;
    if (at >= bytes.size()) return -1;
    const int code = byteAt(bytes, at++);
    if (code != 0) return code;
  }
}

std::optional<ImageHeader> jpegHeader(std::string_view bytes) {
  if (bytes.size() < 2 || byteAt(bytes, 0) != 0xff || byteAt(bytes, 1) != kStartOfImage)
    return std::nullopt;
  std::optional<ImageHeader> frame;
  std::size_t at = 2;
  for (;;) {
    const int code = nextMarker(bytes, at);
    if (code < 0) return std::nullopt;
    if (standsAlone(code)) continue;
    // A second start, an end before the scan or an unknown marker: the
    // decoder gives no image.
    if (!isFrame(code) && !isTableOrData(code) && code != kStartOfScan) return std::nullopt;
    // The segment's length counts its own two bytes.
    if (bytes.size() - at < 2) return std::nullopt;
    const std::size_t length = bigEndian(bytes, at, 2);
    if (length < 2 || bytes.size() - at < length) return std::nullopt;
    if (isFrame(code)) {
      // Length, precision, height, width and the component count.
      if (frame || length < 8) return std::nullopt;
      frame = ImageHeader{ImageKind::JPEG, bigEndian(bytes, at + 5, 2), bigEndian(bytes, at + 3, 2)};
    } else if (code == kStartOfScan) {
      if (!frame) return std::nullopt;
      // Coded data never holds this pair: without it the file was cut short.
      if (bytes.find(kJpegEnd, at + length) == std::string_view::npos) return std::nullopt;
      return frame;
    }
    at += length;
  }
}

}  // namespace

bool startsAsPng(std::string_view bytes) {
  return bytes.substr(0, kPngSignature.size()) == kPngSignature;
}

std::optional<ImageHeader> readImageHeader(std::string_view bytes) {
  if (auto png = pngHeader(bytes)) return png;
  return jpegHeader(bytes);
}

bool pixelsAtMost(std::uint64_t width, std::uint64_t height, std::uint64_t limit) {
  return width == 0 || height <= limit / width;
}
