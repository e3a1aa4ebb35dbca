// Any bytes decoded as a cover: no crash, no hang, and (as the decoders
// allocate only what the header check allowed) no huge allocation.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/albumArt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  decodeArt(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
