// The album-art search over real directories and real JPEG and PNG files.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/albumArt.h"
#include "tests/support/testMpd.h"

namespace {

// A path without a slash lands in the working directory, which is how the tests make
// "default.jpg". The colour and size let a test tell afterwards which file was loaded.
void makeImage(const std::string& path, int width, int height, const std::string& colour) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos) runCommand("mkdir -p '" + path.substr(0, slash) + "'");
  int status = 0;
  runCommand("convert -size " + std::to_string(width) + "x" + std::to_string(height) + " xc:" +
                 colour + " '" + path + "' 2>&1",
             &status);
  // A fatal assertion leaves just this helper: the test is marked as failed, but its caller goes
  // on.
  ASSERT_EQ(status, 0) << "convert failed for " << path;
}

// The sixteen names that do not depend on the song, in search order. In the full list of eighteen
// the song's own pair sits between the first eight and the last eight.
const std::vector<std::string> FIXED = {
    "cover.jpg",        "cover.png",         "folder.jpg",        "folder.png",
    "Cover.jpg",        "Cover.png",         "Folder.jpg",        "Folder.png",
    "AlbumArt.jpg",     "albumart.jpg",      "AlbumArt.png",      "albumart.png",
    "AlbumArtSmall.jpg", "albumartsmall.jpg", "AlbumArtSmall.png", "albumartsmall.png"};

// Every "Can't find" line the search prints for dir when none of the names exist.
std::vector<std::string> allMisses(const std::string& dir, const std::string& songFile) {
  std::vector<std::string> lines;
  // The names come from the code under test, so a log compared with this list proves that each
  // name was tried, in the list's order. The order itself is pinned by the test against FIXED.
  for (const std::string& name : artCandidateNames(dir + songFile)) {
    lines.push_back("Can't find " + dir + name);
  }
  return lines;
}

// The search runs in its own working directory, where "default.jpg" lives.
class AlbumArt : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // The 16-bit mode sets the display format in which the scaling test reads its pixels.
    ASSERT_TRUE(SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE)) << SDL_GetError();
    char buffer[4096];
    ASSERT_TRUE(getcwd(buffer, sizeof buffer));
    // Kept before the chdir below, because TearDown has to find the way back.
    oldDir_ = buffer;
    ASSERT_EQ(chdir(work_.path().c_str()), 0);
    // The trailing slash matters: tests append the daemon's part of the path directly.
    root_ = work_.path() + "/music/";
    runCommand("mkdir -p '" + root_ + "'");
  }
  void TearDown() override {
    // This runs before the fixture's members are destroyed, so the process has left the directory
    // of work_ by the time that object goes.
    if (chdir(oldDir_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << oldDir_;
    SDL_Quit();
  }

  // Clears the log first, so log_ holds the lines of the latest search alone, even when one test
  // searches several times.
  SurfacePtr find(const std::string& path) {
    log_.clear();
    return findAlbumArt(path, root_, [this](const std::string& line) { log_.push_back(line); }).image;
  }

  TempDir work_;
  std::string oldDir_;
  std::string root_;
  std::vector<std::string> log_;
};

}  // namespace

TEST(AlbumArtNames, CandidatesInOrderWithTheSongNamedPair) {
  struct Case {
    std::string path, ninth, tenth;
  };
  // Just the last extension of the last path component is dropped: "song.tar.gz" keeps "song.tar".
  // A leading dot does not start an extension, so ".hidden" stays whole, and an empty path leaves
  // the bare extensions.
  const Case cases[] = {
      {"/art/a/b/t.flac", "t.jpg", "t.png"},
      {"a/b/song.tar.gz", "song.tar.jpg", "song.tar.png"},
      {"Album.2001/track", "track.jpg", "track.png"},  // the dot lies in a directory name
      {"x/.hidden", ".hidden.jpg", ".hidden.png"},
      {"plain", "plain.jpg", "plain.png"},
      {"", ".jpg", ".png"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> names = artCandidateNames(c.path);
    ASSERT_EQ(names.size(), 18u) << c.path;
    EXPECT_EQ(names[8], c.ninth) << c.path;
    EXPECT_EQ(names[9], c.tenth) << c.path;
    // Cutting out indexes 8 and 9 leaves 8 + 8 names, which must equal FIXED in order.
    std::vector<std::string> fixed(names.begin(), names.begin() + 8);
    fixed.insert(fixed.end(), names.begin() + 10, names.end());
    EXPECT_EQ(fixed, FIXED) << c.path;
  }
  // The directory keeps its trailing slash so that a name can be appended as it is; a path without
  // a slash gives an empty string, which means the working directory.
  EXPECT_EQ(artDirectory("/art/a/b/t.flac"), "/art/a/b/");
  EXPECT_EQ(artDirectory("t.flac"), "");
  EXPECT_EQ(artDirectory(""), "");
}

TEST(AlbumArtNames, DaemonPartOfThePathIsChecked) {
  const std::string root = "/srv/music/";
  struct Case {
    std::string path;
    bool allowed;
  };
  // Dots count only as a whole component: "A..B" and "..x" pass, while ".." is refused anywhere,
  // even in "A/..", which would not leave the root. What follows the root may be neither absolute
  // nor a URL.
  const Case cases[] = {
      {root + "A/B/song.ogg", true},
      {root + "A..B/..x/song..ogg", true},
      {root + "", true},
      {"", true},
      {"A/song.ogg", true},  // an empty root
      {root + "../etc/song.ogg", false},
      {root + "A/../../etc/song.ogg", false},
      {root + "A/..", false},
      {root + "/etc/song.ogg", false},
      {"/etc/song.ogg", false},
      {"http://example.invalid/stream.mp3", false},
      {root + "http://example.invalid/stream.mp3", false},
  };
  for (const Case& c : cases) EXPECT_EQ(artPathAllowed(c.path, root), c.allowed) << c.path;
  // An empty root does not open up the whole file system: an absolute path is still refused.
  EXPECT_FALSE(artPathAllowed("/etc/song.ogg", ""));
}

TEST_F(AlbumArt, LooksInTheSongsDirectoryThenScansForTheFirstJpg) {
  const std::string dir = root_ + "Artist/Album/";
  makeImage(dir + "X.JPG", 12, 12, "blue");  // upper case: not a "jpg" entry
  // The one entry the scan can accept, so the result does not depend on directory order. Its size,
  // 30x20 against 12x12, shows which file was loaded.
  makeImage(dir + "y.jpg", 30, 20, "green");
  SurfacePtr image = find(dir + "07 Song.flac");
  std::vector<std::string> expected = allMisses(dir, "07 Song.flac");
  // Literal values for the song's own pair, so that this expectation does not rest wholly on
  // artCandidateNames.
  EXPECT_EQ(expected[8], "Can't find " + dir + "07 Song.jpg");
  EXPECT_EQ(expected[9], "Can't find " + dir + "07 Song.png");
  expected.push_back("loaded " + dir + "y.jpg");
  EXPECT_EQ(log_, expected);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->w, 30);
  EXPECT_EQ(image->h, 20);
}

TEST_F(AlbumArt, TheFirstCandidateThatExistsIsLoadedPngOrJpeg) {
  struct Case {
    std::vector<std::string> files;  // made as images of 10+i x 10 pixels
    std::string expected;
    size_t misses;
  };
  // The misses equal the index of the expected name in the eighteen candidates: cover.png is
  // second, so one miss; Song.jpg has index 8; albumartsmall.png is the last, so 17.
  const Case cases[] = {
      {{"AlbumArt.jpg", "cover.png"}, "cover.png", 1},
      {{"albumartsmall.png", "Song.jpg"}, "Song.jpg", 8},
      {{"Song.png", "AlbumArt.jpg"}, "Song.png", 9},
      {{"albumartsmall.png"}, "albumartsmall.png", 17},
      {{"cover.jpg", "folder.jpg"}, "cover.jpg", 0},
  };
  int caseNo = 0;
  for (const Case& c : cases) {
    // A directory per case keeps the images of earlier cases out of the search.
    const std::string dir = root_ + "case" + std::to_string(++caseNo) + "/";
    for (size_t i = 0; i < c.files.size(); ++i) {
      makeImage(dir + c.files[i], 10 + static_cast<int>(i), 10, "red");
    }
    SurfacePtr image = find(dir + "Song.mp3");
    // The position in files gives the expected width: cover.png in the first case is at position
    // 1, so it must be 11 pixels wide.
    const auto pos = std::find(c.files.begin(), c.files.end(), c.expected) - c.files.begin();
    ASSERT_TRUE(image) << c.expected;
    EXPECT_EQ(image->w, 10 + pos) << c.expected;
    // A candidate that loads adds no line, so the log holds nothing but the misses before it.
    ASSERT_EQ(log_.size(), c.misses) << c.expected;
    for (const std::string& line : log_) EXPECT_EQ(line.rfind("Can't find " + dir, 0), 0u);
  }
}

TEST_F(AlbumArt, ABrokenFileFallsThroughToTheDefault) {
  // No other image here is 7 pixels wide, so the width alone identifies the default.
  makeImage("default.jpg", 7, 5, "white");
  const std::string dir = root_ + "broken/";
  runCommand("mkdir -p '" + dir + "'");
  writeFile(dir + "cover.jpg", "not an image at all");
  writeFile(dir + "x.bmp", "BM");  // names shorter or longer than "jpg" are fine
  writeFile(dir + "ab", "");
  SurfacePtr image = find(dir + "a.ogg");
  ASSERT_GE(log_.size(), 3u);
  // cover.jpg is the first candidate, so no miss precedes this line. The next line already belongs
  // to the scan: after a failed load the remaining names are not tried.
  EXPECT_EQ(log_[0], "Failed Image Load of " + dir + "cover.jpg");
  // The scan meets the same file as its first "jpg" entry and stops there.
  EXPECT_EQ(log_[1], "Can't find any jpg in the directory");
  EXPECT_EQ(log_[2], "no art found, loading default");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->w, 7);
}

TEST_F(AlbumArt, TheScanStopsAtItsFirstJpgEntryEvenWhenALaterOneWouldLoad) {
  makeImage("default.jpg", 7, 5, "white");
  const std::string dir = root_ + "two/";
  runCommand("mkdir -p '" + dir + "'");
  // Both entries must exist before the order is read, since which of them gets the broken contents
  // depends on it. Neither name is a candidate, so just the scan can reach them.
  writeFile(dir + "one.jpg", "");
  writeFile(dir + "two.jpg", "");
  // Directory order is the file system's: find out which one the scan meets first.
  std::vector<std::string> order;
  DIR* listing = opendir(dir.c_str());
  ASSERT_TRUE(listing);
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_name[0] != '.') order.push_back(entry->d_name);
  }
  closedir(listing);
  ASSERT_EQ(order.size(), 2u);
  writeFile(dir + order[0], "text, not a picture");
  // The later entry is a good picture, 9 pixels wide; a result 7 wide therefore proves that the
  // scan did not go on to it.
  makeImage(dir + order[1], 9, 9, "green");

  SurfacePtr image = find(dir + "song.ogg");
  std::vector<std::string> expected = allMisses(dir, "song.ogg");
  expected.push_back("Can't find any jpg in the directory");
  expected.push_back("no art found, loading default");
  EXPECT_EQ(log_, expected);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->w, 7);
}

TEST_F(AlbumArt, DotFilesAreSkippedByTheScan) {
  makeImage("default.jpg", 7, 5, "white");
  const std::string dir = root_ + "hidden/";
  makeImage(dir + ".hidden.jpg", 9, 9, "green");
  SurfacePtr image = find(dir + "a.ogg");
  ASSERT_FALSE(log_.empty());
  // Eighteen misses and the line for the default: a scan that meets no usable entry adds no line,
  // unlike one whose first entry fails to load.
  EXPECT_EQ(log_.size(), 19u);
  EXPECT_EQ(log_.back(), "no art found, loading default");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->w, 7);
}

TEST_F(AlbumArt, AnEmptyPathLooksInTheWorkingDirectoryWithoutAScan) {
  makeImage("default.jpg", 7, 5, "white");
  makeImage("other.jpg", 9, 9, "green");  // a scan would take it
  SurfacePtr image = find("");
  std::vector<std::string> expected = allMisses("", "");
  expected.push_back("no art found, loading default");
  EXPECT_EQ(log_, expected);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->w, 7);

  makeImage("folder.png", 11, 11, "red");
  image = find("");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->w, 11);
  // folder.png is the fourth candidate, so three misses are logged, and neither the scan nor the
  // default is reached.
  EXPECT_EQ(log_.size(), 3u);
}

TEST_F(AlbumArt, AHostilePathGetsNoLookupAndTheDefault) {
  makeImage("default.jpg", 7, 5, "white");
  // A real image beside the music root, where the paths with ".." lead. A lookup that followed one
  // of them would return a picture 20 pixels wide instead of 7.
  makeImage(work_.path() + "/outside/cover.jpg", 20, 20, "red");
  const std::string paths[] = {
      root_ + "../outside/song.ogg",
      root_ + "a/../../outside/song.ogg",
      root_ + "/" + work_.path() + "/outside/song.ogg",
      root_ + "http://example.invalid/outside/stream.mp3",
  };
  for (const std::string& path : paths) {
    SurfacePtr image = find(path);
    // Exactly two lines: not one candidate name was tried before the default.
    ASSERT_EQ(log_.size(), 2u) << path;
    EXPECT_EQ(log_[0], "Not looking up art for an unsafe path: " + path);
    EXPECT_EQ(log_[1], "no art found, loading default");
    ASSERT_TRUE(image) << path;
    EXPECT_EQ(image->w, 7) << path;
  }
}

TEST_F(AlbumArt, NothingAtAllGivesNoImage) {
  // Neither the directory nor a "default.jpg" exists. The line about the default is logged before
  // its load is known to succeed, so it also appears when no image results.
  SurfacePtr image = find(root_ + "none/a.ogg");
  EXPECT_FALSE(image);
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back(), "no art found, loading default");
}

TEST_F(AlbumArt, NonJpegOrPngImagesAreRefused) {
  SurfacePtr bmp(SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 24, 0, 0, 0, 0));
  ASSERT_TRUE(bmp);
  // BMP data under a candidate's name: the contents decide, not the extension. The real PNG below
  // shows that the refusal is not a general failure to load.
  ASSERT_EQ(SDL_SaveBMP(bmp.get(), (root_ + "cover.png").c_str()), 0);
  EXPECT_FALSE(loadArtImage(root_ + "cover.png"));
  makeImage(root_ + "real.png", 4, 4, "red");
  EXPECT_TRUE(loadArtImage(root_ + "real.png"));
  EXPECT_FALSE(loadArtImage(root_ + "missing.png"));
}

// A named pipe (or any other non-file) under an art name must not block the
// art thread in open(): the shutdown joins that thread.
TEST_F(AlbumArt, APipeNamedLikeArtIsSkippedWithoutBlocking) {
  makeImage("default.jpg", 7, 5, "white");
  const std::string dir = root_ + "pipe/";
  runCommand("mkdir -p '" + dir + "'");
  const std::string fifo = dir + "cover.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::atomic<bool> done{false};
  SurfacePtr image;
  std::vector<std::string> log;
  // The search gets its own thread so that a blocked open shows up as a failure after the wait,
  // not as a hanging test. image and log are written there and read here only after the join.
  std::thread search([&] {
    image = findAlbumArt(dir + "a.ogg", root_, [&](const std::string& line) { log.push_back(line); }).image;
    done = true;
  });
  const bool finished = waitFor([&] { return done.load(); }, 20000);
  // Release every blocked open so the test can end.
  while (!done) {
    // Opening the write end frees a reader that is stuck in open, and closing it gives that reader
    // an end of file. With O_NONBLOCK the call fails at once when no reader is there, so this loop
    // cannot block itself. It repeats because the search may open the pipe more than once.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    usleep(50000);
  }
  search.join();
  // Checked only after the join: a fatal assertion returns from the test, and destroying a thread
  // that is still joinable would end the whole program.
  ASSERT_TRUE(finished) << "the search blocked on a named pipe";
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "Failed Image Load of " + fifo);
  EXPECT_EQ(log.back(), "no art found, loading default");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->w, 7);
}

TEST_F(AlbumArt, ScaledToTheArtSizeInTheDisplayFormat) {
  makeImage(root_ + "red.png", 40, 30, "#ff0000");
  makeImage(root_ + "blue.jpg", 33, 47, "#0000ff");
  struct Case {
    std::string file;
    Uint16 pixel;
  };
  // The pure colours in a 16-bit pixel with five bits of red at the top and five of blue at the
  // bottom.
  const Case cases[] = {{"red.png", 0xF800}, {"blue.jpg", 0x001F}};
  for (const Case& c : cases) {
    SurfacePtr image = loadArtImage(root_ + c.file);
    ASSERT_TRUE(image) << c.file;
    SurfacePtr art = scaleArt(image.get(), 100, 80);
    ASSERT_TRUE(art) << c.file;
    EXPECT_EQ(art->w, 100);
    EXPECT_EQ(art->h, 80);
    EXPECT_EQ(art->format->BitsPerPixel, 16);
    SDL_LockSurface(art.get());
    const Uint16 centre =
        static_cast<Uint16*>(art->pixels)[40 * art->pitch / 2 + 50];
    SDL_UnlockSurface(art.get());
    EXPECT_EQ(centre, c.pixel) << c.file;
  }
  EXPECT_FALSE(scaleArt(nullptr, 100, 80));
}

// A cover that would cost too much is not decoded: a small file that
// declares a huge picture, or a file with a huge (sparse) tail. The search
// then falls through to the default art.
TEST_F(AlbumArt, CoversTooLargeOnDiskOrByTheirHeaderAreNotDecoded) {
  makeImage(work_.path() + "/default.jpg", 8, 8, "green");
  const struct {
    const char* name;
    std::string make;  // shell command, FILE the cover's path
    bool decoded;
  } covers[] = {
      {"a PNG of 5000x4000", "convert -size 5000x4000 xc:black -depth 1 \"$FILE\"", false},
      {"a JPEG of 5000x4000", "convert -size 5000x4000 xc:black -quality 10 \"$FILE\"", false},
      {"a JPEG of 4000x4000, exactly 16 megapixels",
       "convert -size 4000x4000 xc:black -quality 10 \"$FILE\"", true},
      {"a small JPEG with a 9 MiB sparse tail",
       "convert -size 16x16 xc:red \"$FILE\" && truncate -s 9M \"$FILE\"", false},
      {"a small JPEG of 8 MiB exactly",
       "convert -size 16x16 xc:red \"$FILE\" && truncate -s 8M \"$FILE\"", true},
  };
  // Both limits include their own value: 4000x4000 is 16,000,000 pixels and is decoded, 5000x4000
  // is 20,000,000 and is not; a file of 8 MiB passes and one of 9 MiB does not.
  for (const auto& cover : covers) {
    SCOPED_TRACE(cover.name);
    const std::string dir = root_ + "album/";
    // Removed and made anew, because a cover.jpg left from an earlier case would come before a
    // cover.png in the search.
    runCommand("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    // The extension is taken from the case's name, so the name of a PNG case has to contain "PNG".
    const bool png = std::string(cover.name).find("PNG") != std::string::npos;
    const std::string file = dir + (png ? "cover.png" : "cover.jpg");
    int status = 0;
    runCommand("FILE='" + file + "'; " + cover.make, &status);
    ASSERT_EQ(status, 0);
    SurfacePtr direct = loadArtImage(file);
    EXPECT_EQ(direct != nullptr, cover.decoded);
    SurfacePtr found = find(dir + "song.ogg");
    ASSERT_TRUE(found);
    // A refused cover gives the default, 8 pixels wide; an accepted one must come out as wide as
    // when it was loaded directly.
    EXPECT_EQ(found->w, cover.decoded ? direct->w : 8);
  }
}
