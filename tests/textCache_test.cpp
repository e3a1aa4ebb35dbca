// The rendered-text cache: whatever it hands back must be the picture a
// fresh rendering of the same text, font, colour and encoding gives. Texts
// that differ only in colour or only in how their bytes are read (a
// keyboard label read as Latin-1, a tag of the same bytes read as UTF-8)
// are different pictures, each kept on its own.
#include <SDL/SDL_ttf.h>
#include <gtest/gtest.h>

#include <string>

#include "core/textCache.h"
#include "tests/support/dummyScreen.h"

namespace {

class TextCacheTest : public DummyScreenTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(openScreen());
    font.reset(TTF_OpenFont(kFont, 14));
    ASSERT_TRUE(font);
  }
  void TearDown() override {
    font.reset();
    closeScreen();
  }
  FontPtr font;
};

// Same size and the same 32-bit pixels, row by row.
bool samePicture(SDL_Surface* a, SDL_Surface* b) {
  if (!a || !b || a->w != b->w || a->h != b->h || a->format->BitsPerPixel != 32 ||
      b->format->BitsPerPixel != 32)
    return false;
  for (int y = 0; y < a->h; ++y) {
    const auto* rowA = static_cast<const Uint8*>(a->pixels) + y * a->pitch;
    const auto* rowB = static_cast<const Uint8*>(b->pixels) + y * b->pitch;
    if (!std::equal(rowA, rowA + a->w * 4, rowB)) return false;
  }
  return true;
}

struct Text {
  std::string bytes;
  SDL_Color color;
  bool latin1;
};

const SDL_Color kGreen{0, 255, 0, 0};
const SDL_Color kRed{255, 0, 0, 0};

}  // namespace

TEST_F(TextCacheTest, TextsThatDifferInColourOrEncodingAreEachTheirOwnPicture) {
  const struct {
    const char* what;
    Text first, second;
  } cases[] = {
      {"green, then red", {"Play", kGreen, false}, {"Play", kRed, false}},
      {"red, then green", {"Play", kRed, false}, {"Play", kGreen, false}},
      // "\xc3\xa9" is one e-acute as UTF-8 and two signs as Latin-1.
      {"a label read as Latin-1, then a tag of the same bytes",
       {"Caf\xc3\xa9", kGreen, true}, {"Caf\xc3\xa9", kGreen, false}},
      {"a tag, then a label of the same bytes",
       {"Caf\xc3\xa9", kGreen, false}, {"Caf\xc3\xa9", kGreen, true}},
  };
  for (const auto& c : cases) {
    TextCache cache;
    // Both within one draw, as two rows of one list would be.
    SDL_Surface* first = cache.get(font.get(), c.first.bytes, c.first.color, c.first.latin1);
    SDL_Surface* second = cache.get(font.get(), c.second.bytes, c.second.color, c.second.latin1);
    SurfacePtr freshFirst = renderText(font.get(), c.first.bytes, c.first.color, c.first.latin1);
    SurfacePtr freshSecond =
        renderText(font.get(), c.second.bytes, c.second.color, c.second.latin1);
    ASSERT_FALSE(samePicture(freshFirst.get(), freshSecond.get())) << c.what;
    EXPECT_TRUE(samePicture(first, freshFirst.get())) << c.what;
    EXPECT_TRUE(samePicture(second, freshSecond.get())) << c.what;
    // The next draw finds each of them again as it was.
    cache.endDraw();
    EXPECT_TRUE(samePicture(cache.get(font.get(), c.second.bytes, c.second.color,
                                      c.second.latin1),
                            freshSecond.get()))
        << c.what;
    EXPECT_TRUE(samePicture(cache.get(font.get(), c.first.bytes, c.first.color, c.first.latin1),
                            freshFirst.get()))
        << c.what;
  }
}

TEST_F(TextCacheTest, TheSameTextIsRenderedOnceAndDroppedWhenADrawDoesNotUseIt) {
  TextCache cache;
  SDL_Surface* once = cache.get(font.get(), "Play", kGreen);
  EXPECT_EQ(cache.get(font.get(), "Play", kGreen), once);
  cache.endDraw();
  EXPECT_EQ(cache.get(font.get(), "Play", kGreen), once);  // used again: kept
  cache.endDraw();
  cache.endDraw();  // a draw without it
  SDL_Surface* again = cache.get(font.get(), "Play", kGreen);
  EXPECT_TRUE(samePicture(again, renderText(font.get(), "Play", kGreen).get()));
}
