// The daemon-configuration rewrite: which lines stay, what is appended, and
// the file-level run with its failure cases, on real files in a TempDir.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dialogs/mpdConfRewrite.h"
#include "tests/mpdConfFixture.h"
#include "tests/support/testMpd.h"

namespace {

const std::string kTail =
    "music_directory     \"/m/\"\n"
    "playlist_directory     \"/p/\"\n"
    "log_file     \"/r/.mpdlog\"\n"
    "error_file     \"/r/.mpderror\"\n"
    "db_file     \"/r/db\"\n"
    "pid_file     \"/r/.pid\"\n"
    "state_file     \"/r/.mpdstate\"\n";

TEST(MpdConfRewrite, FiltersThenAppendsAndIsStable) {
  const std::string old = kOldMpdConf;
  // Only the top-level lines of our keys go; the rest keeps its order.
  const std::string kept = kKeptMpdConf;
  for (const char* volume : {"on", "On", "off", ""}) {
    const MpdConfInputs inputs{volume, "/m/", "/p/", "/r/"};
    const std::string once = rewriteMpdConf(old, inputs);
    const std::string mixer = std::string(volume) == "on" ? "mixer_type\t\t\"software\"\n" : "";
    EXPECT_EQ(once, kept + mixer + kTail) << volume;
    EXPECT_EQ(rewriteMpdConf(once, inputs), once) << volume;  // a second rewrite changes nothing
    EXPECT_TRUE(mpdConfFollows(once, inputs)) << volume;
    EXPECT_FALSE(mpdConfFollows(old, inputs)) << volume;
  }
  EXPECT_EQ(rewriteMpdConf("", {"off", "/m/", "/p/", "/r/"}), kTail);
  EXPECT_EQ(rewriteMpdConf("#music_directory x\nzeroconf_enabled \"no\"", {"off", "/m/", "/p/", "/r/"}),
            "#music_directory x\nzeroconf_enabled \"no\"\n" + kTail);
}

// Each line alone before the rewrite: kept in place, or replaced by ours.
TEST(MpdConfRewrite, ReplacesOnlyTopLevelLinesOfItsOwnKeys) {
  struct Case {
    const char* line;
    bool kept;
  };
  const Case cases[] = {
      {"password \"my_file_secret@read,add\"", true},
      {"state_file_interval \"60\"", true},
      {"sticker_file \"/var/lib/mpd/sticker.sql\"", true},
      {"music_directory_extra \"/x\"", true},
      {"#music_directory \"/x\"", true},
      {"# db_file and log_file live in the program folder", true},
      {"", true},
      {"   ", true},
      {"\r", true},
      {"database {\n\tplugin \"simple\"\n\tcache_directory \"/x/cache\"\n}", true},
      {"audio_output {\n\ttype \"null\"\n\tmixer_type \"hardware\"\n\tpath \"/tmp/x_file\"\n}", true},
      {"input {\n\tplugin \"curl\"\n}\r", true},
      {"mixer_type \"hardware\"", false},
      {"  mixer_type \"none\"", false},
      {"music_directory \"/old\"", false},
      {"\tplaylist_directory \"/old/pl\"", false},
      {"log_file \"/old/log\"\r", false},
      {"error_file \"/old/err\"", false},
      {"db_file /old/db", false},
      {"pid_file \"/old/pid\" # with a comment", false},
      {"state_file \"/old/state\"", false},
  };
  const MpdConfInputs inputs{"on", "/m/", "/p/", "/r/"};
  const std::string ours = "mixer_type\t\t\"software\"\n" + kTail;
  for (const Case& c : cases) {
    const std::string before = std::string("port \"1\"\n") + c.line + "\nzeroconf_enabled \"no\"";
    const std::string expected = std::string("port \"1\"\n") + (c.kept ? std::string(c.line) + "\n" : "") +
                                 "zeroconf_enabled \"no\"\n" + ours;
    EXPECT_EQ(rewriteMpdConf(before, inputs), expected) << c.line;
  }
}

TEST(MpdConfRewrite, FollowsComparesTheValuesOfOurKeysOnly) {
  const MpdConfInputs inputs{"on", "/m/", "/p/", "/r/"};
  const std::string ours = "mixer_type\t\t\"software\"\n" + kTail;
  struct Case {
    const char* what;
    std::string text;
    bool follows;
  };
  const size_t firstLine = ours.find('\n') + 1;
  const Case cases[] = {
      {"our lines", ours, true},
      {"other lines around and between", "# x\n" + ours.substr(0, firstLine) + "port \"1\"\n" + ours.substr(firstLine) + "\n", true},
      {"other spacing and no quotes", "mixer_type software\nmusic_directory /m/\nplaylist_directory \"/p/\"\n"
       "log_file \"/r/.mpdlog\"\nerror_file \"/r/.mpderror\"\ndb_file \"/r/db\"\npid_file \"/r/.pid\"\n"
       "state_file \"/r/.mpdstate\"", true},
      {"nothing", "", false},
      {"another music folder", "mixer_type\t\t\"software\"\n" + kTail.substr(0, 21) + "x" + kTail.substr(21), false},
      {"no mixer line", kTail, false},
      {"a line twice", ours + "db_file \"/r/db\"\n", false},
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

}  // namespace
