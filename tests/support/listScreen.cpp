/*
 * Builds a list test's surroundings in stages, a failed assertion ending the stage it is in;
 * rowHeight comes from the opened font, and rows needs it.
 */
#include "tests/support/listScreen.h"

#include <SDL/SDL_ttf.h>
#include <unistd.h>

#include "tests/support/testMpd.h"

void ListScreenTest::openWithFont() {
  ASSERT_NO_FATAL_FAILURE(openScreen());
  font = openFont(kFont, 12);
  ASSERT_TRUE(font);
  rowHeight = TTF_FontLineSkip(font.get());
}

void ListScreenTest::openTitledList(const SDL_Rect& listRect) {
  ASSERT_NO_FATAL_FAILURE(openWithFont());
  ASSERT_EQ(symlink(TOVIK_SOURCE_DIR "/skins", "skins"), 0);
  bg = solid(320, 240, 0, 64, 0);
  // One row goes to the title: height 200 with 15-pixel rows gives 170 / 15 + 1 = 12, not 13.
  rows = (listRect.h - 2 * rowHeight) / rowHeight + 1;
}

std::string ListScreenTest::listConfig(const std::string& extra) {
  return "skin=default\nsk_main_itemColor=255,255,255\nsk_main_curItemColor=255,255,0\n" +
         extra + readFile(TOVIK_SOURCE_DIR "/languages/us-en");
}
