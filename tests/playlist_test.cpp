// The play-queue screen against a real mpd, drawn on the dummy video driver.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/statusHandOut.h"
#include "library/playlist.h"
#include "tests/queueEdits.h"
#include "tests/support/dummyScreen.h"
#include "tests/support/testMpd.h"

namespace {


// The screen with its fields in reach of the checks.
struct QueueView : Playlist {
  using Playlist::Playlist;
  using Playlist::elapsed;
  using Playlist::moveFrom;
  using Playlist::nowPlayingPos;
  using Playlist::mirror;
  using Playlist::viewMode;
  using Scroller::curItem;
  using Scroller::lastItem;
  using Scroller::listing;
  using Scroller::playState;
  using Scroller::rowsMinusOne;
  using Scroller::topItem;
};

// Change bits as the polling thread computes them: every field against the
// previous fetch, which starts at -1.
struct Poller {
  // The fields set to -1 differ from what a normal first reply carries, so the first poll reports,
  // for example, repeat and random as changed. The remaining fields start at the defaults of
  // mpd_Status.
  explicit Poller(mpd_Connection& conn) : conn(conn) {
    prev.repeat = prev.random = prev.song = prev.songid = prev.elapsedTime = -1;
    prev.bitRate = prev.updatingDb = -1;
    prev.sampleRate = static_cast<unsigned>(-1);
  }
  int poll() {
    std::unique_ptr<mpd_Status> now = conn.status();
    // A failed request reports no change and keeps the last status, so a frame after the daemon's
    // death still passes a valid pointer.
    if (!now) return 0;
    int bits = 0;
    // Goes by the song's id, not its position. Deleting an entry above the current song moves it
    // from 100 to 99 without setting this bit; only the playlist bit tells the screen.
    if (now->songid != prev.songid) bits |= CHANGE_SONG;
    if (now->playlist != prev.playlist) bits |= CHANGE_PLAYLIST;
    if (now->repeat != prev.repeat) bits |= CHANGE_REPEAT;
    if (now->random != prev.random) bits |= CHANGE_RANDOM;
    if (now->bitRate != prev.bitRate) bits |= CHANGE_BITRATE;
    if (now->elapsedTime != prev.elapsedTime) bits |= CHANGE_ELAPSED;
    if (now->volume != prev.volume) bits |= CHANGE_VOLUME;
    if (now->state != prev.state) bits |= CHANGE_STATE;
    if (now->updatingDb != prev.updatingDb) bits |= CHANGE_DB_UPDATE;
    if (now->sampleRate != prev.sampleRate) bits |= CHANGE_SAMPLERATE;
    // The copy has to come before the move on the next line, which leaves now empty.
    prev = *now;
    status = std::move(now);
    return bits;
  }
  mpd_Connection& conn;
  mpd_Status prev;
  // Owns the last reply. The raw pointer handed to a screen is good until the next successful poll
  // replaces it.
  std::unique_ptr<mpd_Status> status;
};

// A music directory with the awkward tags the labels must handle.
std::string makeTaggedLibrary(const std::string& root) {
  const std::string dir = root + "/music";
  // Makes four files: one with title and artist, one without tags, one with a title only, and a
  // 200 second one for seeking. set -e stops at the first failing sox, so the script's exit status
  // covers all of them.
  const std::string script =
      "set -e; d='" + dir + "'; mkdir -p \"$d/A/B\" \"$d/dir/sub\" \"$d/t\" \"$d/long\";"
      "sox -q -n -r 8000 -c 1 --comment 'TITLE=Song' --add-comment 'ARTIST=Me/You' "
      "\"$d/A/B/tagged.ogg\" synth 2 sine 440;"
      "sox -q -n -r 8000 -c 1 \"$d/dir/sub/song.ogg\" synth 2 sine 440;"
      "sox -q -n -r 8000 -c 1 --comment 'TITLE=Only Title' \"$d/t/titleonly.ogg\" synth 2 sine 440;"
      "sox -q -n -r 8000 -c 1 --comment 'TITLE=Long One' --add-comment 'ARTIST=Slow' "
      "\"$d/long/long.ogg\" synth 200 sine 440";
  // The commands contain both kinds of quotes; run from a file, they need no further quoting for
  // the shell.
  writeFile(root + "/make.sh", script);
  int status = 0;
  runCommand("sh '" + root + "/make.sh'", &status);
  // Throws because a gtest ASSERT cannot be used in a function that returns a value.
  if (status != 0) throw std::runtime_error("could not make the tagged library");
  return dir;
}

class PlaylistTest : public DummyScreenTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(openScreen());
    mkdir("skins", 0755);
    mkdir("skins/test", 0755);
    // Plain colours stand for the two bands: red behind the current song, blue behind the cursor
    // row, on a green background. The files hold BMP data under a .png name, so the colours appear
    // only if the images are loaded by content.
    SDL_SaveBMP(solid(320, 40, 255, 0, 0).get(), "skins/test/bg_nowPlaying.png");
    SDL_SaveBMP(solid(320, 40, 0, 0, 255).get(), "skins/test/bg_curItem.png");
    writeFile("test.conf",
              "skin=test\nsk_main_itemColor=255,255,255\nsk_main_curItemColor=255,255,0\n"
              "LANG_NO_SONGS_PL=Nothing queued\n");
    config = std::make_unique<Config>(std::string("test.conf"));
    bg = solid(320, 240, 0, 64, 0);
    font = openFont(kFont, 12);
    ASSERT_TRUE(font);
    rowHeight = TTF_FontLineSkip(font.get());
    // One less than the whole rows that fit. With a row height of 15, (172 - 30) / 15 + 1 is 10,
    // while 172 / 15 gives 11.
    rows = (listRect.h - 2 * rowHeight) / rowHeight + 1;
  }
  void TearDown() override {
    font.reset();
    closeScreen();
  }

  std::unique_ptr<QueueView> view(mpd_Connection* conn) {
    return std::make_unique<QueueView>(conn, screen, bg.get(), font.get(), *config, listRect,
                                       rowHeight, rows);
  }
  // One frame as the loop runs it for this screen: status, command, draw.
  int frame(QueueView& v, Poller& poller, int command = 0, long hold = 0, GuiPos pos = {}) {
    const int bits = poller.poll();
    v.updateStatus(bits, poller.status.get(), 0);
    int local = 0;
    const int result = v.processCommand(command, local, nullptr, 0, 0, hold, pos);
    v.draw(false, 66666, false);
    return result;
  }
  void fill(mpd_Connection& conn, const std::vector<std::string>& files, int times = 1) {
    for (int t = 0; t < times; ++t)
      for (const auto& f : files) ASSERT_TRUE(conn.add(f));
  }
  static std::vector<std::string> library(mpd_Connection& conn) {
    std::vector<std::string> files;
    conn.listAll("", files);
    return files;
  }
  // What a fresh screen shows after one full read of the queue.
  void expectSameAsFullReload(QueueView& v, const TestMpd& mpd) {
    auto conn = mpd.connect();
    auto fresh = view(conn.get());
    fresh->viewMode = v.viewMode;
    for (int i = 0; i < 100 && (i == 0 || fresh->mirror.reading()); ++i) fresh->load("");
    ASSERT_EQ(v.listing.size(), fresh->listing.size());
    for (size_t i = 0; i < v.listing.size(); ++i) {
      ASSERT_EQ(v.listing[i], fresh->listing[i]) << "row " << i;
      ASSERT_EQ(v.mirror[i].title, fresh->mirror[i].title) << "row " << i;
      ASSERT_EQ(v.mirror[i].artist, fresh->mirror[i].artist) << "row " << i;
      ASSERT_EQ(v.mirror[i].file, fresh->mirror[i].file) << "row " << i;
    }
    EXPECT_EQ(v.lastItem, static_cast<int>(v.listing.size()) - 1);
  }
  Uint16 pixel(int x, int y) const {
    return static_cast<Uint16*>(screen->pixels)[y * screen->pitch / 2 + x];
  }
  Uint16 rgb(Uint8 r, Uint8 g, Uint8 b) const {
    return static_cast<Uint16>(SDL_MapRGB(screen->format, r, g, b));
  }
  // Pixels in a rectangle that differ from the background.
  int inked(int x, int y, int w, int h) const {
    int count = 0;
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx) count += pixel(xx, yy) != rgb(0, 64, 0);
    return count;
  }
  int rowY(int row) const { return listRect.y + row * rowHeight; }
  // A column of the row right of its label's ink, where only the row's band shows.
  int probeX(QueueView& v, int row) const {
    int w = 0, h = 0;
    TTF_SizeUTF8(font.get(), v.listing[static_cast<size_t>(row)].first.c_str(), &w, &h);
    EXPECT_LT(w + 4, 318) << "label too wide to probe: " << v.listing[static_cast<size_t>(row)].first;
    return std::min(w + 4, 318);
  }
  GuiPos at(int x, int y) const {
    GuiPos p;
    p.x = x;
    p.y = y;
    return p;
  }

  std::unique_ptr<Config> config;
  SurfacePtr bg;
  FontPtr font;
  SDL_Rect listRect{0, 34, 320, 172};
  int rowHeight = 0;
  int rows = 0;
};

TEST_F(PlaylistTest, RowLabelsInEachStyleAndTheSongRecords) {
  TempDir musicRoot;
  TestMpd mpd(makeTaggedLibrary(musicRoot.path()));
  auto conn = mpd.connect();
  for (const char* f : {"A/B/tagged.ogg", "dir/sub/song.ogg", "t/titleonly.ogg"})
    ASSERT_TRUE(conn->add(f));
  ASSERT_TRUE(conn->add("http://127.0.0.1:1/stream.ogg"));
  ASSERT_TRUE(conn->add("http://127.0.0.1:1/radio/"));
  ASSERT_TRUE(conn->add("http://127.0.0.1:1//"));
  auto v = view(conn.get());
  Poller poller(*conn);
  frame(*v, poller);

  const struct {
    const char* style0;
    const char* style1;
    const char* style2;
    const char* title;
    const char* artist;
    const char* codec;
  } rowsWanted[] = {
      {"You - Song", "Song", "tagged.ogg", "Song", "Me/You", " OGG"},
      {"song.ogg", "song.ogg", "song.ogg", "dir/sub/song.ogg", "", " OGG"},
      {"titleonly.ogg", "Only Title", "titleonly.ogg", "Only Title", "", " OGG"},
      {"stream.ogg", "stream.ogg", "stream.ogg", "http://127.0.0.1:1/stream.ogg", "", " OGG"},
      // Nothing after the last "/": the part before it.
      {"radio", "radio", "radio", "http://127.0.0.1:1/radio/", "", ""},
      {"127.0.0.1:1", "127.0.0.1:1", "127.0.0.1:1", "http://127.0.0.1:1//", "", ""},
  };
  ASSERT_EQ(v->listing.size(), std::size(rowsWanted));
  for (int style = 0; style < 4; ++style) {
    EXPECT_EQ(v->viewMode, style % 3);
    for (size_t i = 0; i < std::size(rowsWanted); ++i) {
      const auto& want = rowsWanted[i];
      const char* label = style % 3 == 0 ? want.style0 : style % 3 == 1 ? want.style1 : want.style2;
      EXPECT_EQ(v->listing[i].first, label) << "style " << style << " row " << i;
      EXPECT_EQ(v->listing[i].second, ITEM_SONG);
      EXPECT_EQ(v->nowPlayingTitle(static_cast<int>(i)), want.title);
      EXPECT_EQ(v->nowPlayingArtist(static_cast<int>(i)), want.artist);
      EXPECT_EQ(v->nowPlayingFormat(static_cast<int>(i)), want.codec);
    }
    expectSameAsFullReload(*v, mpd);
    frame(*v, poller, TOGGLE_VIEW);
  }
  // Every label is painted: ink in each row.
  v->draw(true, 0, false);
  for (int row = 0; row < static_cast<int>(std::size(rowsWanted)); ++row) EXPECT_GT(inked(0, rowY(row) + 1, 280, rowHeight - 2), 0);
}

TEST_F(PlaylistTest, CodecLabels) {
  TestMpd mpd;
  auto conn = mpd.connect();
  // The labels that are not empty are padded on the left to four characters. The last URI uses a
  // host name without dots, so there is no dot anywhere in it to start an extension.
  const struct {
    const char* uri;
    const char* label;
  } cases[] = {
      {"http://127.0.0.1:1/a.mp3", " MP3"},  {"http://127.0.0.1:1/a.MP3", " MP3"},
      {"http://127.0.0.1:1/a.ogg", " OGG"},  {"http://127.0.0.1:1/a.mp4", " AAC"},
      {"http://127.0.0.1:1/a.m4p", " AAC"},  {"http://127.0.0.1:1/a.m4a", " AAC"},
      {"http://127.0.0.1:1/a.flac", "FLAC"}, {"http://127.0.0.1:1/a.FLAC", ""},
      {"http://127.0.0.1:1/a.wv", "  wv"},   {"http://127.0.0.1:1/a.ape", " ape"},
      {"http://127.0.0.1:1/a.mpeg", ""},     {"http://localhost:1/abc", ""},
  };
  for (const auto& c : cases) ASSERT_TRUE(conn->add(c.uri)) << c.uri;
  auto v = view(conn.get());
  // Loaded directly, without a status or a frame, since only the records are examined.
  v->load("");
  ASSERT_EQ(v->listing.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(v->nowPlayingFormat(static_cast<int>(i)), cases[i].label) << cases[i].uri;
}

TEST_F(PlaylistTest, AnEmptyQueueShowsItsTextAndAnswersEmptyTexts) {
  TestMpd mpd;
  auto conn = mpd.connect();
  auto v = view(conn.get());
  Poller poller(*conn);
  frame(*v, poller);
  EXPECT_EQ(v->lastItem, -1);
  EXPECT_GT(inked(0, rowY(0), 200, rowHeight), 20);  // "Nothing queued"
  EXPECT_EQ(inked(0, rowY(1) + 4, 320, listRect.h - rowHeight - 4), 0);
  for (int pos : {-1, 0, 1, 5}) {
    EXPECT_EQ(v->nowPlayingTitle(pos), "");
    EXPECT_EQ(v->nowPlayingArtist(pos), "");
    EXPECT_EQ(v->nowPlayingFormat(pos), "");
  }
  // Nothing to play, remove, mark or queue.
  for (int command : {PLAY_PAUSE, PL_REMOVE_FROM_PL, PL_MOVE_IN_PL, QUEUE, DOWN, UP})
    frame(*v, poller, command);
  EXPECT_LE(v->curItem, 0);  // the base's wrap on an empty list may leave -1
  EXPECT_EQ(v->moveFrom, -1);
  EXPECT_EQ(poller.status->state, MPD_STATUS_STATE_STOP);
  // The next rows bring the cursor back to the first one, also after a
  // wrap upwards on the empty list.
  for (int command : {0, UP, DOWN}) {
    SCOPED_TRACE(command);
    ASSERT_TRUE(conn->clear());
    frame(*v, poller);
    frame(*v, poller, command);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(conn->add("misc/untagged.ogg"));
    frame(*v, poller);
    EXPECT_EQ(v->lastItem, 2);
    EXPECT_EQ(v->curItem, 0);
    EXPECT_EQ(v->topItem, 0);
  }
}

TEST_F(PlaylistTest, AccessorsByPosition) {
  TestMpd mpd;
  auto conn = mpd.connect();
  auto files = library(*conn);
  files.resize(5);
  fill(*conn, files);
  auto v = view(conn.get());
  Poller poller(*conn);
  frame(*v, poller);
  std::vector<MpdEntity> entries;
  // The range excludes its end, so 4 to 5 is entry 4 alone. Its title comes straight from the
  // daemon, as a reference for the screen's.
  ASSERT_TRUE(conn->queueRange(4, 5, entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(v->nowPlayingTitle(4), entries[0].song.title);
  EXPECT_EQ(v->nowPlayingTitle(5), "");
  // Only -1 stands for the current song; a lower value is simply out of range.
  EXPECT_EQ(v->nowPlayingTitle(-2), "");
  EXPECT_EQ(v->nowPlayingArtist(5), "");
  EXPECT_EQ(v->nowPlayingFormat(-2), "");
  // -1 is the current song.
  ASSERT_TRUE(conn->play(3));
  frame(*v, poller);
  EXPECT_EQ(v->nowPlayingPos, 3);
  EXPECT_EQ(v->nowPlayingTitle(-1), v->nowPlayingTitle(3));
  EXPECT_EQ(v->nowPlayingArtist(-1), v->nowPlayingArtist(3));
  EXPECT_EQ(v->nowPlayingFormat(-1), v->nowPlayingFormat(3));
}

TEST_F(PlaylistTest, TheCurrentSongAndTheQueuedBandArePaintedOverTheBandImage) {
  TestMpd mpd;
  auto conn = mpd.connect();
  fill(*conn, library(*conn));
  auto v = view(conn.get());
  Poller poller(*conn);
  frame(*v, poller);
  ASSERT_TRUE(conn->play(1));
  // Paused, so the song cannot end and move the red band while the frames run.
  ASSERT_TRUE(conn->pause(true));
  frame(*v, poller);
  ASSERT_EQ(v->nowPlayingPos, 1);
  EXPECT_EQ(v->curItem, 1);  // the cursor follows the new song
  // Four steps take the cursor from row 1, where the song change put it, to row 5, so the two
  // bands can be told apart.
  for (int i = 0; i < 4; ++i) frame(*v, poller, DOWN);
  ASSERT_EQ(v->curItem, 5);
  const Uint16 red = rgb(255, 0, 0), blue = rgb(0, 0, 255), green = rgb(0, 64, 0);
  EXPECT_EQ(pixel(probeX(*v, 1), rowY(1) + 2), red);
  EXPECT_EQ(pixel(probeX(*v, 5), rowY(5) + 2), blue);
  EXPECT_EQ(pixel(probeX(*v, 3), rowY(3) + 2), green);

  // Queue row 5 next: it moves to 2 and the band grows over it.
  frame(*v, poller, QUEUE);
  // queueEnd is the position of the last song queued behind the current one: song 1 is current, so
  // the first queued song sits at 2. It is set by the command itself, before the daemon's new
  // order is polled.
  EXPECT_EQ(v->queueEnd, 2);
  frame(*v, poller);
  EXPECT_EQ(pixel(probeX(*v, 1), rowY(1) + 2), red);
  EXPECT_EQ(pixel(probeX(*v, 2), rowY(2) + 2), red);
  // Row 4 still shows the plain background: the band covers row 2 and stops there.
  EXPECT_EQ(pixel(probeX(*v, 4), rowY(4) + 2), green);
  EXPECT_EQ(pixel(probeX(*v, 5), rowY(5) + 2), blue);
}

TEST_F(PlaylistTest, ChangesByAnotherClientGiveWhatAFullReloadGives) {
  TestMpd mpd;
  auto conn = mpd.connect();
  auto other = mpd.connect();
  const auto files = library(*conn);
  fill(*conn, files, 20);  // 200 entries: a delete near the top renumbers far more than a few
  ASSERT_TRUE(conn->play(100));
  // Paused, so no song ends between the frame's poll and the check's status.
  ASSERT_TRUE(conn->pause(true));
  auto v = view(conn.get());
  Poller poller(*conn);
  frame(*v, poller);
  ASSERT_EQ(v->listing.size(), 200u);
  ASSERT_EQ(v->nowPlayingPos, 100);
  expectSameAsFullReload(*v, mpd);

  const struct {
    const char* name;
    std::function<void()> edit;
  } edits[] = {
      {"append one", [&] { ASSERT_TRUE(other->add(files[3])); }},
      {"delete near the top", [&] { ASSERT_TRUE(other->deletePos(1)); }},
      {"delete the last", [&] { ASSERT_TRUE(other->deletePos(198)); }},
      {"insert at the top", [&] { ASSERT_GE(other->addId(files[5], 0), 0); }},
      {"move down", [&] { ASSERT_TRUE(other->move(2, 150)); }},
      {"move up", [&] { ASSERT_TRUE(other->move(180, 0)); }},
      {"two edits between polls", [&] {
         ASSERT_TRUE(other->deletePos(10));
         ASSERT_TRUE(other->add(files[1]));
       }},
      {"append many", [&] { for (int i = 0; i < 80; ++i) ASSERT_TRUE(other->add(files[i % 10])); }},
      {"append a stream", [&] { ASSERT_TRUE(other->add("http://127.0.0.1:1/s.ogg")); }},
      {"clear and refill", [&] {
         ASSERT_TRUE(other->clear());
         for (int i = 0; i < 3; ++i) ASSERT_TRUE(other->add(files[i]));
       }},
      {"clear", [&] { ASSERT_TRUE(other->clear()); }},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.name);
    e.edit();
    frame(*v, poller);
    auto status = other->status();
    ASSERT_TRUE(status);
    EXPECT_EQ(static_cast<int>(v->listing.size()), status->playlistLength);
    expectSameAsFullReload(*v, mpd);
    EXPECT_EQ(v->nowPlayingPos, songPosition(*status));  // refreshed by position, not only by song id
    EXPECT_GE(v->curItem, 0);
    EXPECT_LE(v->curItem, std::max(0, v->lastItem));
    EXPECT_LE(v->topItem, std::max(0, v->lastItem));
  }
  EXPECT_EQ(v->lastItem, -1);
  EXPECT_EQ(v->curItem, 0);
  EXPECT_EQ(v->topItem, 0);
  EXPECT_GT(inked(0, rowY(0), 200, rowHeight), 20);
}

// The rows after every kind of edit by another client, against the daemon's
// own listing: the label each style gives, the song records, the current
// song's place and a cursor inside the rows.
TEST_F(PlaylistTest, TheReloadAfterEveryKindOfEditShowsTheDaemonsListing) {
  TestMpd mpd;
  auto conn = mpd.connect();
  fill(*conn, library(*conn), 20);
  ASSERT_TRUE(conn->play(100));
  ASSERT_TRUE(conn->pause(true));
  auto v = view(conn.get());
  Poller poller(*conn);
  frame(*v, poller);
  auto labelOf = [](const DaemonEntry& e, int style) {
    std::string label = style == 0 && !e.title.empty() && !e.artist.empty()
                            ? e.artist + " - " + e.title
                        : style == 1 && !e.title.empty() ? e.title
                                                         : e.file;
    while (label.size() > 1 && label.back() == '/') label.pop_back();
    return label.substr(label.rfind('/') == std::string::npos ? 0 : label.rfind('/') + 1);
  };
  int n = 0;
  for (const QueueEdit& edit : kQueueEdits) {
    SCOPED_TRACE(edit.name);
    const std::string replies = sendRaw(mpd, edit.commands);
    ASSERT_EQ(replies.find("ACK"), std::string::npos) << replies;
    // Now and then in another style, so the kept rows are relabelled too.
    frame(*v, poller, ++n % 4 == 0 ? TOGGLE_VIEW : 0);
    const std::vector<DaemonEntry> daemon = daemonQueue(mpd);
    ASSERT_EQ(v->listing.size(), daemon.size());
    for (size_t i = 0; i < daemon.size(); ++i) {
      const DaemonEntry& want = daemon[i];
      const int pos = static_cast<int>(i);
      ASSERT_EQ(v->listing[i].first, labelOf(want, v->viewMode)) << "row " << i;
      ASSERT_EQ(v->nowPlayingTitle(pos), want.title.empty() ? want.file : want.title) << i;
      ASSERT_EQ(v->nowPlayingArtist(pos), want.artist) << "row " << i;
    }
    auto status = conn->status();
    EXPECT_EQ(v->nowPlayingPos, songPosition(*status));
    EXPECT_EQ(v->lastItem, static_cast<int>(daemon.size()) - 1);
    EXPECT_GE(v->curItem, 0);
    EXPECT_LE(v->curItem, std::max(0, v->lastItem));
    EXPECT_LE(v->topItem, std::max(0, v->lastItem));
  }
}

// A queue too long for one frame's read: each frame reads on without a new
// change bit, the rows grow, and an edit made in the middle of the read is
// shown once it ends.
TEST_F(PlaylistTest, ALongQueueIsReadOverSeveralFramesAndThenShowsTheDaemonsListing) {
  TestMpd mpd;
  auto conn = mpd.connect();
  const auto files = library(*conn);
  const struct {
    const char* name;
    const char* commands;  // sent after the first frame
  } edits[] = {
      {"several kinds", "delete 0\naddid \"misc/untagged.ogg\" 1500\ndelete 7"},
      {"an insert in the rows read", "addid \"misc/untagged.ogg\" 300"},
      {"a delete in the rows read", "delete 1200"},
      {"a move from the rows not read into the rows read", "move 2300 10"},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    ASSERT_TRUE(conn->clear());
    for (int i = 0; i < 2500; ++i)
      ASSERT_TRUE(conn->add(files[static_cast<size_t>(i) % files.size()]));
    auto v = view(conn.get());
    v->mirror = QueueMirror(conn.get(), 0);  // one window of entries per frame
    Poller poller(*conn);
    frame(*v, poller);  // reads twice: for the status and for the first draw
    EXPECT_EQ(v->lastItem, 1999);
    EXPECT_EQ(v->queueVersion(), -1);
    // Edits while it reads; no further change bit comes after them.
    ASSERT_EQ(sendRaw(mpd, edit.commands).find("ACK"), std::string::npos);
    for (int i = 0; i < 20 && v->queueVersion() != conn->status()->playlist; ++i)
      frame(*v, poller);
    EXPECT_EQ(v->queueVersion(), conn->status()->playlist);
    const std::vector<DaemonEntry> daemon = daemonQueue(mpd);
    ASSERT_EQ(v->listing.size(), daemon.size());
    EXPECT_EQ(v->lastItem, static_cast<int>(daemon.size()) - 1);
    for (size_t i = 0; i < daemon.size(); ++i) {
      ASSERT_EQ(v->nowPlayingTitle(static_cast<int>(i)),
                daemon[i].title.empty() ? daemon[i].file : daemon[i].title)
          << "row " << i;
      ASSERT_EQ(v->listing[i].first,
                daemon[i].title.empty() || daemon[i].artist.empty()
                    ? daemon[i].file.substr(daemon[i].file.rfind('/') + 1)
                    : daemon[i].artist + " - " + daemon[i].title)
          << "row " << i;
    }
  }
}

// Entries shifted by a delete and retagged by a database update before the
// next poll: a row kept by its queue id would keep its old tags.
// A queue change the polling thread saw in a frame where the loop changed
// the volume itself still reaches the screen through the hand-out.
TEST_F(PlaylistTest, AQueueChangeHiddenByTheLoopsOwnBitsStillShows) {
  TestMpd mpd;
  auto conn = mpd.connect();
  const auto files = library(*conn);
  fill(*conn, {files[0], files[1]});
  auto v = view(conn.get());
  Poller poller(*conn);
  frame(*v, poller);
  ASSERT_EQ(v->listing.size(), 2u);

  auto other = mpd.connect();
  ASSERT_TRUE(other->add(files[2]));
  const int bits = poller.poll();
  ASSERT_TRUE(bits & CHANGE_PLAYLIST);
  ASSERT_TRUE(conn->setVolume(40));
  auto local = conn->status();
  ASSERT_TRUE(local);
  StatusHandOut handOut;
  handOut.take(bits, poller.status.get(), CHANGE_VOLUME, local.get());
  v->updateStatus(handOut.changes(), handOut.status(), 0);
  EXPECT_EQ(v->listing.size(), 3u);
  expectSameAsFullReload(*v, mpd);
}

TEST_F(PlaylistTest, EntriesMovedAndRetaggedBetweenPollsShowTheNewTags) {
  TempDir musicRoot;
  const std::string music = musicRoot / "music";
  // Encodes into a temporary name and renames it, so a file never stands half written under the
  // name the daemon knows. Used again for an existing name, it replaces the file and thereby its
  // tags.
  auto song = [&](const std::string& name, const std::string& title) {
    int status = 0;
    runCommand("mkdir -p '" + music + "' && sox -q -n -r 8000 -c 1 --comment 'TITLE=" + title +
                   "' --add-comment 'ARTIST=Band' '" + music + "/" + name +
                   ".tmp.ogg' synth 1 sine 440 && mv '" + music + "/" + name + ".tmp.ogg' '" +
                   music + "/" + name + ".ogg'",
               &status);
    ASSERT_EQ(status, 0);
  };
  for (const char* name : {"a", "b", "c"}) song(name, std::string("Old ") + name);
  TestMpd mpd(music);
  auto conn = mpd.connect();
  auto other = mpd.connect();
  fill(*conn, {"a.ogg", "b.ogg", "c.ogg"}, 40);  // 120 entries: a delete renumbers most
  auto v = view(conn.get());
  Poller poller(*conn);
  frame(*v, poller);
  ASSERT_EQ(v->nowPlayingTitle(1), "Old b");

  // Moves the first b from position 1 to 0 and all later entries up by one. No poll comes before
  // the tags have changed too, so the screen learns of both at once.
  ASSERT_TRUE(other->deletePos(0));
  song("b", "New b");
  // The daemon compares modification times in whole seconds.
  runCommand("touch -d @$(( $(date +%s) + 100 )) '" + music + "/b.ogg'");
  // A result of 0 would mean that the daemon started no update.
  ASSERT_NE(other->update(""), 0);
  // Waits through the other connection until the queue itself carries the new title. The poller is
  // left alone, since it would pass on the delete on its own and split the two changes.
  ASSERT_TRUE(waitFor([&] {
    std::vector<MpdEntity> first;
    return other->queueRange(0, 1, first) && first.size() == 1 && first[0].song.title == "New b";
  }, 20000));
  frame(*v, poller);
  EXPECT_EQ(v->nowPlayingTitle(0), "New b");
  expectSameAsFullReload(*v, mpd);
}

TEST_F(PlaylistTest, CursorAfterDeletesAndTheSongPageNearTheTop) {
  TestMpd mpd;
  auto conn = mpd.connect();
  fill(*conn, library(*conn), 3);
  auto v = view(conn.get());
  Poller poller(*conn);
  frame(*v, poller);
  frame(*v, poller, UP);  // wraps to the last row
  ASSERT_EQ(v->curItem, 29);
  // Removes row 29, the last one, from the daemon; the screen takes note with the next frame,
  // whose shorter list pulls the cursor back to 28.
  frame(*v, poller, PL_REMOVE_FROM_PL);
  frame(*v, poller);
  EXPECT_EQ(v->listing.size(), 29u);
  EXPECT_EQ(v->curItem, 28);
  EXPECT_LE(v->topItem, 28);
  EXPECT_EQ(queueFiles(*conn).size(), 29u);

  // A new current song above the page: the page starts at row 0.
  frame(*v, poller, RIGHT);
  ASSERT_TRUE(conn->play(1));
  frame(*v, poller);
  EXPECT_EQ(v->curItem, 1);
  // Centring row 1 would need a negative first row, so the page is held at 0.
  EXPECT_EQ(v->topItem, 0);
  // Below the page: centred on it.
  ASSERT_TRUE(conn->play(25));
  frame(*v, poller);
  EXPECT_EQ(v->curItem, 25);
  // Half a page above the song, rounded down: with a rowsMinusOne of 10 the page would start at
  // 20.
  EXPECT_EQ(v->topItem, 25 - v->rowsMinusOne / 2);
}

TEST_F(PlaylistTest, PlayPauseResumeOnTheCursorRowAndTransport) {
  TestMpd mpd;
  auto conn = mpd.connect();
  fill(*conn, library(*conn));
  auto v = view(conn.get());
  Poller poller(*conn);
  frame(*v, poller);
  // Asks the daemon itself, so each check sees the effect of the command just sent and not the
  // poller's older status.
  auto state = [&] { return conn->status()->state; };
  for (int i = 0; i < 3; ++i) frame(*v, poller, DOWN);
  frame(*v, poller, PLAY_PAUSE);
  EXPECT_EQ(conn->status()->song, 3);
  EXPECT_EQ(state(), MPD_STATUS_STATE_PLAY);
  // The screen has to learn that song 3 is the current one; only on that row does PLAY_PAUSE
  // toggle, and on another row it starts that row's song.
  frame(*v, poller);
  ASSERT_EQ(v->nowPlayingPos, 3);
  frame(*v, poller, PLAY_PAUSE);
  EXPECT_EQ(state(), MPD_STATUS_STATE_PAUSE);
  frame(*v, poller, PLAY_PAUSE);
  EXPECT_EQ(state(), MPD_STATUS_STATE_PLAY);
  frame(*v, poller, PAUSE);
  EXPECT_EQ(state(), MPD_STATUS_STATE_PAUSE);
  frame(*v, poller, PAUSE);
  EXPECT_EQ(state(), MPD_STATUS_STATE_PLAY);
  frame(*v, poller, STOP);  // the frame loop's, not the queue's
  EXPECT_EQ(state(), MPD_STATUS_STATE_PLAY);
  // PLAY_PAUSE on another row plays that row.
  frame(*v, poller, DOWN);
  frame(*v, poller, PLAY_PAUSE);
  EXPECT_EQ(conn->status()->song, 4);
  frame(*v, poller, PL_NEXT);
  // The neighbours are those of the song playing in the daemon, 4, so next gives 5 and previous
  // leads back to 4.
  EXPECT_EQ(conn->status()->song, 5);
  frame(*v, poller, PL_PREV);
  EXPECT_EQ(conn->status()->song, 4);
  frame(*v, poller);
  EXPECT_EQ(v->nowPlayingPos, 4);

  // PAUSE while stopped sends nothing.
  ASSERT_TRUE(conn->stop());
  frame(*v, poller);
  frame(*v, poller, PAUSE);
  EXPECT_EQ(state(), MPD_STATUS_STATE_STOP);
}

TEST_F(PlaylistTest, SeekStepsGrowWithTheHoldAndStayInsideTheSong) {
  TempDir musicRoot;
  TestMpd mpd(makeTaggedLibrary(musicRoot.path()));
  auto conn = mpd.connect();
  ASSERT_TRUE(conn->add("long/long.ogg"));
  ASSERT_TRUE(conn->play(0));
  // Paused and set to the start, so the time changes only by the seeks and the sums below stay
  // exact.
  ASSERT_TRUE(conn->pause(true));
  ASSERT_TRUE(conn->seek(0, 0));
  auto v = view(conn.get());
  Poller poller(*conn);
  frame(*v, poller);
  ASSERT_EQ(v->elapsed, 0);
  ASSERT_EQ(poller.status->totalTime, 200);
  // The step is 2 seconds for a hold up to 2000000, then 4 up to 6000000, 8 up to 12000000, 16 up
  // to 25000000, 32 up to 45000000 and 64 beyond. The pairs of holds test both sides of each
  // limit. The sums are cut off at the song's ends: 188 + 64 becomes 200, and 8 - 64 becomes 0.
  const struct {
    int command;
    long hold;
    int elapsed;
  } steps[] = {
      {PL_FF, 0, 2},           {PL_FF, 2000000, 4},     {PL_FF, 2000001, 8},
      {PL_FF, 6000000, 12},    {PL_FF, 6000001, 20},    {PL_FF, 12000000, 28},
      {PL_FF, 12000001, 44},   {PL_FF, 25000000, 60},   {PL_FF, 25000001, 92},
      {PL_FF, 45000000, 124},  {PL_FF, 45000001, 188},  {PL_FF, 45000001, 200},
      {PL_REW, 45000001, 136}, {PL_REW, 45000001, 72},  {PL_REW, 45000001, 8},
      {PL_REW, 45000001, 0},   {PL_REW, 0, 0},
  };
  int local = 0;
  GuiPos pos;
  // The daemon goes where the screen says, and never to a wrapped time.
  v->processCommand(PL_FF, local, nullptr, 0, 0, 12000001, pos);
  // Starting from 0, a hold just above 12000000 gives one step of 16; the rewind after it would
  // reach 16 - 64 = -48 and stops at 0.
  EXPECT_EQ(v->elapsed, 16);
  EXPECT_TRUE(waitFor([&] { return conn->status()->elapsedTime == 16; }));
  v->processCommand(PL_REW, local, nullptr, 0, 0, 45000001, pos);
  EXPECT_EQ(v->elapsed, 0);
  EXPECT_TRUE(waitFor([&] { return conn->status()->elapsedTime == 0; }));
  auto status = conn->status();
  // Rewinding past the start stays in the same song and does not resume it.
  EXPECT_EQ(status->song, 0);
  EXPECT_EQ(status->state, MPD_STATUS_STATE_PAUSE);
  frame(*v, poller);
  ASSERT_EQ(v->elapsed, 0);
  for (const auto& s : steps) {
    // Held keys repeat faster than the status comes: no poll in between.
    v->processCommand(s.command, local, nullptr, 0, 0, s.hold, pos);
    EXPECT_EQ(v->elapsed, s.elapsed) << "hold " << s.hold;
  }
}

TEST_F(PlaylistTest, RemoveAndMarkAndMove) {
  TestMpd mpd;
  auto conn = mpd.connect();
  fill(*conn, library(*conn));
  auto v = view(conn.get());
  Poller poller(*conn);
  frame(*v, poller);
  auto before = queueFiles(*conn);

  frame(*v, poller, DOWN);
  frame(*v, poller, PL_REMOVE_FROM_PL);
  auto after = queueFiles(*conn);
  // The removal is repeated on the copy of the old queue, which then has to equal the daemon's.
  before.erase(before.begin() + 1);
  EXPECT_EQ(after, before);
  frame(*v, poller);

  // Mark row 2, move down twice, move: entry 2 goes to 4.
  frame(*v, poller, DOWN);
  ASSERT_EQ(v->curItem, 2);
  // The screen prints the mark as it was before the press, so the first press shows -1 and the
  // second 2.
  testing::internal::CaptureStdout();
  frame(*v, poller, PL_MOVE_IN_PL);
  EXPECT_EQ(v->moveFrom, 2);
  // Moving the cursor must keep the mark; otherwise the second press would only mark again.
  frame(*v, poller, DOWN);
  frame(*v, poller, DOWN);
  frame(*v, poller, PL_MOVE_IN_PL);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("move -1   to  \n"), std::string::npos) << out;
  EXPECT_NE(out.find("move 2   to  \n"), std::string::npos) << out;
  EXPECT_EQ(v->moveFrom, -1);
  auto moved = queueFiles(*conn);
  // A move counts its target after the entry has been taken out, so the copy erases position 2
  // first and then inserts at 4.
  std::vector<std::string> want = after;
  const std::string entry = want[2];
  want.erase(want.begin() + 2);
  want.insert(want.begin() + 4, entry);
  EXPECT_EQ(moved, want);

  // A mark survives navigation and a hold, and falls to anything else.
  frame(*v, poller, PL_MOVE_IN_PL);
  EXPECT_EQ(v->moveFrom, 4);
  frame(*v, poller, UP);
  frame(*v, poller, RIGHT);
  frame(*v, poller, LEFT);
  // The point lies in the paging strip at the right, so this hold pages and counts as navigation.
  frame(*v, poller, TOUCH_HOLD, 0, at(315, 120));
  EXPECT_EQ(v->moveFrom, 4);
  // Skipping a song is no navigation, so the mark is dropped and a later press cannot move an
  // entry marked long ago.
  frame(*v, poller, PL_NEXT);
  EXPECT_EQ(v->moveFrom, -1);
  EXPECT_EQ(queueFiles(*conn), want);  // nothing moved
  frame(*v, poller, PL_MOVE_IN_PL);
  EXPECT_EQ(v->moveFrom, v->curItem);  // marks again
  frame(*v, poller, SWIPE_DOWN);
  EXPECT_EQ(v->moveFrom, -1);
}

TEST_F(PlaylistTest, QueueNextPlacesSongsAfterTheCurrentOne) {
  TestMpd mpd;
  auto conn = mpd.connect();
  fill(*conn, library(*conn));
  auto v = view(conn.get());
  Poller poller(*conn);
  frame(*v, poller);
  ASSERT_TRUE(conn->play(3));
  ASSERT_TRUE(conn->pause(true));
  frame(*v, poller);
  ASSERT_EQ(v->nowPlayingPos, 3);
  // Walks to the row, queues it, and runs one more frame so that the screen has read the new order
  // before the next step relies on it.
  auto queueAt = [&](int row) {
    while (v->curItem != row) frame(*v, poller, v->curItem < row ? DOWN : UP);
    frame(*v, poller, QUEUE);
    frame(*v, poller);
  };
  // The starting order, called 0 to 9 below, with song 3 current. Queueing row 7 gives 0 1 2 3 7 4
  // 5 6 8 9, and queueing row 8 then gives 0 1 2 3 7 8 4 5 6 9, so the band ends at 4 and then at
  // 5.
  const auto start = queueFiles(*conn);

  // The worked example: rows 7, 8, then 4 again.
  queueAt(7);
  EXPECT_EQ(queueFiles(*conn)[4], start[7]);
  EXPECT_EQ(v->queueEnd, 4);
  queueAt(8);
  EXPECT_EQ(queueFiles(*conn)[5], start[8]);
  EXPECT_EQ(v->queueEnd, 5);
  // Row 4 is the first song of the band itself. Queueing it again takes it out and sends it to the
  // end of the queue: 0 1 2 3 8 4 5 6 9 7, with the band one shorter.
  queueAt(4);
  EXPECT_EQ(queueFiles(*conn)[9], start[7]);
  EXPECT_EQ(v->queueEnd, 4);

  // From above the current song: directly after it (and after the band).
  auto files = queueFiles(*conn);
  const std::string fromAbove = files[1];
  // Taking out a row above the current song shifts that song from 3 to 2. The band's remaining
  // song follows at 3 and the new one at 4, so queueEnd is still 4 although the band has grown to
  // two.
  queueAt(1);
  files = queueFiles(*conn);
  auto status = conn->status();
  EXPECT_EQ(status->song, 2);
  EXPECT_EQ(files[static_cast<size_t>(status->song) + 1], start[8]);  // the band stays first
  EXPECT_EQ(files[static_cast<size_t>(status->song) + 2], fromAbove);
  EXPECT_EQ(v->nowPlayingPos, 2);
  EXPECT_EQ(v->queueEnd, 4);

  // The current song moves past the band: the band is gone, the next one
  // goes straight after the current song.
  ASSERT_TRUE(conn->play(7));
  ASSERT_TRUE(conn->pause(true));
  frame(*v, poller);
  // Position 7 lies behind the band's end, so what was queued no longer follows the current song.
  EXPECT_EQ(v->queueEnd, -1);
  files = queueFiles(*conn);
  const std::string song0 = files[0];
  queueAt(0);
  files = queueFiles(*conn);
  status = conn->status();
  EXPECT_EQ(files[static_cast<size_t>(status->song) + 1], song0);

  // Queue-next on the current song changes nothing.
  files = queueFiles(*conn);
  queueAt(v->nowPlayingPos);
  EXPECT_EQ(queueFiles(*conn), files);

  // A band past the end of a replaced queue is dropped.
  ASSERT_TRUE(conn->clear());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(conn->add(start[i]));
  ASSERT_TRUE(conn->play(0));
  ASSERT_TRUE(conn->pause(true));
  frame(*v, poller);
  // The band ended beyond these three entries. Kept, it would make the next song land at a
  // position that does not exist.
  EXPECT_EQ(v->queueEnd, -1);
  queueAt(2);
  // With song 0 current and no band, row 2 goes to position 1, which is also the new end of the
  // band.
  EXPECT_EQ(queueFiles(*conn), (std::vector<std::string>{start[0], start[2], start[1]}));
  EXPECT_EQ(v->queueEnd, 1);
}

TEST_F(PlaylistTest, TouchRowsAndTheRightStrip) {
  TestMpd mpd;
  auto conn = mpd.connect();
  fill(*conn, library(*conn), 3);
  auto v = view(conn.get());
  Poller poller(*conn);
  // A touch before the first draw selects nothing and plays nothing.
  int local = 0;
  GuiPos early = at(100, rowY(3) + 3);
  // processCommand is called alone, since nothing has been loaded or drawn yet; the 0 means that
  // the screen asks for no change of view.
  EXPECT_EQ(v->processCommand(TOUCH_TAP, local, nullptr, 0, 0, 0, early), 0);
  EXPECT_EQ(conn->status()->state, MPD_STATUS_STATE_STOP);
  frame(*v, poller);

  // A tap on a row while stopped plays it; on the playing row it pauses, again resumes.
  EXPECT_EQ(frame(*v, poller, TOUCH_TAP, 0, at(100, rowY(5) + 5)), 0);
  EXPECT_EQ(v->curItem, 5);
  EXPECT_EQ(conn->status()->song, 5);
  EXPECT_EQ(conn->status()->state, MPD_STATUS_STATE_PLAY);
  // Lets the screen learn that row 5 is now the current song, so the next tap on it pauses instead
  // of starting it again.
  frame(*v, poller);
  frame(*v, poller, TOUCH_TAP, 0, at(100, rowY(5) + 5));
  EXPECT_EQ(conn->status()->state, MPD_STATUS_STATE_PAUSE);
  frame(*v, poller, TOUCH_TAP, 0, at(100, rowY(5) + 5));
  EXPECT_EQ(conn->status()->state, MPD_STATUS_STATE_PLAY);

  // A hold on a row selects it and asks for the touch menu.
  EXPECT_EQ(frame(*v, poller, TOUCH_HOLD, 900000, at(100, rowY(2) + 5)), SHOW_TOUCH_POPUP);
  EXPECT_EQ(v->curItem, 2);
  // The hold moved only the cursor: the song started before is still the current one.
  EXPECT_EQ(conn->status()->song, 5);

  // The right strip pages; its edge column does nothing.
  const int page = v->rowsMinusOne;
  EXPECT_EQ(frame(*v, poller, TOUCH_TAP, 0, at(300, listRect.y + listRect.h - 10)), 0);
  EXPECT_EQ(v->curItem, 2 + page);
  frame(*v, poller, TOUCH_TAP, 0, at(300, listRect.y + 10));
  EXPECT_EQ(v->curItem, 2);
  // The strip's edge is at 0 + 320 - 40 = 280; this x is neither a row nor the strip, so the page
  // stays.
  frame(*v, poller, TOUCH_TAP, 0, at(280, listRect.y + 10));
  EXPECT_EQ(v->curItem, 2);
  EXPECT_EQ(conn->status()->song, 5);
  // A hold in the strip above and below the list pages too; a tap there does not.
  frame(*v, poller, TOUCH_HOLD, 900000, at(300, listRect.y + listRect.h + 5));
  EXPECT_EQ(v->curItem, 2 + page);
  // The same column as the hold below, but a tap: outside the list's height only a hold pages.
  frame(*v, poller, TOUCH_TAP, 0, at(300, listRect.y - 5));
  EXPECT_EQ(v->curItem, 2 + page);
  frame(*v, poller, TOUCH_HOLD, 900000, at(300, listRect.y - 5));
  EXPECT_EQ(v->curItem, 2);

  // Below the last row of a short queue: row 0 selected, nothing played.
  ASSERT_TRUE(conn->stop());
  ASSERT_TRUE(conn->clear());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(conn->add(library(*conn)[static_cast<size_t>(i)]));
  frame(*v, poller);
  // Takes the cursor through one more step before the tap, which has to bring it to row 0 from
  // wherever it is.
  frame(*v, poller, DOWN);
  frame(*v, poller, TOUCH_TAP, 0, at(100, rowY(6)));
  EXPECT_EQ(v->curItem, 0);
  EXPECT_EQ(conn->status()->state, MPD_STATUS_STATE_STOP);
  // The list's top edge itself is no row.
  frame(*v, poller, DOWN);
  frame(*v, poller, TOUCH_TAP, 0, at(100, listRect.y));
  EXPECT_EQ(v->curItem, 1);
  EXPECT_EQ(conn->status()->state, MPD_STATUS_STATE_STOP);
}

TEST_F(PlaylistTest, AQueueOfOneAndAnUntaggedSong) {
  TestMpd mpd;
  auto conn = mpd.connect();
  ASSERT_TRUE(conn->add("misc/untagged.ogg"));
  auto v = view(conn.get());
  Poller poller(*conn);
  frame(*v, poller);
  ASSERT_EQ(v->listing.size(), 1u);
  EXPECT_EQ(v->listing[0].first, "untagged.ogg");
  EXPECT_EQ(v->nowPlayingTitle(0), "misc/untagged.ogg");
  EXPECT_EQ(v->nowPlayingArtist(0), "");
  EXPECT_EQ(v->nowPlayingFormat(0), " OGG");
  // With one row, the next and the previous row are both row 0.
  frame(*v, poller, DOWN);  // wraps onto itself
  frame(*v, poller, UP);
  EXPECT_EQ(v->curItem, 0);
  frame(*v, poller, PLAY_PAUSE);
  EXPECT_EQ(conn->status()->state, MPD_STATUS_STATE_PLAY);
  // Removes the song that is playing, so the queue loses its only row and its current song at
  // once.
  frame(*v, poller, PL_REMOVE_FROM_PL);
  frame(*v, poller);
  EXPECT_EQ(v->lastItem, -1);
  EXPECT_EQ(v->curItem, 0);
}

TEST_F(PlaylistTest, TenThousandEntries) {
  TestMpd mpd;
  auto conn = mpd.connect();
  const auto files = library(*conn);
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(conn->add(files[static_cast<size_t>(i) % files.size()]));
  auto v = view(conn.get());
  Poller poller(*conn);
  // A long queue is read over several frames, each one kept short.
  auto settle = [&] {
    for (int i = 0; i < 100 && (i == 0 || v->queueVersion() != poller.status->playlist); ++i)
      frame(*v, poller);
  };
  settle();
  ASSERT_EQ(v->listing.size(), 10000u);
  EXPECT_EQ(v->mirror[9999].file, files[9999 % files.size()]);
  auto other = mpd.connect();
  ASSERT_TRUE(other->add(files[0]));
  settle();
  ASSERT_TRUE(other->deletePos(3));
  settle();
  expectSameAsFullReload(*v, mpd);
  frame(*v, poller, LEFT);  // wraps nothing, stays at the top
  frame(*v, poller, UP);    // to the very end
  EXPECT_EQ(v->curItem, 9999);
  EXPECT_GT(inked(0, listRect.y, 300, listRect.h), 0);
}

TEST_F(PlaylistTest, WithoutADaemonNothingIsSentAndNothingBreaks) {
  auto v = view(nullptr);
  v->draw(false, 0, false);
  EXPECT_EQ(v->lastItem, -1);
  EXPECT_GT(inked(0, rowY(0), 200, rowHeight), 20);
  int local = 0;
  GuiPos pos = at(100, rowY(1));
  for (int command : {PLAY_PAUSE, PAUSE, PL_PREV, PL_NEXT, PL_FF, PL_REW, PL_REMOVE_FROM_PL,
                      PL_MOVE_IN_PL, TOGGLE_VIEW, QUEUE, TOUCH_TAP, TOUCH_HOLD, UP, DOWN})
    EXPECT_EQ(v->processCommand(command, local, nullptr, 0, 0, 0, pos), 0);
  EXPECT_EQ(v->nowPlayingTitle(-1), "");
  // Local bits without a local status: the thread's status is handed out.
  mpd_Status paused;
  paused.state = MPD_STATUS_STATE_PAUSE;
  StatusHandOut handOut;
  handOut.take(CHANGE_STATE, &paused, CHANGE_VOLUME, nullptr);
  v->updateStatus(handOut.changes(), handOut.status(), 0);
  EXPECT_EQ(v->playState, MPD_STATUS_STATE_PAUSE);
  v->updateStatus(CHANGE_VOLUME, nullptr, 0);
  v->updateStatus(CHANGE_PLAYLIST, nullptr, 0);
  v->draw(true, 0, false);
}

TEST_F(PlaylistTest, ADeadDaemonEmptiesTheQueueWithoutACrash) {
  auto mpd = std::make_unique<TestMpd>();
  auto conn = mpd->connect(2);
  fill(*conn, library(*conn));
  auto v = view(conn.get());
  Poller poller(*conn);
  frame(*v, poller);
  ASSERT_EQ(v->listing.size(), 10u);
  mpd->stop();
  frame(*v, poller, PL_NEXT);
  mpd_Status any;
  v->updateStatus(CHANGE_PLAYLIST, &any, 0);
  EXPECT_EQ(v->lastItem, -1);
  EXPECT_EQ(v->nowPlayingTitle(0), "");
  v->draw(true, 0, false);
}

// A scripted peer on loopback for the one reply a real daemon never gives:
// a queue listing holding something other than a song. One client, then done.
class ScriptedPeer {
public:
  // Binds to port 0, for which the system picks a free port, and reads the number back with
  // getsockname. The socket is listening before the thread starts, so a client can connect as soon
  // as the object exists.
  ScriptedPeer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("no loopback socket");
    port_ = ntohs(addr.sin_port);
    // Started last, because the thread uses listener_, which has to be set by then.
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedPeer() {
    // Shutting the socket down wakes an accept that still waits when no client ever came; without
    // that the join could wait forever. With a client connected, the join waits until the client
    // closes or the read times out.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  int port() const { return port_; }

private:
  void serve() {
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    auto say = [fd](const std::string& text) {
      if (write(fd, text.data(), text.size()) < 0) return;
    };
    say("OK MPD 0.23.0\n");
    std::string pending;
    char buffer[512];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line.rfind("status", 0) == 0)
          say("playlist: 5\nplaylistlength: 2\nstate: stop\nOK\n");
        else if (line.rfind("playlistinfo", 0) == 0)
          say("file: a.ogg\nTitle: A\nPos: 0\nId: 1\ndirectory: evil\nOK\n");
        else if (line != "noidle")  // idle answered at once, as mpd with events pending
          say("OK\n");
      }
    }
    close(fd);
  }
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(PlaylistTest, AListingEntityThatIsNoSongEndsTheLoad) {
  // Declared before the connection and so destroyed after it: the closed connection ends the
  // peer's read loop, and the join returns at once.
  ScriptedPeer peer;
  mpd_Connection conn("127.0.0.1", peer.port(), 5);
  ASSERT_TRUE(conn.alive());
  auto v = view(&conn);
  // Caught by hand, because the message is checked as well as the type; reaching the line after
  // the load is itself a failure.
  try {
    v->load("");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unknown mpd entity for playlist");
  }
  // The rows read so far stay, and the row count is kept in step with them.
  ASSERT_EQ(v->listing.size(), 1u);
  EXPECT_EQ(v->listing[0].first, "a.ogg");  // a title without an artist: the file
  EXPECT_EQ(v->nowPlayingTitle(0), "A");
  // One row was read before the exception, so the last index is 0 and not the -1 from before the
  // load.
  EXPECT_EQ(v->lastItem, 0);
}

}  // namespace
