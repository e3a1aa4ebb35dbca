// The header check that keeps a cover from costing more than it may: the
// size a PNG or JPEG declares, read as the decoders read it, and the forms
// that cannot be judged.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/imageHeader.h"

namespace {

// Big-endian, high byte first, as both formats store numbers: 9000 is 0x2328 and gives 0x23, 0x28.
// The braces build the string from a list of characters, so a zero byte is kept and does not end
// it. Bits above the low 16 are dropped.
std::string be16(unsigned value) {
  return {static_cast<char>(value >> 8 & 0xff), static_cast<char>(value & 0xff)};
}
std::string be32(std::uint32_t value) { return be16(value >> 16) + be16(value & 0xffff); }

// A JPEG segment: the marker, its length (counting itself) and payload.
std::string segment(int code, const std::string& payload) {
  // The length counts its own two bytes but not the marker's, so a payload of "x" gets 3. Payloads
  // must stay within 65533 bytes, or be16 would cut the length.
  return std::string("\xff") + static_cast<char>(code) + be16(static_cast<unsigned>(payload.size() + 2)) +
         payload;
}
// Height goes before width, the reverse of the parameters and of a PNG. The explicit lengths
// matter: the last four bytes end in a zero that a plain literal would lose.
std::string frame(unsigned width, unsigned height, int code = 0xc0) {
  return segment(code, std::string("\x08", 1) + be16(height) + be16(width) + std::string("\x01\x01\x11\x00", 4));
}
// Start and end are bare markers with no length field, so they don't go through segment().
const std::string kSoi("\xff\xd8", 2);
const std::string kEoi("\xff\xd9", 2);
// The coded data follows the scan's segment and is not counted in its length, so a reader has to
// search it for the next marker.
const std::string kScan = segment(0xda, std::string("\x01\x01\x00\x00\x3f\x00", 6)) + "coded";
// Filler tables placed ahead of the frame, so that its size has to be found past other segments.
const std::string kTables = segment(0xdb, std::string(65, '\x01')) + segment(0xc4, std::string(20, '\x02'));

// The codes cycle through 0xe1 to 0xee, all application segments. Each takes 5 bytes, so 100,000
// of them make 500,000 bytes before the frame.
std::string manySegments(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += segment(0xe1 + i % 14, "x");
  return out;
}

std::string png(std::uint32_t width, std::uint32_t height) {
  // The 13 counts the two sizes and the five bytes after them. The closing checksum is left at
  // zero, not computed, so the PNG cases pass only if the reader does not verify it.
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(width) + be32(height) +
         std::string("\x08\x02\x00\x00\x00", 5) + be32(0);
}

}  // namespace

// The first size found cannot be returned at once: a file that stops inside its scan is refused,
// and so is one with a second frame (64 x 64, then 9000 x 9000). Bytes after the end marker change
// nothing.
TEST(ImageHeader, SizesAsTheDecoderReadsThem) {
  const struct {
    const char* what;
    std::string bytes;
    // When false, the kind and sizes in the row are placeholders that are never compared.
    bool judged;
    ImageKind kind;
    std::uint32_t width, height;
  } cases[] = {
      {"a PNG", png(640, 480), true, ImageKind::PNG, 640, 480},
      {"a PNG of the largest size", png(0xffffffff, 0xffffffff), true, ImageKind::PNG, 0xffffffff,
       0xffffffff},
      {"a plain JPEG", kSoi + kTables + frame(500, 400) + kScan + kEoi, true, ImageKind::JPEG, 500, 400},
      {"a progressive JPEG", kSoi + frame(300, 200, 0xc2) + kScan + kEoi, true, ImageKind::JPEG, 300, 200},
      {"fill bytes before the frame marker",
       kSoi + kTables + "\xff\xff\xff\xff" + frame(9000, 9000) + kScan + kEoi, true, ImageKind::JPEG,
       9000, 9000},
      {"fill bytes before every marker",
       kSoi + "\xff\xff" + kTables + "\xff" + frame(9000, 9000) + "\xff\xff\xff" + kScan + kEoi, true,
       ImageKind::JPEG, 9000, 9000},
      {"the frame after 600 segments", kSoi + manySegments(600) + frame(9000, 9000) + kScan + kEoi,
       true, ImageKind::JPEG, 9000, 9000},
      {"the frame after 100,000 segments",
       kSoi + manySegments(100000) + frame(16000, 16000) + kScan + kEoi, true, ImageKind::JPEG,
       16000, 16000},
      {"stray bytes and a stuffed zero between segments",
       kSoi + kTables + std::string("junk\xff\x00more", 10) + frame(9000, 9000) + kScan + kEoi, true,
       ImageKind::JPEG, 9000, 9000},
      {"restart markers between segments", kSoi + "\xff\xd0\xff\xd7" + frame(64, 64) + kScan + kEoi,
       true, ImageKind::JPEG, 64, 64},
      {"data after the end", kSoi + frame(64, 48) + kScan + kEoi + "trailing", true, ImageKind::JPEG,
       64, 48},

      {"nothing", "", false, ImageKind::PNG, 0, 0},
      {"a BMP", "BM\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00", false,
       ImageKind::PNG, 0, 0},
      {"a PNG cut inside its header", png(640, 480).substr(0, 20), false, ImageKind::PNG, 0, 0},
      {"a PNG whose first chunk is not IHDR",
       std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "tEXt" + be32(1) + be32(1) + std::string(9, 'x'),
       false, ImageKind::PNG, 0, 0},
      {"a JPEG cut before its frame", kSoi + kTables, false, ImageKind::PNG, 0, 0},
      {"a JPEG cut inside its frame", kSoi + kTables + frame(9000, 9000).substr(0, 7), false,
       ImageKind::PNG, 0, 0},
      {"a JPEG cut inside its scan", kSoi + frame(64, 64) + kScan, false, ImageKind::PNG, 0, 0},
      {"a JPEG whose scan comes before a frame", kSoi + kScan + frame(64, 64) + kEoi, false,
       ImageKind::PNG, 0, 0},
      {"a JPEG with two frames", kSoi + frame(64, 64) + frame(9000, 9000) + kScan + kEoi, false,
       ImageKind::PNG, 0, 0},
      {"a JPEG that ends before its frame", kSoi + kEoi + frame(64, 64) + kScan + kEoi, false,
       ImageKind::PNG, 0, 0},
      {"a JPEG with a second start", kSoi + kSoi + frame(64, 64) + kScan + kEoi, false, ImageKind::PNG,
       0, 0},
      {"an unknown marker", kSoi + segment(0x02, "x") + frame(64, 64) + kScan + kEoi, false,
       ImageKind::PNG, 0, 0},
      {"a segment length below 2", kSoi + "\xff\xe0" + be16(1) + frame(64, 64) + kScan + kEoi, false,
       ImageKind::PNG, 0, 0},
      {"a segment longer than the file", kSoi + "\xff\xe0" + be16(60000) + "x", false, ImageKind::PNG,
       0, 0},
      {"a frame too short to hold its size", kSoi + segment(0xc0, "\x08\x01\x00") + kScan + kEoi,
       false, ImageKind::PNG, 0, 0},
      {"only fill bytes", kSoi + std::string(5000, '\xff'), false, ImageKind::PNG, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<ImageHeader> header = readImageHeader(c.bytes);
    // An assertion, not an expectation: past this point a judged case has a header to dereference,
    // and a mismatch ends the test.
    ASSERT_EQ(header.has_value(), c.judged);
    if (!header) continue;
    EXPECT_EQ(header->kind, c.kind);
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
  }
}

TEST(ImageHeader, PixelCountsNeverOverflow) {
  // The limit itself is within: 4000 x 4000 is exactly 16,000,000, and one more row is too many.
  constexpr std::uint64_t kLimit = 16000000;
  const struct {
    // 64 bits wide, so that products can wrap: 0x100000001 x 0xffffffff00000001 comes out as 1,
    // which a plain multiply and compare would accept. A zero side counts as within, so dividing
    // the limit by a side needs a zero check first.
    std::uint64_t width, height;
    bool within;
  } cases[] = {
      {4000, 4000, true},
      {4000, 4001, false},
      {16000000, 1, true},
      {1, 16000001, false},
      {0, 0xffffffff, true},
      {0xffffffff, 0, true},
      {0xffffffff, 0xffffffff, false},  // the largest a PNG can declare
      {0x100000000, 0x100000000, false},  // the product wraps to 0 in 64 bits
      {0x100000001, 0xffffffff00000001, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pixelsAtMost(c.width, c.height, kLimit), c.within) << c.width << " x " << c.height;
}
