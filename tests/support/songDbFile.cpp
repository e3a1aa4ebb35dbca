/*
 * Lets tests read and change a SQLite song database directly, and gives them a scratch directory
 * to keep it in. The query and statement helpers take a file path, open a connection of their own
 * and share no state with one another. The fixture moves the whole process into its temporary
 * directory for a case and back again afterwards, so relative paths resolve there meanwhile.
 */
#include "tests/support/songDbFile.h"

#include <sqlite3.h>
#include <unistd.h>

#include <utility>

const std::string& songDbSchema() {
  static const std::string schema = readFile(TOVIK_SOURCE_DIR "/dist/songdb.sql");
  return schema;
}

std::vector<SongRow> songRows(const std::string& file, const char* order) {
  std::vector<SongRow> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when the open fails, and it has to be closed too.
    sqlite3_close(db);
    ADD_FAILURE() << "cannot open " << file;
    return rows;
  }
  sqlite3_stmt* select = nullptr;
  const std::string sql =
      std::string("select path, album, title, artist, genre from songs order by ") + order;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr);
  while (select && sqlite3_step(select) == SQLITE_ROW) {
    SongRow row;
    for (int i = 0; i < 5; ++i) {
      const unsigned char* text = sqlite3_column_text(select, i);
      // A NULL column becomes an empty string, so a row does not tell the two apart.
      row[i] = text ? reinterpret_cast<const char*>(text) : "";
    }
    rows.push_back(row);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  return rows;
}

void execSql(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // The text is copied and everything released before the check, since a failed ASSERT returns
  // from the function at once.
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

std::vector<std::string> indexesOf(const std::string& file) {
  std::vector<std::string> sql;
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db,
                     "select sql from sqlite_master where type = 'index' order by name",
                     -1, &select, nullptr);
  while (select && sqlite3_step(select) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(select, 0);
    // SQLite keeps no statement for the indexes it makes itself for UNIQUE or PRIMARY KEY; those
    // come out as empty strings.
    sql.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  return sql;
}

bool writeLibraryWithAnUnreadableSong(const std::string& dir) {
  const std::pair<const char*, std::string> songs[] = {
      {"A/one.ogg", "One"}, {"B/long.ogg", std::string(5000, 'x')}, {"B/two.ogg", "Two"},
      {"B/C/three.ogg", "Three"}, {"top.ogg", "Top"}};
  const std::string tags = dir + "/tags";
  bool made = true;
  for (const auto& [file, title] : songs) {
    const std::string path = dir + "/" + file;
    runCommand("mkdir -p \"$(dirname '" + path + "')\"");
    writeFile(tags, "TITLE=" + title + "\nARTIST=Someone\n");
    int status = 0;
    runCommand("sox -q -n -r 8000 -c 1 --comment-file '" + tags + "' '" + path +
                   "' synth 1 sine 300",
               &status);
    // One failure keeps the result false, though the remaining songs are still attempted.
    made = made && status == 0;
  }
  runCommand("rm -f '" + tags + "'");
  return made;
}

void SongDbDirTest::SetUp() {
  char buffer[4096];
  ASSERT_TRUE(getcwd(buffer, sizeof buffer));
  oldDir_ = buffer;
  ASSERT_EQ(chdir(work_.path().c_str()), 0);
  dbFile = work_.path() + "/songdb";
}

void SongDbDirTest::TearDown() {
  // This has to come before work_ is destroyed, as that removes the directory the process stands
  // in.
  if (chdir(oldDir_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << oldDir_;
}
