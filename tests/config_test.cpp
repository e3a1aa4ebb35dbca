// The settings store against real files in a directory of its own: the line
// format, the merge of the three files, the language file's rules, the
// getters and the rewrite of tovik.conf.
#include "core/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/testMpd.h"

namespace {

// Config finds tovik.conf, skins and languages by relative paths, so each test works inside a
// temporary directory and can lay out a whole install there.
class ConfigTest : public testing::Test {
protected:
  void SetUp() override {
    // A null buffer makes getcwd allocate the string, so it is freed after the copy.
    char* cwd = getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    oldCwd_ = cwd;
    free(cwd);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    // The folders that install() writes into; they have to exist before it is called.
    mkdir("skins", 0755);
    mkdir("skins/default", 0755);
    mkdir("languages", 0755);
  }
  // Leaves the directory while dir_, destroyed after this, still exists.
  void TearDown() override { ASSERT_EQ(chdir(oldCwd_.c_str()), 0); }

  // A complete install: tovik.conf, the skin's skin.conf and us-en.
  void install(const std::string& conf, const std::string& skinConf = "",
               const std::string& lang = "LANG_OK=ok\n") {
    // The skin file is read from skins/default only when conf names that skin, so callers put
    // skin=default into it.
    writeFile("tovik.conf", conf);
    writeFile("skins/default/skin.conf", skinConf);
    writeFile("languages/us-en", lang);
  }

  TempDir dir_;
  std::string oldCwd_;
};

// What `body` prints on stdout.
std::string captured(const std::function<void()>& body) {
  // Text still buffered from before would otherwise end up in the capture. The second flush pushes
  // out what the body printed before the capture is read.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  body();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Returns the message so that a test can compare type and text in one line. An exception of
// another type passes through and fails the test.
std::string thrownBy(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "(nothing thrown)";
}

// Sorted because readdir promises no order. Hidden names are kept, so a leftover temporary file
// shows up whatever it is called.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// A # starts a comment only in the first column; after blanks it is part of the key. The line
// splits at its first "=", so "a=b=c" gives b=c. Spaces and tabs are trimmed but a carriage return
// stays, the first of two equal keys wins, and a last line without a line feed counts.
TEST_F(ConfigTest, LineFormat) {
  writeFile("lines.conf",
            "#comment=1\n"
            "  #blank=after blanks\n"
            "\t#tab=after a tab\n"
            "a=b=c\n"
            "novalue\n"
            "  spaced \t=  v w \t\n"
            "crlf=v\r\n"
            "dup=first\n"
            "\n"
            "dup=second\n"
            " = empty key\n"
            "eqend=\n"
            "last=no line feed");
  // With a path, the constructor reads that one file and needs neither a skin nor a language.
  Config config("lines.conf");
  const std::pair<const char*, const char*> cases[] = {
      {"#comment", ""},
      {"#blank", "after blanks"},
      {"#tab", "after a tab"},
      {"a", "b=c"},
      {"novalue", "novalue"},
      {"spaced", "v w"},
      {"crlf", "v\r"},
      {"dup", "first"},
      {"", "empty key"},
      {"eqend", ""},
      {"last", "no line feed"},
  };
  for (const auto& [key, value] : cases) {
    EXPECT_EQ(config.getItem(key), value) << "key \"" << key << "\"";
  }
}

TEST_F(ConfigTest, OneFileThatCannotBeOpenedThrows) {
  EXPECT_EQ(thrownBy([] { Config config("nowhere/.tovkState"); }),
            "CONFIG: Unable to open config file: nowhere/.tovkState");
}

TEST_F(ConfigTest, MissingConfigFileThrows) {
  EXPECT_EQ(thrownBy([] { Config config; }),
            "CONFIG: Unable to open config file: tovik.conf");
}

TEST_F(ConfigTest, MissingSkinConfigThrowsWithoutSkinsPrefix) {
  writeFile("tovik.conf", "skin=mine\n");
  // The message names the path as mine/skin.conf although the file is looked for under skins.
  EXPECT_EQ(thrownBy([] { Config config; }),
            "CONFIG: Unable to open skin config file: mine/skin.conf");
}

TEST_F(ConfigTest, FirstFileWinsAcrossTheThree) {
  // Each shared key has a different value per file, so the result tells which file won:
  // tovik.conf, then the skin, then the language. No language is set, which makes us-en the
  // default in the printed line.
  install("skin=default\nshared=from tovik\n",
          "shared=from skin\nskinAndLang=from skin\nsk_x=12\n",
          "shared=from lang\nskinAndLang=from lang\nLANG_ONLY=from lang\n");
  std::unique_ptr<Config> config;
  const std::string out = captured([&] { config = std::make_unique<Config>(); });
  EXPECT_EQ(out, "lang us-en\n");
  EXPECT_EQ(config->getItem("shared"), "from tovik");
  EXPECT_EQ(config->getItem("skinAndLang"), "from skin");
  EXPECT_EQ(config->getItem("LANG_ONLY"), "from lang");
  EXPECT_EQ(config->getItem("sk_x"), "12");
  EXPECT_EQ(config->getItem("realSkin"), "default");
}

TEST_F(ConfigTest, EmptySkinReadsSkinConfDirectlyInSkins) {
  // Without a skin the name is empty, which leaves skins/skin.conf as the path. The load still
  // goes through, with an empty realSkin.
  writeFile("tovik.conf", "language=de\n");
  writeFile("skins/skin.conf", "sk_top=1\n");
  writeFile("languages/de", "LANG_X=x\n");
  std::unique_ptr<Config> config;
  const std::string out = captured([&] { config = std::make_unique<Config>(); });
  EXPECT_EQ(out, "lang de\n");
  EXPECT_EQ(config->getItem("sk_top"), "1");
  EXPECT_EQ(config->getItem("realSkin"), "");
  EXPECT_EQ(config->getItem("LANG_X"), "x");
}

TEST_F(ConfigTest, LanguageFileRules) {
  // Differs from the other files: a line without "=" is skipped, a leading # is nothing special,
  // and a last line without a line feed is dropped when lines came before it. Trimming and the
  // first value winning are the same.
  install("skin=default\n", "",
          "LANG_A =  a  \n"
          "no equals sign here\n"
          "#LANG_HASH=hash\n"
          "LANG_A=second\n"
          "LANG_LAST=dropped");
  Config config;
  EXPECT_EQ(config.getItem("LANG_A"), "a");
  EXPECT_EQ(config.getItem("no equals sign here"), "");
  EXPECT_EQ(config.getItem("#LANG_HASH"), "hash");
  EXPECT_EQ(config.getItem("LANG_LAST"), "");
}

TEST_F(ConfigTest, LanguageFileOfOneLineWithoutLineFeedIsRead) {
  install("skin=default\n", "", "LANG_ONLY=only");
  Config config;
  EXPECT_EQ(config.getItem("LANG_ONLY"), "only");
}

TEST_F(ConfigTest, MissingLanguageFilePrintsAndLoadsTheRest) {
  // Unlike a missing skin file, a missing language file does not throw; the load goes on and the
  // texts are simply absent.
  install("skin=default\nlanguage=xx\nkeep=1\n");
  std::unique_ptr<Config> config;
  const std::string out = captured([&] { config = std::make_unique<Config>(); });
  EXPECT_EQ(out, "lang xx\nCould not open languages/xx\nempty lang file\n");
  EXPECT_EQ(config->getItem("keep"), "1");
  EXPECT_EQ(config->getItem("LANG_OK"), "");
}

TEST_F(ConfigTest, EmptyLanguageFile) {
  install("skin=default\n", "", "");
  std::unique_ptr<Config> config;
  const std::string out = captured([&] { config = std::make_unique<Config>(); });
  // Here the file opens, so just the second of the two messages for a missing file appears.
  EXPECT_EQ(out, "lang us-en\nempty lang file\n");
}

TEST_F(ConfigTest, ByteOrderMarkStaysInFirstKeyAndIsSaved) {
  install("skin=default\n", "", "\xEF\xBB\xBFLANG_A=a\nLANG_B=b\n");
  std::unique_ptr<Config> config;
  const std::string out = captured([&] { config = std::make_unique<Config>(); });
  EXPECT_EQ(out, "lang us-en\nThere is a byte order mark at the beginning of the file\n");
  EXPECT_EQ(config->getItem("LANG_A"), "");
  EXPECT_EQ(config->getItem("\xEF\xBB\xBFLANG_A"), "a");
  EXPECT_EQ(config->getItem("LANG_B"), "b");
  config->saveConfigFile();
  // With the mark in front, the first key no longer begins with LANG, so the save's filter lets it
  // through while LANG_B is left out.
  EXPECT_EQ(readFile("tovik.conf"), "skin=default\n\xEF\xBB\xBFLANG_A=a\n");
}

TEST_F(ConfigTest, InvalidUtf8IsReportedAndTheLineStillUsed) {
  install("skin=default\n", "",
          "LANG_GOOD=f\xC3\xBCr \xE2\x82\xAC \xF0\x9F\x8E\xB5\n"  // two-, three-, four-byte forms
          "LANG_CUT=ab\xC3(cd\n"                                  // truncated sequence
          "LANG_OVERLONG=\xC0\xAF\n"                              // overlong "/"
          "LANG_SURROGATE=x\xED\xA0\x80\n"                        // U+D800
          "LANG_TOO_BIG=\xF4\x90\x80\x80\n"                       // above U+10FFFF
          "LANG_END=end\n");
  std::unique_ptr<Config> config;
  const std::string out = captured([&] { config = std::make_unique<Config>(); });
  EXPECT_EQ(out,
            "lang us-en\n"
            "Invalid UTF-8 encoding detected at line 2\nThis part is fine: LANG_CUT=ab\n"
            "Invalid UTF-8 encoding detected at line 3\nThis part is fine: LANG_OVERLONG=\n"
            "Invalid UTF-8 encoding detected at line 4\nThis part is fine: LANG_SURROGATE=x\n"
            "Invalid UTF-8 encoding detected at line 5\nThis part is fine: LANG_TOO_BIG=\n");
  EXPECT_EQ(config->getItem("LANG_GOOD"), "f\xC3\xBCr \xE2\x82\xAC \xF0\x9F\x8E\xB5");
  // The value keeps its bad bytes as they are; the check reports and does not repair.
  EXPECT_EQ(config->getItem("LANG_CUT"), "ab\xC3(cd");
  EXPECT_EQ(config->getItem("LANG_OVERLONG"), "\xC0\xAF");
  EXPECT_EQ(config->getItem("LANG_END"), "end");
}

TEST_F(ConfigTest, NumberFloatAndTruthGetters) {
  // Numbers are read from the front and stop at the first character that does not fit, so 12abc is
  // 12 and abc is 0. Integers out of range stop at INT_MAX or INT_MIN, and a float that is too
  // large becomes infinite.
  writeFile("values.conf",
            "num=12abc\nneg=  -7\nword=abc\nhuge=99999999999\ntiny=-99999999999\n"
            "float=2.5x\nbigfloat=1e300\n"
            "yes=true\ncapital=True\none=1\n");
  Config config("values.conf");
  EXPECT_EQ(config.getItemAsNum("num"), 12);
  EXPECT_EQ(config.getItemAsNum("neg"), -7);
  EXPECT_EQ(config.getItemAsNum("word"), 0);
  EXPECT_EQ(config.getItemAsNum("absent"), 0);
  EXPECT_EQ(config.getItemAsNum("huge"), INT_MAX);
  EXPECT_EQ(config.getItemAsNum("tiny"), INT_MIN);
  EXPECT_FLOAT_EQ(config.getItemAsFloat("float"), 2.5f);
  EXPECT_FLOAT_EQ(config.getItemAsFloat("num"), 12.0f);
  EXPECT_EQ(config.getItemAsFloat("absent"), 0.0f);
  EXPECT_TRUE(std::isinf(config.getItemAsFloat("bigfloat")));
  EXPECT_TRUE(config.getItemAsBool("yes"));
  EXPECT_FALSE(config.getItemAsBool("capital"));
  EXPECT_FALSE(config.getItemAsBool("one"));
  EXPECT_FALSE(config.getItemAsBool("absent"));
  // setItem stores the text untrimmed, so the leading blank stays and the value is not exactly
  // "true". Read from a file, the blank would have been removed.
  config.setItem("blank", " true");
  EXPECT_FALSE(config.getItemAsBool("blank"));
}

TEST_F(ConfigTest, Colours) {
  writeFile("colours.conf",
            "plain=255,128,0\nwrap=300,0,0\nmixed=256, 257 ,-1\nfour=1,2,3,4\n");
  Config config("colours.conf");
  struct Case {
    const char* key;
    int red, green, blue;
  };
  // Components wrap at 256: 300 becomes 44, 256 becomes 0, 257 becomes 1 and -1 becomes 255. A
  // fourth number is ignored.
  const Case cases[] = {
      {"plain", 255, 128, 0}, {"wrap", 44, 0, 0}, {"mixed", 0, 1, 255}, {"four", 1, 2, 3}};
  for (const Case& c : cases) {
    unsigned char r = 9, g = 9, b = 9;
    config.getItemAsColor(c.key, r, g, b);
    EXPECT_EQ(r, c.red) << c.key;
    EXPECT_EQ(g, c.green) << c.key;
    EXPECT_EQ(b, c.blue) << c.key;
  }
  // An absent key leaves the outputs alone, so callers can put their defaults there first.
  unsigned char r = 1, g = 2, b = 3;
  config.getItemAsColor("absent", r, g, b);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(g, 2);
  EXPECT_EQ(b, 3);
}

TEST_F(ConfigTest, VerifyMpdPathsInsertsAbsentKeysEmpty) {
  // Only musicRoot is given. The check adds the two others with empty values, which the save then
  // writes out.
  install("skin=default\nmusicRoot=" + dir_.path() + "\n");
  Config config;
  EXPECT_FALSE(config.verifyMpdPaths());
  config.saveConfigFile();
  EXPECT_EQ(readFile("tovik.conf"),
            "musicRoot=" + dir_.path() + "\nplaylistRoot=\nprogramRoot=\nskin=default\n");

  // All three must exist as directories for the check to pass; a trailing slash is accepted.
  config.setItem("playlistRoot", dir_ / "languages");
  config.setItem("programRoot", dir_.path() + "/");
  EXPECT_TRUE(config.verifyMpdPaths());
  config.setItem("programRoot", dir_ / "missing");
  EXPECT_FALSE(config.verifyMpdPaths());
}

TEST_F(ConfigTest, SaveSortsAndFilters) {
  // The save drops keys that begin with LANG, BIND_ or sk_ in exactly that case, and realSkin.
  // LANGUAGE goes because it too begins with LANG, while langNote, language and skinAuthor stay.
  // Sorting is by byte value: capitals, then the underscore, then small letters.
  install("skin=default\nlanguage=\nb=2\nB=upper\n_u=under\nZ=z\nLANGUAGE=gone\n",
          "sk_main_x=4\nskinAuthor=me\nBIND_X=gone\n",
          "LANG_MENU=Menu\nBIND_UP=Up\nlangNote=kept\n");
  Config config;
  config.setItem("nextPlaylistNum", "3");
  EXPECT_EQ(config.getItem("ghost"), "");  // reading does not insert
  config.saveConfigFile();
  EXPECT_EQ(readFile("tovik.conf"),
            "B=upper\nZ=z\n_u=under\nb=2\nlangNote=kept\nlanguage=\n"
            "nextPlaylistNum=3\nskin=default\nskinAuthor=me\n");
  // The store in memory is what it was.
  EXPECT_EQ(config.getItem("LANG_MENU"), "Menu");
  EXPECT_EQ(config.getItem("realSkin"), "default");
}

TEST_F(ConfigTest, SaveKeepsCarriageReturnsAndCutsLineFeeds) {
  install("skin=default\ncrlf=v\r\n");
  Config config;
  EXPECT_EQ(config.getItem("crlf"), "v\r");
  // The value is cut at the line feed when saved. Otherwise the rest would become a line of its
  // own and set the skin at the next load.
  config.setItem("albumArtRoot", "/art/\nskin=elsewhere");
  config.saveConfigFile();
  EXPECT_EQ(readFile("tovik.conf"), "albumArtRoot=/art/\ncrlf=v\r\nskin=default\n");
  // The cut-off text did not come back as a key of its own.
  config.init();
  EXPECT_EQ(config.getItem("skin"), "default");
  EXPECT_EQ(config.getItem("albumArtRoot"), "/art/");
}

TEST_F(ConfigTest, ResourceRedirectKeepsUsersSkinOnDisk) {
  mkdir("skins/mine", 0755);
  install("skin=mine\n");
  writeFile("skins/mine/skin.conf", "sk_resource_dir=default\nsk_main_y=7\n");
  Config config;
  // sk_resource_dir replaces skin in memory, while realSkin keeps the user's choice. The layout
  // value below still comes from the chosen skin's own file. The save has to write mine, or the
  // redirect would become permanent.
  EXPECT_EQ(config.getItem("skin"), "default");
  EXPECT_EQ(config.getItem("realSkin"), "mine");
  EXPECT_EQ(config.getItem("sk_main_y"), "7");

  config.saveConfigFile();
  EXPECT_EQ(readFile("tovik.conf"), "skin=mine\n");

  // A reload redirects again; a skin chosen since the load is what is saved.
  config.init();
  EXPECT_EQ(config.getItem("skin"), "default");
  // The chosen name equals the redirected one, so comparing the values could not reveal the
  // choice; setting the item is what counts.
  config.setItem("skin", "default");
  config.saveConfigFile();
  EXPECT_EQ(readFile("tovik.conf"), "skin=default\n");
}

TEST_F(ConfigTest, ResourceRedirectOutsideSkinsIsIgnored) {
  mkdir("skins/mine", 0755);
  install("skin=mine\n");
  writeFile("skins/mine/skin.conf", "sk_resource_dir=../../etc\n");
  std::unique_ptr<Config> config;
  const std::string out = captured([&] { config = std::make_unique<Config>(); });
  // The order of the output shows that the skin is settled before the language file is read.
  EXPECT_EQ(out,
            "CONFIG: ignoring sk_resource_dir \"../../etc\": not a skin directory name\n"
            "lang us-en\n");
  EXPECT_EQ(config->getItem("skin"), "mine");
  EXPECT_EQ(config->getItem("realSkin"), "mine");
}

TEST_F(ConfigTest, InitReplacesUnsavedValues) {
  install("skin=default\nfps=30\n");
  Config config;
  // Neither change was saved, so the reload brings back 30 and forgets extra.
  config.setItem("fps", "60");
  config.setItem("extra", "1");
  EXPECT_EQ(config.getItemAsNum("fps"), 60);
  config.init();
  EXPECT_EQ(config.getItemAsNum("fps"), 30);
  EXPECT_EQ(config.getItem("extra"), "");
}

// A save that went through would drop the comment and sort the lines, so an unchanged text proves
// that the file was not rewritten.
const char kOldConf[] = "skin=default\n# the user's own comment\nfps=30\n";

TEST_F(ConfigTest, SaveIntoUnwritableDirectoryThrowsAndKeepsOldFile) {
  install(kOldConf);
  // Root writes anywhere, so the save runs in a child without privileges.
  const bool root = geteuid() == 0;
  // The unprivileged child may read the install but not write beside it.
  ASSERT_EQ(chmod(".", root ? 0755 : 0555), 0);
  // Empties the buffer before the fork, or the child would hold a copy of the pending text and
  // print it a second time.
  std::fflush(stdout);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because after setuid the process may no longer change it. Code 2 tells
    // this failure from a wrong result, which is 1.
    if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    std::string message;
    std::string fps;
    try {
      Config config;
      config.setItem("fps", "60");
      // thrownBy catches the error of the save, so the outer catch is left with a failed load,
      // which it reports as such.
      message = thrownBy([&] { config.saveConfigFile(); });
      // The changed value must still be in memory after the failed save.
      fps = config.getItem("fps");
    } catch (const std::exception& error) {
      message = std::string("load failed: ") + error.what();
    }
    const bool ok = message == "CONFIG: Unable to open config file: tovik.conf" && fps == "60";
    if (!ok) std::printf("child saw: %s (fps %s)\n", message.c_str(), fps.c_str());
    std::fflush(stdout);
    // _exit leaves the child without running the parent's exit handlers or returning into the test
    // runner.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Write permission has to come back before the checks below can end the test, so that the
  // directory can be cleaned up.
  chmod(".", 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFile("tovik.conf"), kOldConf);
  // The exact list also shows that the failed save left no extra file behind.
  EXPECT_EQ(filesIn("."), (std::vector<std::string>{"languages", "skins", "tovik.conf"}));
}

TEST_F(ConfigTest, FailedWriteThrowsAndKeepsOldFile) {
  install(kOldConf);
  Config config;
  // Makes the output much larger than the 1024 bytes allowed below, so the write cannot succeed.
  config.setItem("padding", std::string(4096, 'x'));
  // A file size limit makes the write fail the way a full disk does.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // A copy, so that just the soft limit changes. The hard limit stays up, which is what allows the
  // old value to be set again.
  rlimit small = old;
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string message = thrownBy([&] { config.saveConfigFile(); });
  // Lifted before anything else is written; the limit applies to the whole process, including the
  // test's own output to files.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_EQ(message, "CONFIG: Unable to open config file: tovik.conf");
  EXPECT_EQ(readFile("tovik.conf"), kOldConf);
  EXPECT_EQ(filesIn("."), (std::vector<std::string>{"languages", "skins", "tovik.conf"}));
}

}  // namespace
