// The settings screen end to end: the installed program under Xvfb, started
// with a music folder that does not exist, opens on the settings screen; a
// value changed with the keys and saved reaches tovik.conf and mpd.conf.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>

#include <map>
#include <memory>
#include <string>

#include "core/sdlHandles.h"
#include "tests/support/program.h"
#include "tests/support/xvfb.h"

namespace {

constexpr int kStart = 60000;

SurfacePtr loadShot(const std::string& path) {
  SurfacePtr raw(IMG_Load(path.c_str()));
  if (!raw) return nullptr;
  SDL_PixelFormat format{};
  format.BitsPerPixel = 32;
  format.BytesPerPixel = 4;
  format.Rmask = 0x00ff0000;
  format.Gmask = 0x0000ff00;
  format.Bmask = 0x000000ff;
  format.Rshift = 16;
  format.Gshift = 8;
  format.Bshift = 0;
  return SurfacePtr(SDL_ConvertSurface(raw.get(), &format, SDL_SWSURFACE));
}

// Near-white pixels (the default skin's current-item text) and light ones
// (every item text) in a band of rows.
int pixelsBrighterThan(SDL_Surface* shot, int level, int y0, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 4; x < 316; ++x) {
      Uint8 r, g, b;
      SDL_GetRGB(static_cast<Uint32*>(shot->pixels)[y * shot->pitch / 4 + x], shot->format, &r, &g,
                 &b);
      n += r > level && g > level && b > level;
    }
  return n;
}

std::map<std::string, std::string> confLines(const std::string& text) {
  std::map<std::string, std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const auto eq = line.find('=');
    if (eq != std::string::npos) lines[line.substr(0, eq)] = line.substr(eq + 1);
    start = end + 1;
  }
  return lines;
}

}  // namespace

TEST(SettingsEndToEnd, BadPathsOpenTheSettingsAndSaveWritesBothFiles) {
  RunDir dir;
  Xvfb x;
  dir.setConf("musicRoot", "/nonexistent/music");
  dir.setConf("cpuSpeed", "200");
  dir.setConf("softwareVolume", "on");
  Program program(dir, {"-SDL_VIDEODRIVER", x.displayEnv()});
  ASSERT_TRUE(program.waitForText("target fps=", kStart)) << program.output();
  ASSERT_TRUE(waitFor([&] { return x.hasWindow(); }, kStart));
  // Bad paths: no daemon is started, and the settings screen comes first.
  ASSERT_TRUE(program.waitForLine("bad paths...not starting mpd", kStart)) << program.output();

  // The settings screen: the title line, then the current item's two lines
  // (label and value) in the brighter current-item colour.
  const std::string first = dir.scratch("settings.png");
  SurfacePtr shot;
  ASSERT_TRUE(waitFor([&] {
    shot = x.screenshot(first) ? loadShot(first) : nullptr;
    return shot && pixelsBrighterThan(shot.get(), 150, 42, 60) > 20 &&
           pixelsBrighterThan(shot.get(), 240, 76, 110) > 20;
  }, kStart)) << first;
  std::printf("settings screen: %s\n", first.c_str());

  const std::string keys = dir.read("keys");
  auto press = [&](const std::string& command, int times = 1) {
    const std::string sym = keysymFor(keys, command);
    ASSERT_NE(sym, "") << command;
    for (int i = 0; i < times; ++i) x.key(sym);
  };
  press("RIGHT");        // clock 200 -> 233
  press("DOWN", 4);      // software volume
  press("RIGHT");        // on -> off
  press("UP", 6);        // item 0, then round to Cancel and up to Save
  press("MENU_SELECT");

  ASSERT_TRUE(waitFor([&] { return confLines(dir.read("tovik.conf"))["cpuSpeed"] == "233"; },
                      kStart))
      << dir.read("tovik.conf");
  const auto conf = confLines(dir.read("tovik.conf"));
  EXPECT_EQ(conf.at("softwareVolume"), "off");
  EXPECT_EQ(conf.at("musicRoot"), "/nonexistent/music/");
  EXPECT_EQ(conf.count("sk_main_x"), 0u);
  ASSERT_TRUE(waitFor([&] { return dir.read("mpd.conf").find("/nonexistent/") != std::string::npos; },
                      kStart));
  const std::string mpdConf = dir.read("mpd.conf");
  EXPECT_NE(mpdConf.find("music_directory     \"/nonexistent/music/\"\n"), std::string::npos)
      << mpdConf;
  EXPECT_NE(mpdConf.find("state_file     \"" + dir.path() + "/.mpdstate\"\n"), std::string::npos)
      << mpdConf;
  EXPECT_EQ(mpdConf.find("mixer_type"), std::string::npos) << mpdConf;  // software volume off
  EXPECT_NE(mpdConf.find("bind_to_address \"127.0.0.1\"\n"), std::string::npos);

  // Without a daemon the new clock is stored, not applied.
  EXPECT_FALSE(program.hasLine("setting clock to 233")) << program.output();

  program.terminate();
  EXPECT_EQ(program.waitExit(), 0) << program.output();
}
