// The packed texts of the queue: what goes in comes out, also after the
// texts no entry refers to are dropped.
#include "library/queueTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Texts {
  std::string title, artist, file;
  bool titled;
};

void expectAt(const QueueTexts& texts, QueueTexts::Ref ref, const Texts& want) {
  const QueueTexts::View got = texts.at(ref);
  EXPECT_EQ(got.titled, want.titled);
  EXPECT_EQ(got.title, want.titled ? want.title : "");
  EXPECT_EQ(got.artist, want.artist);
  EXPECT_EQ(got.file, want.file);
}

TEST(QueueTextsTest, EveryKindOfTextComesBackAfterTheDeadOnesAreDropped) {
  const std::vector<Texts> kinds = {
      {"Song", "Me/You", "A/B/tagged.ogg", true},
      {"", "", "dir/sub/song.ogg", false},
      {"ignored without a title tag", "Someone", "t/x.ogg", false},
      {"", "", "", false},
      {"Ночь", "Звёзды", "Звёзды/Ночь/01.ogg", true},
      {std::string(200, 't'), std::string(130, 'a'), std::string(300, 'f'), true},
      // Longer than a block: a block of its own.
      {std::string(70000, 'T'), "", std::string(5000, 'F'), true},
      {std::string(1, '\0') + "nul", "x", "y", true},
  };
  QueueTexts texts;
  std::vector<QueueTexts::Ref> refs;
  std::vector<size_t> which;
  // Enough to fill several blocks.
  for (size_t i = 0; i < 30000; ++i) {
    const Texts& t = kinds[i % kinds.size()];
    refs.push_back(texts.add(t.title, t.artist, t.file, t.titled));
    which.push_back(i % kinds.size());
  }
  for (size_t i = 0; i < refs.size(); i += 997) expectAt(texts, refs[i], kinds[which[i]]);

  // Every third entry stays; one record is referred to twice.
  std::vector<QueueTexts::Ref> kept;
  std::vector<size_t> keptKind;
  size_t live = 0;
  for (size_t i = 0; i < refs.size(); i += 3) {
    kept.push_back(refs[i]);
    keptKind.push_back(which[i]);
    live += texts.sizeOf(refs[i]);
  }
  kept.push_back(kept[5]);
  keptKind.push_back(keptKind[5]);
  const size_t before = texts.bytes();
  std::vector<QueueTexts::Ref*> pointers;
  for (QueueTexts::Ref& ref : kept) pointers.push_back(&ref);
  texts.compact(pointers);
  EXPECT_EQ(texts.bytes(), live);
  EXPECT_LT(texts.bytes(), before / 2);
  for (size_t i = 0; i < kept.size(); ++i) expectAt(texts, kept[i], kinds[keptKind[i]]);
  EXPECT_EQ(kept.back(), kept[5]);

  // Texts added after the move go on from there.
  const QueueTexts::Ref more = texts.add("More", "M", "m.ogg", true);
  expectAt(texts, more, {"More", "M", "m.ogg", true});
  expectAt(texts, kept[0], kinds[keptKind[0]]);

  texts.compact({});
  EXPECT_EQ(texts.bytes(), 0u);
  texts.clear();
  EXPECT_EQ(texts.bytes(), 0u);
}

}  // namespace
