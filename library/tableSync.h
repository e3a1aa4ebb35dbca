// The rebuild's writes: the daemon's listing compared with the rows held.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/mpdClient.h"
#include "library/freshSongFile.h"
#include "library/hashSet.h"
#include "library/songDbSql.h"

// An unchanged song costs no write and the indexes no work; a changed song
// is updated, a new one inserted, and the rows no listing named are deleted
// at the end. A song listed twice (a folder listed again, narrower) is
// written once.
//
// The rowid is the song's place in the daemon's listing: rows are keyed
// apart, so a song that comes back between two others takes a key between
// theirs and the table's rowid order stays the listing's order whatever the
// history of rescans. When most of the table changes, or no key is left
// between two neighbours, the rows go into a fresh table without indexes
// instead (cheaper than keeping five indexes up to date row by row), which
// replaces the old one at the end with the same indexes built anew: a new
// file beside the database (FreshSongFile), or where that cannot be, a
// table in the database itself.
class TableSync {
public:
  explicit TableSync(sqlite3* db) : db_(db) {}
  TableSync(const TableSync&) = delete;
  TableSync& operator=(const TableSync&) = delete;

  // The table's first rows. Runs while the daemon builds its reply.
  void loadExisting();
  // More of the table's rows, while no song has come yet: a rescan that
  // writes row by row needs them all. False once all are read (or the
  // way is chosen).
  bool loadMore();
  // Reported as the failed first statement on the table.
  const std::string& loadError() const { return loadError_; }

  // The next song of the listing, in the listing's order.
  bool put(const mpd_Connection::SongTags& song, std::string& error);
  // After the whole listing: the unlisted rows go, or the fresh table
  // replaces the old one.
  bool finish(std::string& error);
  // After finish(): the rows are in a new file, which replaceFile() puts in
  // the database's place once its transaction has ended.
  bool writesNewFile() const { return file_ != nullptr; }
  bool replaceFile(std::string& error) { return file_->replace(error); }

  long listed() const { return listed_; }

  // Keys of a fresh table are this far apart; a song placed between two
  // rows takes at most a step of this size, so many songs added in one
  // place fit before a refill is needed.
  static constexpr sqlite3_int64 KEY_GAP = sqlite3_int64(1) << 20;
  static constexpr sqlite3_int64 KEY_STEP = sqlite3_int64(1) << 10;

private:
  // The listing's first songs show whether the table is written row by row
  // or refilled.
  static constexpr size_t DECIDE_AFTER = 512;
  static constexpr size_t FIRST_ROWS = 2 * DECIDE_AFTER;  // room for songs added in front
  static constexpr size_t LOAD_CHUNK = 1024;

  struct Row {
    uint64_t path, tags;
    sqlite3_int64 rowid;
    bool seen;
  };
  struct Values {
    const char* path;
    const char* album;
    const char* title;
    const char* artist;
    const char* genre;
  };

  struct Pending {
    std::string file, title, artist, album, genre;
  };
  struct Keyed {
    Values values;  // pointing into the song, or into cleaned
    uint64_t path, tags;
  };
  // The values the table stores for a song, and their hashes.
  static Keyed keyedOf(const mpd_Connection::SongTags& song, std::string& cleaned);
  // Up to most rows more to existing_ and keys_, in rowid order.
  void loadRows(size_t most);
  bool decide(std::string& error);
  bool place(const mpd_Connection::SongTags& song, std::string& error);

  // The next key after the last song placed, below every row still to come;
  // 0 when there is no room left.
  sqlite3_int64 keyAfterLast() const;
  // Writing row by row costs more than a refill once this much has changed.
  bool refillPays(size_t unlisted) const;
  // From here on the rows go into the fresh table, the songs listed so far
  // first, copied in their order.
  bool startRefill(std::string& error);
  bool copyPlacedIntoFile(std::string& error);
  bool freshTableSql(std::string& sql, std::string& error);
  bool append(const Values& values, std::string& error);
  bool swapIn(std::string& error);
  bool deleteUnlisted(std::string& error);

  // Texts are bound without a copy: they outlive the step; the numbers
  // follow them.
  bool write(songdb::StatementPtr& statement, const char* sql, std::vector<const char*> texts,
             std::vector<sqlite3_int64> numbers, std::string& error);

  sqlite3* db_;
  std::vector<Row> existing_;        // in rowid order while read, then by path hash
  songdb::StatementPtr load_;        // reading the table, until all is read
  std::vector<Pending> pending_;     // the listing's first songs, until decided
  bool deciding_ = true;
  std::vector<sqlite3_int64> keys_;  // the rowids there at the start, ascending
  HashSet added_;
  // The keys of the songs listed so far, in order, until a refill starts.
  std::vector<sqlite3_int64> placed_;
  sqlite3_int64 last_ = 0;
  bool refilling_ = false;
  sqlite3_int64 nextFreshKey_ = KEY_GAP;
  long writes_ = 0;
  songdb::StatementPtr insert_, update_, move_, remove_, copy_, fresh_, read_;
  std::unique_ptr<FreshSongFile> file_;
  std::string loadError_;
  long listed_ = 0;
};
