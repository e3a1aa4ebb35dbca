// What an image file says of itself before it is decoded: its kind and the
// size its decoder will allocate. The bytes are read as the decoders read
// them, so a file cannot show this check one size and the decoder another.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class ImageKind { PNG, JPEG };

struct ImageHeader {
  ImageKind kind = ImageKind::PNG;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The header of the PNG or JPEG image held in bytes. Nothing when the bytes
// are neither, or the header cannot be judged: cut short, malformed, a JPEG
// without a frame before its scan or without an end after it.
std::optional<ImageHeader> readImageHeader(std::string_view bytes);

// The bytes begin with the PNG signature.
bool startsAsPng(std::string_view bytes);

// width * height is at most limit (no overflow for any width and height).
bool pixelsAtMost(std::uint64_t width, std::uint64_t height, std::uint64_t limit);
