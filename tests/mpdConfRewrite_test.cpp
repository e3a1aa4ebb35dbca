// The daemon-configuration rewrite: which lines stay, what is appended, and
// the file-level run with its failure cases, on real files in a TempDir.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "dialogs/mpdConfRewrite.h"
#include "tests/mpdConfFixture.h"
#include "tests/support/testMpd.h"

namespace {

// What the rewrite appends to a file that sets none of it: the daemon's
// files in the program folder (/r/), then the mixer and the folders.
const std::string kFiles =
    "log_file     \"/r/.mpdlog\"\n"
    "error_file     \"/r/.mpderror\"\n"
    "db_file     \"/r/db\"\n"
    "pid_file     \"/r/.pid\"\n"
    "state_file     \"/r/.mpdstate\"\n";
const std::string kMixer = "mixer_type\t\t\"software\"\n";
const std::string kFolders =
    "music_directory     \"/m/\"\n"
    "playlist_directory     \"/p/\"\n";
const std::string kTail = kFiles + kFolders;
const std::string kTailWithMixer = kFiles + kMixer + kFolders;

TEST(MpdConfRewrite, FiltersThenAppendsAndIsStable) {
  const std::string old = kOldMpdConf;
  // Only the top-level lines of our keys go; the rest keeps its order.
  const std::string kept = kKeptMpdConf;
  for (const char* volume : {"on", "On", "off", ""}) {
    const MpdConfInputs inputs{volume, "/m/", "/p/", "/r/"};
    const std::string once = rewriteMpdConf(old, inputs);
    const std::string mixer = std::string(volume) == "on" ? kMixer : "";
    EXPECT_EQ(once, kept + kFiles + mixer + kFolders) << volume;
    EXPECT_EQ(rewriteMpdConf(once, inputs), once) << volume;  // a second rewrite changes nothing
    EXPECT_TRUE(mpdConfFollows(once, inputs)) << volume;
    EXPECT_FALSE(mpdConfFollows(old, inputs)) << volume;
  }
  EXPECT_EQ(rewriteMpdConf("", {"off", "/m/", "/p/", "/r/"}), kTail);
  EXPECT_EQ(rewriteMpdConf("#music_directory x\nzeroconf_enabled \"no\"", {"off", "/m/", "/p/", "/r/"}),
            "#music_directory x\nzeroconf_enabled \"no\"\n" + kTail);
}

// Each line alone before the rewrite: kept in place, replaced by ours, or
// (the daemon's own files) kept in place in the stead of ours.
TEST(MpdConfRewrite, ReplacesOnlyTopLevelLinesOfTheSettingsKeys) {
  enum Fate { KEPT, REPLACED, KEPT_INSTEAD_OF_OURS };
  struct Case {
    const char* line;
    Fate fate;
  };
  const Case cases[] = {
      {"password \"my_file_secret@read,add\"", KEPT},
      {"state_file_interval \"60\"", KEPT},
      {"sticker_file \"/var/lib/mpd/sticker.sql\"", KEPT},
      {"music_directory_extra \"/x\"", KEPT},
      {"#music_directory \"/x\"", KEPT},
      {"# db_file and log_file live in the program folder", KEPT},
      {"", KEPT},
      {"   ", KEPT},
      {"\r", KEPT},
      {"database {\n\tplugin \"simple\"\n\tcache_directory \"/x/cache\"\n}", KEPT},
      {"audio_output {\n\ttype \"null\"\n\tmixer_type \"hardware\"\n\tpath \"/tmp/x_file\"\n}", KEPT},
      {"input {\n\tplugin \"curl\"\n}\r", KEPT},
      {"mixer_type \"hardware\"", REPLACED},
      {"  mixer_type \"none\"", REPLACED},
      {"music_directory \"/old\"", REPLACED},
      {"\tplaylist_directory \"/old/pl\"", REPLACED},
      {"log_file \"/old/log\"\r", KEPT_INSTEAD_OF_OURS},
      {"error_file \"/old/err\"", KEPT_INSTEAD_OF_OURS},
      {"db_file \"/old/\\\"db\\\"\"", KEPT_INSTEAD_OF_OURS},
      {"pid_file \"/old/pid\" # with a comment", KEPT_INSTEAD_OF_OURS},
      {"  state_file \"/old/state\"", KEPT_INSTEAD_OF_OURS},
  };
  const MpdConfInputs inputs{"on", "/m/", "/p/", "/r/"};
  for (const Case& c : cases) {
    const std::string line = c.line;
    std::string tail = kTailWithMixer;
    if (c.fate == KEPT_INSTEAD_OF_OURS) {
      // Our line of that key goes: the daemon keeps its file where it is.
      std::string key;
      std::istringstream(line) >> key;
      const size_t at = tail.find(key + " ");
      ASSERT_NE(at, std::string::npos) << key;
      tail.erase(at, tail.find('\n', at) + 1 - at);
    }
    const std::string before = "port \"1\"\n" + line + "\nzeroconf_enabled \"no\"";
    const std::string expected = "port \"1\"\n" + (c.fate == REPLACED ? "" : line + "\n") +
                                 "zeroconf_enabled \"no\"\n" + tail;
    const std::string once = rewriteMpdConf(before, inputs);
    EXPECT_EQ(once, expected) << c.line;
    EXPECT_TRUE(mpdConfFollows(once, inputs)) << c.line;
  }
}

// The daemon's database, state, pid and log files stay where they are
// whatever the program folder becomes: only the mixer and the folders follow.
TEST(MpdConfRewrite, TheDaemonsOwnFilesStayWhenTheProgramFolderChanges) {
  const std::string shipped = "port \"6612\"\n" + kMixer + kTail;
  const MpdConfInputs moved{"on", "/m/", "/p/", "/elsewhere/"};
  EXPECT_TRUE(mpdConfFollows(shipped, moved));
  EXPECT_EQ(rewriteMpdConf(shipped, moved), "port \"6612\"\n" + kTailWithMixer);
  const MpdConfInputs newMusic{"off", "/music2/", "/p/", "/elsewhere/"};
  EXPECT_EQ(rewriteMpdConf(shipped, newMusic),
            "port \"6612\"\n" + kFiles + "music_directory     \"/music2/\"\n" +
                "playlist_directory     \"/p/\"\n");
}

TEST(MpdConfRewrite, FollowsComparesTheValuesOfOurKeysOnly) {
  const MpdConfInputs inputs{"on", "/m/", "/p/", "/r/"};
  const std::string ours = kTailWithMixer;
  struct Case {
    const char* what;
    std::string text;
    bool follows;
  };
  const Case cases[] = {
      {"our lines", ours, true},
      {"other lines around and between", "# x\n" + kFiles + "port \"1\"\n" + kMixer + kFolders + "\n", true},
      {"other spacing and no quotes", "mixer_type software\nmusic_directory /m/\nplaylist_directory \"/p/\"\n"
       "log_file \"/r/.mpdlog\"\nerror_file \"/r/.mpderror\"\ndb_file \"/r/db\"\npid_file \"/r/.pid\"\n"
       "state_file \"/r/.mpdstate\"", true},
      {"nothing", "", false},
      {"another music folder", kFiles + kMixer + "music_directory \"/x/\"\nplaylist_directory \"/p/\"\n", false},
      {"no mixer line", kTail, false},
      {"a folder twice", ours + "music_directory \"/m/\"\n", false},
      {"the daemon's files set by hand", kMixer + kFolders +
       "log_file \"/var/log/mine\"\nerror_file \"/e\"\ndb_file \"/d\"\npid_file \"/i\"\nstate_file \"/s\"\n", true},
      {"a daemon file missing", kMixer + kFolders + kFiles.substr(0, kFiles.find("pid_file")), false},
      {"ours only inside a block", "audio_output {\n" + ours + "}\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(mpdConfFollows(c.text, inputs), c.follows) << c.what;
  EXPECT_TRUE(mpdConfFollows(kTail, {"off", "/m/", "/p/", "/r/"}));
}

TEST(MpdConfRewrite, FileRunWritesWholeOrLeavesTheFile) {
  TempDir dir;
  const std::string path = dir / "mpd.conf";
  const MpdConfInputs good{"off", "/m/", "/p/", "/r/"};
  // A missing file counts as empty.
  EXPECT_TRUE(rewriteMpdConfFile(path, good));
  EXPECT_EQ(readFile(path), rewriteMpdConf("", good));

  writeFile(path, kOldMpdConf);
  struct Case {
    const char* what;
    MpdConfInputs inputs;
  };
  for (const Case& c : {Case{"quote", {"off", "/m\"/", "/p/", "/r/"}},
                        Case{"backslash", {"off", "/m/", "/p\\/", "/r/"}},
                        Case{"line break", {"off", "/m/", "/p/", "/r\n/"}}}) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(rewriteMpdConfFile(path, c.inputs)) << c.what;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("mpd.conf not rewritten"), std::string::npos) << c.what << out;
    EXPECT_EQ(readFile(path), kOldMpdConf) << c.what;
  }
  EXPECT_TRUE(rewriteMpdConfFile(path, good));
  EXPECT_EQ(readFile(path), rewriteMpdConf(kOldMpdConf, good));

  // A file that already follows the settings is not written at all, also
  // when it reads differently from what a rewrite would make of it.
  std::string reversed;
  const std::string lines = rewriteMpdConf("", good);
  for (size_t end = lines.size() - 1; end != std::string::npos && end > 0;) {
    const size_t start = lines.rfind('\n', end - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    reversed += lines.substr(from, end + 1 - from);
    end = start;
  }
  writeFile(path, "# mine\n" + reversed + "# the end\n");
  const std::string before = readFile(path);
  ASSERT_TRUE(mpdConfFollows(before, good)) << before;
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  const ino_t inode = info.st_ino;
  EXPECT_TRUE(rewriteMpdConfFile(path, good));
  EXPECT_EQ(readFile(path), before);
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_ino, inode);

  // A pipe in its place is neither read (nothing waits for a writer) nor
  // replaced.
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  alarm(20);  // a hang ends the run instead of stalling it
  testing::internal::CaptureStdout();
  EXPECT_FALSE(rewriteMpdConfFile(path, good));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("not a regular file"), std::string::npos);
  alarm(0);
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A block left open swallows whatever follows it: lines appended after it
// would be read back as the block's, and every Save would append them
// again. The daemon refuses such a file too, so it is left to be mended.
TEST(MpdConfRewrite, AFileWithABlockLeftOpenIsNotRewritten) {
  TempDir dir;
  const std::string path = dir / "mpd.conf";
  const std::string open = "port \"6612\"\naudio_output {\n\ttype \"null\"\n\tname \"x\"\n";
  writeFile(path, open);
  const MpdConfInputs inputs[] = {{"off", "/m/", "/p/", "/r/"}, {"on", "/m/", "/p/", "/r/"},
                                  {"on", "/m2/", "/p/", "/r2/"}};
  for (const MpdConfInputs& each : inputs) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(rewriteMpdConfFile(path, each));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("never closed"), std::string::npos) << out;
    EXPECT_EQ(readFile(path), open);
  }
  // A file whose block is closed again is rewritten as usual, and stays.
  writeFile(path, open + "}\n");
  EXPECT_TRUE(rewriteMpdConfFile(path, inputs[0]));
  const std::string once = readFile(path);
  EXPECT_EQ(once, open + "}\n" + kTail);
  EXPECT_TRUE(rewriteMpdConfFile(path, inputs[0]));
  EXPECT_EQ(readFile(path), once);
}

}  // namespace
