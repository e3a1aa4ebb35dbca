// The song table's queries over real SQLite files filled by real rebuilds
// from real daemons. The table is made here: the program never creates it.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "library/songDb.h"
#include "tests/support/songDbFile.h"
#include "tests/support/testMpd.h"

namespace {

using Texts = std::vector<std::string>;
using Songs = SongDb::Songs;

// The real schema, so the cases run on the same columns and indexes as the program. Extra SQL is
// appended to it with a leading "; ". A case that needs another table shape writes its own "create
// table" instead.
const std::string& TABLE = songDbSchema();

// Every row, as "path|album|title|artist|genre", in path order.
Texts rowsOf(const std::string& file) {
  Texts rows;
  sqlite3* db = nullptr;
  // Stays null when the open or the prepare fails, so the one check below covers both failures,
  // and the caller then gets an empty list next to a recorded test failure.
  sqlite3_stmt* select = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_prepare_v2(db,
                       "select path || '|' || album || '|' || title || '|' || artist || '|' || "
                       "genre from songs order by path",
                       -1, &select, nullptr);
  }
  if (!select) ADD_FAILURE() << "cannot read the songs of " << file;
  // In SQL, || gives null as soon as one operand is null, and a null text cannot become a
  // std::string here. Use this helper on tables whose five columns are all filled, not on the one
  // with null values further down.
  while (select && sqlite3_step(select) == SQLITE_ROW) {
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
  }
  // Both calls accept null, and a failed open can still leave a handle to release, so this
  // clean-up serves each path. The statement must go first: sqlite3_close refuses to close a
  // connection that still has an unfinalized statement.
  sqlite3_finalize(select);
  sqlite3_close(db);
  return rows;
}

// Works on its own copy, so the caller's list keeps its order. Pairs compare by title first and by
// path when titles are equal, which makes two lists with the same songs equal whatever order the
// rows came in.
Songs sorted(Songs songs) {
  std::sort(songs.begin(), songs.end());
  return songs;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The songs of the generated library, as (title, path).
const std::pair<std::string, std::string>
    FIRST{"First Light", "Aurora Vale/Northern Lights/01 First Light.ogg"},
    POLAR{"Polar Drift", "Aurora Vale/Northern Lights/02 Polar Drift.ogg"},
    LONG{"A Very Long Title That Will Not Fit On One Line Of The Screen",
         "Aurora Vale/Northern Lights/03 A Very Long Title That Will Not Fit On One Line Of The "
         "Screen.ogg"},
    DUSK{"Dusk", "Aurora Vale/Quiet Hours/01 Dusk.ogg"},
    CAVA{"Ça va", "Les Éclairs/Café Noir/01 Ça va.flac"},
    DEJA{"Déjà 'Vu'", "Les Éclairs/Café Noir/02 Déjà \"Vu\".flac"},
    MOTOR{"Motor", "Kraftstrom/Maschinen/01 Motor.ogg"},
    STROM{"Strom", "Kraftstrom/Maschinen/02 Strom.ogg"},
    TISHINA{"Тишина", "Звёзды/Ночь/01 Тишина.ogg"},
    UNTAGGED{"untagged.ogg", "misc/untagged.ogg"};

// In title order, byte by byte: capitals, then small letters, then the rest.
const Songs ALL_BY_TITLE{LONG, DUSK, DEJA, FIRST, MOTOR, POLAR, STROM, UNTAGGED, CAVA, TISHINA};

// Each case in a working directory of its own, where "songdb" lives.
class SongDbQueries : public SongDbDirTest {};

// Adds nothing to its base but a suite name of its own, so a filter such as ThreadSongDbQueries.*
// runs the cases with a second thread by themselves, for instance under a thread sanitizer.
class ThreadSongDbQueries : public SongDbQueries {};

// Every query once, for the error cases.
const std::vector<std::pair<const char*, std::function<void(const SongDb&)>>> EVERY_QUERY{
    {"getArtists", [](const SongDb& db) { db.getArtists(""); }},
    {"getArtists filtered", [](const SongDb& db) { db.getArtists("a%"); }},
    {"getAlbums", [](const SongDb& db) { db.getAlbums(""); }},
    {"getGenres", [](const SongDb& db) { db.getGenres("r%"); }},
    {"getAlbumsInGenre", [](const SongDb& db) { db.getAlbumsInGenre("Rock"); }},
    {"getSongs", [](const SongDb& db) { db.getSongs(); }},
    {"getSongsForArtist", [](const SongDb& db) { db.getSongsForArtist("Kraftstrom"); }},
    {"getSongsInFolder", [](const SongDb& db) { db.getSongsInFolder("misc"); }},
    {"getSongsInAlbum", [](const SongDb& db) { db.getSongsInAlbum("Ночь", "Звёзды"); }},
    {"getSongsInGenre", [](const SongDb& db) { db.getSongsInGenre("Jazz", ""); }},
};

// Runs every query and expects each to fail with message.
void expectEveryQueryFails(const SongDb& db, const std::string& message) {
  for (const auto& [name, run] : EVERY_QUERY) {
    // Captured anew for each query, because a failure has to show up twice: as the text of the
    // exception and as a printed line. Sharing one capture would let the line printed by one query
    // satisfy the check for the next.
    testing::internal::CaptureStdout();
    try {
      run(db);
      ADD_FAILURE() << name << " did not fail";
    } catch (const std::runtime_error& error) {
      // One side is a C string and the other a std::string, so this compares the characters. The
      // match is exact: a prefix or suffix added to the error text fails here for each query in
      // the list.
      EXPECT_EQ(error.what(), message) << name;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, message + "\n")) << name << ": " << out;
  }
}

}  // namespace

TEST_F(SongDbQueries, EveryQueryOverTheGeneratedLibrary) {
  TestMpd mpd;
  execSql(dbFile, TABLE);
  SongDb db("127.0.0.1", mpd.port(), 5);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(db.update());
  testing::internal::GetCapturedStdout();

  struct TextCase {
    const char* what;
    Texts got, want;
  };
  // The queries run while this array is being initialised, so the rebuild above must have
  // finished. The wanted lists are in byte order: "--Unknown--" comes before the capitals, and
  // Cyrillic after the Latin names. Filters follow SQLite's LIKE, which ignores case for ASCII
  // letters alone: "KRAFTSTROM" finds Kraftstrom, but "les éclairs" misses "Les Éclairs" because é
  // and É differ. The genre given to getAlbumsInGenre is compared exactly, so "ambient" finds
  // nothing.
  const TextCase textCases[] = {
      {"all artists", db.getArtists(""),
       {"--Unknown--", "Aurora Vale", "Kraftstrom", "Les Éclairs", "Звёзды"}},
      {"artists a%", db.getArtists("a%"), {"Aurora Vale"}},
      {"artists %r%", db.getArtists("%r%"), {"Aurora Vale", "Kraftstrom", "Les Éclairs"}},
      {"artists, ASCII case ignored", db.getArtists("KRAFTSTROM"), {"Kraftstrom"}},
      {"artists, other case kept", db.getArtists("les éclairs"), {}},
      {"artists, Cyrillic", db.getArtists("Звёзды"), {"Звёзды"}},
      {"artists, whole value", db.getArtists("Aurora"), {}},
      {"artists, typed filter", db.getArtists(SongDb::filterPattern("--unknown--")),
       {"--Unknown--"}},
      {"all albums", db.getAlbums(""),
       {"--Unknown--", "Café Noir", "Maschinen", "Northern Lights", "Quiet Hours", "Ночь"}},
      {"albums *lights", db.getAlbums(SongDb::filterPattern("*lights")), {"Northern Lights"}},
      {"all genres", db.getGenres(""), {"--Unknown--", "Ambient", "Electronic", "Jazz", "Rock"}},
      {"genres %o%", db.getGenres("%o%"), {"--Unknown--", "Electronic", "Rock"}},
      {"albums in Ambient", db.getAlbumsInGenre("Ambient"), {"Northern Lights", "Quiet Hours"}},
      {"albums in Rock", db.getAlbumsInGenre("Rock"), {"Ночь"}},
      {"albums in no genre", db.getAlbumsInGenre("--Unknown--"), {"--Unknown--"}},
      {"albums in genre, case kept", db.getAlbumsInGenre("ambient"), {}},
  };
  for (const TextCase& c : textCases) EXPECT_EQ(c.got, c.want) << c.what;

  struct SongCase {
    const char* what;
    Songs got, want;
  };
  // Title order puts LONG, track 03 of its album, in front because its title starts with "A". The
  // album and genre cases further down return the same three songs as FIRST, POLAR, LONG. A folder
  // matches by whole path components with its subfolders included, so "Aurora" does not reach
  // "Aurora Vale".
  const SongCase orderedCases[] = {
      {"artist", db.getSongsForArtist("Aurora Vale"), {LONG, DUSK, FIRST, POLAR}},
      {"artist with accents", db.getSongsForArtist("Les Éclairs"), {DEJA, CAVA}},
      {"no artist", db.getSongsForArtist("--Unknown--"), {UNTAGGED}},
      {"artist, case kept", db.getSongsForArtist("aurora vale"), {}},
      {"empty artist", db.getSongsForArtist(""), {}},
      {"folder", db.getSongsInFolder("Aurora Vale"), {LONG, DUSK, FIRST, POLAR}},
      {"subfolder", db.getSongsInFolder("Aurora Vale/Northern Lights"), {LONG, FIRST, POLAR}},
      {"folder with a slash", db.getSongsInFolder("misc/"), {UNTAGGED}},
      {"Cyrillic folder", db.getSongsInFolder("Звёзды"), {TISHINA}},
      {"part of a folder name", db.getSongsInFolder("Aurora"), {}},
      {"folder, case kept", db.getSongsInFolder("MISC"), {}},
      {"the music root", db.getSongsInFolder(""), ALL_BY_TITLE},
  };
  for (const SongCase& c : orderedCases) EXPECT_EQ(c.got, c.want) << c.what;

  // These two keep the table's own order.
  const SongCase listingOrderCases[] = {
      {"album", db.getSongsInAlbum("Northern Lights", ""), {FIRST, POLAR, LONG}},
      {"album and artist", db.getSongsInAlbum("Northern Lights", "Aurora Vale"),
       {FIRST, POLAR, LONG}},
      {"album, other artist", db.getSongsInAlbum("Northern Lights", "Kraftstrom"), {}},
      {"album with accents", db.getSongsInAlbum("Café Noir", "Les Éclairs"), {CAVA, DEJA}},
      {"no album", db.getSongsInAlbum("--Unknown--", ""), {UNTAGGED}},
      {"genre", db.getSongsInGenre("Ambient", ""), {FIRST, POLAR, LONG, DUSK}},
      {"genre and album", db.getSongsInGenre("Ambient", "Quiet Hours"), {DUSK}},
      {"genre, album of another", db.getSongsInGenre("Jazz", "Maschinen"), {}},
      {"no genre", db.getSongsInGenre("--Unknown--", ""), {UNTAGGED}},
  };
  // In the daemon's listing order.
  for (const SongCase& c : listingOrderCases) EXPECT_EQ(c.got, c.want) << c.what;

  // The statements are printed with their placeholders, never the values.
  testing::internal::CaptureStdout();
  // The captured text is compared as a whole, so exactly these three queries may run before it is
  // read; one more call in between breaks the match. The album query shows both of its conditions,
  // while the genre query shows a single one because no album narrows it.
  EXPECT_EQ(db.getSongs(), ALL_BY_TITLE);
  db.getSongsInAlbum("Ночь", "Звёзды");
  db.getSongsInGenre("Rock", "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "stmt select path, title from songs order by title\n"
            "stmt select path, title from songs where album = ? and artist = ? order by rowid\n"
            "stmt select path, title from songs where genre = ? order by rowid\n");

  // What a caller receives is its own: a later query leaves it as it was.
  const Texts artists = db.getArtists("");
  db.getGenres("");
  EXPECT_EQ(artists.size(), 5u);
}

// The star is the one character that is translated. A typed % or _ passes through unchanged and
// therefore still works as a LIKE wildcard: in the next test "100_ Pure" finds both "100% Pure"
// and "100X Pure". A backslash stays an ordinary character too, not an escape.
TEST_F(SongDbQueries, FilterPatternsFromTypedText) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"be*", "be%"},
      {"*", "%"},
      {"100%", "100%"},
      {"a_b*", "a_b%"},
      {"back\\slash", "back\\slash"},
      {"O'Brien \"x\"", "O'Brien \"x\""},
  };
  for (const auto& [typed, pattern] : cases) EXPECT_EQ(SongDb::filterPattern(typed), pattern) << typed;
}

TEST_F(SongDbQueries, HostileValuesMatchAsPlainText) {
  const std::string drop = "'; drop table songs; --";
  const std::string sneaky = "x' or '1'='1";
  struct Tagged {
    std::string file, title, artist, album, genre;
  };
  // The entries come in near-twins that differ just where a wildcard or a case rule would blur
  // them: "100% Pure" and "100X Pure", "Under_score" and "UnderXscore", "Rock_x" and "Rockabilly",
  // "Rock" and "rock". If an exact comparison turned into a pattern match, the twin would appear
  // in the result and fail the case.
  const Tagged library[] = {
      {"Rock/a.ogg", "O'Brien \"Live\"", "100% Pure", "Under_score", drop},
      {"Rockabilly/b.ogg", "Bee", "100X Pure", "UnderXscore", "Rock"},
      {"Rock_x/c.ogg", "Sea", "back\\slash", "Under_score", "Rock"},
      {"rock/d.ogg", "Dee", "it's", "a\"b", "Rock"},
      {"Rock/Live/e.ogg", "Eee", drop, sneaky, "Rock"},
      {"50%/f.ogg", "Eff", "100% Pure", "Under_score", "Rock"},
  };
  TempDir music;
  for (const Tagged& song : library) {
    const std::string file = music / song.file;
    runCommand("mkdir -p \"$(dirname '" + file + "')\"");
    // The tags go through a file because drop and sneaky contain single quotes, which would end
    // the shell's quoting on a command line. The song's path is quoted that way in the commands,
    // so a new entry must not have a single quote in its file name. A tag value must also stay on
    // one line.
    writeFile(music / "tags", "TITLE=" + song.title + "\nARTIST=" + song.artist + "\nALBUM=" +
                                  song.album + "\nGENRE=" + song.genre + "\n");
    int status = 0;
    // With -n sox reads no input and synthesises one second of tone, so each song is a small but
    // real audio file that the daemon can scan.
    runCommand("sox -q -n -r 8000 -c 1 --comment-file '" + music / "tags" + "' '" + file +
                   "' synth 1 sine 300",
               &status);
    ASSERT_EQ(status, 0) << song.file;
  }
  // The tags file lies inside the music folder, so it is removed before the daemon below starts on
  // that folder.
  runCommand("rm -f '" + music / "tags" + "'");
  TestMpd mpd(music.path());
  execSql(dbFile, TABLE);
  SongDb db("127.0.0.1", mpd.port(), 5);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(db.update());
  testing::internal::GetCapturedStdout();
  // A snapshot taken before the hostile values are used. It is compared with the file again after
  // the queries, so a value that ran as SQL and dropped or changed rows would be noticed. Six rows
  // means one for each entry of the library.
  const Texts table = rowsOf(dbFile);
  ASSERT_EQ(table.size(), 6u);

  // The pairs are (title, path) as the table stores them. A rebuild turns double quotes in a title
  // into single ones, so the tag O'Brien "Live" is expected as O'Brien 'Live'. Albums keep theirs,
  // which is why a"b is still found under that name below.
  const std::pair<std::string, std::string> A{"O'Brien 'Live'", "Rock/a.ogg"}, B{"Bee", "Rockabilly/b.ogg"},
      C{"Sea", "Rock_x/c.ogg"}, D{"Dee", "rock/d.ogg"}, E{"Eee", "Rock/Live/e.ogg"},
      F{"Eff", "50%/f.ogg"};

  struct TextCase {
    const char* what;
    Texts got, want;
  };
  // The artist and album filters here are patterns. "1_0%*e" becomes "1_0%%e": the _ takes the
  // first 0, the %% takes what follows the second, and the final e ends "Pure", so both twins
  // match. "UnderXscore" sorts before "Under_score" because X is a lower byte than _. Input that
  // is not valid UTF-8 has to give an empty result, not an exception.
  const TextCase textCases[] = {
      {"all artists", db.getArtists(""), {drop, "100% Pure", "100X Pure", "back\\slash", "it's"}},
      {"typed %", db.getArtists(SongDb::filterPattern("100%*")), {"100% Pure", "100X Pure"}},
      {"typed % alone", db.getArtists(SongDb::filterPattern("100%")), {"100% Pure", "100X Pure"}},
      {"typed _", db.getArtists(SongDb::filterPattern("100_ Pure")), {"100% Pure", "100X Pure"}},
      {"typed % and _ with *", db.getArtists(SongDb::filterPattern("1_0%*e")), {"100% Pure", "100X Pure"}},
      {"wildcard %", db.getArtists("100%"), {"100% Pure", "100X Pure"}},
      {"wildcard _", db.getArtists("100_ Pure"), {"100% Pure", "100X Pure"}},
      {"typed backslash", db.getArtists(SongDb::filterPattern("back\\slash")), {"back\\slash"}},
      {"typed star", db.getArtists(SongDb::filterPattern("BACK*")), {"back\\slash"}},
      {"typed SQL", db.getArtists(SongDb::filterPattern(drop)), {drop}},
      {"typed single quote", db.getArtists(SongDb::filterPattern("it's")), {"it's"}},
      {"typed double quote", db.getAlbums(SongDb::filterPattern("a\"*")), {"a\"b"}},
      {"a double quote is no single quote", db.getAlbums(SongDb::filterPattern("a'b")), {}},
      {"all albums", db.getAlbums(""), {"UnderXscore", "Under_score", "a\"b", sneaky}},
      {"typed _ in an album", db.getAlbums(SongDb::filterPattern("Under_score")), {"UnderXscore", "Under_score"}},
      {"typed sneaky album", db.getAlbums(SongDb::filterPattern(sneaky)), {sneaky}},
      {"all genres", db.getGenres(""), {drop, "Rock"}},
      {"albums in the SQL genre", db.getAlbumsInGenre(drop), {"Under_score"}},
      {"albums in Rock", db.getAlbumsInGenre("Rock"), {"UnderXscore", "Under_score", "a\"b", sneaky}},
      {"albums in a sneaky genre", db.getAlbumsInGenre(sneaky), {}},
      {"non-UTF-8 filter", db.getArtists(SongDb::filterPattern("\xff\xfe*")), {}},
      {"non-UTF-8 genre", db.getAlbumsInGenre("Caf\xe9"), {}},
  };
  for (const TextCase& c : textCases) EXPECT_EQ(c.got, c.want) << c.what;

  struct SongCase {
    const char* what;
    Songs got, want;
  };
  // Here the values are compared exactly, so "100%" finds no artist although the same text as a
  // filter finds two. The folder "Rock" takes in "Rock/Live" but not "Rockabilly", "Rock_x" or
  // "rock". The order is by title: Eee before O'Brien gives {E, A}.
  const SongCase cases[] = {
      {"artist with %", db.getSongsForArtist("100% Pure"), {F, A}},
      {"% is no wildcard", db.getSongsForArtist("100%"), {}},
      {"SQL as an artist", db.getSongsForArtist(drop), {E}},
      {"sneaky artist", db.getSongsForArtist(sneaky), {}},
      {"artist with a quote", db.getSongsForArtist("it's"), {D}},
      {"artist with a backslash", db.getSongsForArtist("back\\slash"), {C}},
      {"non-UTF-8 artist", db.getSongsForArtist("Caf\xe9"), {}},
      {"folder", db.getSongsInFolder("Rock"), {E, A}},
      {"folder with _", db.getSongsInFolder("Rock_x"), {C}},
      {"folder with %", db.getSongsInFolder("50%"), {F}},
      {"subfolder", db.getSongsInFolder("Rock/Live"), {E}},
      {"small letters", db.getSongsInFolder("rock"), {D}},
      {"SQL as a folder", db.getSongsInFolder(drop), {}},
      {"non-UTF-8 folder", db.getSongsInFolder("\xff"), {}},
      {"the music root", db.getSongsInFolder(""), {B, D, E, F, A, C}},
      {"every song", db.getSongs(), {B, D, E, F, A, C}},
  };
  for (const SongCase& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  // These queries return songs in the table's own order, which depends on how the daemon lists the
  // folders. Both sides are sorted before they are compared, so the cases check which songs come
  // back and leave their order open.
  const SongCase unordered[] = {
      {"album with _", db.getSongsInAlbum("Under_score", ""), {A, C, F}},
      {"album with _ and artist with %", db.getSongsInAlbum("Under_score", "100% Pure"), {A, F}},
      {"% is no wildcard in an album", db.getSongsInAlbum("Under%", ""), {}},
      {"album with a double quote", db.getSongsInAlbum("a\"b", ""), {D}},
      {"sneaky album", db.getSongsInAlbum(sneaky, ""), {E}},
      {"sneaky artist of an album", db.getSongsInAlbum("Under_score", sneaky), {}},
      {"genre", db.getSongsInGenre("Rock", ""), {B, C, D, E, F}},
      {"genre and album with _", db.getSongsInGenre("Rock", "Under_score"), {C, F}},
      {"SQL as a genre", db.getSongsInGenre(drop, ""), {A}},
      {"sneaky genre", db.getSongsInGenre(sneaky, ""), {}},
      {"non-UTF-8 album", db.getSongsInGenre("Rock", "\xff"), {}},
  };
  testing::internal::CaptureStdout();
  for (const SongCase& c : unordered) EXPECT_EQ(sorted(c.got), sorted(c.want)) << c.what;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(contains(out, "Under_score")) << out;
  EXPECT_EQ(rowsOf(dbFile), table);

  // Bytes that are no UTF-8 come back as they were stored.
  execSql(dbFile,
          "insert into songs values (cast(x'7261772f66ff2e6f6767' as text), 'raw', "
          "cast(x'74ff' as text), cast(x'436166e9' as text), 'raw')");
  // The row was written straight into the file, past the daemon and the rebuild, so this covers
  // reading alone. The insert gives path, album, title, artist and genre, and a song is the pair
  // of the third and the first.
  EXPECT_EQ(db.getSongsForArtist("Caf\xe9"), (Songs{{"t\xff", "raw/f\xff.ogg"}}));
  EXPECT_EQ(db.getSongsInFolder("raw"), (Songs{{"t\xff", "raw/f\xff.ogg"}}));
  // The filter becomes "caf%". ASCII case is ignored, and the % also covers a byte that is no
  // valid character.
  EXPECT_EQ(db.getArtists(SongDb::filterPattern("caf*")), Texts{"Caf\xe9"});
  EXPECT_EQ(rowsOf(dbFile).size(), 7u);
}

TEST_F(SongDbQueries, TheShippedIndexesServeEveryScreenQueryAndOutliveRebuilds) {
  TestMpd mpd;
  execSql(dbFile, TABLE);
  const Texts shipped = indexesOf(dbFile);
  ASSERT_GE(shipped.size(), 4u);
  SongDb db("127.0.0.1", mpd.port(), 5);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(db.update());
  // The first rebuild fills an empty table and the second works on one that is already filled.
  // Neither way may drop or replace an index.
  ASSERT_TRUE(db.update());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(indexesOf(dbFile), shipped);

  // No statement the screens run reads the whole table row by row.
  const char* statements[] = {
      "select distinct(artist) from songs order by artist",
      "select distinct(artist) from songs where artist like 'a%' order by artist",
      "select distinct(album) from songs order by album",
      "select distinct(genre) from songs order by genre",
      "select distinct(album) from songs where genre = 'Rock' order by album",
      "select distinct(album) from songs where artist = 'Abba' order by album",
      "select path, title from songs order by title",
      "select path, title from songs where artist = 'Abba' order by title",
      "select path, title from songs where path >= 'a/' and path < 'a0' order by title",
      "select path, title from songs where album = 'x' order by rowid",
      "select path, title from songs where album = 'x' and artist = 'y' order by rowid",
      "select path, title from songs where genre = 'Rock' order by rowid",
      "select path, title from songs where genre = 'Rock' and album = 'x' order by rowid",
  };
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open_v2(dbFile.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // These statements are written out by hand with sample values, so a query changed in SongDb has
  // to be changed in the list as well. The folder query is a range: '0' is the byte right after
  // '/', so from 'a/' up to but not including 'a0' are exactly the paths that begin with "a/".
  for (const char* sql : statements) {
    sqlite3_stmt* plan = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(handle, (std::string("explain query plan ") + sql).c_str(), -1,
                                 &plan, nullptr),
              SQLITE_OK)
        << sql;
    std::string steps;
    while (sqlite3_step(plan) == SQLITE_ROW)
      steps += std::string(reinterpret_cast<const char*>(sqlite3_column_text(plan, 3))) + "; ";
    sqlite3_finalize(plan);
    // The semicolon comes from the loop above and matters: a bare "SCAN songs;" reads the table
    // row by row, while "SCAN songs USING INDEX ..." walks an index and passes. The second check
    // asks for an index by name, since a plan that merely sorts in a temporary b-tree must not
    // pass.
    EXPECT_EQ(steps.find("SCAN songs;"), std::string::npos) << sql << ": " << steps;
    EXPECT_NE(steps.find("INDEX"), std::string::npos) << sql << ": " << steps;
  }
  sqlite3_close(handle);
}

TEST_F(SongDbQueries, AnEmptyTableGivesEmptyResults) {
  execSql(dbFile, TABLE);
  // No daemon is started on this port: the queries read the file alone. The table has to exist
  // before this line, because the constructor opens the file and does not create it.
  const SongDb db("127.0.0.1", TestMpd::freePort(), 1);
  EXPECT_TRUE(db.getArtists("").empty());
  EXPECT_TRUE(db.getArtists("%").empty());
  EXPECT_TRUE(db.getAlbums("").empty());
  EXPECT_TRUE(db.getGenres("").empty());
  EXPECT_TRUE(db.getAlbumsInGenre("Rock").empty());
  EXPECT_TRUE(db.getSongsForArtist("x").empty());
  EXPECT_TRUE(db.getSongsInFolder("").empty());
  testing::internal::CaptureStdout();
  EXPECT_TRUE(db.getSongs().empty());
  EXPECT_TRUE(db.getSongsInAlbum("a", "b").empty());
  EXPECT_TRUE(db.getSongsInGenre("g", "").empty());
  testing::internal::GetCapturedStdout();
}

TEST_F(SongDbQueries, NullValuesReadAsEmptyTexts) {
  // The nulls are inserted by hand, since a rebuild stores "--Unknown--" for a missing tag and the
  // file name for a missing title. A null artist still counts as one distinct value, so the list
  // holds one empty text and is not itself empty.
  execSql(dbFile, std::string(TABLE) + "; insert into songs values ('a.ogg', null, null, null, 'g')");
  const SongDb db("127.0.0.1", TestMpd::freePort(), 1);
  EXPECT_EQ(db.getArtists(""), Texts{""});
  EXPECT_EQ(db.getSongsInFolder(""), (Songs{{"", "a.ogg"}}));
}

TEST_F(SongDbQueries, AMissingFileFailsEveryQueryClearly) {
  // The constructor does not throw on a missing file; the error comes with each query. This
  // capture must end before the helper starts its own, as googletest allows one capture of stdout
  // at a time.
  testing::internal::CaptureStdout();
  const SongDb db("127.0.0.1", TestMpd::freePort(), 1);
  testing::internal::GetCapturedStdout();
  expectEveryQueryFails(db, "sql error: the song database is not open");
  // Neither the constructor nor a failed query may leave an empty database file behind.
  EXPECT_NE(access(dbFile.c_str(), F_OK), 0);
}

TEST_F(SongDbQueries, AMissingTableFailsEveryQueryWithSqliteText) {
  // The file opens normally here, so the failure comes from SQLite when a query names the table,
  // and its own text follows the "sql error: " prefix.
  execSql(dbFile, "create table other (x text)");
  const SongDb db("127.0.0.1", TestMpd::freePort(), 1);
  expectEveryQueryFails(db, "sql error: no such table: songs");
}

namespace {

// Queries on this thread while rebuilds run on another, on the one handle.
// Every row a query returns must be a row of the library or of the old
// table, and no query may fail. A query sees one state of the table: all of
// the old rows (before the delete or after a rollback) or none of them.
// Returns how many rebuilds threw.
int queryDuringRebuilds(SongDb& db, int rebuilds, const Songs& allowed, size_t oldRows) {
  const std::set<std::pair<std::string, std::string>> allowedSet(allowed.begin(), allowed.end());
  std::atomic<bool> done{false};
  int failures = 0;  // the rebuild thread's until it is joined
  std::thread rebuild([&] {
    for (int i = 0; i < rebuilds; ++i) {
      try {
        db.update();
      } catch (const std::runtime_error&) {
        ++failures;
      }
    }
    done = true;
  });
  int rounds = 0;
  bool wrong = false;
  bool torn = false;
  testing::internal::CaptureStdout();
  // The second condition guarantees one round even if the rebuilds are over before this thread
  // gets here.
  while (!done || rounds == 0) {
    // One query a round, so the rebuild's statements fall in the middle of
    // each kind in turn.
    try {
      switch (rounds++ % 4) {
        case 0:
          for (const auto& song : db.getSongsInFolder("")) wrong = wrong || !allowedSet.count(song);
          break;
        case 1:
          for (const auto& song : db.getSongsInGenre("Ambient", "")) {
            wrong = wrong || !allowedSet.count(song);
          }
          break;
        case 2: {
          // Served by an index in its order, so its rows are read step by
          // step, not all at the first.
          const size_t old = db.getSongsForArtist("Old").size();
          // With 20000 old rows, a count of 0 or 20000 is one whole state of the table, while 7000
          // would mean the query was cut off or saw a half-finished change.
          torn = torn || (old != 0 && old != oldRows);
          break;
        }
        default:
          for (const std::string& artist : db.getArtists("%")) {
            // The spaces around the name make a fragment such as "Kraft" fail, where a plain
            // search would accept it as part of "Kraftstrom".
            wrong = wrong || !contains(" --Unknown-- Aurora Vale Kraftstrom Les Éclairs Звёзды Old ",
                                       " " + artist + " ");
          }
      }
    } catch (const std::exception& error) {
      // Destroying a std::thread that has not been joined ends the whole process, so the failure
      // path waits for the remaining rebuilds too. Only after the join may failures be read.
      rebuild.join();
      testing::internal::GetCapturedStdout();
      ADD_FAILURE() << "a query failed during a rebuild: " << error.what();
      return failures;
    }
  }
  rebuild.join();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(wrong);
  EXPECT_FALSE(torn);
  EXPECT_GT(rounds, 0);
  // The flag must be down again after the last rebuild, also when that rebuild ended in an
  // exception.
  EXPECT_FALSE(db.busy);
  return failures;
}

// The (title, path) reading of the row below; the two must be changed together. The row's artist
// must stay "Old", the name that queryDuringRebuilds counts and accepts.
const std::pair<std::string, std::string> STALE{"Gone", "old/gone.ogg"};
const char* STALE_ROW =
    "; insert into songs values ('old/gone.ogg', 'Old', 'Gone', 'Old', 'Old')";

}  // namespace

TEST_F(ThreadSongDbQueries, QueriesWhileRebuildsRunOnTheSameHandle) {
  TestMpd mpd;
  execSql(dbFile, std::string(TABLE) + STALE_ROW);
  SongDb db("127.0.0.1", mpd.port(), 5);
  Songs allowed = ALL_BY_TITLE;
  // A query may run before the first rebuild has removed this row, so it is allowed during the
  // run. The last check then shows that it is gone.
  allowed.push_back(STALE);
  EXPECT_EQ(queryDuringRebuilds(db, 30, allowed, 1), 0);
  EXPECT_EQ(db.getSongsInFolder(""), ALL_BY_TITLE);
}

TEST_F(ThreadSongDbQueries, QueriesWhileRebuildsRollBack) {
  // Every rebuild fails at the same song and rolls back. The old table is
  // large, so the queries are mostly in the middle of their rows when a
  // rollback comes: none may be cut off by it.
  TestMpd mpd;
  // The check constraint refuses the library's song "Strom", so each rebuild throws on its insert.
  // The recursive select numbers the old rows from 1 to 20000, and the loop below must build the
  // same names: row 7 is "Gone 7" at "old/7.ogg".
  execSql(dbFile,
          "create table songs (path text, album text, title text check (title <> 'Strom'), "
          "artist text, genre text);"
          "with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000) "
          "insert into songs select 'old/' || i || '.ogg', 'Old', 'Gone ' || i, 'Old', 'Old' "
          "from n");
  SongDb db("127.0.0.1", mpd.port(), 5);
  Songs allowed = ALL_BY_TITLE;
  for (int i = 1; i <= 20000; ++i) {
    allowed.emplace_back("Gone " + std::to_string(i), "old/" + std::to_string(i) + ".ogg");
  }
  // All 30 rebuilds must throw, and the 20000 old rows must still be there afterwards, with no
  // library song among them to raise the count.
  EXPECT_EQ(queryDuringRebuilds(db, 30, allowed, 20000), 30);
  EXPECT_EQ(db.getSongsInFolder("").size(), 20000u);
}
