// What the list screens' tests share beyond the dummy screen: the test font
// and its row height; for the titled lists also the source tree's skins, a
// dark green background, the page of rows under the title and the settings
// they read.
#pragma once

#include <SDL/SDL.h>

#include <string>

#include "core/sdlHandles.h"
#include "tests/support/dummyScreen.h"

class ListScreenTest : public DummyScreenTest {
protected:
  // The screen and the test font at 12 points. First in SetUp, inside
  // ASSERT_NO_FATAL_FAILURE.
  void openWithFont();
  // openWithFont, then the skins, bg and rows for a titled list in listRect.
  void openTitledList(const SDL_Rect& listRect);
  // The default skin with white rows and a yellow cursor, extra, then the
  // shipped English texts.
  static std::string listConfig(const std::string& extra = "");

  SurfacePtr bg;
  FontPtr font;
  int rowHeight = 0;
  int rows = 0;
};
