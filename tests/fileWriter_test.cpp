// Whole-file writes: the content arrives complete or the old file stays.
#include "core/fileWriter.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include "tests/support/testMpd.h"

namespace {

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
  // The umask can be read only by setting it, so the lambda sets 0 and puts the old value straight
  // back. With a umask of 022 a new file must have mode 0644.
  EXPECT_EQ(modeOf(path), 0666 & ~[] { mode_t m = umask(0); umask(m); return m; }());

  // The explicit length keeps the zero byte; from the bare literal the string would end after "a".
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
