// The song table rebuild against real daemons and real SQLite files. The
// table is made here: the program itself never creates it.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <signal.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/threadFunctions.h"
#include "library/songDb.h"
#include "library/songDbRebuild.h"
#include "tests/support/scriptedPeer.h"
#include "tests/support/songDbFile.h"
#include "tests/support/testMpd.h"

namespace {

using Row = SongRow;

const std::string& TABLE = songDbSchema();

std::vector<Row> rowsOf(const std::string& file) { return songRows(file, "path"); }

// Has to equal the row the tests insert by hand. A table holding just this row means the rebuild
// left the old content alone; after a successful rebuild it must be gone.
const Row STALE = {"old/gone.ogg", "Old Album", "Gone", "Old Artist", "Old"};

void makeTableWithStaleRow(const std::string& file) {
  execSql(file, std::string(TABLE) +
                    "; insert into songs values ('old/gone.ogg', 'Old Album', 'Gone', "
                    "'Old Artist', 'Old')");
}

// A daemon with a configuration of our own, for the states TestMpd never
// gets into. Stopped by its pid.
class CustomMpd {
public:
  CustomMpd(const std::string& musicDir, const std::function<std::string(std::string)>& edit,
            int port = 0) {
    port_ = port > 0 ? port : TestMpd::freePort();
    const std::string conf = TestMpd::writeConfig(dir_.path(), musicDir, port_);
    writeFile(conf, edit(readFile(conf)));
    pid_ = forkMpd(conf);
    if (!waitFor([this] { return mpd_Connection("127.0.0.1", port_, 1).alive(); }, 10000)) {
      throw std::runtime_error("mpd did not start in " + dir_.path());
    }
  }
  ~CustomMpd() {
    ::kill(pid_, SIGTERM);
    if (!waitFor([this] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5000)) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  const std::string& dir() const { return dir_.path(); }

private:
  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// Replaces the text from the first occurrence of the key and a space up to the end of that line,
// keeping the newline. A key that isn't found gets its line appended. Without a final newline end
// is npos, and replace stops at the end of the text.
std::string replaceLine(std::string text, const std::string& key, const std::string& line) {
  const size_t start = text.find(key + " ");
  if (start == std::string::npos) return text + line + "\n";
  const size_t end = text.find('\n', start);
  return text.replace(start, end - start, line);
}

// One rebuild on its own SDL thread, as the frame loop starts it.
class Rebuild {
public:
  // Keeps a reference, so parms must outlive this object. The thread may run before
  // SDL_CreateThread returns, which works because done_ is already initialised and body doesn't
  // touch thread_.
  explicit Rebuild(songDbThreadParms_t& parms) : parms_(parms) {
    thread_ = SDL_CreateThread(&Rebuild::body, this);
  }
  // Joins the thread, so once a test's inner block closes, even through a failed ASSERT,
  // updateSongDb has returned and the captured output and the flags are final.
  ~Rebuild() {
    if (thread_) SDL_WaitThread(thread_, nullptr);
  }
  bool waitDone(int timeoutMs = 30000) {
    return waitFor([this] { return done_.load(); }, timeoutMs);
  }

private:
  static int body(void* self) {
    auto* rebuild = static_cast<Rebuild*>(self);
    const int result = updateSongDb(&rebuild->parms_);
    // Set after updateSongDb returns; the atomic store also makes its earlier writes visible to
    // the thread that reads true.
    rebuild->done_ = true;
    return result;
  }
  songDbThreadParms_t& parms_;
  std::atomic<bool> done_{false};
  SDL_Thread* thread_ = nullptr;
};

// One whole rebuild on its thread; what it printed.
std::string rebuildOnThread(SongDb& db, songDbThreadParms_t& parms) {
  parms.db = &db;
  testing::internal::CaptureStdout();
  bool done = false;
  {
    Rebuild rebuild(parms);
    done = rebuild.waitDone();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(done) << out;
  return out;
}

class SongDbTest : public SongDbDirTest {};

class ThreadRebuild : public SongDbTest {};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

TEST_F(ThreadRebuild, FillsTheTableFromTheLibrary) {
  TestMpd mpd;
  makeTableWithStaleRow(dbFile);
  SongDb db("127.0.0.1", mpd.port(), 5);
  songDbThreadParms_t parms;
  const std::string out = rebuildOnThread(db, parms);
  EXPECT_FALSE(parms.updating);
  EXPECT_FALSE(db.busy);

  const std::vector<Row> rows = rowsOf(dbFile);
  std::vector<std::string> files;
  mpd.connect()->listAll("", files);
  ASSERT_EQ(rows.size(), files.size());
  EXPECT_EQ(rows.size(), 10u);
  auto rowFor = [&rows](const std::string& path) {
    for (const Row& row : rows) {
      if (row[0] == path) return row;
    }
    return Row{};
  };
  EXPECT_EQ(rowFor(STALE[0]), Row{});
  EXPECT_EQ(rowFor("misc/untagged.ogg"),
            (Row{"misc/untagged.ogg", "--Unknown--", "untagged.ogg", "--Unknown--", "--Unknown--"}));
  EXPECT_EQ(rowFor("Les Éclairs/Café Noir/02 Déjà \"Vu\".flac"),
            (Row{"Les Éclairs/Café Noir/02 Déjà \"Vu\".flac", "Café Noir", "Déjà 'Vu'", "Les Éclairs",
                 "Jazz"}));
  EXPECT_EQ(rowFor("Звёзды/Ночь/01 Тишина.ogg"),
            (Row{"Звёзды/Ночь/01 Тишина.ogg", "Ночь", "Тишина", "Звёзды", "Rock"}));
  EXPECT_EQ(rowFor("Kraftstrom/Maschinen/02 Strom.ogg"),
            (Row{"Kraftstrom/Maschinen/02 Strom.ogg", "Maschinen", "Strom", "Kraftstrom",
                 "Electronic"}));

  for (const char* line : {"finished updating mpd db\n", "updating song db\n",
                           "committing 10 songs\n", "updated song db\n"}) {
    EXPECT_TRUE(contains(out, line)) << line << " missing from:\n" << out;
  }
}

// The pages a rebuild went through are not kept cached behind it: its
// handle's cache holds less than a page more than a handle that has read
// nothing (the rest is the cache's own upkeep).
TEST_F(SongDbTest, ARebuildLeavesNoPagesCached) {
  TestMpd mpd;
  makeTableWithStaleRow(dbFile);
  using Handle = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;
  auto open = [this] {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(dbFile.c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    EXPECT_EQ(rc, SQLITE_OK);
    return Handle(raw, &sqlite3_close);
  };
  auto cacheUsed = [](sqlite3* db) {
    int used = -1, highest = -1;
    EXPECT_EQ(sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0), SQLITE_OK);
    return used;
  };
  const Handle rebuilt = open();
  ASSERT_TRUE(SongDbRebuild(rebuilt.get(), "127.0.0.1", mpd.port(), 5).run(nullptr));
  ASSERT_EQ(rowsOf(dbFile).size(), 10u);
  const Handle untouched = open();
  const int used = cacheUsed(rebuilt.get());
  const int idle = cacheUsed(untouched.get());
  sqlite3_stmt* raw = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(untouched.get(), "pragma page_size", -1, &raw, nullptr), SQLITE_OK);
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> pageSize(raw, &sqlite3_finalize);
  ASSERT_EQ(sqlite3_step(pageSize.get()), SQLITE_ROW);
  EXPECT_LT(used, idle + sqlite3_column_int(pageSize.get(), 0));
}

// A path without a slash has no directory to cut off, so the title equals the whole path. The
// second half shows that a complete but empty listing is a valid result: it commits zero songs and
// empties the table.
TEST_F(SongDbTest, TopLevelUntaggedSongThenAnEmptyLibrary) {
  TempDir music;
  int status = 0;
  runCommand("sox -q -n -r 8000 -c 1 '" + music / "loose.ogg" + "' synth 1 sine 300", &status);
  ASSERT_EQ(status, 0);
  TestMpd mpd(music.path());
  makeTableWithStaleRow(dbFile);
  SongDb db("127.0.0.1", mpd.port(), 5);
  ASSERT_TRUE(db.update());
  EXPECT_EQ(rowsOf(dbFile),
            (std::vector<Row>{{"loose.ogg", "--Unknown--", "loose.ogg", "--Unknown--", "--Unknown--"}}));

  runCommand("rm -f '" + music / "loose.ogg" + "'");
  // Without --wait the next listing could still hold the removed song, because the scan runs in
  // the background.
  mpd.mpc("update --wait");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(db.update());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(contains(out, "committing 0 songs\n")) << out;
  EXPECT_TRUE(rowsOf(dbFile).empty());
  EXPECT_FALSE(db.busy);
}

TEST_F(SongDbTest, QuotesBecomeSingleQuotesInTheTagsOnly) {
  EXPECT_EQ(SongDb::cleanDoubleQuotes("say \"hi\""), "say 'hi'");
  EXPECT_EQ(SongDb::cleanDoubleQuotes("it's"), "it's");
  EXPECT_EQ(SongDb::cleanDoubleQuotes(""), "");
}

TEST_F(ThreadRebuild, AListingCutShortKeepsTheOldTable) {
  // A library far larger than the daemon will send in one reply: mpd drops
  // the connection in the middle of the listing.
  std::string header;
  {
    TempDir empty;
    TestMpd probe(empty.path());
    const std::string database = probe.dir() + "/database";
    ASSERT_TRUE(waitFor([&] {
      struct stat info {};
      return stat(database.c_str(), &info) == 0;
    }));
    header = runCommand("zcat -f '" + database + "' | sed '/^info_end/q'");
  }
  ASSERT_TRUE(contains(header, "info_end")) << header;
  std::string bulk = header + "directory: bulk\nmtime: 1\nbegin: bulk\n";
  for (int i = 0; i < 2000; ++i) {
    bulk += "song_begin: s" + std::to_string(i) +
            ".ogg\nTime: 30.000000\nTitle: Song\nArtist: Bulk\nAlbum: Bulk\nGenre: Bulk\n"
            "Format: 11025:f:1\nmtime: 1\nsong_end\n";
  }
  bulk += "end: bulk\n";
  TempDir empty;
  const std::string bulkDb = empty / "bulkdb";
  writeFile(bulkDb, bulk);
  const std::string music = empty / "music";
  runCommand("mkdir -p '" + music + "'");
  CustomMpd mpd(music, [&](std::string conf) {
    conf = replaceLine(conf, "db_file", "db_file \"" + bulkDb + "\"");
    return replaceLine(conf, "max_output_buffer_size", "max_output_buffer_size \"1\"");
  });
  ASSERT_NE(runCommand("mpc -p " + std::to_string(mpd.port()) + " stats").find("2000"),
            std::string::npos);

  makeTableWithStaleRow(dbFile);
  SongDb db("127.0.0.1", mpd.port(), 5);
  songDbThreadParms_t parms;
  const std::string out = rebuildOnThread(db, parms);
  EXPECT_EQ(rowsOf(dbFile), std::vector<Row>{STALE});
  EXPECT_FALSE(contains(out, "updated song db")) << out;
  EXPECT_TRUE(contains(out, "song db not updated")) << out;
  EXPECT_FALSE(parms.updating);
  EXPECT_FALSE(db.busy);
  // A later rebuild is accepted and fails the same way.
  EXPECT_FALSE(db.update());
  EXPECT_EQ(rowsOf(dbFile), std::vector<Row>{STALE});
  EXPECT_NE(access((dbFile + ".new").c_str(), F_OK), 0);  // the refill's file is gone
}

std::vector<std::string> pathsOf(const std::string& file) {
  std::vector<std::string> paths;
  for (const Row& row : rowsOf(file)) paths.push_back(row[0]);
  return paths;
}

TEST_F(ThreadRebuild, AnUnreadableSongIsSkippedAndEveryOtherSongKept) {
  // A title line longer than the client library reads breaks any listing
  // that holds it.
  TempDir music;
  ASSERT_TRUE(writeLibraryWithAnUnreadableSong(music.path()));
  TestMpd mpd(music.path());
  makeTableWithStaleRow(dbFile);
  SongDb db("127.0.0.1", mpd.port(), 5);
  songDbThreadParms_t parms;
  const std::string out = rebuildOnThread(db, parms);
  EXPECT_EQ(pathsOf(dbFile), (std::vector<std::string>{"A/one.ogg", "B/C/three.ogg", "B/two.ogg",
                                                       "top.ogg"}))
      << out;
  EXPECT_TRUE(contains(out, "song db: skipped B/long.ogg: ")) << out;
  EXPECT_TRUE(contains(out, "committing 4 songs\n")) << out;
  EXPECT_TRUE(contains(out, "updated song db\n")) << out;
  EXPECT_FALSE(db.busy);
}

TEST_F(ThreadRebuild, ADeadDaemonIsTriedEveryFiveSecondsUntilItAnswersOrQuit) {
  struct Case {
    const char* name;
    bool daemonComes;  // else the program quits
  };
  for (const Case& c : {Case{"the daemon comes", true}, Case{"the program quits", false}}) {
    SCOPED_TRACE(c.name);
    unlink(dbFile.c_str());
    makeTableWithStaleRow(dbFile);
    const int port = TestMpd::freePort();
    SongDb db("127.0.0.1", port, 2);
    songDbThreadParms_t parms;
    parms.db = &db;
    std::unique_ptr<CustomMpd> mpd;
    testing::internal::CaptureStdout();
    {
      Rebuild rebuild(parms);
      ASSERT_TRUE(waitFor([&] { return db.busy.load(); }));
      SDL_Delay(1000);  // past the first try
      EXPECT_TRUE(db.busy);
      if (c.daemonComes) {
        mpd = std::make_unique<CustomMpd>(TestMpd::sharedLibrary(),
                                          [](std::string conf) { return conf; }, port);
        EXPECT_TRUE(rebuild.waitDone(20000));
      } else {
        parms.quit = true;
        EXPECT_TRUE(rebuild.waitDone(1000));
      }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, "unable to reach mpd at 127.0.0.1:" + std::to_string(port) +
                                  ", trying again in 5 secs...\n"))
        << out;
    if (c.daemonComes) {
      EXPECT_EQ(rowsOf(dbFile).size(), 10u) << out;
      EXPECT_TRUE(contains(out, "updated song db\n")) << out;
    } else {
      EXPECT_EQ(rowsOf(dbFile), std::vector<Row>{STALE});
      EXPECT_TRUE(contains(out, "song db update cancelled\n")) << out;
    }
    EXPECT_FALSE(parms.updating);
    EXPECT_FALSE(db.busy);
  }
}

// Another program reading the file (here a second connection, in the middle
// of a query) when the rebuild commits. A rescan that writes in the table
// waits for it instead of throwing the new listing away; one that never lets
// go loses only the new listing. A refill goes into a new file that takes
// the database's name: it waits for nobody, and the reader goes on reading
// the table it began with.
TEST_F(ThreadRebuild, AReaderInAnotherProgramDelaysTheCommitOnly) {
  TestMpd mpd;
  std::vector<std::string> files;
  mpd.connect()->listAll("", files);
  struct Case {
    bool refill;  // else one song's genre differs from the listing
    int holdMs;
  };
  for (const Case c : {Case{false, 600}, Case{false, 6500}, Case{true, 2500}}) {
    SCOPED_TRACE(std::to_string(c.refill) + " " + std::to_string(c.holdMs));
    makeTableWithStaleRow(dbFile);
    if (!c.refill) {
      ASSERT_TRUE(SongDb("127.0.0.1", mpd.port(), 5).update());
      execSql(dbFile, "update songs set genre = 'Changed' where rowid = "
                      "(select min(rowid) from songs)");
    }
    const std::vector<Row> before = rowsOf(dbFile);
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(dbFile.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* select = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reader, "select count(*) from songs", -1, &select, nullptr),
              SQLITE_OK);
    sqlite3_stmt* hold = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reader, "select path from songs", -1, &hold, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(hold), SQLITE_ROW);  // holds its read lock until reset
    std::thread letGo([hold, c] {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs));
      sqlite3_reset(hold);
    });
    bool updated = false;
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    {
      SongDb db("127.0.0.1", mpd.port(), 5);
      testing::internal::CaptureStdout();
      updated = db.update();
      out = testing::internal::GetCapturedStdout();
      EXPECT_FALSE(db.busy);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    // The reader, still in its read, sees the table it began with.
    ASSERT_EQ(sqlite3_step(select), SQLITE_ROW);
    EXPECT_EQ(static_cast<size_t>(sqlite3_column_int64(select, 0)), before.size());
    sqlite3_finalize(select);
    letGo.join();
    sqlite3_finalize(hold);
    sqlite3_close(reader);
    if (c.refill || c.holdMs < 5000) {
      EXPECT_TRUE(updated) << out;
      EXPECT_EQ(rowsOf(dbFile).size(), files.size()) << out;
      EXPECT_NE(rowsOf(dbFile), before);
    } else {
      EXPECT_FALSE(updated) << out;
      EXPECT_TRUE(contains(out, "sql error: database is locked\nsong db not updated")) << out;
      EXPECT_EQ(rowsOf(dbFile), before);
    }
    if (c.refill) {
      EXPECT_LT(took, std::chrono::seconds(2)) << out;
    }
    ASSERT_EQ(std::remove(dbFile.c_str()), 0);
  }
}

// A refill goes into "songdb.new", which then takes the database's name:
// the file's mode, page size, user version, table and indexes come through,
// the program's own handle reads the new table, and nothing is left beside
// it. A file the refill cannot use leaves the refill in the database: one
// that holds more than the song table (it would be lost) or keeps a
// write-ahead log (it would be played into the new file), a "songdb.new"
// another copy of the program is writing (it keeps its lock). One left by a
// crash is written over; a name that links to the file stays a link.
TEST_F(SongDbTest, ARefillReplacesTheFileWhole) {
  TestMpd mpd;
  std::vector<std::string> files;
  mpd.connect()->listAll("", files);
  const std::string fresh = dbFile + ".new";
  auto inode = [](const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  enum class Beside { Nothing, CrashLeftover, LockedByAnotherCopy, AnotherTable, ALinkToIt, ALog };
  struct Case {
    const char* name;
    Beside beside;
    bool replaced;
  };
  const Case cases[] = {{"nothing beside", Beside::Nothing, true},
                        {"a leftover of a crash", Beside::CrashLeftover, true},
                        {"another copy refilling", Beside::LockedByAnotherCopy, false},
                        {"another table", Beside::AnotherTable, false},
                        {"the name a link to the file", Beside::ALinkToIt, true},
                        {"a write-ahead log", Beside::ALog, false}};
  const std::string elsewhere = work_.path() + "/elsewhere";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.beside == Beside::ALinkToIt) {
      ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
      ASSERT_EQ(symlink((elsewhere + "/songdb").c_str(), dbFile.c_str()), 0);
    }
    execSql(dbFile, "pragma page_size = 8192; pragma user_version = 7; " + TABLE +
                        "; insert into songs values ('old/gone.ogg', 'Old Album', 'Gone', "
                        "'Old Artist', 'Old')");
    ASSERT_EQ(chmod(dbFile.c_str(), 0640), 0);
    int locked = -1;
    if (c.beside == Beside::CrashLeftover) writeFile(fresh, "half a file");
    if (c.beside == Beside::LockedByAnotherCopy) {
      writeFile(fresh, "being written");
      locked = open(fresh.c_str(), O_RDWR);
      ASSERT_EQ(flock(locked, LOCK_EX | LOCK_NB), 0);
    }
    if (c.beside == Beside::AnotherTable)
      execSql(dbFile, "create table notes (text); insert into notes values ('mine')");
    if (c.beside == Beside::ALog) execSql(dbFile, "pragma journal_mode = wal");
    const auto before = inode(dbFile);
    {
      SongDb db("127.0.0.1", mpd.port(), 5);
      EXPECT_EQ(db.getGenres("").size(), 1u);  // the handle in use before
      testing::internal::CaptureStdout();
      const bool updated = db.update();
      const std::string out = testing::internal::GetCapturedStdout();
      ASSERT_TRUE(updated) << out;
      EXPECT_EQ(db.getSongs().size(), files.size());
      EXPECT_EQ(db.getArtists(SongDb::filterPattern("Kraft*")), std::vector<std::string>{"Kraftstrom"});
    }
    EXPECT_EQ(inode(dbFile) != before, c.replaced);
    EXPECT_EQ(rowsOf(dbFile).size(), files.size());
    struct stat info {};
    ASSERT_EQ(stat(dbFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    auto number = [db](const char* sql) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
      const long value = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
      sqlite3_finalize(st);
      return value;
    };
    EXPECT_EQ(number("pragma page_size"), 8192);
    EXPECT_EQ(number("pragma user_version"), 7);
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(db, "pragma integrity_check", -1, &check, nullptr);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    if (c.beside == Beside::AnotherTable) {
      EXPECT_EQ(number("select count(*) from notes"), 1);
    }
    sqlite3_close(db);
    EXPECT_EQ(indexesOf(dbFile).size(), 5u);
    if (c.beside == Beside::LockedByAnotherCopy) {
      EXPECT_EQ(readFile(fresh), "being written");
      close(locked);
      ASSERT_EQ(std::remove(fresh.c_str()), 0);
    }
    EXPECT_NE(access(fresh.c_str(), F_OK), 0);
    if (c.beside == Beside::ALinkToIt) {
      // The link stays; the file it names is replaced, beside it.
      struct stat link {};
      ASSERT_EQ(lstat(dbFile.c_str(), &link), 0);
      EXPECT_TRUE(S_ISLNK(link.st_mode));
      EXPECT_NE(access((elsewhere + "/songdb.new").c_str(), F_OK), 0);
      ASSERT_EQ(std::remove((elsewhere + "/songdb").c_str()), 0);
    }
    ASSERT_EQ(std::remove(dbFile.c_str()), 0);
  }
}

// The screens query on the main thread while the rebuild's new file takes
// the database's place: each query reads the old table or the new one,
// whole, never a closed handle.
TEST_F(ThreadRebuild, QueriesDuringARefillSeeTheOldTableOrTheNew) {
  TestMpd mpd;
  std::vector<std::string> files;
  mpd.connect()->listAll("", files);
  for (int round = 0; round < 3; ++round) {
    makeTableWithStaleRow(dbFile);
    SongDb db("127.0.0.1", mpd.port(), 5);
    songDbThreadParms_t parms;
    parms.db = &db;
    testing::internal::CaptureStdout();
    size_t sawOld = 0, sawNew = 0, sawOther = 0;
    parms.updating = true;  // as the loop marks it before the thread starts
    {
      Rebuild rebuild(parms);
      while (parms.updating) {
        const size_t rows = db.getSongs().size();
        (rows == 1 ? sawOld : rows == files.size() ? sawNew : sawOther)++;
      }
      EXPECT_TRUE(rebuild.waitDone());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, "updated song db\n")) << out;
    EXPECT_EQ(sawOther, 0u);
    EXPECT_GT(sawOld + sawNew, 0u);
    EXPECT_EQ(db.getSongs().size(), files.size());
    ASSERT_EQ(std::remove(dbFile.c_str()), 0);
  }
}

// While the daemon updates its database the rebuild waits for it to tell
// that the update ended. One that refuses to tell (no daemon here does; a
// scripted peer) is asked for its status a few times a second instead, not
// in a busy loop, and the rebuild still follows the update's end.
TEST_F(SongDbTest, ADaemonThatWillNotTellWhenItsUpdateEndsIsAskedAtAPace) {
  std::atomic<int> statuses{0}, idles{0};
  ScriptedPeer peer([&](const std::string& line, int) -> std::string {
    if (line == "status") {
      return ++statuses <= 8 ? "state: stop\nupdating_db: 3\nOK\n" : "state: stop\nOK\n";
    }
    if (line.rfind("idle", 0) == 0) {
      ++idles;
      return "ACK [4@0] {idle} you don't have permission for \"idle\"\n";
    }
    if (line == "listallinfo") return "file: a.ogg\nTitle: A\nOK\n";
    return "OK\n";
  });
  makeTableWithStaleRow(dbFile);
  SongDb db("127.0.0.1", peer.port(), 5);
  testing::internal::CaptureStdout();
  const auto start = std::chrono::steady_clock::now();
  const bool updated = db.update();
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(updated) << out;
  EXPECT_EQ(rowsOf(dbFile), (std::vector<Row>{{"a.ogg", SongDb::UNKNOWN, "A", SongDb::UNKNOWN,
                                               SongDb::UNKNOWN}}));
  EXPECT_EQ(statuses, 9);
  EXPECT_EQ(idles, 8);
  EXPECT_GE(took, std::chrono::milliseconds(700));  // a pause after each refusal
}

TEST_F(SongDbTest, NoDaemonKeepsTheOldTable) {
  makeTableWithStaleRow(dbFile);
  SongDb db("127.0.0.1", TestMpd::freePort(), 1);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(db.update());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(contains(out, "song db not updated")) << out;
  EXPECT_EQ(rowsOf(dbFile), std::vector<Row>{STALE});
  EXPECT_FALSE(db.busy);
}

TEST_F(ThreadRebuild, QuitEndsTheWaitForADaemonThatRefusesStatus) {
  // Without the read permission every status is refused, so the rebuild
  // would retry for ever.
  CustomMpd mpd(TestMpd::sharedLibrary(), [](std::string conf) {
    // The password line gives read to clients that send it. Others get just add, so they can
    // connect but not ask for status.
    return conf + "password \"secret@read,add,control,admin\"\ndefault_permissions \"add\"\n";
  });
  makeTableWithStaleRow(dbFile);
  SongDb db("127.0.0.1", mpd.port(), 2);
  songDbThreadParms_t parms;
  parms.db = &db;
  testing::internal::CaptureStdout();
  {
    Rebuild rebuild(parms);
    ASSERT_TRUE(waitFor([&] { return db.busy.load(); }));
    // Gives the rebuild time to meet its first refusal; updating must still be true then, because
    // it is waiting to retry.
    SDL_Delay(300);
    EXPECT_TRUE(parms.updating);
    parms.quit = true;
    // The retry message speaks of 5 seconds, so 20 leave room for such a pause to run out first.
    EXPECT_TRUE(rebuild.waitDone(20000));
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(contains(out, "unable to get status, trying again in 5 secs...\n")) << out;
  EXPECT_TRUE(contains(out, "mpd error: you don't have permission for \"status\"\n")) << out;
  EXPECT_TRUE(contains(out, "song db update cancelled\n")) << out;
  EXPECT_EQ(rowsOf(dbFile), std::vector<Row>{STALE});
  EXPECT_FALSE(parms.updating);
  EXPECT_FALSE(db.busy);
}

TEST_F(ThreadRebuild, AFailedInsertRollsBackToTheOldTable) {
  TestMpd mpd;
  execSql(dbFile,
          "create table songs (path text, album text, title text check (title <> 'Strom'), "
          "artist text, genre text); insert into songs values ('old/gone.ogg', 'Old Album', "
          "'Gone', 'Old Artist', 'Old')");
  SongDb db("127.0.0.1", mpd.port(), 5);
  songDbThreadParms_t parms;
  const std::string out = rebuildOnThread(db, parms);
  EXPECT_TRUE(contains(out, "sql error: CHECK constraint failed")) << out;
  EXPECT_TRUE(contains(out, "song db update failed: sql error: CHECK constraint failed")) << out;
  EXPECT_FALSE(contains(out, "updated song db")) << out;
  EXPECT_EQ(rowsOf(dbFile), std::vector<Row>{STALE});
  EXPECT_NE(access((dbFile + ".new").c_str(), F_OK), 0);
  EXPECT_FALSE(parms.updating);
  EXPECT_FALSE(db.busy);
}

TEST_F(ThreadRebuild, WithoutTheTableTheErrorIsReportedAndTheFlagsCleared) {
  TestMpd mpd;
  execSql(dbFile, "create table other (x text)");
  SongDb db("127.0.0.1", mpd.port(), 5);
  songDbThreadParms_t parms;
  const std::string out = rebuildOnThread(db, parms);
  EXPECT_TRUE(contains(out, "sql error: no such table: songs\n"
                            "unable to delesql error: no such table: songs\n"))
      << out;
  EXPECT_TRUE(contains(out, "song db update failed: sql error: no such table: songs\n")) << out;
  EXPECT_FALSE(parms.updating);
  EXPECT_FALSE(db.busy);
  EXPECT_THROW(db.update(), std::runtime_error);  // accepted again, fails again
  EXPECT_FALSE(db.busy);
}

TEST_F(SongDbTest, AMissingFileIsReportedAndNeverCreated) {
  testing::internal::CaptureStdout();
  SongDb db("127.0.0.1", TestMpd::freePort(), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("unable to open db\n", 0), 0u) << out;
  struct stat info {};
  EXPECT_NE(stat(dbFile.c_str(), &info), 0);
  EXPECT_THROW(db.update(), std::runtime_error);
  EXPECT_FALSE(db.busy);
  // Checked after the constructor and again after update, since opening with SQLite's default
  // flags in either would create the file.
  EXPECT_NE(stat(dbFile.c_str(), &info), 0);
}
