// The song tag table: a local SQLite copy of every song's tags, rebuilt from
// the daemon's full listing on request.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

class SongDb {
public:
  // Opens "songdb" in the working directory (serialized mode). The table
  // "songs" must already exist; the program never creates it.
  SongDb(std::string host, int port, int timeout);
  ~SongDb();
  SongDb(const SongDb&) = delete;
  SongDb& operator=(const SongDb&) = delete;

  // The rebuild, on the rebuild thread: waits for the daemon's own update to
  // end, then replaces the table with the daemon's listing in one
  // transaction, or in a new file that takes the database's name (the
  // queries then go to it). A failed listing keeps the old table; an entry
  // the client library cannot read is skipped with a message. A daemon
  // that cannot be reached is tried every 5 seconds until quit is set (once
  // without quit). True when the table was replaced.
  bool update(const std::atomic<bool>* quit = nullptr);

  // What the table holds for a missing artist, album or genre.
  static constexpr const char* UNKNOWN = "--Unknown--";

  // Double quotes become single quotes; used on the title column (artist,
  // album and genre are stored as the daemon gives them).
  static std::string cleanDoubleQuotes(std::string text);

  // (title, path) of each song.
  using Songs = std::vector<std::pair<std::string, std::string>>;
  using SongVisitor = std::function<void(std::string_view title, std::string_view path)>;

  // Read-only queries for the library screen, on the main thread; safe while
  // a rebuild runs (it then sees the table as the rebuild has left it so far).
  // Every value is bound, never pasted into the SQL, and compared as stored.
  // A failed statement prints "sql error: ..." and throws std::runtime_error.
  //
  // The three filtered lists take a LIKE pattern that must match the whole
  // value; an empty pattern lists all. filterPattern() makes one from what
  // the user typed.
  std::vector<std::string> getArtists(const std::string& pattern) const;
  std::vector<std::string> getAlbums(const std::string& pattern) const;
  std::vector<std::string> getGenres(const std::string& pattern) const;
  std::vector<std::string> getAlbumsInGenre(const std::string& genre) const;
  // The song queries hand each row to each when it is given (and return
  // nothing): the texts are valid during the call only.
  Songs getSongs(const SongVisitor& each = {}) const;
  Songs getSongsForArtist(const std::string& artist, const SongVisitor& each = {}) const;
  std::vector<std::string> getAlbumsForArtist(const std::string& artist) const;
  // The songs under folder and its subfolders (the exact path, case and all);
  // an empty folder is the whole library.
  Songs getSongsInFolder(const std::string& folder, const SongVisitor& each = {}) const;
  // An empty second value (the artist, the album) means any.
  Songs getSongsInAlbum(const std::string& album, const std::string& artist,
                        const SongVisitor& each = {}) const;
  Songs getSongsInGenre(const std::string& genre, const std::string& album,
                        const SongVisitor& each = {}) const;

  // A user's filter as a pattern for the filtered lists: "*" stands for any
  // run of characters, as "%" does; "_" for any one character.
  static std::string filterPattern(std::string typed);

  std::atomic<bool> busy{false};
  // The last rebuild of this run failed (a listing cut short, a full disk,
  // a read-only folder): the table is still the one it had before.
  bool lastUpdateFailed() const { return updateFailed; }

private:
  // The handle for one query, held for it: a rebuild whose table came in a
  // new file opens that file and closes the old handle, never under a query.
  struct Use {
    Use(std::mutex& mutex, sqlite3* const& handle) : lock(mutex), db(handle) {}
    const std::lock_guard<std::mutex> lock;  // taken before the handle is read
    sqlite3* const db;
  };
  Use use() const { return Use(handleMutex, dbHandle); }
  // After a rebuild that replaced the file: its handle reads the old one.
  void reopen();

  std::atomic<bool> updateFailed{false};
  mutable std::mutex handleMutex;
  sqlite3* dbHandle = nullptr;  // guarded by handleMutex where another thread may read it
  std::thread closer;           // closing the handle of a replaced file
  std::string host;
  int port = 0;
  int timeout = 0;
};
