// The song table after many rescans of a library that keeps changing: a real
// mpd over a music folder of our own, real files retagged, added, removed
// and moved between rescans, a real SQLite file. After every rescan the
// table must be what the daemon lists, in the daemon's order.
#include <gtest/gtest.h>

#include <mpd/client.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "library/songDb.h"
#include "tests/support/songDbFile.h"
#include "tests/support/testMpd.h"

namespace {

using Row = SongRow;

const std::string& TABLE = songDbSchema();

// The rows as the screens' order sees them: by rowid.
std::vector<Row> tableRows(const std::string& file) { return songRows(file, "rowid"); }

// What the daemon lists, straight from the client library, as the table
// stores it: a missing title is the file name, double quotes in a title
// become single quotes, a missing tag is the unknown value.
std::vector<Row> daemonListing(int port) {
  std::vector<Row> rows;
  mpd_connection* c = mpd_connection_new("127.0.0.1", static_cast<unsigned>(port), 10000);
  if (!c || !mpd_send_list_all_meta(c, nullptr)) {
    ADD_FAILURE() << "no listing from the daemon";
    if (c) mpd_connection_free(c);
    return rows;
  }
  while (mpd_entity* e = mpd_recv_entity(c)) {
    if (mpd_entity_get_type(e) == MPD_ENTITY_TYPE_SONG) {
      const mpd_song* song = mpd_entity_get_song(e);
      auto tag = [song](mpd_tag_type type) {
        const char* value = mpd_song_get_tag(song, type, 0);
        return std::string(value && *value ? value : SongDb::UNKNOWN);
      };
      const std::string path = mpd_song_get_uri(song);
      const char* title = mpd_song_get_tag(song, MPD_TAG_TITLE, 0);
      std::string shown = title && *title ? title : path.substr(path.rfind('/') + 1);
      std::replace(shown.begin(), shown.end(), '"', '\'');
      rows.push_back({path, tag(MPD_TAG_ALBUM), shown, tag(MPD_TAG_ARTIST), tag(MPD_TAG_GENRE)});
    }
    mpd_entity_free(e);
  }
  EXPECT_TRUE(mpd_response_finish(c)) << mpd_connection_get_error_message(c);
  mpd_connection_free(c);
  return rows;
}

// A music folder of our own, every song a copy of one small file with tags
// of its own.
class Music {
public:
  Music() {
    source_ = TestMpd::sharedLibrary() + "/Aurora Vale/Northern Lights/01 First Light.ogg";
  }
  const std::string& dir() const { return dir_.path(); }

  struct Tags {
    std::string album, title, artist, genre;
  };
  void add(const std::string& path, const Tags& tags) {
    const std::string file = dir_ / path;
    runCommand("mkdir -p \"$(dirname '" + file + "')\" && cp '" + source_ + "' '" + file + "'");
    retag(path, tags);
  }
  void retag(const std::string& path, const Tags& tags) {
    std::string cmd = "vorbiscomment -w";
    auto t = [&](const char* key, const std::string& value) {
      if (!value.empty()) cmd += std::string(" -t '") + key + "=" + value + "'";
    };
    t("ALBUM", tags.album);
    t("TITLE", tags.title);
    t("ARTIST", tags.artist);
    t("GENRE", tags.genre);
    int status = 0;
    runCommand(cmd + " '" + (dir_ / path) + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << cmd;
  }
  // A copy of a file made before, tags and all, in place of path (made or
  // replaced), without a program run per song.
  void copy(const std::string& from, const std::string& path) {
    const std::filesystem::path target = dir_ / path;
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(from, target, std::filesystem::copy_options::overwrite_existing);
  }
  void remove(const std::string& path) { ASSERT_EQ(unlink((dir_ / path).c_str()), 0) << path; }
  void move(const std::string& from, const std::string& to) {
    const std::string target = dir_ / to;
    runCommand("mkdir -p \"$(dirname '" + target + "')\"");
    ASSERT_EQ(rename((dir_ / from).c_str(), target.c_str()), 0) << from << " -> " << to;
  }

private:
  TempDir dir_;
  std::string source_;
};

// The daemon reads every file again (a file changed within the second of
// the last scan has the same time stamp), and the program's rebuild follows.
void rescanBoth(const TestMpd& mpd, SongDb& db) {
  auto conn = mpd.connect();
  mpd_connection* c = mpd_connection_new("127.0.0.1", static_cast<unsigned>(mpd.port()), 10000);
  ASSERT_TRUE(c && mpd_run_rescan(c, nullptr) > 0) << (c ? mpd_connection_get_error_message(c) : "");
  mpd_connection_free(c);
  ASSERT_TRUE(waitFor([&] {
    auto status = conn->status();
    return status && status->updatingDb == 0;
  }, 30000));
  testing::internal::CaptureStdout();
  const bool updated = db.update();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(updated) << out;
}

std::vector<std::string> pathsOf(const std::vector<Row>& rows) {
  std::vector<std::string> paths;
  for (const Row& row : rows) paths.push_back(row[0]);
  return paths;
}

// The album's and the genre's songs as the screens get them, against the
// daemon's listing filtered the same way, in its order.
void expectViewsInListingOrder(const SongDb& db, const std::vector<Row>& listing,
                               const std::string& where) {
  std::set<std::string> albums, genres;
  for (const Row& row : listing) {
    albums.insert(row[1]);
    genres.insert(row[4]);
  }
  auto want = [&](int column, const std::string& value) {
    SongDb::Songs songs;
    for (const Row& row : listing)
      if (row[column] == value) songs.emplace_back(row[2], row[0]);
    return songs;
  };
  testing::internal::CaptureStdout();
  for (const std::string& album : albums)
    EXPECT_EQ(db.getSongsInAlbum(album, ""), want(1, album)) << where << ", album " << album;
  for (const std::string& genre : genres)
    EXPECT_EQ(db.getSongsInGenre(genre, ""), want(4, genre)) << where << ", genre " << genre;
  testing::internal::GetCapturedStdout();
}

class SongDbRescan : public SongDbDirTest {
protected:
  // A daemon over musicDir and the program's table, made by sql.
  void start(const std::string& musicDir, const std::string& sql) {
    mpd_ = std::make_unique<TestMpd>(musicDir);
    execSql(dbFile, sql);
    shipped_ = indexesOf(dbFile);
    db_ = std::make_unique<SongDb>("127.0.0.1", mpd_->port(), 5);
  }
  void rescan() { rescanBoth(*mpd_, *db_); }

  // The table equals the daemon's listing, row for row in its order, and
  // the screens' views follow it; the shipped indexes are all there.
  void expectTableIsTheListing(const std::string& where) {
    const std::vector<Row> listing = daemonListing(mpd_->port());
    const std::vector<Row> table = tableRows(dbFile);
    if (table != listing) {
      ADD_FAILURE() << where << ": the table is not the daemon's listing";
      EXPECT_EQ(pathsOf(table), pathsOf(listing)) << where;
      EXPECT_EQ(table, listing) << where;
    }
    expectViewsInListingOrder(*db_, listing, where);
    EXPECT_EQ(indexesOf(dbFile), shipped_) << where;
  }

  std::unique_ptr<TestMpd> mpd_;
  std::unique_ptr<SongDb> db_;
  std::vector<std::string> shipped_;
};

const Music::Tags tagsFor(const std::string& album, const std::string& title) {
  return {album, title, "Artist", "Genre"};
}

// Eight tracks of one album, as a user rips it.
void addAlbum(Music& music, const std::string& folder, const std::string& album) {
  for (int i = 1; i <= 8; ++i) {
    const std::string n = "0" + std::to_string(i);
    music.add(folder + "/" + n + " Track.ogg", tagsFor(album, "Track " + n));
  }
}

}  // namespace

// Each case: what is done to the library between two rescans, in turn; the
// table is checked after each.
TEST_F(SongDbRescan, AnAlbumKeepsTheDaemonsOrderThroughRemovalsReAddsRenamesAndMoves) {
  Music music;
  addAlbum(music, "A/One", "One");
  addAlbum(music, "B/Two", "Two");
  start(music.dir(), TABLE);
  rescan();
  expectTableIsTheListing("the first fill");

  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"track 3 removed", [&] { music.remove("A/One/03 Track.ogg"); }},
      {"track 3 back", [&] { music.add("A/One/03 Track.ogg", tagsFor("One", "Track 03")); }},
      {"track 5 renamed to come first",
       [&] { music.move("A/One/05 Track.ogg", "A/One/00 Track.ogg"); }},
      {"track 5 renamed back", [&] { music.move("A/One/00 Track.ogg", "A/One/05 Track.ogg"); }},
      {"track 2 moved to the other album's folder, tags kept",
       [&] { music.move("A/One/02 Track.ogg", "B/Two/02 Track.ogg.ogg"); }},
      {"and moved back", [&] { music.move("B/Two/02 Track.ogg.ogg", "A/One/02 Track.ogg"); }},
      {"track 7 retagged into album Two",
       [&] { music.retag("A/One/07 Track.ogg", tagsFor("Two", "Seven")); }},
      {"the first track of Two added before everything",
       [&] { music.add("0/First.ogg", tagsFor("Two", "Opening")); }},
      {"a new folder between the two",
       [&] { music.add("AB/Between.ogg", tagsFor("One", "Between")); }},
      {"three songs added in the middle at once",
       [&] {
         for (const char* name : {"04a", "04b", "04c"})
           music.add(std::string("A/One/") + name + " Track.ogg", tagsFor("One", name));
       }},
      {"the middle removed again and track 1 gone",
       [&] {
         for (const char* name : {"04a", "04b", "04c"})
           music.remove(std::string("A/One/") + name + " Track.ogg");
         music.remove("A/One/01 Track.ogg");
       }},
      {"track 1 back", [&] { music.add("A/One/01 Track.ogg", tagsFor("One", "Track 01")); }},
      {"a whole album folder renamed",
       [&] { music.move("B/Two", "C/Two"); }},
  };
  for (const Step& step : steps) {
    step.change();
    rescan();
    expectTableIsTheListing(step.what);
  }
}

// Songs added one at a time, each just before the last one added: every
// rescan places a song between the same two neighbours, until no key is
// left between them.
TEST_F(SongDbRescan, SongsAddedOneByOneBeforeTheSameNeighbourStayInOrder) {
  Music music;
  addAlbum(music, "A/One", "One");
  start(music.dir(), TABLE);
  rescan();
  for (char c = 'z'; c >= 'f'; --c) {
    music.add(std::string("A/One/04 ") + c + ".ogg", tagsFor("One", std::string(1, c)));
    rescan();
    expectTableIsTheListing(std::string("added 04 ") + c);
  }
}

// A table left by an earlier version of the program: rows appended at its
// end by later rescans, so its rowid order is not the listing's.
TEST_F(SongDbRescan, ATableInAnOldOrderIsPutInTheListingsOrder) {
  Music music;
  addAlbum(music, "A/One", "One");
  std::string sql = TABLE;
  for (int i : {1, 2, 4, 5, 6, 7, 8, 3}) {
    const std::string n = "0" + std::to_string(i);
    sql += "; insert into songs values ('A/One/" + n + " Track.ogg', 'One', 'Track " + n +
           "', 'Artist', 'Genre')";
  }
  start(music.dir(), sql);
  rescan();
  expectTableIsTheListing("after the first rescan");
}

// A retag that changes every tag at once must put each value in its own
// column, both when a few songs change and when most of the table does.
TEST_F(SongDbRescan, RetaggedSongsKeepEachTagInItsColumn) {
  Music music;
  addAlbum(music, "A/One", "One");
  start(music.dir(), TABLE);
  rescan();
  const struct {
    const char* what;
    int songs;
  } cases[] = {{"one song retagged", 1}, {"every song retagged", 8}};
  int round = 0;
  for (const auto& c : cases) {
    ++round;
    for (int i = 1; i <= c.songs; ++i) {
      const std::string n = std::to_string(round) + std::to_string(i);
      music.retag("A/One/0" + std::to_string(i) + " Track.ogg",
                  {"Album " + n, "Title " + n, "Artist " + n, "Genre " + n});
    }
    rescan();
    expectTableIsTheListing(c.what);
  }
}

// Random edits of the kinds a user makes between rescans; the table is
// compared with the daemon's own listing after each rescan.
TEST_F(SongDbRescan, RandomRetagsAddsRemovalsAndMovesLeaveTheTableEqualToTheListing) {
  Music music;
  std::mt19937 random(20270103);
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
  };
  const std::vector<std::string> folders = {"A/One", "A/Two", "B", "C/Deep/Er", "D"};
  const std::vector<std::string> albums = {"One", "Two", "Shared", ""};
  const std::vector<std::string> genres = {"Rock", "Jazz", ""};
  const std::vector<std::string> artists = {"Ann", "Bo", "Cy", ""};
  // Songs with random tags, made once; an add or a retag copies one of them.
  Music pool;
  std::vector<std::string> variants;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "v" + std::to_string(i) + ".ogg";
    pool.add(name, {pick(albums),
                    std::uniform_int_distribution<int>(0, 4)(random) == 0
                        ? std::string()
                        : "T\"" + std::to_string(random() % 100),
                    pick(artists), pick(genres)});
    variants.push_back(pool.dir() + "/" + name);
  }
  auto randomSong = [&] { return pick(variants); };
  int serial = 0;
  auto newName = [&] {
    return pick(folders) + "/" + std::to_string(random() % 100) + " s" + std::to_string(++serial) +
           ".ogg";
  };
  std::vector<std::string> files;
  for (int i = 0; i < 24; ++i) {
    files.push_back(newName());
    music.copy(randomSong(), files.back());
  }
  start(music.dir(), TABLE);
  rescan();
  expectTableIsTheListing("the first fill");

  constexpr int ROUNDS = 200;
  for (int round = 1; round <= ROUNDS && !HasFailure(); ++round) {
    std::string done;
    const int edits = std::uniform_int_distribution<int>(1, 3)(random);
    for (int e = 0; e < edits; ++e) {
      const int kind = std::uniform_int_distribution<int>(0, files.size() > 4 ? 5 : 1)(random);
      const size_t at = std::uniform_int_distribution<size_t>(0, files.size() - 1)(random);
      switch (kind) {
        case 0:
        case 1: {
          files.push_back(newName());
          music.copy(randomSong(), files.back());
          done += " add " + files.back() + ";";
          break;
        }
        case 2:
          done += " remove " + files[at] + ";";
          music.remove(files[at]);
          files.erase(files.begin() + static_cast<long>(at));
          break;
        case 3: {
          const std::string to = newName();
          done += " move " + files[at] + " to " + to + ";";
          music.move(files[at], to);
          files[at] = to;
          break;
        }
        case 4:
          done += " retag " + files[at] + ";";
          music.copy(randomSong(), files[at]);
          break;
        default:
          // Now and then most of the library at once.
          done += " retag most;";
          for (const std::string& file : files)
            if (random() % 4 != 0) music.copy(randomSong(), file);
      }
    }
    rescan();
    expectTableIsTheListing("round " + std::to_string(round) + ":" + done);
  }
}

// A title line longer than the client library reads breaks every listing
// that holds it, so the rebuild lists narrower and meets songs a second
// time; each is still one row, in its place, rescan after rescan.
TEST_F(SongDbRescan, SongsListedAgainAroundAnUnreadableOneAreOneRowEach) {
  TempDir music;
  ASSERT_TRUE(writeLibraryWithAnUnreadableSong(music.path()));
  start(music.path(), TABLE);
  // The daemon's order: a folder's songs, then its folders.
  const std::vector<std::string> readable = {"top.ogg", "A/one.ogg", "B/two.ogg",
                                             "B/C/three.ogg"};
  const char* rounds[] = {"the first fill", "an unchanged rescan", "one more"};
  for (const char* round : rounds) {
    rescan();
    EXPECT_EQ(pathsOf(tableRows(dbFile)), readable) << round;
  }
}
