// The daemon adapter against a real mpd.
#include <gtest/gtest.h>

#include "core/mpdClient.h"
#include "tests/support/testMpd.h"

// Drives mpd_Connection through status, queue and error calls, with a separate TestMpd in each
// case that needs a daemon. A failed call shows as a false or empty result, not as an exception.
// What alive() says afterwards separates a refused command, which leaves the connection working,
// from a lost daemon, after which the later calls fail too.
TEST(MpdClient, StatusOfAFreshDaemon) {
  TestMpd mpd;
  auto conn = mpd.connect();
  ASSERT_TRUE(conn->alive());
  auto status = conn->status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->state, MPD_STATUS_STATE_STOP);
  EXPECT_EQ(status->playlistLength, 0);
  EXPECT_EQ(status->song, 0);  // no current song reads 0
  EXPECT_EQ(status->songid, 0);
  EXPECT_EQ(status->volume, 100);  // the software mixer starts at full volume
}

TEST(MpdClient, AnAckLeavesTheConnectionUsable) {
  TestMpd mpd;
  auto conn = mpd.connect();
  EXPECT_FALSE(conn->play(99));  // no such position: ACK
  EXPECT_TRUE(conn->alive());
  EXPECT_FALSE(conn->lastError().empty());
  EXPECT_TRUE(conn->status());
}

TEST(MpdClient, QueueListingAndChanges) {
  TestMpd mpd;
  auto conn = mpd.connect();
  std::vector<std::string> files;
  ASSERT_TRUE(conn->listAll("", files));
  ASSERT_GE(files.size(), 10u);
  for (const auto& file : files) ASSERT_TRUE(conn->add(file));
  auto status = conn->status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->playlistLength, static_cast<int>(files.size()));

  std::vector<MpdEntity> queue;
  ASSERT_TRUE(conn->queueRange(0, 1000, queue));
  ASSERT_EQ(queue.size(), files.size());
  EXPECT_EQ(queue[0].type, MpdEntity::Type::Song);
  EXPECT_EQ(queue[0].song.pos, 0);
  EXPECT_GT(queue[0].song.id, 0);

  // Taken before the deletion, so the changes are counted from the full queue. Removing position 0
  // moves each later song down by one, and a moved song counts as changed: 10 files give 9
  // changes.
  const long long version = status->playlist;
  ASSERT_TRUE(conn->deletePos(0));
  std::vector<std::pair<int, int>> changes;
  ASSERT_TRUE(conn->queueChangesPosId(version, changes));
  EXPECT_EQ(changes.size(), files.size() - 1);
}

TEST(MpdClient, ADeadDaemonGivesNoReplyAndNoCrash) {
  auto mpd = std::make_unique<TestMpd>();
  auto conn = mpd->connect(2);
  ASSERT_TRUE(conn->alive());
  mpd->stop();
  // The first call after the stop; alive() is asserted once this one has failed.
  EXPECT_FALSE(conn->status());
  EXPECT_FALSE(conn->alive());
  EXPECT_FALSE(conn->play(0));
  std::vector<MpdEntity> out;
  EXPECT_FALSE(conn->queueRange(0, 10, out));
}

TEST(MpdClient, NoDaemonAtAll) {
  mpd_Connection conn("127.0.0.1", TestMpd::freePort(), 1);
  EXPECT_FALSE(conn.alive());
  EXPECT_FALSE(conn.status());
  EXPECT_FALSE(conn.kill());
}
