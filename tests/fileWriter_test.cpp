// Whole-file writes: the content arrives complete or the old file stays.
#include "core/fileWriter.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "tests/support/testMpd.h"

namespace {

// The umask every thread of the process sees now, read without changing it.
mode_t processUmask() {
  const std::string status = readFile("/proc/self/status");
  const auto at = status.find("\nUmask:");
  return at == std::string::npos ? 07777 : static_cast<mode_t>(std::strtol(status.c_str() + at + 7, nullptr, 8));
}

// What another thread saw as the umask while a call of this binary had it
// changed; 07777 while none did.
std::atomic<mode_t> umaskSeenChanged{07777};
std::atomic<mode_t> umaskExpected{07777};

}  // namespace

// Every umask call of this test binary, the writer's included, comes here:
// the real system call, then a look at what the rest of the process sees.
extern "C" mode_t umask(mode_t mask) {
  const auto old = static_cast<mode_t>(::syscall(SYS_umask, mask));
  const mode_t seen = processUmask();
  if (umaskExpected != 07777 && seen != umaskExpected) umaskSeenChanged = seen;
  return old;
}

namespace {

// Sets the umask for one case and watches it from then on.
class UmaskScope {
public:
  explicit UmaskScope(mode_t mask) : saved_(static_cast<mode_t>(::syscall(SYS_umask, mask))) {
    umaskSeenChanged = 07777;
    umaskExpected = mask;
  }
  ~UmaskScope() {
    umaskExpected = 07777;
    ::syscall(SYS_umask, saved_);
  }

private:
  mode_t saved_;
};

// Counts hidden files too, so a temporary file left beside the target shows as one entry too many.
// A directory that cannot be opened counts as 0.
int entriesIn(const std::string& dir) {
  int count = 0;
  DIR* d = opendir(dir.c_str());
  while (dirent* entry = d ? readdir(d) : nullptr) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") ++count;
  }
  if (d) closedir(d);
  return count;
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries, leaving a value to compare with
  // plain octal modes.
  return info.st_mode & 07777;
}

TEST(FileWriterTest, WritesNewFileAndReplacesOldOne) {
  TempDir dir;
  const std::string path = dir / "state";
  ASSERT_TRUE(writeFileAtomically(path, "mode=1\n"));
  EXPECT_EQ(readFile(path), "mode=1\n");
  EXPECT_EQ(modeOf(path), 0666 & ~processUmask());

  ASSERT_TRUE(writeFileAtomically(path, std::string("a\0b\n", 4)));
  EXPECT_EQ(readFile(path), std::string("a\0b\n", 4));
  ASSERT_TRUE(writeFileAtomically(path, ""));
  EXPECT_EQ(readFile(path), "");
  EXPECT_EQ(entriesIn(dir.path()), 1);  // no temporary file left behind
}

TEST(FileWriterTest, KeepsThePermissionsOfTheOldFile) {
  TempDir dir;
  const std::string path = dir / "tovik.conf";
  writeFile(path, "old\n");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(writeFileAtomically(path, "new\n"));
  EXPECT_EQ(modeOf(path), 0640u);
}

// A new file gets 0666 less the umask, and no other thread ever sees the
// umask changed while it is learnt (a file created then would get the
// wrong mode).
TEST(FileWriterTest, NewFilesFollowTheUmaskWithoutChangingIt) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    TempDir dir;
    UmaskScope scope(mask);
    ASSERT_TRUE(writeFileAtomically(dir / "songdb-journal", "x"));
    EXPECT_EQ(modeOf(dir / "songdb-journal"), 0666 & ~mask);
    EXPECT_EQ(umaskSeenChanged.load(), mode_t{07777}) << "the process saw umask 0"
                                                      << std::oct << umaskSeenChanged.load();
    EXPECT_EQ(processUmask(), mask);
  }
}

TEST(FileWriterTest, FailsWithoutTouchingAnything) {
  TempDir dir;
  EXPECT_FALSE(writeFileAtomically(dir / "missing/state", "x"));
  // A directory in the way cannot be replaced by a file.
  ASSERT_EQ(mkdir((dir / "taken").c_str(), 0755), 0);
  EXPECT_FALSE(writeFileAtomically(dir / "taken", "x"));
  // The one entry is "taken" itself.
  EXPECT_EQ(entriesIn(dir.path()), 1);
  EXPECT_EQ(entriesIn(dir / "taken"), 0);
}

}  // namespace
