// Damaged and costly covers through the real art thread: each fails (or
// loads) at once, the default art shows, nothing floods the output, the
// memory stays what the picture allows, and the thread still ends. Each
// table runs in a child process of its own, so a load that never ends, or a
// flood of output, is ended by the test instead of hanging it, and the
// peak memory is the cover's own.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/threadFunctions.h"
#include "tests/support/testMpd.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What one request gave, as the child reports it.
struct Outcome {
  bool ended = false;       // the load finished (the table's last: and the thread ended)
  double seconds = 0;       // from the request to its art
  long outputBytes = 0;     // written to stdout and stderr meanwhile
  long memoryKb = 0;        // growth of the peak resident size
  bool hasArt = false;
  Uint8 r = 0, g = 0, b = 0;  // the centre of the art
};

// How the child ends the thread after its last request.
struct Ending {
  double exitSeconds = -1;  // from the stop to the thread's end
};

// ThreadSanitizer's shadow of every written byte counts in the resident
// size: there the memory cannot be judged.
#ifdef __SANITIZE_THREAD__
constexpr bool kMemoryJudged = false;
#else
constexpr bool kMemoryJudged = true;
#endif

constexpr long kOutputLimit = 1 << 20;  // more is a flood: the child is ended
constexpr int kDeadlineMs = 120000;     // far beyond any load; only a hang meets it

long fileSize(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 ? static_cast<long>(info.st_size) : 0;
}

long peakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The child: the art thread and the panel's side of its record, one
// request after another, each reported on the pipe.
[[noreturn]] void runChild(const std::string& workDir, const std::string& root,
                           const std::vector<std::string>& songs, bool stopDuringLast, int report,
                           int output) {
  dup2(output, STDOUT_FILENO);
  dup2(output, STDERR_FILENO);
  if (chdir(workDir.c_str()) != 0) _exit(2);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0 || !SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE)) _exit(3);
  {
    artThreadParms_t parms;
    parms.width = 64;
    parms.height = 64;
    SDL_Thread* thread = SDL_CreateThread(loadAlbumArt, &parms);
    if (!thread) _exit(4);
    ArtRequester panel(parms);
    for (size_t i = 0; i < songs.size(); ++i) {
      const bool last = i + 1 == songs.size();
      Outcome outcome;
      const long before = peakKb();
      const long printed = fileSize(output);
      const Clock::time_point start = Clock::now();
      panel.request(root, songs[i]);
      if (last && stopDuringLast) {
        // The search's first line comes just before the cover's load.
        while (fileSize(output) == printed) SDL_Delay(1);
        break;
      }
      while (panel.loading()) {
        panel.offer();
        SDL_Delay(2);
      }
      outcome.seconds = secondsSince(start);
      outcome.ended = true;
      outcome.outputBytes = fileSize(output) - printed;
      outcome.memoryKb = peakKb() - before;
      if (SDL_Surface* art = panel.art()) {
        outcome.hasArt = true;
        SDL_LockSurface(art);
        const Uint8* row = static_cast<const Uint8*>(art->pixels) + art->h / 2 * art->pitch;
        Uint32 pixel = 0;
        std::memcpy(&pixel, row + art->w / 2 * art->format->BytesPerPixel, art->format->BytesPerPixel);
        SDL_UnlockSurface(art);
        SDL_GetRGB(pixel, art->format, &outcome.r, &outcome.g, &outcome.b);
      }
      if (write(report, &outcome, sizeof outcome) != sizeof outcome) _exit(5);
    }
    Ending ending;
    const Clock::time_point stopping = Clock::now();
    parms.stop();
    SDL_WaitThread(thread, nullptr);
    ending.exitSeconds = secondsSince(stopping);
    if (write(report, &ending, sizeof ending) != sizeof ending) _exit(5);
  }
  SDL_Quit();
  _exit(0);
}

struct ThreadRun {
  std::vector<Outcome> outcomes;  // one per request that finished
  Ending ending;
  bool flooded = false;  // ended for writing more than kOutputLimit
  bool hung = false;     // ended at the deadline
};

// Runs songs through the art thread of a child process in workDir (where
// default.jpg lives).
ThreadRun runArtThread(const std::string& workDir, const std::string& root,
                 const std::vector<std::string>& songs, bool stopDuringLast = false) {
  ThreadRun run;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return run;
  const std::string outputPath = workDir + "/child.out";
  const int output = open(outputPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND, 0644);
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    runChild(workDir, root, songs, stopDuringLast, pipeFds[1], output);
  }
  close(pipeFds[1]);
  const Clock::time_point start = Clock::now();
  std::string received;
  const size_t wanted = (stopDuringLast ? songs.size() - 1 : songs.size()) * sizeof(Outcome) + sizeof(Ending);
  while (received.size() < wanted) {
    pollfd watch{pipeFds[0], POLLIN, 0};
    if (poll(&watch, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
      if (got <= 0) break;
      received.append(buffer, static_cast<size_t>(got));
    }
    if (fileSize(output) > kOutputLimit) run.flooded = true;
    if (secondsSince(start) * 1000 > kDeadlineMs) run.hung = true;
    if (run.flooded || run.hung) {
      kill(child, SIGKILL);
      break;
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(pipeFds[0]);
  close(output);
  const size_t count = std::min(received.size(), wanted - sizeof(Ending)) / sizeof(Outcome);
  run.outcomes.resize(count);
  if (count) std::memcpy(run.outcomes.data(), received.data(), count * sizeof(Outcome));
  if (received.size() == wanted)
    std::memcpy(&run.ending, received.data() + count * sizeof(Outcome), sizeof(Ending));
  unlink(outputPath.c_str());
  return run;
}

std::string be32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16 & 0xff),
          static_cast<char>(value >> 8 & 0xff), static_cast<char>(value & 0xff)};
}

std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xffffffff;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// A PNG whose header declares width x height, its checksum made right.
std::string withPngSize(std::string png, std::uint32_t width, std::uint32_t height) {
  png.replace(16, 8, be32(width) + be32(height));
  png.replace(29, 4, be32(crc32(png.substr(12, 17))));
  return png;
}

// Where a JPEG's first frame header begins.
size_t jpegFrameAt(const std::string& jpeg) {
  size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    const int code = static_cast<unsigned char>(jpeg[at + 1]);
    if (code >= 0xc0 && code <= 0xc2) return at;
    at += 2 + (static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]));
  }
  return std::string::npos;
}

std::string withJpegSize(std::string jpeg, unsigned width, unsigned height) {
  const size_t frame = jpegFrameAt(jpeg);
  if (frame == std::string::npos) return jpeg;
  jpeg[frame + 5] = static_cast<char>(height >> 8);
  jpeg[frame + 6] = static_cast<char>(height & 0xff);
  jpeg[frame + 7] = static_cast<char>(width >> 8);
  jpeg[frame + 8] = static_cast<char>(width & 0xff);
  return jpeg;
}

// The JPEG with extra before its frame header.
std::string beforeFrame(std::string jpeg, const std::string& extra) {
  const size_t frame = jpegFrameAt(jpeg);
  if (frame != std::string::npos) jpeg.insert(frame, extra);
  return jpeg;
}

std::string commentSegments(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += std::string("\xff\xfe\x00\x03", 4) + "c";
  return out;
}

bool isDefault(const Outcome& outcome) {  // default.jpg is pure green
  return outcome.hasArt && outcome.r < 40 && outcome.g > 215 && outcome.b < 40;
}

class DamagedCovers : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = work_.path() + "/music/";
    make("convert -size 16x16 xc:'#00ff00' '" + work_.path() + "/default.jpg'");
  }
  void make(const std::string& command) {
    int status = 0;
    runCommand(command + " 2>&1", &status);
    ASSERT_EQ(status, 0) << command;
  }
  // A folder of the music tree holding one cover; the song to ask for.
  std::string album(const std::string& name, const std::string& cover, const std::string& bytes) {
    runCommand("mkdir -p '" + root_ + name + "'");
    writeFile(root_ + name + "/" + cover, bytes);
    return name + "/song.ogg";
  }
  std::string imageBytes(const std::string& convertArgs, const std::string& name) {
    const std::string path = work_.path() + "/" + name;
    make("convert " + convertArgs + " '" + path + "'");
    return readFile(path);
  }

  TempDir work_;
  std::string root_;
};

std::string describe(const Outcome& outcome) {
  return "after " + std::to_string(outcome.seconds) + " s, " + std::to_string(outcome.outputBytes) +
         " bytes printed, " + std::to_string(outcome.memoryKb / 1024) + " MB more, art " +
         (outcome.hasArt ? std::to_string(outcome.r) + "," + std::to_string(outcome.g) + "," +
                               std::to_string(outcome.b)
                         : "none");
}

}  // namespace

// Every cut of a small PNG (an interrupted copy), one folder each.
TEST_F(DamagedCovers, EveryCutOfAPngFailsAtOnceAndTheDefaultShows) {
  // The chunks ImageMagick writes (gAMA, cHRM, bKGD, tIME, tEXt) give cuts
  // inside every kind of chunk.
  const std::string png = imageBytes("-size 24x24 gradient:red-blue", "whole.png");
  ASSERT_GT(png.size(), 200u);
  std::vector<std::string> songs;
  for (size_t length = 1; length < png.size(); ++length)
    songs.push_back(album("cut" + std::to_string(length), "cover.png", png.substr(0, length)));
  songs.push_back(album("whole", "cover.png", png));

  const ThreadRun run = runArtThread(work_.path(), root_, songs);
  EXPECT_FALSE(run.flooded) << "a cut cover flooded the output";
  EXPECT_FALSE(run.hung);
  ASSERT_EQ(run.outcomes.size(), songs.size()) << "the load of " << songs[run.outcomes.size()]
                                                << " never ended";
  std::vector<double> times;
  for (size_t i = 0; i + 1 < songs.size(); ++i) {
    const Outcome& outcome = run.outcomes[i];
    SCOPED_TRACE(songs[i] + " " + describe(outcome));
    EXPECT_TRUE(isDefault(outcome));
    EXPECT_LT(outcome.outputBytes, 4096);
    EXPECT_LT(outcome.seconds, 10.0);  // a generous bound; the fault never ends
    times.push_back(outcome.seconds);
  }
  const Outcome& whole = run.outcomes.back();
  EXPECT_TRUE(whole.hasArt && !isDefault(whole)) << describe(whole);
  EXPECT_GE(run.ending.exitSeconds, 0) << "the thread did not end";
  std::sort(times.begin(), times.end());
  std::printf("%zu cuts: load median %.4f s, longest %.4f s; exit %.4f s\n", times.size(),
              times[times.size() / 2], times.back(), run.ending.exitSeconds);
}

// Covers that would cost more than they may, or cannot be judged, and the
// largest that may be decoded: each in a process of its own, so the peak
// memory is that cover's.
TEST_F(DamagedCovers, CostlyOrUnjudgedCoversShowTheDefaultAtTheirOwnCost) {
  const std::string smallJpeg = imageBytes("-size 16x16 xc:'#ff0000' -quality 90", "small.jpg");
  const std::string limitJpeg = imageBytes("-size 4000x4000 xc:'#ff0000' -quality 10", "limit.jpg");
  const std::string limitPng = imageBytes("-size 4000x4000 xc:'#0000ff'", "limit.png");
  ASSERT_NE(jpegFrameAt(smallJpeg), std::string::npos);
  // A small file whose frame declares 9000x9000: the decoder would fill
  // the missing data and allocate every pixel.
  const std::string bomb = withJpegSize(smallJpeg, 9000, 9000);
  const std::string fill(8, '\xff');
  const struct {
    const char* name;
    std::string cover;
    std::string bytes;
    bool decoded;   // the cover's own art (not the default) shows
    long maxMb;     // the peak memory may grow by at most this
  } cases[] = {
      {"9000x9000 behind fill bytes", "cover.jpg", beforeFrame(bomb, fill), false, 16},
      {"16000x16000 behind fill bytes", "cover.jpg",
       beforeFrame(withJpegSize(smallJpeg, 16000, 16000), fill), false, 16},
      {"9000x9000 after 600 segments", "cover.jpg", beforeFrame(bomb, commentSegments(600)), false, 16},
      {"9000x9000 after 100,000 segments", "cover.jpg", beforeFrame(bomb, commentSegments(100000)),
       false, 16},
      {"a JPEG cut inside its scan", "cover.jpg", limitJpeg.substr(0, limitJpeg.size() / 2), false, 16},
      {"a JPEG of 4000x4001", "cover.jpg", withJpegSize(limitJpeg, 4000, 4001), false, 16},
      {"a PNG of 4001x4000", "cover.png", withPngSize(limitPng, 4001, 4000), false, 16},
      {"a PNG declaring 4294967295x4294967295 (the product passes 63 bits)", "cover.png",
       withPngSize(limitPng, 0xffffffff, 0xffffffff), false, 16},
      {"a JPEG of 4000x4000", "cover.jpg", limitJpeg, true, 200},
      {"a PNG of 4000x4000", "cover.png", limitPng, true, 200},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string song = album("case" + std::to_string(++index), c.cover, c.bytes);
    const ThreadRun run = runArtThread(work_.path(), root_, {song});
    EXPECT_FALSE(run.flooded);
    EXPECT_FALSE(run.hung);
    ASSERT_EQ(run.outcomes.size(), 1u) << "the load never ended";
    const Outcome& outcome = run.outcomes[0];
    SCOPED_TRACE(describe(outcome));
    std::printf("%-58s %s; exit %.4f s\n", c.name, describe(outcome).c_str(), run.ending.exitSeconds);
    EXPECT_EQ(isDefault(outcome), !c.decoded);
    EXPECT_TRUE(outcome.hasArt);
    if (kMemoryJudged) {
      EXPECT_LT(outcome.memoryKb, c.maxMb * 1024);
    }
    EXPECT_LT(outcome.outputBytes, 4096);
    EXPECT_LT(outcome.seconds, 30.0);  // generous; only a fault comes near
    EXPECT_GE(run.ending.exitSeconds, 0) << "the thread did not end";
  }
}

// A stop while the largest allowed PNG decodes ends the decode: exit waits
// for no load.
TEST_F(DamagedCovers, ExitDoesNotWaitForALoad) {
  const std::string limitPng = imageBytes("-size 4000x4000 gradient:red-blue -depth 8", "limit.png");
  ASSERT_LT(limitPng.size(), 8u << 20);
  const std::string song = album("limit", "cover.png", limitPng);
  const ThreadRun full = runArtThread(work_.path(), root_, {song});
  ASSERT_EQ(full.outcomes.size(), 1u);
  ASSERT_FALSE(isDefault(full.outcomes[0]));
  const ThreadRun stopped = runArtThread(work_.path(), root_, {song}, true);
  ASSERT_GE(stopped.ending.exitSeconds, 0);
  std::printf("full load %.3f s; exit during the load %.3f s\n", full.outcomes[0].seconds,
              stopped.ending.exitSeconds);
  EXPECT_LT(stopped.ending.exitSeconds, full.outcomes[0].seconds / 2);
}

// A skin or keyboard image cut short is read by the same PNG reader: it
// fails at once instead of holding up the start for good.
TEST_F(DamagedCovers, ASkinImageCutShortFailsAtOnce) {
  const std::string png = imageBytes("-size 24x24 gradient:red-blue", "whole.png");
  writeFile(work_.path() + "/cut.png", png.substr(0, 60));
  writeFile(work_.path() + "/whole.png", png);
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    const bool cutFails = !loadImage(work_.path() + "/cut.png");
    const bool wholeLoads = loadImage(work_.path() + "/whole.png") != nullptr;
    _exit(cutFails && wholeLoads ? 0 : 1);
  }
  int status = 0;
  const bool ended = waitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, 30000);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(ended) << "the load of a cut image never ended";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
