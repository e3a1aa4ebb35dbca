#include "library/freshSongFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "library/songDbSql.h"

using namespace songdb;

namespace {

std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// The database's name is the path SQLite opened; the rename's folder is
// synced so the new name survives a power cut.
void syncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

// One value of a pragma of db's, as text.
std::string pragmaOf(sqlite3* db, const char* name) {
  HandleLock lock(db);
  const StatementPtr select = prepare(db, (std::string("pragma ") + name).c_str());
  if (sqlite3_step(select.get()) != SQLITE_ROW) return "0";
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0));
  return text ? text : "0";
}

}  // namespace

std::unique_ptr<FreshSongFile> FreshSongFile::open(sqlite3* db) {
  const char* name = sqlite3_db_filename(db, "main");
  if (!name || !*name) return nullptr;  // a database without a file
  const std::string target = name;
  {
    // Only the song table and its indexes are made again.
    HandleLock lock(db);
    const StatementPtr others = prepare(
        db, "select count(*) from sqlite_master where not ((type = 'table' and name = 'songs') "
            "or (type = 'index' and tbl_name = 'songs'))");
    if (sqlite3_step(others.get()) != SQLITE_ROW || sqlite3_column_int64(others.get(), 0) != 0)
      return nullptr;
  }
  // A write-ahead log beside the database would be played into the new
  // file at its next open.
  if (pragmaOf(db, "journal_mode") == "wal") return nullptr;
  struct stat database {};
  if (stat(target.c_str(), &database) != 0) return nullptr;
  const std::string path = target + ".new";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  // The lock tells a second copy of the program that this file is being
  // written; one left by a crash has lost its lock and is written over.
  struct stat file {};
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) ||
      ftruncate(fd, 0) != 0 || fchmod(fd, database.st_mode & 07777) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<FreshSongFile> fresh(new FreshSongFile(path, target, fd));
  std::string error;
  if (!fresh->define(db, error)) return nullptr;
  return fresh;
}

FreshSongFile::FreshSongFile(std::string path, std::string target, int fd)
    : path_(std::move(path)), target_(std::move(target)), fd_(fd) {}

FreshSongFile::~FreshSongFile() {
  sqlite3_finalize(insert_);
  sqlite3_close(db_);
  if (!replaced_) unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

bool FreshSongFile::define(sqlite3* db, std::string& error) {
  SongsSchema schema;
  if (!readSongsSchema(db, schema, error)) return false;
  indexes_ = std::move(schema.indexes);
  // Written once and thrown away on any failure: no journal and no sync
  // until complete() syncs it whole.
  const std::string settings = "pragma page_size = " + pragmaOf(db, "page_size") +
                               "; pragma journal_mode = off; pragma synchronous = off; "
                               "pragma user_version = " + pragmaOf(db, "user_version") +
                               "; pragma application_id = " + pragmaOf(db, "application_id") +
                               "; ";
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK)
    return false;
  // One transaction: the rows stay in the page cache until it spills.
  if (!exec(db_, (settings + schema.table + "; begin").c_str(), error)) return false;
  return sqlite3_prepare_v2(db_,
                            "insert into songs (rowid, path, album, title, artist, genre) "
                            "values (?, ?, ?, ?, ?, ?)",
                            -1, &insert_, nullptr) == SQLITE_OK;
}

bool FreshSongFile::append(sqlite3_int64 rowid, const char* const texts[5], std::string& error) {
  sqlite3_reset(insert_);
  sqlite3_bind_int64(insert_, 1, rowid);
  for (int i = 0; i < 5; ++i) sqlite3_bind_text(insert_, i + 2, texts[i], -1, SQLITE_STATIC);
  const int rc = sqlite3_step(insert_);
  if (rc != SQLITE_DONE) error = sqlite3_errmsg(db_);
  sqlite3_reset(insert_);
  return rc == SQLITE_DONE;
}

bool FreshSongFile::complete(std::string& error) {
  // What is written goes to the disk while the next index is sorted, so the
  // sync at the end waits for little more than the last one.
  for (const std::string& sql : indexes_) {
    sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (!exec(db_, sql.c_str(), error)) return false;
  }
  if (!exec(db_, "commit", error)) return false;
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  const int rc = sqlite3_close(db_);
  db_ = nullptr;
  if (rc != SQLITE_OK) {
    error = std::string("unable to close ") + path_ + ": " + sqlite3_errstr(rc);
    return false;
  }
  if (fsync(fd_) != 0) {
    error = systemError("unable to write", path_);
    return false;
  }
  return true;
}

bool FreshSongFile::replace(std::string& error) {
  if (rename(path_.c_str(), target_.c_str()) != 0) {
    error = systemError("unable to rename", path_);
    return false;
  }
  replaced_ = true;
  syncFolderOf(target_);
  // The lock goes with the name: the file is the database now.
  ::close(fd_);
  fd_ = -1;
  return true;
}
