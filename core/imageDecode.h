// Decoding an image file already read into memory. A PNG is read with
// libpng itself: SDL_image 1.2 ignores a short read there, and a file cut
// short then spins in libpng for ever, printing a warning per turn. Here
// reading past the end is an error, and libpng's warnings are not printed.
#pragma once

#include <atomic>
#include <string_view>

#include "core/sdlHandles.h"

// The image in bytes: a PNG as 24-bit RGB, or 32-bit RGBA when it has any
// transparency (an alpha channel or a transparent colour); any other format
// through SDL_image. Null when it does not decode, or as soon as cancel is
// set while it decodes.
SurfacePtr decodeImage(std::string_view bytes, const std::atomic<bool>* cancel = nullptr);
