// The settings screen on a real 320x240x16 surface of the dummy driver, in a
// TempDir holding real tovik.conf, skins/, languages/ and mpd.conf files:
// its rows and values, moving and changing them, taps, typed paths through
// the keyboard, Save (tovik.conf, the clock, mpd.conf) and Cancel, and the
// mpd.conf rewrite as the screen runs it.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/appDriver.h"
#include "core/commands.h"
#include "core/config.h"
#include "core/gp2xregs.h"
#include "core/sdlHandles.h"
#include "dialogs/keyboard.h"
#include "dialogs/settings.h"
#include "tests/mpdConfFixture.h"
#include "tests/support/program.h"
#include "tests/support/dummyScreen.h"
#include "tests/support/testMpd.h"

namespace {

// Each setting takes two of these lines, label and value, so items lie 34 pixels apart.
constexpr int kRowHeight = 17;

// Opens the screen's state to the tests; the behaviour is the screen's own.
class TestSettings : public PlayerSettings {
public:
  using PlayerSettings::PlayerSettings;
  using PlayerSettings::curItem;
  using PlayerSettings::drawValues;
  using PlayerSettings::listing;
  using PlayerSettings::rowLookup;
  using PlayerSettings::rowsMinusOne;
  using PlayerSettings::selectedValues;
  using PlayerSettings::topItem;
  using PlayerSettings::valueLists;

  // The text currently shown for a setting. Items 0 to 8 have values; the spacer, Save and Cancel
  // do not, so do not ask for them. The lists are filled by the first command and not by the
  // constructor, so send something first.
  std::string value(int item) const {
    return valueLists[static_cast<size_t>(item)][selectedValues[static_cast<size_t>(item)]];
  }
};

struct Rgb {
  Uint8 r, g, b;
};

// The images are BMP data whatever the name says. A failed ASSERT leaves this helper but not its
// caller.
void writeSolid(const std::string& path, int w, int h, Rgb c) {
  SurfacePtr image(SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xff0000, 0x00ff00, 0x0000ff, 0));
  ASSERT_TRUE(image);
  SDL_FillRect(image.get(), nullptr, SDL_MapRGB(image->format, c.r, c.g, c.b));
  ASSERT_EQ(SDL_SaveBMP(image.get(), path.c_str()), 0) << path;
}

// The pitch is in bytes and is halved for 16-bit pixels. SDL_GetRGB stretches the short channels
// to the full 0 to 255, so colours made of 0 and 255 come back exactly and can be compared without
// tolerance.
Rgb pixel(SDL_Surface* s, int x, int y) {
  const Uint16 value = static_cast<Uint16*>(s->pixels)[y * s->pitch / 2 + x];
  Rgb c{};
  SDL_GetRGB(value, s->format, &c.r, &c.g, &c.b);
  return c;
}

// Counts exact matches in a box whose right and lower edges are exclusive. The tests compare the
// count with 0 or a low threshold, because text covers some of the background.
int countColor(SDL_Surface* s, int x0, int y0, int x1, int y1, Rgb c) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const Rgb p = pixel(s, x, y);
      if (p.r == c.r && p.g == c.g && p.b == c.b) ++n;
    }
  return n;
}

// The entries of dir as readdir gives them, without hidden ones and without
// those that stat refuses: the order the screen must show.
std::vector<std::string> readdirOrder(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = opendir(dir.c_str());
  // A directory that cannot be opened gives an empty list, so a comparison with it fails visibly.
  if (!handle) return names;
  while (const dirent* entry = readdir(handle)) {
    const std::string name = entry->d_name;
    struct stat info {};
    // The leading dot also drops "." and "..". stat follows links, so a link to nothing is refused
    // while files and directories both stay.
    if (name[0] == '.' || stat((dir + "/" + name).c_str(), &info) != 0) continue;
    names.push_back(name);
  }
  closedir(handle);
  return names;
}

// Reads key=value text into a map. The split is at the first '=', so a value may contain more of
// them. Lines without one are dropped, and of two equal keys the later wins. A caller who must
// know that nothing else was in the file has to compare the text too.
std::map<std::string, std::string> confLines(const std::string& text) {
  std::map<std::string, std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack its newline; its end is then the end of the text, and start moves
    // past it so the loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const auto eq = line.find('=');
    if (eq != std::string::npos) lines[line.substr(0, eq)] = line.substr(eq + 1);
    start = end + 1;
  }
  return lines;
}

// Tells a replaced file from one that was left alone or written in place: a new file moved over
// the old name has another inode. 0 means the file does not exist.
ino_t inodeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

const Rgb kBg{0, 0, 255};
const Rgb kCurBg{255, 0, 0};

class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    char* cwd = getcwd(nullptr, 0);
    saved = cwd;
    free(cwd);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_EQ(TTF_Init(), 0);
    screen = SDL_SetVideoMode(320, 240, 16, 0);
    ASSERT_TRUE(screen) << SDL_GetError();
    ASSERT_EQ(system("mkdir -p skins/test skins/other skins/noconf skins/default skins/defaultX "
                     "skins/fonts2 languages/sub prog music pl art"),
              0);
    const std::string skin = std::string("sk_main_itemColor=255,255,0\n") +
                             "sk_main_curItemColor=255,0,255\n";
    for (const char* name : {"test", "other", "default", "defaultX", "fonts2"})
      writeFile(std::string("skins/") + name + "/skin.conf", skin);
    writeFile("skins/afile", "not a skin\n");
    writeSolid("skins/test/bg_curItem.png", 312, 17, kCurBg);
    writeFile("languages/us-en",
              "LANG_MENU_OPTIONS=Options\nLANG_CLOCK=Clock\nLANG_CLOCK_LOCKED=Locked clock\n"
              "LANG_SEL_LANG=Language\nLANG_SKIN=Skin\nLANG_SOFT_VOL=Soft volume\n"
              "LANG_INSTALL_PATH=Program\nLANG_MUSIC_PATH=Music\nLANG_PL_PATH=Playlists\n"
              "LANG_ART_PATH=Art\nLANG_SAVE=Save\nLANG_CANCEL=Cancel\n");
    writeFile("languages/zz", "LANG_SAVE=Sichern\n");
    writeFile("languages/yy", "LANG_SAVE=Gem\n");
    writeFile("languages/.hidden", "x=y\n");
    writeFile("mpd.conf", kOldMpdConf);
    bg = SurfacePtr(SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, screen->format->Rmask,
                                         screen->format->Gmask, screen->format->Bmask, 0));
    SDL_FillRect(bg.get(), nullptr, SDL_MapRGB(bg->format, kBg.r, kBg.g, kBg.b));
    font = openFont(kFont, 12);
    ASSERT_TRUE(font);
    rect.x = 4;
    rect.y = 42;
    rect.w = 312;
    rect.h = 170;
  }
  void TearDown() override {
    settings.reset();
    keyboard.reset();
    store.reset();
    font.reset();
    bg.reset();
    SDL_Quit();
    if (chdir(saved.c_str()) != 0) std::perror("chdir back");
  }

  // tovik.conf with these values over the defaults, then the store and screen.
  void start(std::map<std::string, std::string> values = {}, mpd_Connection* conn = nullptr) {
    std::map<std::string, std::string> conf = {
        {"cpuSpeed", "200"},        {"cpuSpeedLocked", "100"},
        {"language", "us-en"},      {"skin", "test"},
        {"softwareVolume", "off"},  {"programRoot", dir / "prog/"},
        {"musicRoot", dir / "music/"}, {"playlistRoot", dir / "pl/"},
        {"albumArtRoot", dir / "art/"}, {"host", "127.0.0.1"},
        {"port", "6600"}};
    for (const auto& [key, value] : values) conf[key] = value;
    std::string text;
    for (const auto& [key, value] : conf) text += key + "=" + value + "\n";
    writeFile("tovik.conf", text);
    store = std::make_unique<Config>();
    keyboard = std::make_unique<Keyboard>(screen, *store);
    settings = std::make_unique<TestSettings>(conn, screen, bg.get(), font.get(), rect, *store,
                                              kRowHeight, 9, regs, *keyboard);
  }
  int send(int command) {
    GuiPos pos;
    return settings->processCommand(command, pos);
  }
  int tap(int x, int y) {
    GuiPos pos;
    pos.x = x;
    pos.y = y;
    return settings->processCommand(TOUCH_TAP, pos);
  }
  // A screen y inside the slot of the item at offset from the top item.
  int slotY(int offset) const { return rect.y + 2 * kRowHeight + 5 + 2 * kRowHeight * offset + 3; }
  void moveTo(int item) {
    for (int guard = 0; settings->curItem != item && guard < 20; ++guard) ASSERT_EQ(send(DOWN), 0);
    ASSERT_EQ(settings->curItem, item);
  }
  // Saves and returns what was printed meanwhile. A Save that fails stays
  // on the screen.
  std::string save(int expected = SHOW_SETTINGS_MENU) {
    moveTo(10);
    testing::internal::CaptureStdout();
    const int result = send(MENU_SELECT);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, expected);
    return out;
  }
  // mpd.conf as it follows the fixture's settings.
  std::string followingMpdConf(const char* volume = "off") {
    return rewriteMpdConf(kOldMpdConf, {volume, dir / "music/", dir / "pl/", dir / "prog/"});
  }
  // Types text as the accepted entry of the current path item.
  int typeText(const std::string& text) {
    EXPECT_EQ(send(MENU_SELECT), SHOW_KEYBOARD);
    keyboard->init(OPTION_TEXT_ENTERED, text);
    GuiPos pos;
    const int accepted = keyboard->processCommand(SHOW_MENU, pos);
    EXPECT_EQ(accepted, OPTION_TEXT_ENTERED);
    return send(accepted);
  }

  TempDir dir;
  std::string saved;
  SDL_Surface* screen = nullptr;
  SurfacePtr bg;
  FontPtr font;
  SDL_Rect rect{};
  GP2XRegs regs;
  // The store, keyboard and settings are declared in the order they are built, so destruction
  // without a TearDown reset would also run from user to used.
  std::unique_ptr<Config> store;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<TestSettings> settings;
};

TEST_F(SettingsTest, RowsAndValuesComeFromTheStoreAndTheDirectories) {
  ASSERT_EQ(symlink("nowhere", "languages/broken"), 0);
  testing::internal::CaptureStdout();
  start({{"cpuSpeed", "150"}, {"musicRoot", ""}});
  send(NONE);  // the set-up runs with the first command
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Settings: skipping languages/broken"), std::string::npos) << out;
  EXPECT_NE(out.find("Settings: skipping skin noconf: it has no skin.conf"), std::string::npos);

  const std::vector<std::string> texts = {
      "  Clock", "  Locked clock", "  Language", "  Skin", "  Soft volume", "  Program",
      "  Music", "  Playlists", "  Art", " ", " Save", " Cancel"};
  const std::vector<int> actions = {21, 25, 22, 23, 24, 26, 27, 28, 29, 99, 8, 0};
  ASSERT_EQ(settings->listing.size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(settings->listing[i].first, texts[i]);
    EXPECT_EQ(settings->listing[i].second, actions[i]);
  }
  const std::vector<std::string> clocks = {"100", "133", "166", "200", "233", "266", "300", "333",
                                           "366", "400", "433", "466", "500", "533", "566", "600"};
  EXPECT_EQ(settings->valueLists[0], clocks);
  EXPECT_EQ(settings->valueLists[1], clocks);
  EXPECT_EQ(settings->value(0), "100");  // 150 is not offered
  EXPECT_EQ(settings->value(1), "100");
  std::vector<std::string> languages;  // files only: a directory is no language
  for (const std::string& name : readdirOrder("languages"))
    if (name != "sub") languages.push_back(name);
  EXPECT_EQ(settings->valueLists[2], languages);
  EXPECT_EQ(settings->value(2), "us-en");
  std::vector<std::string> skins;  // the default skin too, never its look-alikes
  for (const std::string& name : readdirOrder("skins"))
    if (name == "test" || name == "other" || name == "default") skins.push_back(name);
  EXPECT_EQ(settings->valueLists[3], skins);
  EXPECT_EQ(settings->value(3), "test");
  EXPECT_EQ(settings->valueLists[4], (std::vector<std::string>{"off", "on"}));
  EXPECT_EQ(settings->value(5), dir / "prog/");
  EXPECT_EQ(settings->value(6), "Undefined");
  EXPECT_EQ(settings->value(7), dir / "pl/");
  EXPECT_EQ(settings->value(8), dir / "art/");
  EXPECT_EQ(settings->rowsMinusOne, 4);
}

// A Save never changes what the user did not touch: a stored value the
// folders do not offer is offered too, and the default skin always is.
TEST_F(SettingsTest, StoredValuesAreAlwaysOfferedAndSavedUntouched) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> stored;
    std::vector<std::string> setup;  // shell commands run first
    std::map<std::string, std::string> saved;
  };
  const Case cases[] = {
      {"a language that is not there", {{"language", "klingon"}}, {}, {{"language", "klingon"}}},
      {"an empty language reads as the default one", {{"language", ""}}, {}, {{"language", "us-en"}}},
      {"the default skin beside others", {{"skin", "default"}}, {}, {{"skin", "default"}}},
      {"a software volume of another spelling", {{"softwareVolume", "On"}}, {}, {{"softwareVolume", "On"}}},
      {"only the default skin left", {{"skin", "default"}}, {"rm -rf skins/test skins/other"},
       {{"skin", "default"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& command : c.setup) ASSERT_EQ(system(command.c_str()), 0);
    start(c.stored);
    send(NONE);
    save();
    const auto conf = confLines(readFile("tovik.conf"));
    for (const auto& [key, value] : c.saved) EXPECT_EQ(conf.at(key), value) << key;
    const auto& skins = settings->valueLists[3];
    EXPECT_NE(std::find(skins.begin(), skins.end(), "default"), skins.end());
  }
  // A language that is a directory, a pipe or unreadable is not offered.
  ASSERT_EQ(mkfifo("languages/pipe", 0644), 0);
  start({{"skin", "default"}});
  send(NONE);
  const auto& languages = settings->valueLists[2];
  for (const char* bad : {"sub", "pipe"})
    EXPECT_EQ(std::find(languages.begin(), languages.end(), bad), languages.end()) << bad;
}

TEST_F(SettingsTest, MovingWrapsAndValuesStepWithWrap) {
  start();
  // This is the first command, so the rows must be in place before the move, or UP could not wrap
  // to item 11.
  EXPECT_EQ(send(UP), 0);
  EXPECT_EQ(settings->curItem, 11);
  // Wrapping upwards puts the top at the item count less 4, which is 8, so Cancel is the last of
  // the four items shown.
  EXPECT_EQ(settings->topItem, 12 - 4);
  EXPECT_EQ(send(DOWN), 0);
  EXPECT_EQ(settings->curItem, 0);
  EXPECT_EQ(settings->topItem, 0);

  EXPECT_EQ(send(LEFT), 0);
  EXPECT_EQ(settings->value(0), "166");
  // From 166 the three steps go to 133, 100 and then round to 600.
  for (int i = 0; i < 3; ++i) send(LEFT);
  EXPECT_EQ(settings->value(0), "600");  // wrapped from the first
  EXPECT_EQ(send(RIGHT), 0);
  EXPECT_EQ(settings->value(0), "100");

  moveTo(4);
  // A command the screen has no use for comes back unchanged, so the caller can still act on it.
  // Values with a list change by LEFT and RIGHT, not by select.
  EXPECT_EQ(send(MENU_SELECT), MENU_SELECT);  // changes nothing
  EXPECT_EQ(settings->value(4), "off");
  send(RIGHT);
  EXPECT_EQ(settings->value(4), "on");
  send(RIGHT);
  EXPECT_EQ(settings->value(4), "off");
  moveTo(6);
  // A folder has no list to step through, so LEFT leaves it alone.
  send(LEFT);
  EXPECT_EQ(settings->value(6), dir / "music/");
  moveTo(9);
  EXPECT_EQ(send(MENU_SELECT), MENU_SELECT);  // the spacer
  EXPECT_EQ(send(VOL_UP), VOL_UP);
}

TEST_F(SettingsTest, TapsSelectStepAndOpenTheKeyboard) {
  start();
  send(NONE);
  const std::vector<std::string> languages = settings->valueLists[2];
  // With fewer than three, one step back and one step forward would reach the same entry, and the
  // checks below could not tell them apart.
  ASSERT_GE(languages.size(), 3u);
  const size_t first = settings->selectedValues[2];

  // Offset 2 is y 42 + 34 + 5 + 68 + 3 = 152. The tap makes the item current but must leave its
  // value, so a user cannot change a setting by just touching it.
  EXPECT_EQ(tap(100, slotY(2)), 0);  // a first tap only selects
  EXPECT_EQ(settings->curItem, 2);
  EXPECT_EQ(settings->selectedValues[2], first);
  // On the current item, x decides: up to 54 pixels from the list's left edge steps back, from 55
  // steps forward. Adding size - 1 before the modulo avoids going below zero with an unsigned
  // index.
  EXPECT_EQ(tap(rect.x + 54, slotY(2)), 0);
  EXPECT_EQ(settings->selectedValues[2], (first + languages.size() - 1) % languages.size());
  EXPECT_EQ(tap(rect.x + 55, slotY(2)), 0);
  EXPECT_EQ(settings->selectedValues[2], first);
  EXPECT_EQ(tap(rect.x + rect.w + 2, slotY(2)), 0);  // right of the list: next
  EXPECT_EQ(settings->selectedValues[2], (first + 1) % languages.size());
  // x 316 is exactly the right edge and belongs to neither side, while 318 in the tap before
  // counts as next.
  EXPECT_EQ(tap(rect.x + rect.w, slotY(2)), 0);  // on the edge: nothing
  EXPECT_EQ(settings->selectedValues[2], (first + 1) % languages.size());

  // The first y is the list's top edge, the second is 210, two lines above its end. Both must
  // leave the current item as it is.
  EXPECT_EQ(tap(100, rect.y), 0);  // outside the band
  EXPECT_EQ(tap(100, rect.y + rect.h - 2), 0);  // below the row table
  EXPECT_EQ(settings->curItem, 2);

  moveTo(6);
  ASSERT_EQ(settings->topItem, 3);
  // Offset 2 from top item 3 is item 5. Folders open the keyboard on the first tap, though item 6
  // was current, and the text is that of the tapped item.
  EXPECT_EQ(tap(100, slotY(2)), SHOW_KEYBOARD);
  EXPECT_EQ(settings->curItem, 5);
  EXPECT_EQ(keyboard->getText(), dir / "prog/");
  // The spacer does nothing; Save and Cancel act at once.
  moveTo(11);
  ASSERT_EQ(settings->topItem, 8);
  // From top item 8, offset 1 is the spacer, which becomes current and nothing more. Offset 3 is
  // Cancel, which acts on its first tap and puts the cursor back to item 0.
  EXPECT_EQ(tap(100, slotY(1)), 0);
  EXPECT_EQ(settings->curItem, 9);
  EXPECT_EQ(tap(100, slotY(3)), SHOW_SETTINGS_MENU);
  EXPECT_EQ(settings->curItem, 0);
}

TEST_F(SettingsTest, TypedTextChangesTheShownValueOnlyUntilSave) {
  start();
  moveTo(6);
  EXPECT_EQ(send(MENU_SELECT), SHOW_KEYBOARD);
  EXPECT_EQ(keyboard->getText(), dir / "music/");
  GuiPos pos;
  EXPECT_EQ(keyboard->processCommand(PL_MOVE_IN_PL, pos), 0);  // deletes the "/"
  EXPECT_EQ(keyboard->processCommand(SHOW_MENU, pos), OPTION_TEXT_ENTERED);
  EXPECT_EQ(send(OPTION_TEXT_ENTERED), OPTION_TEXT_ENTERED);
  EXPECT_EQ(settings->value(6), dir / "music");
  // The accepted text is held by the screen. Neither the store nor the file on disk may change
  // until Save.
  EXPECT_EQ(store->getItem("musicRoot"), dir / "music/");
  EXPECT_EQ(confLines(readFile("tovik.conf"))["musicRoot"], dir / "music/");

  // Blanks around a typed path go, as the settings file would drop them.
  EXPECT_EQ(typeText("  " + dir / "pl2/ "), OPTION_TEXT_ENTERED);
  // The slash inside the blanks stays, and just the blanks at the two ends are cut.
  EXPECT_EQ(settings->value(6), dir / "pl2/");
}

// A folder value is no file name: the keyboard is given it whole and takes
// whatever is typed after it, however long.
TEST_F(SettingsTest, ALongFolderValueIsGivenAndTakenWhole) {
  const std::string deep = dir / (std::string(120, 'a') + "/" + std::string(120, 'b') + "/" +
                                  std::string(60, 'c') + "/");
  ASSERT_GT(deep.size(), Keyboard::kMaxNameBytes);
  start({{"musicRoot", deep}});
  moveTo(6);
  EXPECT_EQ(send(MENU_SELECT), SHOW_KEYBOARD);
  EXPECT_EQ(keyboard->getText(), deep);
  keyboard->initKeys();
  GuiPos pos;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(keyboard->processCommand(MENU_SELECT, pos), 0);
  EXPECT_EQ(keyboard->processCommand(SHOW_MENU, pos), OPTION_TEXT_ENTERED);
  EXPECT_EQ(send(OPTION_TEXT_ENTERED), OPTION_TEXT_ENTERED);
  EXPECT_EQ(settings->value(6), deep + "ccc");  // the key under the cursor is "c"
  save();
  EXPECT_EQ(confLines(readFile("tovik.conf"))["musicRoot"], deep + "ccc/");
}

TEST_F(SettingsTest, HostileTypedPathsAreRefusedWithAMessage) {
  start();
  moveTo(5);
  const std::string before = settings->value(5);
  for (const std::string& text : {std::string("/tmp/x\" #"), std::string("/tmp/a\\b/"),
                                 std::string("   "), std::string("")}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(typeText(text), OPTION_TEXT_ENTERED);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Settings: typed path not taken: "), std::string::npos) << text;
    EXPECT_EQ(settings->value(5), before) << text;
    // Said on screen too, in place of the title, until the next key.
    EXPECT_EQ(settings->noticeText(), "Folder not taken: it is empty or holds \" or \\") << text;
    send(DOWN);
    EXPECT_EQ(settings->noticeText(), "") << text;
    send(UP);
  }
  // The empty text is drawn without trouble too.
  settings->draw(true, 0, false);

  struct Case {
    std::string text;
    bool ok;
  };
  for (const Case& c : {Case{"/music/", true}, Case{"/my music/ä/", true}, Case{"a\"b", false},
                        Case{"a\\b", false}, Case{"a\rb", false}, Case{"a\nb", false},
                        Case{std::string("a\0b", 3), false}, Case{"a\tb", false}}) {
    EXPECT_EQ(unquotableReason(c.text).empty(), c.ok) << c.text;
  }
}

TEST_F(SettingsTest, SaveWritesSortedSettingsAndAppliesTheClock) {
  TestMpd mpd;
  auto conn = mpd.connect();
  ASSERT_TRUE(conn);
  mpd.mpc("add /");
  mpd.mpc("play");
  mpd.mpc("pause");
  start({{"musicRoot", dir / "music"}}, conn.get());
  const ino_t mpdConf = inodeOf("mpd.conf");
  send(RIGHT);  // clock 233
  moveTo(4);
  send(RIGHT);  // software volume on
  const std::string out = save();
  EXPECT_NE(out.find("setting clock to 233\n"), std::string::npos) << out;

  const std::string text = readFile("tovik.conf");
  std::string sorted;
  std::string previous;
  for (const auto& [key, value] : confLines(text)) {
    EXPECT_GT(key, previous);
    EXPECT_FALSE(key.rfind("sk_", 0) == 0 || key.rfind("LANG", 0) == 0 ||
                 key.rfind("BIND", 0) == 0 || key == "realSkin")
        << key;
    sorted += key + "=" + value + "\n";
    previous = key;
  }
  EXPECT_EQ(text, sorted);  // sorted, nothing else in it
  auto conf = confLines(text);
  EXPECT_EQ(conf["cpuSpeed"], "233");
  EXPECT_EQ(conf["softwareVolume"], "on");
  EXPECT_EQ(conf["musicRoot"], dir / "music/");  // the slash added
  EXPECT_EQ(conf["programRoot"], dir / "prog/");
  EXPECT_EQ(conf["skin"], "test");
  EXPECT_EQ(settings->value(6), dir / "music/");
  EXPECT_EQ(settings->curItem, 0);
  // The store was reloaded from the file.
  EXPECT_EQ(store->getItem("cpuSpeed"), "233");
  EXPECT_EQ(store->getItem("LANG_SAVE"), "Save");

  const std::string expected =
      std::string(kKeptMpdConf) +
      "log_file     \"" + dir / "prog/.mpdlog" + "\"\n"
      "error_file     \"" + dir / "prog/.mpderror" + "\"\n"
      "db_file     \"" + dir / "prog/db" + "\"\n"
      "pid_file     \"" + dir / "prog/.pid" + "\"\n"
      "state_file     \"" + dir / "prog/.mpdstate" + "\"\n"
      "mixer_type\t\t\"software\"\n"
      "music_directory     \"" + dir / "music/" + "\"\n"
      "playlist_directory     \"" + dir / "pl/" + "\"\n";
  EXPECT_EQ(readFile("mpd.conf"), expected);
  EXPECT_NE(inodeOf("mpd.conf"), mpdConf);  // replaced whole
}

TEST_F(SettingsTest, AClockChangeAloneLeavesMpdConfAlone) {
  writeFile("mpd.conf", followingMpdConf());
  start();
  const ino_t before = inodeOf("mpd.conf");
  send(RIGHT);
  const std::string out = save();
  // Without a daemon connection the clock is stored but not applied.
  EXPECT_EQ(out.find("setting clock"), std::string::npos) << out;
  EXPECT_EQ(confLines(readFile("tovik.conf"))["cpuSpeed"], "233");
  EXPECT_EQ(readFile("mpd.conf"), followingMpdConf());
  EXPECT_EQ(inodeOf("mpd.conf"), before);
}

// mpd.conf is the user's file too: a Save that changes no setting it holds
// leaves it byte for byte, hand edits and all, even where they disagree with
// tovik.conf. A Save that changes one rewrites the mixer and the folders and
// keeps every other line, the daemon's own files included.
TEST_F(SettingsTest, OnlyASaveOfTheDaemonsSettingsRewritesMpdConf) {
  const std::string handEdited = std::string(kOldMpdConf) +
                                 "\nlog_file \"/var/log/by-hand.log\"\n"
                                 "state_file \"" + dir / "kept.state" + "\"\n";
  struct Case {
    const char* what;
    int item;       // -1: nothing changed
    int command;    // RIGHT, or OPTION_TEXT_ENTERED with text
    std::string text;
    bool rewritten;
  };
  const Case cases[] = {
      {"nothing", -1, 0, "", false},
      {"the clock", 0, RIGHT, "", false},
      {"the locked clock", 1, RIGHT, "", false},
      {"the language", 2, RIGHT, "", false},
      {"the skin", 3, RIGHT, "", false},
      {"the album art folder", 8, OPTION_TEXT_ENTERED, dir / "pl/", false},
      {"the software volume", 4, RIGHT, "", true},
      {"the program folder", 5, OPTION_TEXT_ENTERED, dir / "art/", true},
      {"the music folder", 6, OPTION_TEXT_ENTERED, dir / "art/", true},
      {"the playlist folder", 7, OPTION_TEXT_ENTERED, dir / "art/", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("mpd.conf", handEdited);
    start();
    const ino_t before = inodeOf("mpd.conf");
    if (c.item >= 0) {
      moveTo(c.item);
      if (c.command == RIGHT) send(RIGHT);
      else typeText(c.text);
    }
    save();
    EXPECT_EQ(settings->noticeText(), "");
    const std::string after = readFile("mpd.conf");
    if (!c.rewritten) {
      EXPECT_EQ(after, handEdited);
      EXPECT_EQ(inodeOf("mpd.conf"), before);
      continue;
    }
    const MpdConfInputs now{store->getItem("softwareVolume"), store->getItem("musicRoot"),
                            store->getItem("playlistRoot"), store->getItem("programRoot")};
    EXPECT_EQ(after, rewriteMpdConf(handEdited, now));
    // The hand-set daemon files stay, whatever the program folder is now.
    EXPECT_NE(after.find("\nlog_file \"/var/log/by-hand.log\"\n"), std::string::npos) << after;
    EXPECT_NE(after.find("\nstate_file \"" + dir / "kept.state" + "\"\n"), std::string::npos);
    EXPECT_EQ(after.find(now.programRoot + ".mpdstate"), std::string::npos) << after;
    EXPECT_EQ(after.find(".mpdlog"), std::string::npos) << after;
    EXPECT_NE(after.find("music_directory     \"" + now.musicRoot + "\"\n"), std::string::npos);
  }
}

// The clock is set with playback paused around it, and only then: a paused
// or stopped song stays so.
TEST_F(SettingsTest, AClockChangeLeavesThePlayStateAsItWas) {
  TestMpd mpd;
  auto conn = mpd.connect();
  ASSERT_TRUE(conn);
  mpd.mpc("add /");
  struct Case {
    std::vector<const char*> setUp;  // mpc commands
    const char* state;               // as mpc shows it after the Save; "" for stopped
  };
  for (const Case& c : {Case{{"play"}, "[playing]"}, Case{{"play", "pause"}, "[paused]"},
                        Case{{"stop"}, ""}}) {
    SCOPED_TRACE(c.state);
    for (const char* command : c.setUp) mpd.mpc(command);
    const std::string shown = mpd.mpc("status");
    ASSERT_EQ(shown.find("[p") == std::string::npos, *c.state == 0) << shown;
    start({}, conn.get());
    send(RIGHT);  // clock 233
    const std::string out = save();
    EXPECT_NE(out.find("setting clock to 233\n"), std::string::npos) << out;
    const std::string status = mpd.mpc("status");
    if (*c.state) EXPECT_NE(status.find(c.state), std::string::npos) << status;
    else EXPECT_EQ(status.find("[p"), std::string::npos) << status;
  }
}

// A Save that cannot write tovik.conf keeps the store as it was (a later
// save of anything else must not write the unsaved values), stays on the
// screen and says so; the next Save that can write does.
TEST_F(SettingsTest, AFailedSaveRestoresTheStoreAndStaysWithAMessage) {
  writeFile("languages/us-en", readFile("languages/us-en") +
                                   "LANG_SETTINGS_NOT_SAVED=Settings not saved\n"
                                   "LANG_MPD_CONF_NOT_SAVED=Daemon settings not saved\n");
  writeFile("mpd.conf", followingMpdConf());
  start();
  const std::string conf = readFile("tovik.conf");
  send(RIGHT);  // clock 233
  moveTo(4);
  send(RIGHT);  // software volume on
  // tovik.conf cannot be written: no file may grow past a few bytes.
  // (The limit holds for a captured stdout too, so the output is not read.)
  moveTo(10);
  signal(SIGXFSZ, SIG_IGN);
  rlimit small{16, 16}, old{};
  getrlimit(RLIMIT_FSIZE, &old);
  small.rlim_max = old.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int result = send(MENU_SELECT);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readFile("tovik.conf"), conf);
  EXPECT_EQ(store->getItem("cpuSpeed"), "200");
  EXPECT_EQ(store->getItem("softwareVolume"), "off");
  EXPECT_EQ(settings->curItem, 10);  // still on Save
  EXPECT_EQ(settings->noticeText(), "Settings not saved");
  EXPECT_EQ(settings->value(0), "233");  // the choices stay for another try
  EXPECT_EQ(readFile("mpd.conf"), followingMpdConf());

  // The message is drawn where the title was.
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
  settings->draw(true, 0, false);
  const int titleTop = rect.y;
  EXPECT_GT(countColor(screen, rect.x, titleTop, rect.x + rect.w, titleTop + kRowHeight,
                       Rgb{255, 0, 255}), 20);  // the current-item colour

  // mpd.conf cannot be written, tovik.conf can: saved, but said so, and
  // the next Save repairs mpd.conf although it changes nothing.
  ASSERT_EQ(rename("mpd.conf", "keep.conf"), 0);
  ASSERT_EQ(mkdir("mpd.conf", 0755), 0);
  save(0);
  EXPECT_EQ(confLines(readFile("tovik.conf"))["softwareVolume"], "on");
  EXPECT_EQ(settings->noticeText(), "Daemon settings not saved");
  ASSERT_EQ(rmdir("mpd.conf"), 0);
  ASSERT_EQ(rename("keep.conf", "mpd.conf"), 0);
  save();
  EXPECT_EQ(readFile("mpd.conf"), followingMpdConf("on"));
  EXPECT_EQ(settings->noticeText(), "");
}

TEST_F(SettingsTest, CancelKeepsTheChoicesForALaterSave) {
  start();
  const std::string conf = readFile("tovik.conf");
  send(RIGHT);
  moveTo(11);
  // Cancel answers with the same code as Save. The difference is in the file, which is compared
  // below.
  EXPECT_EQ(send(MENU_SELECT), SHOW_SETTINGS_MENU);
  EXPECT_EQ(settings->curItem, 0);
  EXPECT_EQ(settings->topItem, 0);
  EXPECT_EQ(readFile("tovik.conf"), conf);
  // The choice stays selected on the screen, so opening it again shows 233, and a later Save
  // writes it.
  EXPECT_EQ(settings->value(0), "233");
  save();
  EXPECT_EQ(confLines(readFile("tovik.conf"))["cpuSpeed"], "233");
}

TEST_F(SettingsTest, StoredQuotesInAFolderKeepMpdConfAsItWas) {
  // A hand-edited tovik.conf, not the keyboard, brings the quote in.
  start({{"programRoot", "/tmp/x\" #"}});
  moveTo(6);
  EXPECT_EQ(typeText(dir / "music2/"), OPTION_TEXT_ENTERED);
  const std::string out = save(0);
  EXPECT_NE(out.find("Settings: mpd.conf not rewritten"), std::string::npos) << out;
  EXPECT_EQ(readFile("mpd.conf"), kOldMpdConf);
  EXPECT_EQ(confLines(readFile("tovik.conf"))["musicRoot"], dir / "music2/");
}

TEST_F(SettingsTest, MpdConfThatCannotBeReadOrWrittenStaysAsItWas) {
  start();
  // Read failure: mpd.conf is a directory.
  ASSERT_EQ(rename("mpd.conf", "keep.conf"), 0);
  ASSERT_EQ(mkdir("mpd.conf", 0755), 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(settings->updateMpdConf());
  std::fflush(stdout);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("cannot read"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(stat("mpd.conf", &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  ASSERT_EQ(rmdir("mpd.conf"), 0);
  ASSERT_EQ(rename("keep.conf", "mpd.conf"), 0);

  // Write failure: the new file cannot grow past a few bytes.
  const ino_t before = inodeOf("mpd.conf");
  signal(SIGXFSZ, SIG_IGN);
  rlimit small{16, 16}, old{};
  getrlimit(RLIMIT_FSIZE, &old);
  small.rlim_max = old.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // (The limit holds for a captured stdout too, so the message is not read here.)
  const bool written = settings->updateMpdConf();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_FALSE(written);
  EXPECT_EQ(readFile("mpd.conf"), kOldMpdConf);
  EXPECT_EQ(inodeOf("mpd.conf"), before);
  for (const std::string& name : readdirOrder("."))
    EXPECT_EQ(name.find("mpd.conf."), std::string::npos) << "left behind: " << name;

  // A missing file counts as empty.
  ASSERT_EQ(unlink("mpd.conf"), 0);
  EXPECT_TRUE(settings->updateMpdConf());
  EXPECT_EQ(readFile("mpd.conf"), rewriteMpdConf("", {"off", dir / "music/", dir / "pl/", dir / "prog/"}));
  EXPECT_EQ(readFile("mpd.conf").rfind("log_file     \"", 0), 0u);
}

TEST_F(SettingsTest, DrawPaintsTitleRowsAndTheCurrentItem) {
  start();
  // Black is neither of the two counted colours, so any match below was painted by draw.
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
  settings->draw(false, 0, false);  // the first draw paints: refresh starts set
  // The list area comes from the background; outside it nothing was painted.
  EXPECT_GT(countColor(screen, rect.x, rect.y, rect.x + rect.w, rect.y + rect.h, kBg), 1000);
  EXPECT_EQ(countColor(screen, 0, 0, 320, rect.y, kBg), 0);
  // Item 0 is current: its two lines under the title sit over the highlight.
  const int itemTop = rect.y + 2 * kRowHeight;
  // The highlight can cover at most 312 * 34 = 10,608 pixels, and text hides some of them. The low
  // threshold keeps the check free of the font's exact shape.
  EXPECT_GT(countColor(screen, rect.x, itemTop, rect.x + rect.w, itemTop + 2 * kRowHeight, kCurBg),
            1000);
  EXPECT_EQ(countColor(screen, rect.x, rect.y, rect.x + rect.w, itemTop, kCurBg), 0);
  // One value for each of the nine settings. No command was sent before, so drawing alone is
  // enough to have them ready.
  EXPECT_EQ(settings->drawValues.size(), 9u);
  EXPECT_EQ(settings->drawValues[0], "200");

  // Covered or without a change it leaves the screen alone.
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
  // Nothing has changed since the last draw, so this one must not paint.
  settings->draw(false, 0, false);
  send(DOWN);
  // The third argument says that something covers the screen. The move before it is a change, but
  // it has to wait.
  settings->draw(false, 0, true);
  EXPECT_EQ(countColor(screen, rect.x, rect.y, rect.x + rect.w, rect.y + rect.h, kBg), 0);
  // The change made while covered is not lost: the first uncovered draw paints it, now with item 1
  // highlighted.
  settings->draw(false, 0, false);
  const int nextTop = itemTop + 2 * kRowHeight;
  EXPECT_GT(countColor(screen, rect.x, nextTop, rect.x + rect.w, nextTop + 2 * kRowHeight, kCurBg),
            1000);
}

// The frame loop with the screen: bad paths open it first; its keyboard
// entry shows and hides the keyboard; Save goes on to the menu view.
TEST(SettingsInTheLoop, KeyboardEntryAndSaveDriveTheLoop) {
  RunDir run;
  run.setConf("musicRoot", "/nonexistent/music");
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  char* cwd = getcwd(nullptr, 0);
  const std::string saved = cwd;
  free(cwd);
  ASSERT_EQ(chdir(run.path().c_str()), 0);
  {
    AppDriver app(false);
    ASSERT_EQ(app.setUp(), -1);
    EXPECT_EQ(app.view(), MODE_SETTINGS);
    auto frame = [&](int code) {
      app.queueCommand(code);
      ASSERT_TRUE(app.runFrame());
    };
    frame(NONE);
    for (int i = 0; i < 6; ++i) frame(DOWN);  // the music folder
    frame(MENU_SELECT);
    EXPECT_TRUE(app.keyboardShown());
    EXPECT_EQ(app.keyboard().getText(), "/nonexistent/music");
    frame(MENU_CANCEL);  // the keyboard cancels
    EXPECT_FALSE(app.keyboardShown());
    EXPECT_EQ(app.view(), MODE_SETTINGS);

    frame(MENU_SELECT);
    ASSERT_TRUE(app.keyboardShown());
    app.keyboard().init(OPTION_TEXT_ENTERED, run.path() + "/music");
    frame(SHOW_MENU);  // accepts the entry
    EXPECT_FALSE(app.keyboardShown());
    for (int i = 0; i < 8; ++i) frame(UP);  // up to Save
    frame(MENU_SELECT);
    EXPECT_EQ(app.view(), MODE_MENU);
    EXPECT_EQ(confLines(readFile("tovik.conf"))["musicRoot"], run.path() + "/music/");
    EXPECT_NE(readFile("mpd.conf").find("music_directory     \"" + run.path() + "/music/\""),
              std::string::npos);
    app.queueCommand(DETACH_CLIENT);
    EXPECT_FALSE(app.runFrame());
    EXPECT_EQ(app.shutdown(), 0);
  }
  ASSERT_EQ(chdir(saved.c_str()), 0);
}

// A failed Save says so until the user does something else: a message left
// standing would still blame mpd.conf after it was mended and the screen
// left and opened again.
TEST(SettingsInTheLoop, AFailedSavesMessageGoesWithTheNextCommand) {
  RunDir run;
  run.setConf("musicRoot", "/nonexistent/music");
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  InRunDir here(run);
  AppDriver app(false);
  ASSERT_EQ(app.setUp(), -1);
  ASSERT_EQ(app.view(), MODE_SETTINGS);
  auto frame = [&](int code) {
    app.queueCommand(code);
    ASSERT_TRUE(app.runFrame());
  };
  ASSERT_EQ(rename("mpd.conf", "mpd.conf.kept"), 0);
  ASSERT_EQ(mkdir("mpd.conf", 0755), 0);  // cannot be replaced
  frame(NONE);
  for (int i = 0; i < 4; ++i) frame(DOWN);
  frame(RIGHT);  // software volume: a daemon setting
  for (int i = 0; i < 6; ++i) frame(DOWN);
  frame(MENU_SELECT);  // Save
  EXPECT_EQ(app.view(), MODE_SETTINGS);
  EXPECT_EQ(app.settings().noticeText(), "Saved, but mpd.conf could not be written");
  frame(NONE);
  EXPECT_EQ(app.settings().noticeText(), "Saved, but mpd.conf could not be written");

  frame(SHOW_MENU);
  ASSERT_EQ(app.view(), MODE_MENU);
  ASSERT_EQ(rmdir("mpd.conf"), 0);
  ASSERT_EQ(rename("mpd.conf.kept", "mpd.conf"), 0);
  frame(SHOW_SETTINGS);
  ASSERT_EQ(app.view(), MODE_SETTINGS);
  EXPECT_EQ(app.settings().noticeText(), "");
  app.queueCommand(DETACH_CLIENT);
  EXPECT_FALSE(app.runFrame());
  EXPECT_EQ(app.shutdown(), 0);
}

}  // namespace
