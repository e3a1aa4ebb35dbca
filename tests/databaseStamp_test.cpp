// Whether the daemon's database changed, told also across a new connection:
// a change made while the link was down counts, a daemon that only started
// again on its old database does not. Against a real daemon that another
// client updates.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/testMpd.h"

namespace {

std::string song(const TempDir& music, int n) { return music / ("song" + std::to_string(n) + ".ogg"); }

void makeSong(const std::string& path) {
  int status = 0;
  runCommand("sox -q -n -r 8000 -c 1 '" + path + "' synth 1 sine 440 vol 0.1", &status);
  ASSERT_EQ(status, 0) << path;
}

// Another client adds songs and updates until the daemon's stamp moves (it
// counts whole seconds).
void updateUntilTheStampMoves(TestMpd& mpd, const TempDir& music, int& songs) {
  auto other = mpd.connect();
  const long long before = other->databaseStamp();
  ASSERT_GE(before, 0);
  ASSERT_TRUE(waitFor([&] {
    makeSong(song(music, ++songs));
    mpd.mpc("--wait update");
    return other->databaseStamp() != before;
  }, 20000));
}

// A daemon over a library of one song, and a connection to it.
class DatabaseStamp : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(makeSong(song(music, ++songs)));
    mpd = std::make_unique<TestMpd>(music.path());
    conn = mpd->connect();
  }
  void changeDatabase() { updateUntilTheStampMoves(*mpd, music, songs); }

  TempDir music;
  int songs = 0;
  std::unique_ptr<TestMpd> mpd;
  std::unique_ptr<mpd_Connection> conn;
};

}  // namespace

TEST_F(DatabaseStamp, TheStampMovesOnlyWithTheDatabase) {
  const long long first = conn->databaseStamp();
  EXPECT_GT(first, 0);
  mpd->restart();
  conn->allowReconnect();
  EXPECT_EQ(conn->databaseStamp(), first);
  ASSERT_NO_FATAL_FAILURE(changeDatabase());
  EXPECT_GT(conn->databaseStamp(), first);
  mpd->stop();
  conn->allowReconnect();
  EXPECT_EQ(conn->databaseStamp(), -1);
}

TEST_F(DatabaseStamp, AChangeWhileTheLinkWasDownIsToldOnTheNewConnection) {
  EXPECT_TRUE(conn->databaseChanged());  // nothing known before the first answer
  EXPECT_FALSE(conn->databaseChanged());

  // The same database after a restart: nothing to read again.
  mpd->restart();
  conn->allowReconnect();
  EXPECT_FALSE(conn->databaseChanged());

  // Changed by another client after the restart, before this connection
  // came back: the new connection never hears of it as an event.
  mpd->restart();
  ASSERT_NO_FATAL_FAILURE(changeDatabase());
  conn->allowReconnect();
  EXPECT_TRUE(conn->databaseChanged());
  EXPECT_FALSE(conn->databaseChanged());

  // Changed while the connection stays: the daemon's event tells it.
  ASSERT_NO_FATAL_FAILURE(changeDatabase());
  EXPECT_TRUE(conn->databaseChanged());
  EXPECT_FALSE(conn->databaseChanged());
  // ... and the stamp then taken is the one a later connection compares with.
  mpd->restart();
  conn->allowReconnect();
  EXPECT_FALSE(conn->databaseChanged());
}
