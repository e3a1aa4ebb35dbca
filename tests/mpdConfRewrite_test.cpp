// The daemon-configuration rewrite: which lines stay, what is appended, and
// the file-level run with its failure cases, on real files in a TempDir.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dialogs/mpdConfRewrite.h"
#include "tests/support/testMpd.h"

namespace {

const char* const kOldMpdConf =
    "# tovik test daemon\n"
    "music_directory \"/old/music\"\n"
    "playlist_directory \"/old/pl\"\n"
    "mixer_type \"hardware\"\n"
    "\n"
    "# the db_file lives beside the program\n"
    "bind_to_address \"127.0.0.1\"\n"
    "audio_output {\n"
    "\ttype \"null\"\n"
    "\tname \"silence\"\n"
    "\tmixer_type \"software\"\n"
    "\tpath \"/tmp/x_file\"\n"
    "}\r\n"
    "port \"6600\"";

TEST(MpdConfRewrite, FiltersThenAppendsAndIsStable) {
  const std::string old = kOldMpdConf;
  const std::string kept =
      "# tovik test daemon\n"
      "bind_to_address \"127.0.0.1\"\n"
      "audio_output {\n"
      "\ttype \"null\"\n"
      "\tname \"silence\"\n"
      "\tmixer_type \"software\"\n"
      "}\r\n"
      "port \"6600\"\n";
  const std::string tail =
      "music_directory     \"/m/\"\n"
      "playlist_directory     \"/p/\"\n"
      "log_file     \"/r/.mpdlog\"\n"
      "error_file     \"/r/.mpderror\"\n"
      "db_file     \"/r/db\"\n"
      "pid_file     \"/r/.pid\"\n"
      "state_file     \"/r/.mpdstate\"\n";
  for (const char* volume : {"on", "On", "off", ""}) {
    const MpdConfInputs inputs{volume, "/m/", "/p/", "/r/"};
    const std::string once = rewriteMpdConf(old, inputs);
    const std::string mixer = std::string(volume) == "on" ? "mixer_type\t\t\"software\"\n" : "";
    EXPECT_EQ(once, kept + mixer + tail) << volume;
    EXPECT_EQ(rewriteMpdConf(once, inputs), once) << volume;  // a second rewrite changes nothing
  }
  EXPECT_EQ(rewriteMpdConf("", {"off", "/m/", "/p/", "/r/"}), tail);
  EXPECT_EQ(rewriteMpdConf("#music_directory x\nzeroconf_enabled \"no\"", {"off", "/m/", "/p/", "/r/"}),
            "zeroconf_enabled \"no\"\n" + tail);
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
}

}  // namespace
