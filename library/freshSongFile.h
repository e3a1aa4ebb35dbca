// A refill of the song table written into a new file beside the song
// database, which then takes the database's name whole.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

// Inside the database's own transaction a refill reuses the pages the old
// table frees, and each must first go to the rollback journal, synced
// before the page cache may spill: most of a refill's cost. A file of its
// own needs no journal (it is thrown away on any failure) and one sync at
// the end; the rename that puts it in place is atomic, so a reader or a
// crash meets either the old table or the new one.
class FreshSongFile {
public:
  // "<database>.new", made with the definitions of db's song table and its
  // indexes, the page size and the user version. Null when the database
  // holds anything else (it would be lost), keeps a write-ahead log, or the
  // file cannot be made (a read-only folder; another copy of the program
  // refilling): then the refill stays in the database.
  static std::unique_ptr<FreshSongFile> open(sqlite3* db);
  // Removes the file unless it has taken the database's place.
  ~FreshSongFile();
  FreshSongFile(const FreshSongFile&) = delete;
  FreshSongFile& operator=(const FreshSongFile&) = delete;

  // texts: path, album, title, artist, genre.
  bool append(sqlite3_int64 rowid, const char* const texts[5], std::string& error);
  // Builds the indexes and writes the file through to the disk.
  bool complete(std::string& error);
  // The file takes the database's name. Only once the database's own
  // transaction has ended: its journal, left behind by a crash, would be
  // played back into the new file at the next open.
  bool replace(std::string& error);

private:
  FreshSongFile(std::string path, std::string target, int fd);
  bool define(sqlite3* db, std::string& error);

  std::string path_;    // this file
  std::string target_;  // the database it replaces
  int fd_ = -1;         // holds the file's lock, and syncs it
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  std::vector<std::string> indexes_;  // their statements, run by complete()
  bool replaced_ = false;
};
