// Any bytes through the cover header check: no crash, no overflow, no hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/imageHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const std::optional<ImageHeader> header = readImageHeader(bytes))
    pixelsAtMost(header->width, header->height, 16000000);
  return 0;
}
