/*
 * Brings SDL and SDL_ttf up and down around a test, and reads back what the program did. Output
 * capture works on descriptor 1 itself, so stdio has to be flushed at each switch and before each
 * read. The poller keeps its last good status and compares the next one with it.
 */
#include "tests/support/dummyScreen.h"

#include <SDL/SDL_ttf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

SurfacePtr solid(int w, int h, Uint8 r, Uint8 g, Uint8 b) {
  SurfacePtr s(SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, 0xf800, 0x07e0, 0x001f, 0));
  SDL_FillRect(s.get(), nullptr, SDL_MapRGB(s->format, r, g, b));
  return s;
}

std::vector<std::string> queueFiles(mpd_Connection& conn) {
  std::vector<MpdEntity> entities;
  std::vector<std::string> files;
  // Reads pages of 1000 until a short one: 2500 entries take three requests. A failed request ends
  // the loop with what was collected so far.
  for (unsigned start = 0;; start += 1000) {
    entities.clear();
    const bool ok = conn.queueRange(start, start + 1000, entities);
    for (const auto& e : entities) files.push_back(e.song.file);
    if (!ok || entities.size() < 1000) break;
  }
  return files;
}

void DummyScreenTest::openScreen() {
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
  ASSERT_EQ(TTF_Init(), 0);
  screen = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
  ASSERT_TRUE(screen);
}

void DummyScreenTest::closeScreen() {
  TTF_Quit();
  SDL_Quit();
  if (chdir("/") != 0) ADD_FAILURE();
}

CapturedStdout::CapturedStdout(const std::string& path) : path_(path) {
  std::fflush(stdout);
  saved_ = dup(1);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, 1);
  close(fd);
  // Line buffering sends each finished line to the file without waiting for a full buffer.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

CapturedStdout::~CapturedStdout() {
  std::fflush(stdout);
  dup2(saved_, 1);
  close(saved_);
  // Read only after descriptor 1 is restored, so the replay goes to the real output.
  const std::string captured = readFile(path_);
  std::fwrite(captured.data(), 1, captured.size(), stdout);
  std::fflush(stdout);
}

std::string CapturedStdout::text() const {
  std::fflush(stdout);
  return readFile(path_);
}

int StatusPoller::poll() {
  std::unique_ptr<mpd_Status> now = conn.status();
  if (!now) return 0;
  const StatusFields fields = statusFieldsOf(*now);
  const int bits = changedBits(prev, fields);
  prev = fields;
  status = std::move(now);
  return bits;
}
