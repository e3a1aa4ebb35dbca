#include "core/imageDecode.h"

#include <SDL/SDL_image.h>
#include <png.h>

#include <cstring>

#include "core/imageHeader.h"

namespace {

// What libpng reads from.
struct PngInput {
  std::string_view bytes;
  std::size_t at = 0;
  const std::atomic<bool>* cancel = nullptr;
};

void readPngBytes(png_structp png, png_bytep out, png_size_t count) {
  auto& input = *static_cast<PngInput*>(png_get_io_ptr(png));
  if (input.cancel && input.cancel->load()) png_error(png, "cancelled");
  if (count > input.bytes.size() - input.at) png_error(png, "cut short");
  std::memcpy(out, input.bytes.data() + input.at, count);
  input.at += count;
}

void stopPng(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignorePngWarning(png_structp, png_const_charp) {}

// libpng's two structures, one owner.
class PngReader {
public:
  PngReader() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, stopPng, ignorePngWarning);
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~PngReader() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Masks for pixels stored R, G, B (and A) in that byte order.
struct ByteOrderMasks {
  Uint32 r, g, b, a;
};
ByteOrderMasks byteOrderMasks(bool alpha) {
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
  return alpha ? ByteOrderMasks{0xff000000, 0x00ff0000, 0x0000ff00, 0x000000ff}
               : ByteOrderMasks{0xff0000, 0x00ff00, 0x0000ff, 0};
#else
  return {0x000000ff, 0x0000ff00, 0x00ff0000, alpha ? 0xff000000u : 0u};
#endif
}

// Everything libpng may leave by its error jump: this function owns
// nothing, and what it made lives on in out.
bool readPng(const PngReader& reader, SurfacePtr& out) {
  png_structp png = reader.png();
  png_infop info = reader.info();
  if (setjmp(png_jmpbuf(png))) return false;
  // Only the pixels and their transparency are used; text, profiles and
  // the like are passed over unread.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const bool alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                     png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);  // palettes, small grey depths and tRNS to 8-bit channels
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int channels = alpha ? 4 : 3;
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * channels)
    png_error(png, "unexpected row layout");
  const ByteOrderMasks masks = byteOrderMasks(alpha);
  out.reset(SDL_CreateRGBSurface(SDL_SWSURFACE, static_cast<int>(width), static_cast<int>(height),
                                 8 * channels, masks.r, masks.g, masks.b, masks.a));
  if (!out) png_error(png, "no surface");
  auto* pixels = static_cast<png_bytep>(out->pixels);
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y)
      png_read_row(png, pixels + static_cast<std::size_t>(y) * out->pitch, nullptr);
  // The chunks after the pixels are read too: a file cut there is damaged.
  png_read_end(png, nullptr);
  return true;
}

SurfacePtr decodePng(std::string_view bytes, const std::atomic<bool>* cancel) {
  PngReader reader;
  if (!reader.png() || !reader.info()) return nullptr;
  PngInput input{bytes, 0, cancel};
  png_set_read_fn(reader.png(), &input, readPngBytes);
  SurfacePtr image;
  if (!readPng(reader, image)) {
    SDL_SetError("damaged PNG image");
    return nullptr;
  }
  return image;
}

}  // namespace

SurfacePtr decodeImage(std::string_view bytes, const std::atomic<bool>* cancel) {
  if (startsAsPng(bytes)) return decodePng(bytes, cancel);
  if (cancel && cancel->load()) return nullptr;
  return SurfacePtr(IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1));
}
