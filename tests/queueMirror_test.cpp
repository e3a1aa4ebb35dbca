// The copy of the daemon's queue against a real mpd, checked against the
// daemon's own listing after every kind of edit another client makes.
#include "library/queueMirror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/queueEdits.h"
#include "tests/support/dummyScreen.h"
#include "tests/support/testMpd.h"

namespace {

std::vector<std::string> libraryFiles(mpd_Connection& conn) {
  std::vector<std::string> files;
  conn.listAll("", files);
  return files;
}

// The copy holds exactly what the daemon lists, position by position.
void expectSameAsDaemon(const QueueMirror& mirror, const TestMpd& mpd) {
  const std::vector<DaemonEntry> daemon = daemonQueue(mpd);
  ASSERT_EQ(mirror.size(), daemon.size());
  for (size_t i = 0; i < daemon.size(); ++i) {
    const DaemonEntry& want = daemon[i];
    ASSERT_EQ(mirror[i].id, want.id) << "position " << i;
    ASSERT_EQ(mirror[i].file, want.file) << "position " << i;
    ASSERT_EQ(mirror[i].title, want.title.empty() ? want.file : want.title) << "position " << i;
    ASSERT_EQ(mirror[i].titled, !want.title.empty()) << "position " << i;
    ASSERT_EQ(mirror[i].artist, want.artist) << "position " << i;
  }
}

std::vector<int> idsOf(const QueueMirror& mirror) {
  std::vector<int> ids;
  for (size_t i = 0; i < mirror.size(); ++i) ids.push_back(mirror[i].id);
  return ids;
}

bool sync(QueueMirror& mirror, mpd_Connection& conn) {
  std::unique_ptr<mpd_Status> status = conn.status();
  EXPECT_TRUE(status);
  return status && mirror.sync(*status);
}

TEST(QueueMirrorTest, EveryKindOfEditByAnotherClientGivesTheDaemonsListing) {
  TestMpd mpd;
  auto conn = mpd.connect();
  const auto files = libraryFiles(*conn);
  for (int t = 0; t < 20; ++t)
    for (const auto& f : files) ASSERT_TRUE(conn->add(f));
  ASSERT_TRUE(conn->play(100));
  ASSERT_TRUE(conn->pause(true));
  QueueMirror mirror(conn.get());
  EXPECT_TRUE(sync(mirror, *conn));
  expectSameAsDaemon(mirror, mpd);
  EXPECT_FALSE(sync(mirror, *conn));  // nothing changed, nothing read

  for (const QueueEdit& edit : kQueueEdits) {
    SCOPED_TRACE(edit.name);
    const std::vector<int> before = idsOf(mirror);
    const std::string replies = sendRaw(mpd, edit.commands);
    ASSERT_EQ(replies.find("ACK"), std::string::npos) << replies;
    EXPECT_TRUE(sync(mirror, *conn));
    expectSameAsDaemon(mirror, mpd);
    // Where each entry came from is where it was.
    const std::vector<int>& origins = mirror.origins();
    ASSERT_EQ(origins.size(), mirror.size());
    // Entries that only moved are kept, not read again.
    if (edit.readAgain >= 0) {
      EXPECT_LE(std::count(origins.begin(), origins.end(), -1), edit.readAgain);
    }
    for (size_t i = 0; i < origins.size(); ++i) {
      if (origins[i] < 0) continue;
      ASSERT_LT(static_cast<size_t>(origins[i]), before.size()) << "position " << i;
      ASSERT_EQ(before[static_cast<size_t>(origins[i])], mirror[i].id) << "position " << i;
    }
    EXPECT_EQ(mirror.version(), conn->status()->playlist);
  }
  EXPECT_TRUE(mirror.empty());
}

TEST(QueueMirrorTest, AQueueLongerThanOneWindowIsReadWhole) {
  TestMpd mpd;
  auto conn = mpd.connect();
  const auto files = libraryFiles(*conn);
  for (int i = 0; i < 2500; ++i) ASSERT_TRUE(conn->add(files[static_cast<size_t>(i) % files.size()]));
  QueueMirror mirror(conn.get());
  // A slow machine may need more than one sync's budget. Every entry is
  // new to the copy in the sync that read it and stays in place after.
  std::vector<bool> readFresh;
  for (int i = 0; i < 100 && (i == 0 || mirror.reading()); ++i) {
    EXPECT_TRUE(sync(mirror, *conn));
    const std::vector<int>& origins = mirror.origins();
    ASSERT_EQ(origins.size(), mirror.size());
    readFresh.resize(origins.size(), false);
    for (size_t pos = 0; pos < origins.size(); ++pos) {
      if (origins[pos] == -1) {
        readFresh[pos] = true;
      } else {
        ASSERT_EQ(origins[pos], static_cast<int>(pos)) << "position " << pos;
      }
    }
  }
  EXPECT_FALSE(mirror.reading());
  expectSameAsDaemon(mirror, mpd);
  EXPECT_EQ(std::count(readFresh.begin(), readFresh.end(), false), 0);
}

// A full read spread over syncs (one window each here): the entries grow
// window by window, and an edit by another client in the middle of the read
// is applied to the part read so far while the read goes on, so it costs
// what the same edit costs a copy read in full, not a read of its own.
TEST(QueueMirrorTest, AReadOverSeveralSyncsEndsWithTheDaemonsListing) {
  TestMpd mpd;
  auto conn = mpd.connect();
  const auto files = libraryFiles(*conn);
  const struct {
    const char* name;
    const char* commands;  // sent after the first window was read
    // At most this many entries read again after the edit, beyond those
    // the read had not reached (as after the same edit to a queue read in
    // full: the new ones, and the current song when it moved).
    int readAgain;
  } cases[] = {
      {"no edit", "", 0},
      {"delete at the top", "delete 0", 2},
      {"insert at the top", "addid \"misc/untagged.ogg\" 0", 2},
      {"delete in the part not yet read", "delete 2200", 0},
      {"append", "add \"Aurora Vale\"", 0},
      {"move from the read part to the rest", "move 10 2400", 2},
      {"cut below the read part", "delete 500:2500", 0},
      {"clear and refill", "clear\nadd \"Kraftstrom\"", 0},
      {"insert in the read part", "addid \"misc/untagged.ogg\" 500", 2},
      {"range delete in the read part", "delete 100:200", 2},
      {"move inside the read part", "move 100 900", 2},
      {"move from the rest into the read part", "move 2000 5", 2},
      {"several edits at once", "delete 3\nmove 2100 40\naddid \"misc/untagged.ogg\" 7", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(conn->clear());
    for (int i = 0; i < 2500; ++i)
      ASSERT_TRUE(conn->add(files[static_cast<size_t>(i) % files.size()]));
    QueueMirror mirror(conn.get(), 0);
    ASSERT_TRUE(sync(mirror, *conn));
    EXPECT_TRUE(mirror.reading());
    EXPECT_EQ(mirror.version(), -1);
    EXPECT_EQ(mirror.size(), 1000u);
    const std::vector<int> readBefore = idsOf(mirror);
    ASSERT_EQ(sendRaw(mpd, c.commands).find("ACK"), std::string::npos);
    // Every entry read (or made again) counts once in the sync that did it.
    long read = 0;
    for (int i = 0; i < 10 && mirror.version() != conn->status()->playlist; ++i) {
      ASSERT_TRUE(sync(mirror, *conn));
      read += std::count(mirror.origins().begin(), mirror.origins().end(), -1);
    }
    EXPECT_FALSE(mirror.reading());
    EXPECT_EQ(mirror.version(), conn->status()->playlist);
    expectSameAsDaemon(mirror, mpd);
    const std::vector<int> after = idsOf(mirror);
    const long kept = std::count_if(after.begin(), after.end(), [&readBefore](int id) {
      return std::find(readBefore.begin(), readBefore.end(), id) != readBefore.end();
    });
    EXPECT_LE(read, static_cast<long>(after.size()) - kept + c.readAgain);
  }
}

// Songs whose title line is longer than the client library reads: the read
// keeps every other entry, narrows down to each such entry and shows it by
// its file name, each row at the daemon's position.
TEST(QueueMirrorTest, AnUnreadableEntryIsShownByItsFileAndTheRestIsKept) {
  TempDir music;
  const struct {
    const char* file;
    std::string title;
  } songs[] = {{"plain.ogg", "Plain"}, {"longtitle.ogg", std::string(5000, 'x')}};
  for (const auto& song : songs) {
    writeFile(music / "tags", "TITLE=" + song.title + "\n");
    int status = 0;
    runCommand("sox -q -n -r 8000 -c 1 --comment-file '" + music / "tags" + "' '" +
                   music / song.file + "' synth 1 sine 440",
               &status);
    ASSERT_EQ(status, 0);
  }
  TestMpd mpd(music.path());
  auto conn = mpd.connect();
  const std::vector<size_t> unreadable = {0, 1, 999, 1000, 1500, 2499};
  for (size_t pos = 0; pos < 2500; ++pos) {
    const bool bad = std::find(unreadable.begin(), unreadable.end(), pos) != unreadable.end();
    ASSERT_TRUE(conn->add(bad ? "longtitle.ogg" : "plain.ogg"));
  }
  QueueMirror mirror(conn.get());
  CapturedStdout out(music / "stdout");
  const long long version = conn->status()->playlist;
  // The frame loop lets a lost link come back once per frame.
  for (int frame = 0; frame < 100 && mirror.version() != version; ++frame) {
    conn->allowReconnect();
    auto status = conn->status();
    ASSERT_TRUE(status);
    mirror.sync(*status);
  }
  ASSERT_EQ(mirror.version(), version);
  const std::vector<DaemonEntry> daemon = daemonQueueRaw(mpd);
  ASSERT_EQ(daemon.size(), 2500u);
  ASSERT_EQ(mirror.size(), daemon.size());
  for (size_t i = 0; i < daemon.size(); ++i) {
    ASSERT_EQ(mirror[i].file, daemon[i].file) << "position " << i;
    ASSERT_EQ(mirror[i].id, daemon[i].id) << "position " << i;
    const bool bad = daemon[i].file == "longtitle.ogg";
    ASSERT_EQ(mirror[i].title, bad ? daemon[i].file : daemon[i].title) << "position " << i;
    ASSERT_EQ(mirror[i].titled, !bad) << "position " << i;
  }
  for (size_t pos : unreadable)
    EXPECT_NE(out.text().find("queue entry " + std::to_string(pos) + " unreadable ("),
              std::string::npos)
        << out.text();
  EXPECT_NE(out.text().find("shown by its file name"), std::string::npos);
  // The link is still there for the next edit.
  ASSERT_TRUE(conn->add("plain.ogg"));
  ASSERT_TRUE(sync(mirror, *conn));
  EXPECT_EQ(mirror.size(), 2501u);
}

// A queue read again and again (another client refills it) keeps the texts
// of the entries it holds, not of every entry it ever read.
TEST(QueueMirrorTest, AQueueRefilledAgainAndAgainStaysTheSizeOfOneCopy) {
  TestMpd mpd;
  auto conn = mpd.connect();
  std::string refill = "clear\n";
  for (int i = 0; i < 800; ++i) refill += "add \"\"\n";  // 8,000 entries
  ASSERT_EQ(sendRaw(mpd, refill).find("ACK"), std::string::npos);
  QueueMirror mirror(conn.get());
  auto settle = [&] {
    for (int i = 0; i < 100 && (i == 0 || mirror.reading() ||
                                mirror.version() != conn->status()->playlist);
         ++i)
      sync(mirror, *conn);
  };
  settle();
  expectSameAsDaemon(mirror, mpd);
  const size_t oneCopy = mirror.memoryBytes();
  // The copy holds little beyond the texts themselves.
  size_t textBytes = 0;
  for (const DaemonEntry& e : daemonQueue(mpd))
    textBytes += e.file.size() + e.title.size() + e.artist.size();
  EXPECT_LE(oneCopy, textBytes + 24 * mirror.size());
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    // Every other round in another order, so moved entries are kept too.
    ASSERT_EQ(sendRaw(mpd, round % 2 ? refill : "move 0:4000 4000").find("ACK"),
              std::string::npos);
    settle();
    expectSameAsDaemon(mirror, mpd);
    EXPECT_LE(mirror.memoryBytes(), 3 * oneCopy);
  }
}

// Songs made with the given titles; the same name again retags the song,
// and a rescan of the daemon's database then finds it changed.
class TaggedSongs {
public:
  std::string dir() const { return root / "music"; }
  void make(const std::string& name, const std::string& title) {
    const std::string file = dir() + "/" + name + ".ogg";
    int status = 0;
    runCommand("mkdir -p '" + dir() + "' && sox -q -n -r 8000 -c 1 --comment 'TITLE=" + title +
                   "' --add-comment 'ARTIST=Band' '" + file + ".tmp.ogg' synth 1 sine 440 && mv '" +
                   file + ".tmp.ogg' '" + file + "' && touch -d @$(( $(date +%s) + " +
                   std::to_string(100 * ++retags) + " )) '" + file + "'",
               &status);
    ASSERT_EQ(status, 0);
  }
  // Rescans the daemon's database and waits until the queue shows it.
  static void rescan(mpd_Connection& conn) {
    const long long before = conn.status()->playlist;
    ASSERT_NE(conn.update(""), 0);
    ASSERT_TRUE(waitFor([&] {
      auto status = conn.status();
      return status && status->updatingDb == 0 && status->playlist != before;
    }, 20000));
  }

private:
  TempDir root;
  int retags = 0;
};

// Each row the daemon still has at its place shows the tags its entry has
// now (a row past the daemon's end may wait for the next sync).
void expectCurrentTags(const QueueMirror& mirror, const TestMpd& mpd) {
  const std::vector<DaemonEntry> daemon = daemonQueue(mpd);
  for (size_t i = 0; i < std::min(daemon.size(), mirror.size()); ++i) {
    if (mirror[i].id != daemon[i].id) continue;
    ASSERT_EQ(mirror[i].title, daemon[i].title) << "position " << i;
  }
}

// A daemon over songs a and b, its queue filled by the given commands and
// copied in full; then b is retagged and the database rescanned.
class RetaggedQueue {
public:
  void start(const std::string& fill) {
    songs.make("a", "Old a");
    songs.make("b", "Old b");
    mpd = std::make_unique<TestMpd>(songs.dir());
    conn = mpd->connect();
    ASSERT_EQ(sendRaw(*mpd, fill).find("ACK"), std::string::npos);
    mirror = std::make_unique<QueueMirror>(conn.get());
    ASSERT_TRUE(sync(*mirror, *conn));
    expectSameAsDaemon(*mirror, *mpd);
  }
  void retag() {
    songs.make("b", "New b");
    TaggedSongs::rescan(*conn);
  }

  TaggedSongs songs;
  std::unique_ptr<TestMpd> mpd;
  std::unique_ptr<mpd_Connection> conn;
  std::unique_ptr<QueueMirror> mirror;
};

// One rescan retags a song queued many times: the daemon reports every one
// of its entries at its own place, in one step. Each must be read again.
TEST(QueueMirrorTest, ASongRetaggedWhereItIsQueuedManyTimesShowsItsNewTags) {
  std::string fill;
  for (int i = 0; i < 100; ++i) fill += "add a.ogg\nadd b.ogg\n";
  RetaggedQueue q;
  ASSERT_NO_FATAL_FAILURE(q.start(fill));
  ASSERT_NO_FATAL_FAILURE(q.retag());
  ASSERT_EQ(q.conn->status()->playlist, q.mirror->version() + 1);  // one step
  ASSERT_TRUE(sync(*q.mirror, *q.conn));
  expectSameAsDaemon(*q.mirror, *q.mpd);
  EXPECT_EQ((*q.mirror)[1].title, "New b");
}

// The status handed over is already behind the daemon: another client's
// delete came after it. The entry left out of the report (the last one,
// now past the daemon's end) is not taken for another place; the entry
// reported there is read, with the tags a rescan gave it.
TEST(QueueMirrorTest, AStatusBehindTheDaemonStillShowsEachEntrysTags) {
  std::string fill;
  for (int i = 0; i < 199; ++i) fill += "add a.ogg\n";
  RetaggedQueue q;
  ASSERT_NO_FATAL_FAILURE(q.start(fill + "add b.ogg\n"));
  ASSERT_NO_FATAL_FAILURE(q.retag());
  std::unique_ptr<mpd_Status> status = q.conn->status();
  ASSERT_EQ(status->playlist, q.mirror->version() + 1);
  ASSERT_EQ(sendRaw(*q.mpd, "delete 0"), "OK\n");
  ASSERT_TRUE(q.mirror->sync(*status));
  expectCurrentTags(*q.mirror, *q.mpd);
  EXPECT_EQ((*q.mirror)[198].title, "New b");
  ASSERT_TRUE(sync(*q.mirror, *q.conn));
  expectSameAsDaemon(*q.mirror, *q.mpd);
}

// The daemon was restarted: its queue's version is lower than the copy's,
// and its queue ids name other songs. The copy is read again, whatever
// the link says about the database (its watch already asked here).
TEST(QueueMirrorTest, ANewDaemonWithALowerQueueVersionIsReadAgain) {
  TestMpd mpd;
  auto conn = mpd.connect();
  const auto files = libraryFiles(*conn);
  for (int t = 0; t < 20; ++t)
    for (const auto& f : files) ASSERT_TRUE(conn->add(f));
  QueueMirror mirror(conn.get());
  ASSERT_TRUE(sync(mirror, *conn));
  expectSameAsDaemon(mirror, mpd);

  mpd.restart();
  std::string other = "add \"misc/untagged.ogg\"\n";
  for (int t = 0; t < 10; ++t) other += "add \"\"\n";
  ASSERT_EQ(sendRaw(mpd, other).find("ACK"), std::string::npos);
  std::unique_ptr<mpd_Status> status;
  ASSERT_TRUE(waitFor([&] {
    conn->allowReconnect();
    status = conn->status();
    return status != nullptr;
  }));
  ASSERT_LT(status->playlist, mirror.version());
  conn->databaseChanged();
  ASSERT_TRUE(mirror.sync(*status));
  expectSameAsDaemon(mirror, mpd);
}

TEST(QueueMirrorTest, WithoutADaemonTheCopyIsEmpty) {
  QueueMirror none(nullptr);
  mpd_Status status;
  status.playlist = 3;
  status.playlistLength = 2;
  EXPECT_FALSE(none.sync(status));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.version(), -1);

  auto mpd = std::make_unique<TestMpd>();
  auto conn = mpd->connect(2);
  for (const auto& f : libraryFiles(*conn)) ASSERT_TRUE(conn->add(f));
  QueueMirror mirror(conn.get());
  ASSERT_TRUE(sync(mirror, *conn));
  ASSERT_FALSE(mirror.empty());
  EXPECT_TRUE(mirror.clear());
  EXPECT_TRUE(mirror.empty());
  EXPECT_EQ(mirror.version(), -1);
  EXPECT_FALSE(mirror.clear());
}

}  // namespace
