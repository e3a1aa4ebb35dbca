// The rebuild's writes: the daemon's listing compared with the rows held.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/mpdClient.h"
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
// replaces the old one at the end with the same indexes built anew.
class TableSync {
public:
  explicit TableSync(sqlite3* db) : db_(db) {}
  TableSync(const TableSync&) = delete;
  TableSync& operator=(const TableSync&) = delete;

  // The rows there now, by path. Runs while the daemon builds its reply.
  void loadExisting();
  // Reported as the failed first statement on the table.
  const std::string& loadError() const { return loadError_; }

  // The next song of the listing, in the listing's order.
  bool put(const mpd_Connection::SongTags& song, std::string& error);
  // After the whole listing: the unlisted rows go, or the fresh table
  // replaces the old one.
  bool finish(std::string& error);

  long listed() const { return listed_; }

  // Keys of a fresh table are this far apart; a song placed between two
  // rows takes at most a step of this size, so many songs added in one
  // place fit before a refill is needed.
  static constexpr sqlite3_int64 KEY_GAP = sqlite3_int64(1) << 20;
  static constexpr sqlite3_int64 KEY_STEP = sqlite3_int64(1) << 10;

private:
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

  // The next key after the last song placed, below every row still to come;
  // 0 when there is no room left.
  sqlite3_int64 keyAfterLast() const;
  // Writing row by row costs more than a refill once this much has changed.
  bool refillPays(size_t unlisted) const;
  // From here on the rows go into the fresh table, the songs listed so far
  // first, copied in their order.
  bool startRefill(std::string& error);
  bool freshTableSql(std::string& sql, std::string& error);
  bool append(const Values& values, std::string& error);
  bool swapIn(std::string& error);
  bool deleteUnlisted(std::string& error);

  // Texts are bound without a copy: they outlive the step; the numbers
  // follow them.
  bool write(songdb::StatementPtr& statement, const char* sql, std::vector<const char*> texts,
             std::vector<sqlite3_int64> numbers, std::string& error);

  sqlite3* db_;
  std::vector<Row> existing_;        // by path hash
  std::vector<sqlite3_int64> keys_;  // the rowids there at the start, ascending
  HashSet added_;
  // The keys of the songs listed so far, in order, until a refill starts.
  std::vector<sqlite3_int64> placed_;
  sqlite3_int64 last_ = 0;
  bool refilling_ = false;
  sqlite3_int64 nextFreshKey_ = KEY_GAP;
  long writes_ = 0;
  songdb::StatementPtr insert_, update_, move_, remove_, copy_, fresh_;
  std::string loadError_;
  long listed_ = 0;
};
