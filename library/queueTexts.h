// The texts of the queue's entries packed into large blocks: a full queue
// of a big library holds 100,000 entries or more, and string objects of
// their own would cost more than the texts themselves. An entry refers to
// its texts by a 32-bit reference; texts no longer referred to stay until
// compact() moves the live ones together.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class QueueTexts {
public:
  using Ref = uint32_t;

  // One entry's texts as stored; title is empty when the song has none.
  struct View {
    std::string_view title, artist, file;
    bool titled = false;
  };

  Ref add(std::string_view title, std::string_view artist, std::string_view file, bool titled);
  // Valid until the next add, compact or clear.
  View at(Ref ref) const;

  // Bytes held in blocks, and the bytes of the texts ref stands for.
  size_t bytes() const { return bytes_; }
  size_t sizeOf(Ref ref) const;

  // Keeps only the texts refs name, rewriting each ref in place. The blocks
  // are freed as the move passes them, so the texts are never held twice.
  void compact(const std::vector<Ref*>& refs);
  void clear();

private:
  struct Block {
    std::unique_ptr<char[]> data;
    uint32_t used = 0, capacity = 0;
  };
  // Where a record of size bytes goes: at the end of the last block, or in
  // a new one.
  char* room(size_t size, Ref& ref);

  std::vector<Block> blocks_;
  size_t bytes_ = 0;
};
