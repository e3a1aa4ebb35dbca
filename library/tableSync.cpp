#include "library/tableSync.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "library/songDb.h"

using namespace songdb;

namespace {

constexpr const char* UNKNOWN = SongDb::UNKNOWN;
constexpr const char* FRESH_TABLE = "songs_refill";

// 64-bit FNV-1a over texts, each ended by a zero byte.
class Hash {
public:
  Hash& operator<<(const char* text) {
    for (const char* c = text;; ++c) {
      value_ = (value_ ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
      if (!*c) return *this;
    }
  }
  uint64_t value() const { return value_; }

private:
  uint64_t value_ = 14695981039346656037ull;
};

// Five text columns from first on, a NULL read as empty.
void textsOf(sqlite3_stmt* row, int first, const char* (&texts)[5]) {
  for (int i = 0; i < 5; ++i) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, first + i));
    texts[i] = text ? text : "";
  }
}

struct ByPath {
  template <class A, class B>
  bool operator()(const A& a, const B& b) const { return a.path < b.path; }
};

}  // namespace

void TableSync::loadExisting() {
  sqlite3_stmt* raw = nullptr;
  {
    HandleLock lock(db_);
    if (sqlite3_prepare_v2(db_, "select rowid, path, album, title, artist, genre from songs", -1,
                           &raw, nullptr) != SQLITE_OK) {
      loadError_ = sqlite3_errmsg(db_);
      return;
    }
  }
  load_.reset(raw);
  loadRows(FIRST_ROWS);
}

bool TableSync::loadMore() {
  loadRows(LOAD_CHUNK);
  return load_ != nullptr;
}

void TableSync::loadRows(size_t most) {
  if (!load_) return;
  HandleLock lock(db_);
  sqlite3_stmt* select = load_.get();
  int rc = SQLITE_ROW;
  for (size_t n = 0; n < most && (rc = sqlite3_step(select)) == SQLITE_ROW; ++n) {
    const char* text[5];
    textsOf(select, 1, text);
    const sqlite3_int64 rowid = sqlite3_column_int64(select, 0);
    existing_.push_back({(Hash() << text[0]).value(),
                         (Hash() << text[1] << text[2] << text[3] << text[4]).value(), rowid,
                         false});
    keys_.push_back(rowid);  // the table is read in rowid order
  }
  if (rc == SQLITE_ROW) return;
  if (rc != SQLITE_DONE) loadError_ = sqlite3_errmsg(db_);
  load_.reset();
}

bool TableSync::put(const mpd_Connection::SongTags& song, std::string& error) {
  if (!deciding_) return place(song, error);
  pending_.push_back({song.file, song.title, song.artist, song.album, song.genre});
  return pending_.size() < DECIDE_AFTER || decide(error);
}

// Most of the first songs changed (or the table is empty): the rest will
// have too, so the rows go straight into a fresh table, and the old ones
// are never read whole. Otherwise the whole table is read and only what
// changed is written.
bool TableSync::decide(std::string& error) {
  deciding_ = false;
  // The table's first rows, read first, in the listing's order.
  std::vector<Row> first(existing_.begin(),
                         existing_.begin() + static_cast<std::ptrdiff_t>(
                                                 std::min(existing_.size(), FIRST_ROWS)));
  std::sort(first.begin(), first.end(), ByPath());
  size_t kept = 0;
  for (const Pending& song : pending_) {
    std::string cleaned;
    const Keyed keyed = keyedOf({song.file, song.title, song.artist, song.album, song.genre},
                                cleaned);
    const auto range =
        std::equal_range(first.begin(), first.end(), Row{keyed.path, 0, 0, false}, ByPath());
    if (std::any_of(range.first, range.second, [&](const Row& r) { return r.tags == keyed.tags; }))
      ++kept;
  }
  if (kept * 2 < pending_.size()) {
    load_.reset();
    existing_ = {};
    keys_ = {};
    if (!startRefill(error)) return false;
  } else {
    while (load_) loadRows(std::numeric_limits<size_t>::max());
    if (!loadError_.empty()) {
      error = loadError_;
      return false;
    }
    std::sort(existing_.begin(), existing_.end(), ByPath());
  }
  for (const Pending& song : pending_)
    if (!place({song.file, song.title, song.artist, song.album, song.genre}, error)) return false;
  pending_ = {};
  return true;
}

TableSync::Keyed TableSync::keyedOf(const mpd_Connection::SongTags& song, std::string& cleaned) {
  const size_t slash = song.file.rfind('/');
  const char* fileName = song.file.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  const char* title = song.title.empty() ? fileName : song.title.c_str();
  if (std::strchr(title, '"')) {
    cleaned = SongDb::cleanDoubleQuotes(title);
    title = cleaned.c_str();
  }
  // Artist, album and genre are looked up again (in the table and at the
  // daemon), so they are stored exactly as the daemon gives them; a title
  // is only shown.
  auto tagOrUnknown = [](const std::string& tag) { return tag.empty() ? UNKNOWN : tag.c_str(); };
  const Values values{song.file.c_str(), tagOrUnknown(song.album), title,
                      tagOrUnknown(song.artist), tagOrUnknown(song.genre)};
  return {values, (Hash() << values.path).value(),
          (Hash() << values.album << values.title << values.artist << values.genre).value()};
}

bool TableSync::place(const mpd_Connection::SongTags& song, std::string& error) {
  std::string cleaned;
  const Keyed keyed = keyedOf(song, cleaned);
  const Values& values = keyed.values;
  const uint64_t path = keyed.path;
  const uint64_t tags = keyed.tags;
  if (added_.contains(path)) return true;  // listed again
  auto range = std::equal_range(existing_.begin(), existing_.end(), Row{path, 0, 0, false},
                                ByPath());
  auto row = std::find_if(range.first, range.second, [](const Row& r) { return !r.seen; });
  if (range.first != range.second && row == range.second) return true;  // listed again
  ++listed_;
  if (row != range.second) row->seen = true;
  else added_.insert(path);

  if (!refilling_ && refillPays(0) && !startRefill(error)) return false;
  if (refilling_) return append(values, error);
  if (row != range.second && row->rowid > last_) {  // still in its place
    last_ = row->rowid;
    placed_.push_back(last_);
    if (row->tags == tags) return true;
    ++writes_;
    return write(update_, "update songs set album = ?, title = ?, artist = ?, genre = ? "
                          "where rowid = ?",
                 {values.album, values.title, values.artist, values.genre}, {row->rowid}, error);
  }
  // New, or listed before a song it used to follow: a key between its
  // neighbours in the listing.
  const sqlite3_int64 key = keyAfterLast();
  if (key == 0) return startRefill(error) && append(values, error);
  ++writes_;
  last_ = key;
  placed_.push_back(key);
  if (row != range.second)
    return write(move_, "update songs set album = ?, title = ?, artist = ?, genre = ?, "
                        "rowid = ? where rowid = ?",
                 {values.album, values.title, values.artist, values.genre}, {key, row->rowid},
                 error);
  return write(insert_, "insert into songs (path, album, title, artist, genre, rowid) "
                        "values (?, ?, ?, ?, ?, ?)",
               {values.path, values.album, values.title, values.artist, values.genre}, {key},
               error);
}

sqlite3_int64 TableSync::keyAfterLast() const {
  const auto next = std::upper_bound(keys_.begin(), keys_.end(), last_);
  const sqlite3_int64 bound =
      next == keys_.end() ? std::numeric_limits<sqlite3_int64>::max() : *next;
  const sqlite3_int64 room = bound - last_;
  if (room < 2) return 0;
  return last_ + std::min(room / 2, KEY_STEP);
}

bool TableSync::refillPays(size_t unlisted) const {
  // Four index entries or more change with each write, against one plain
  // append per row and one sort per index for a refill.
  return existing_.empty() ||
         static_cast<size_t>(writes_) + unlisted > existing_.size() / 4 ||
         (static_cast<size_t>(listed_) >= DECIDE_AFTER && writes_ * 2 > listed_);
}

// The old table's own definition (its columns, types and checks) under the
// fresh table's name. SQLite keeps it as "CREATE TABLE " and the name as
// written, quoted or bare, then the rest.
bool TableSync::freshTableSql(std::string& sql, std::string& error) {
  SongsSchema schema;
  if (!readSongsSchema(db_, schema, error)) return false;
  sql = schema.table;
  const std::string head = "CREATE TABLE ";
  if (sql.compare(0, head.size(), head) != 0) {
    error = "unexpected definition of songs: " + sql;
    return false;
  }
  size_t end = head.size();
  const char open = sql[end];
  const char close = open == '[' ? ']' : open;
  if (open == '"' || open == '`' || open == '[' || open == '\'') {
    // A quote inside a quoted name is doubled.
    for (++end; end < sql.size(); ++end) {
      if (sql[end] != close) continue;
      if (close != ']' && end + 1 < sql.size() && sql[end + 1] == close) ++end;
      else break;
    }
    ++end;
  } else {
    while (end < sql.size() && sql[end] != '(' && sql[end] != ' ') ++end;
  }
  sql = head + FRESH_TABLE + sql.substr(end);
  return true;
}

bool TableSync::startRefill(std::string& error) {
  // The page cache stays as it is: a larger one sorts the indexes a little
  // faster but holds its size again in memory while they are built.
  refilling_ = true;
  file_ = FreshSongFile::open(db_);
  if (file_) return copyPlacedIntoFile(error);
  std::string create;
  if (!freshTableSql(create, error)) return false;
  create = std::string("drop table if exists ") + FRESH_TABLE + "; " + create;
  if (!exec(db_, create.c_str(), error)) return false;
  for (const sqlite3_int64 key : placed_) {
    if (!write(copy_, "insert into songs_refill (rowid, path, album, title, artist, genre) "
                      "select ?, path, album, title, artist, genre from songs where rowid = ?",
               {}, {nextFreshKey_, key}, error))
      return false;
    nextFreshKey_ += KEY_GAP;
  }
  placed_ = {};
  return true;
}

// The songs listed so far, as this transaction has them.
bool TableSync::copyPlacedIntoFile(std::string& error) {
  if (!read_) read_ = prepare(db_, "select path, album, title, artist, genre from songs "
                                   "where rowid = ?");
  for (const sqlite3_int64 key : placed_) {
    HandleLock lock(db_);
    sqlite3_stmt* st = read_.get();
    sqlite3_reset(st);
    sqlite3_bind_int64(st, 1, key);
    if (sqlite3_step(st) != SQLITE_ROW) {
      error = sqlite3_errmsg(db_);
      return false;
    }
    const char* texts[5];
    textsOf(st, 0, texts);
    const bool copied = file_->append(nextFreshKey_, texts, error);
    sqlite3_reset(st);
    if (!copied) return false;
    nextFreshKey_ += KEY_GAP;
  }
  placed_ = {};
  return true;
}

bool TableSync::append(const Values& values, std::string& error) {
  const sqlite3_int64 key = nextFreshKey_;
  nextFreshKey_ += KEY_GAP;
  if (file_) {
    const char* const texts[5] = {values.path, values.album, values.title, values.artist,
                                  values.genre};
    return file_->append(key, texts, error);
  }
  return write(fresh_, "insert into songs_refill (path, album, title, artist, genre, rowid) "
                       "values (?, ?, ?, ?, ?, ?)",
               {values.path, values.album, values.title, values.artist, values.genre}, {key},
               error);
}

bool TableSync::finish(std::string& error) {
  if (deciding_ && !decide(error)) return false;
  const size_t unlisted = static_cast<size_t>(
      std::count_if(existing_.begin(), existing_.end(), [](const Row& r) { return !r.seen; }));
  if (!refilling_ && unlisted > 0 && refillPays(unlisted) && !startRefill(error)) return false;
  return refilling_ ? swapIn(error) : deleteUnlisted(error);
}

// The fresh table takes the old one's name and indexes, in the rebuild's
// transaction: until the commit every reader sees the old table.
bool TableSync::swapIn(std::string& error) {
  if (file_) return file_->complete(error);
  SongsSchema schema;
  if (!readSongsSchema(db_, schema, error)) return false;
  // The rebuild's statements on the old table go before it does.
  insert_.reset();
  update_.reset();
  move_.reset();
  remove_.reset();
  copy_.reset();
  fresh_.reset();
  const std::string swap =
      std::string("drop table songs; alter table ") + FRESH_TABLE + " rename to songs";
  if (!exec(db_, swap.c_str(), error)) return false;
  for (const std::string& sql : schema.indexes)
    if (!exec(db_, sql.c_str(), error)) return false;
  return true;
}

bool TableSync::deleteUnlisted(std::string& error) {
  for (const Row& row : existing_)
    if (!row.seen && !write(remove_, "delete from songs where rowid = ?", {}, {row.rowid}, error))
      return false;
  return true;
}

bool TableSync::write(StatementPtr& statement, const char* sql, std::vector<const char*> texts,
                      std::vector<sqlite3_int64> numbers, std::string& error) {
  if (!statement) statement = prepare(db_, sql);
  HandleLock lock(db_);
  sqlite3_stmt* st = statement.get();
  sqlite3_reset(st);
  int column = 1;
  for (const char* text : texts) sqlite3_bind_text(st, column++, text, -1, SQLITE_STATIC);
  for (const sqlite3_int64 number : numbers) sqlite3_bind_int64(st, column++, number);
  const int rc = sqlite3_step(st);
  if (rc != SQLITE_DONE) error = sqlite3_errmsg(db_);
  sqlite3_reset(st);
  return rc == SQLITE_DONE;
}
