// A real song database file for tests: the shipped schema, statements on it
// from a connection of the test's own, and a working directory of its own
// (the program opens "songdb" where it runs).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/support/testMpd.h"

// The table and its indexes as the run directory gets them.
const std::string& songDbSchema();

using SongRow = std::array<std::string, 5>;  // path, album, title, artist, genre

// Every row of the table, ordered by the column named (one of our own).
std::vector<SongRow> songRows(const std::string& file, const char* order);

// Runs sql on file; a failure fails the test with SQLite's text.
void execSql(const std::string& file, const std::string& sql);

// The statements that made the file's indexes, by name.
std::vector<std::string> indexesOf(const std::string& file);

// Writes five songs into dir (artist "Someone"): "top.ogg", "A/one.ogg",
// "B/two.ogg", "B/C/three.ogg" and "B/long.ogg", whose title line is longer
// than the client library reads, so every listing that holds it breaks.
// False when a file could not be made.
bool writeLibraryWithAnUnreadableSong(const std::string& dir);

// Each case in a working directory of its own, where "songdb" lives.
class SongDbDirTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  TempDir work_;
  std::string oldDir_;
  std::string dbFile;
};
