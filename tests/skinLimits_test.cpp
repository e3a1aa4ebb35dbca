// Skin numbers at their limits: each fuzzed value in each key that feeds a
// row height, a layout sum or the screen size, through the real set-up and
// a few frames of every view over a real daemon. Every one is either a
// clear set-up error or a run that draws; none reaches an undefined
// conversion or sum (the sanitizer build stops at the first).
#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "tests/support/appDriver.h"
#include "core/commands.h"
#include "core/skinNumbers.h"
#include "tests/support/program.h"

namespace {

TEST(SkinNumbers, JudgedBeforeTheyBecomePixels) {
  struct Case {
    int lineSkip;
    float spacing;
    int expected;  // 0: none
  };
  const Case cases[] = {
      {15, 1.25f, 18},      {15, 1.0f, 15},        {15, 0.0f, 0},          {15, -1.0f, 0},
      {15, NAN, 0},         {15, INFINITY, 0},     {15, -INFINITY, 0},     {15, 1e30f, 0},
      {15, 0.05f, 0},       {1, 32767.0f, 32767},  {1, 32768.0f, 0},       {2, 16383.9f, 32767},
      {0, 1.0f, 0},         {-15, 1.0f, 0},        {15, 2184.0f, 32760},
  };
  for (const Case& c : cases) {
    const auto height = spacedRowHeight(c.lineSkip, c.spacing);
    EXPECT_EQ(height.value_or(0), c.expected) << c.lineSkip << " x " << c.spacing;
  }
}

// Each value in each key: a clear set-up error, or a run through every view.
void runWithFuzzedKeys(const std::vector<std::string>& keys) {
  const std::vector<std::string> values = {"nan", "inf", "-inf", "1e30", "2147483647",
                                           "2147483648", "-2147483649", "0", "-1"};
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  RunDir dir;
  ASSERT_EQ(dir.startDaemon(), 0);
  ASSERT_TRUE(dir.waitForDaemon());
  dir.mpc("add /");
  dir.mpc("play");
  dir.setConf("fps", "1000");  // frames without pacing
  const std::string skin = dir.read("skins/default/skin.conf");
  int errors = 0, runs = 0;
  for (const std::string& key : keys) {
    for (const std::string& value : values) {
      SCOPED_TRACE(key + "=" + value);
      dir.write("skins/default/skin.conf", skin);
      dir.setSkin(key, value);
      InRunDir here(dir);
      try {
        AppDriver app(true);
        const int status = app.setUp();
        if (status != -1) {
          ++errors;  // a refused screen size: the reason is printed
          continue;
        }
        for (const int command : {NONE, SHOW_MENU, TOGGLE_MODE, TOGGLE_MODE, TOGGLE_MODE,
                                  MENU_HELP, MENU_CANCEL, SHOW_SETTINGS, SHOW_NOW_PLAYING}) {
          app.queueCommand(command);
          ASSERT_TRUE(app.runFrame());
        }
        app.queueCommand(DETACH_CLIENT);
        EXPECT_FALSE(app.runFrame());
        EXPECT_EQ(app.shutdown(), 0);
        ++runs;
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()), "");  // a clear set-up error
        ++errors;
      }
    }
  }
  dir.write("skins/default/skin.conf", skin);
  std::printf("%d runs, %d set-up errors\n", runs, errors);
  EXPECT_GT(runs, 0);
}

TEST(SkinLimits, RowHeightsAndFontSizes) {
  runWithFuzzedKeys({"sk_font_main_extra_spacing", "sk_font_popup_extra_spacing",
                     "sk_font_playing_lrg_extra_spacing", "sk_font_main_size",
                     "sk_font_popup_size", "sk_seek_font_size"});
}

TEST(SkinLimits, ScreenAndLayout) {
  runWithFuzzedKeys({"sk_screen_width", "sk_screen_height", "sk_main_width", "sk_main_height",
                     "sk_main_y", "sk_menu_colWidth", "sk_menu_rowHeight", "sk_menu_numPerRow"});
}

TEST(SkinLimits, ButtonsAndPanels) {
  runWithFuzzedKeys({"sk_seek_yOffset", "sk_seek_width", "sk_vol_x", "sk_stats_itemWidth",
                     "sk_stats_numCols", "sk_full_art_width", "sk_nowPlaying_height"});
}

}  // namespace
