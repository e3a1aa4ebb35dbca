#include "library/songDb.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <system_error>

#include "library/songDbRebuild.h"
#include "library/songDbSql.h"

using namespace songdb;

namespace {

constexpr const char* DB_FILE = "songdb";
constexpr unsigned SORT_MIN_PAGES = 16;

}  // namespace

SongDb::SongDb(std::string host_, int port_, int timeout_)
    : host(std::move(host_)), port(port_), timeout(timeout_) {
  // The client library turns every song's time stamp into local time; with
  // TZ unset the C library reads the zone file again for each one (over a
  // third of a big listing). The same zone, named, is read once. Set before
  // any thread starts.
  setenv("TZ", ":/etc/localtime", 0);
  // A sort (each index a rebuild makes) keeps at least this many pages of
  // keys in memory before it writes a run out, 4 MB at our 16 KiB pages by
  // default; with this few the page cache's size bounds it instead. Only
  // taken before SQLite's first use: process-wide, set once.
  static const bool sortBounded =
      sqlite3_config(SQLITE_CONFIG_PMASZ, SORT_MIN_PAGES) == SQLITE_OK;
  (void)sortBounded;
  sqlite3* handle = nullptr;
  // No SQLITE_OPEN_CREATE: a missing file is reported, never made empty.
  const int rc = sqlite3_open_v2(DB_FILE, &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    say("unable to open db");
    say(std::string(DB_FILE) + ": " + (handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc)));
    sqlite3_close(handle);
    return;
  }
  dbHandle = handle;
}

SongDb::~SongDb() {
  if (closer.joinable()) closer.join();
  sqlite3_close(dbHandle);
}

void SongDb::reopen() {
  const std::string path = sqlite3_db_filename(dbHandle, "main");
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // The old handle goes on showing the table as it was.
    say("unable to open db");
    say(path + ": " + (handle ? sqlite3_errmsg(handle) : "out of memory"));
    sqlite3_close(handle);
    return;
  }
  sqlite3* old = handle;
  {
    const std::lock_guard<std::mutex> lock(handleMutex);
    std::swap(dbHandle, old);
  }
  // The old file has lost its name: closing it gives its blocks and cached
  // pages back, 20-40 ms for a big library that nobody need wait for.
  if (closer.joinable()) closer.join();
  try {
    closer = std::thread([old] { sqlite3_close(old); });
  } catch (const std::system_error&) {
    sqlite3_close(old);
  }
}

std::string SongDb::cleanDoubleQuotes(std::string text) {
  for (char& c : text) {
    if (c == '"') c = '\'';
  }
  return text;
}

bool SongDb::update(const std::atomic<bool>* quit) {
  busy = true;
  bool updated = false;
  try {
    if (!dbHandle) fail("the song database is not open");
    SongDbRebuild rebuild(dbHandle, host, port, timeout);
    updated = rebuild.run(quit);
    if (rebuild.replacedFile()) reopen();
  } catch (...) {
    updateFailed = true;
    busy = false;
    throw;
  }
  updateFailed = !updated;
  busy = false;
  if (updated) say("updated song db");
  return updated;
}

// ---- Queries -----------------------------------------------------------------

namespace {

std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (!text) return std::string();  // NULL reads as empty
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

// Prepares, binds, steps to the end and finalizes one read-only statement,
// all in one hold of the handle's mutex: the rebuild's statements then never
// run between two steps (so a rollback cannot abort a half-read query) and
// the error text read on failure is this statement's.
void query(sqlite3* db, const std::string& sql, const std::vector<std::string>& values,
           const std::function<void(sqlite3_stmt*)>& onRow) {
  if (!db) fail("the song database is not open");
  HandleLock lock(db);
  const StatementPtr statement = prepare(db, sql.c_str());
  for (size_t i = 0; i < values.size(); ++i) {
    if (sqlite3_bind_text(statement.get(), static_cast<int>(i) + 1, values[i].data(),
                          static_cast<int>(values[i].size()), SQLITE_TRANSIENT) != SQLITE_OK) {
      fail(sqlite3_errmsg(db));
    }
  }
  for (;;) {
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE) return;
    if (rc != SQLITE_ROW) fail(sqlite3_errmsg(db));
    onRow(statement.get());
  }
}

// Text queries keep the last column of each row.
std::vector<std::string> texts(sqlite3* db, const std::string& sql,
                               const std::vector<std::string>& values = {}) {
  std::vector<std::string> singleResult;
  query(db, sql, values, [&](sqlite3_stmt* row) {
    singleResult.push_back(columnText(row, sqlite3_column_count(row) - 1));
  });
  return singleResult;
}

// Song queries select path and title, in that order.
// With a visitor the rows go to it as they are read (nothing is collected,
// so a big listing is held once, by the caller).
SongDb::Songs songs(sqlite3* db, const std::string& sql, const std::vector<std::string>& values,
                    const SongDb::SongVisitor& each) {
  SongDb::Songs resultSet;
  query(db, sql, values, [&](sqlite3_stmt* row) {
    if (!each) {
      resultSet.emplace_back(columnText(row, 1), columnText(row, 0));
      return;
    }
    auto view = [row](int column) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
      return text ? std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(row, column)))
                  : std::string_view();
    };
    each(view(1), view(0));
  });
  return resultSet;
}

// The songs whose column holds value and, unless narrowValue is empty, whose
// narrowColumn holds narrowValue. The columns are our own names.
SongDb::Songs songsWhere(sqlite3* db, const char* column, const std::string& value,
                         const char* narrowColumn, const std::string& narrowValue,
                         const SongDb::SongVisitor& each) {
  std::string sql = std::string("select path, title from songs where ") + column + " = ?";
  std::vector<std::string> values{value};
  if (!narrowValue.empty()) {
    sql += std::string(" and ") + narrowColumn + " = ?";
    values.push_back(narrowValue);
  }
  // The rowid is the song's place in the daemon's listing.
  sql += " order by rowid";
  say("stmt " + sql);
  return songs(db, sql, values, each);
}

// The distinct values of one tag column, all or those that match pattern.
// column is one of our own names, never outside text.
std::vector<std::string> distinctValues(sqlite3* db, const char* column,
                                        const std::string& pattern) {
  const std::string select = std::string("select distinct(") + column + ") from songs";
  const std::string order = std::string(" order by ") + column;
  if (pattern.empty()) return texts(db, select + order);
  return texts(db, select + " where " + column + " like ?" + order, {pattern});
}

}  // namespace

std::string SongDb::filterPattern(std::string typed) {
  std::replace(typed.begin(), typed.end(), '*', '%');
  return typed;
}

std::vector<std::string> SongDb::getArtists(const std::string& pattern) const {
  return distinctValues(use().db, "artist", pattern);
}

std::vector<std::string> SongDb::getAlbums(const std::string& pattern) const {
  return distinctValues(use().db, "album", pattern);
}

std::vector<std::string> SongDb::getGenres(const std::string& pattern) const {
  return distinctValues(use().db, "genre", pattern);
}

std::vector<std::string> SongDb::getAlbumsInGenre(const std::string& genre) const {
  return texts(use().db, "select distinct(album) from songs where genre = ? order by album",
               {genre});
}

SongDb::Songs SongDb::getSongs(const SongVisitor& each) const {
  const std::string sql = "select path, title from songs order by title";
  Songs result = songs(use().db, sql, {}, each);
  say("stmt " + sql);
  return result;
}

SongDb::Songs SongDb::getSongsForArtist(const std::string& artist,
                                        const SongVisitor& each) const {
  return songs(use().db, "select path, title from songs where artist = ? order by title",
               {artist}, each);
}

std::vector<std::string> SongDb::getAlbumsForArtist(const std::string& artist) const {
  return texts(use().db, "select distinct(album) from songs where artist = ? order by album",
               {artist});
}

SongDb::Songs SongDb::getSongsInFolder(const std::string& folder,
                                       const SongVisitor& each) const {
  if (folder.empty()) return songs(use().db, "select path, title from songs order by title", {}, each);
  // Exactly the paths that begin with folder + "/": byte order puts them all
  // from "folder/" up to, not including, "folder0" ("0" follows "/"). Names
  // holding "%" or "_" and sibling folders such as "folder2" stay out.
  std::string from = folder;
  if (from.back() != '/') from += '/';
  std::string to = from;
  to.back() = '0';
  return songs(use().db,
               "select path, title from songs where path >= ? and path < ? order by title",
               {from, to}, each);
}

SongDb::Songs SongDb::getSongsInAlbum(const std::string& album, const std::string& artist,
                                      const SongVisitor& each) const {
  return songsWhere(use().db, "album", album, "artist", artist, each);
}

SongDb::Songs SongDb::getSongsInGenre(const std::string& genre, const std::string& album,
                                      const SongVisitor& each) const {
  return songsWhere(use().db, "genre", genre, "album", album, each);
}
