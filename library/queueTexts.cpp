#include "library/queueTexts.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// A ref is a block number and an offset of 16 bits each: a record starts
// inside its block's first 64 KiB (a longer record has a block of its own).
constexpr uint32_t kBlockSize = 1u << 16;
constexpr uint32_t kMaxBlocks = 1u << 16;

size_t varintSize(size_t value) {
  size_t size = 1;
  for (; value >= 0x80; value >>= 7) ++size;
  return size;
}

char* putVarint(char* out, size_t value) {
  for (; value >= 0x80; value >>= 7) *out++ = static_cast<char>((value & 0x7f) | 0x80);
  *out++ = static_cast<char>(value);
  return out;
}

const char* getVarint(const char* in, size_t& value) {
  value = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*in++);
    value |= static_cast<size_t>(byte & 0x7f) << shift;
    if (byte < 0x80) return in;
  }
}

// A record: the title's length plus one (0 without a title), the artist's
// and the file's lengths, then the three texts.
struct Lengths {
  size_t title = 0, artist = 0, file = 0;
  bool titled = false;
  size_t header = 0;  // bytes of the three lengths
  size_t total() const { return header + title + artist + file; }
};

Lengths lengthsAt(const char* record) {
  Lengths l;
  size_t titleCode = 0;
  const char* p = getVarint(record, titleCode);
  p = getVarint(p, l.artist);
  p = getVarint(p, l.file);
  l.titled = titleCode > 0;
  l.title = l.titled ? titleCode - 1 : 0;
  l.header = static_cast<size_t>(p - record);
  return l;
}

}  // namespace

char* QueueTexts::room(size_t size, Ref& ref) {
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < size) {
    if (blocks_.size() >= kMaxBlocks) throw std::length_error("queue texts exceed their room");
    Block block;
    block.capacity = static_cast<uint32_t>(std::max<size_t>(kBlockSize, size));
    block.data = std::make_unique<char[]>(block.capacity);
    blocks_.push_back(std::move(block));
  }
  Block& block = blocks_.back();
  ref = static_cast<Ref>((blocks_.size() - 1) << 16 | block.used);
  char* at = block.data.get() + block.used;
  block.used += static_cast<uint32_t>(size);
  bytes_ += size;
  return at;
}

QueueTexts::Ref QueueTexts::add(std::string_view title, std::string_view artist,
                                std::string_view file, bool titled) {
  if (!titled) title = {};
  const size_t titleCode = titled ? title.size() + 1 : 0;
  const size_t size = varintSize(titleCode) + varintSize(artist.size()) +
                      varintSize(file.size()) + title.size() + artist.size() + file.size();
  Ref ref = 0;
  char* out = room(size, ref);
  out = putVarint(out, titleCode);
  out = putVarint(out, artist.size());
  out = putVarint(out, file.size());
  for (std::string_view text : {title, artist, file}) {
    if (text.empty()) continue;  // an empty view may have no data at all
    std::memcpy(out, text.data(), text.size());
    out += text.size();
  }
  return ref;
}

QueueTexts::View QueueTexts::at(Ref ref) const {
  const char* record = blocks_[ref >> 16].data.get() + (ref & 0xffff);
  const Lengths l = lengthsAt(record);
  const char* text = record + l.header;
  View view;
  view.titled = l.titled;
  view.title = {text, l.title};
  view.artist = {text + l.title, l.artist};
  view.file = {text + l.title + l.artist, l.file};
  return view;
}

size_t QueueTexts::sizeOf(Ref ref) const {
  return lengthsAt(blocks_[ref >> 16].data.get() + (ref & 0xffff)).total();
}

void QueueTexts::compact(const std::vector<Ref*>& refs) {
  std::vector<Ref*> order(refs);
  std::sort(order.begin(), order.end(), [](const Ref* a, const Ref* b) { return *a < *b; });
  std::vector<Block> old;
  old.swap(blocks_);
  bytes_ = 0;
  size_t freedBelow = 0;  // old blocks before this one are gone
  Ref lastOld = 0, lastNew = 0;
  bool any = false;
  for (Ref* ref : order) {
    // Several entries may share a record: it is moved once.
    if (any && *ref == lastOld) {
      *ref = lastNew;
      continue;
    }
    const size_t block = *ref >> 16;
    for (; freedBelow < block; ++freedBelow) old[freedBelow] = Block();
    const char* record = old[block].data.get() + (*ref & 0xffff);
    const size_t size = lengthsAt(record).total();
    Ref moved = 0;
    std::memcpy(room(size, moved), record, size);
    lastOld = *ref;
    lastNew = *ref = moved;
    any = true;
  }
}

void QueueTexts::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  bytes_ = 0;
}
