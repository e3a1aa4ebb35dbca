// Painting one page of a 100,000-row list with the window at the top and at
// the end (the cost must not grow with the rows above the window), and moving
// the cursor to the end by paging and by a direct jump.
// Run: SDL_VIDEODRIVER=dummy build/bench/scroller_bench
#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/config.h"
#include "core/scroller.h"
#include "core/sdlHandles.h"
#include "tests/support/testMpd.h"

namespace {

constexpr int kRows = 100000;
constexpr int kRepeats = 15;

class BenchList : public Scroller {
public:
  using Scroller::Scroller;
  using Scroller::curItem;
  using Scroller::curItemColor;
  using Scroller::itemColor;
  using Scroller::lastItem;
  using Scroller::listing;
  using Scroller::topItem;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Median wall time of one call of body, in microseconds, over `rounds`
// rounds of `calls` calls each.
double medianMicros(int rounds, int calls, const std::function<void()>& body) {
  std::vector<double> perCall;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) body();
    const auto end = std::chrono::steady_clock::now();
    perCall.push_back(std::chrono::duration<double, std::micro>(end - start).count() / calls);
  }
  return median(perCall);
}

void writeSolid(const std::string& path, int w, int h, Uint8 r, Uint8 g, Uint8 b) {
  SurfacePtr image(SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xff0000, 0x00ff00, 0x0000ff, 0));
  SDL_FillRect(image.get(), nullptr, SDL_MapRGB(image->format, r, g, b));
  SDL_SaveBMP(image.get(), path.c_str());
}

}  // namespace

int main() {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0 || TTF_Init() != 0) {
    printf("SDL start-up failed: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Surface* screen = SDL_SetVideoMode(320, 240, 16, 0);
  FontPtr font = openFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 12);
  if (!screen || !font) {
    printf("No screen or font: %s\n", SDL_GetError());
    return 1;
  }

  int status = 0;
  {
    TempDir dir;
    mkdir((dir / "skins").c_str(), 0755);
    mkdir((dir / "skins/bench").c_str(), 0755);
    writeSolid(dir / "skins/bench/pause.png", 20, 10, 255, 0, 255);
    writeSolid(dir / "skins/bench/bg_curItem.png", 320, 20, 255, 0, 0);
    writeSolid(dir / "skins/bench/up.png", 25, 25, 0, 0, 255);
    writeSolid(dir / "skins/bench/down.png", 25, 25, 255, 255, 0);
    writeFile(dir / "tovik.conf", "fps=15\n");
    char home[4096];
    if (!getcwd(home, sizeof home) || chdir(dir.path().c_str()) != 0) return 1;

    Config config(dir / "tovik.conf");
    config.setItem("skin", "bench");
    SDL_Rect listRect{0, 20, 320, 200};
    const int page = 12;
    BenchList list(nullptr, screen, nullptr, font.get(), listRect, config, 16, page);
    list.itemColor = {255, 255, 255, 0};
    list.curItemColor = {0, 0, 0, 0};
    // Equal-length texts, so both windows render the same amount of glyphs.
    for (int i = 0; i < kRows; ++i) {
      char text[64];
      snprintf(text, sizeof text, "Artist %06d - A song title", i);
      list.listing.emplace_back(text, ITEM_SONG);
    }
    list.lastItem = kRows - 1;
    list.draw(0, true, -1, -1);  // loads the images outside the timing

    // The two windows alternate within every round, so a change in the
    // machine's load falls on both alike.
    std::vector<double> topRounds, endRounds;
    for (int r = 0; r < kRepeats; ++r) {
      list.topItem = 0;
      list.curItem = 3;
      topRounds.push_back(medianMicros(1, 200, [&] { list.draw(0, true, 5, 7); }));
      list.topItem = kRows - 1 - page;
      list.curItem = kRows - 4;
      endRounds.push_back(
          medianMicros(1, 200, [&] { list.draw(0, true, kRows - 3, kRows - 2); }));
    }
    const double atTop = median(topRounds);
    const double atEnd = median(endRounds);

    int right = RIGHT;
    const double paging = medianMicros(kRepeats, 5, [&] {
      list.topItem = list.curItem = 0;
      while (list.curItem != list.lastItem) list.processCommand(right);
    });
    const double jump = medianMicros(kRepeats, 10000, [&] {
      list.topItem = 0;
      list.curItem = list.lastItem;
      list.makeCurItemVisible();
    });

    printf("rows %d, page %d rows, %d repeats, medians\n", kRows, page + 1, kRepeats);
    printf("paint one page, window at the top: %8.1f us\n", atTop);
    printf("paint one page, window at the end: %8.1f us\n", atEnd);
    printf("ratio end / top:                   %8.2f\n", atEnd / atTop);
    printf("cursor to the end by RIGHT (%d presses): %8.1f us\n", (kRows - 1) / page + 1, paging);
    printf("cursor to the end by a direct jump (curItem = last, makeCurItemVisible): %8.3f us\n",
           jump);
    if (chdir(home) != 0) status = 1;
  }
  font.reset();
  TTF_Quit();
  SDL_Quit();
  return status;
}
