// The daemon adapter against a real mpd.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>

#include "core/mpdClient.h"
#include "tests/support/longTagLibrary.h"
#include "tests/support/scriptedPeer.h"
#include "tests/support/testMpd.h"

// Exchanges run against a real daemon or a scripted peer, and the tests check both the answer and
// what is left of the connection. A command the daemon refuses leaves the link up, while a
// transport fault brings it down. Later commands then fail until allowReconnect() permits a new
// connection, which the next command opens.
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
  // alive() alone would not show this: libmpdclient takes further commands only once the server
  // error has been cleared, so a whole exchange has to succeed.
  EXPECT_TRUE(conn->status());
}

TEST(MpdClient, QueueListingAndChanges) {
  TestMpd mpd;
  auto conn = mpd.connect();
  std::vector<std::string> files;
  ASSERT_TRUE(conn->listAll("", files));
  // With an empty library the loop would add nothing and queue[0] below would be out of bounds.
  ASSERT_GE(files.size(), 10u);
  for (const auto& file : files) ASSERT_TRUE(conn->add(file));
  auto status = conn->status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->playlistLength, static_cast<int>(files.size()));

  std::vector<MpdEntity> queue;
  // The end may lie past the last song; the listing then holds what is there. The size check needs
  // a library of at most 1000 files.
  ASSERT_TRUE(conn->queueRange(0, 1000, queue));
  ASSERT_EQ(queue.size(), files.size());
  EXPECT_EQ(queue[0].type, MpdEntity::Type::Song);
  EXPECT_EQ(queue[0].song.pos, 0);
  EXPECT_GT(queue[0].song.id, 0);

  const long long version = status->playlist;
  ASSERT_TRUE(conn->deletePos(0));
  std::vector<std::pair<int, int>> changes;
  ASSERT_TRUE(conn->queueChangesPosId(version, changes));
  // Deleting position 0 moves every later song down by one, so each remaining entry counts as
  // changed since the version taken before: 10 songs give 9 changes.
  EXPECT_EQ(changes.size(), files.size() - 1);
}

TEST(MpdClient, ADeadDaemonGivesNoReplyAndNoCrash) {
  auto mpd = std::make_unique<TestMpd>();
  auto conn = mpd->connect(2);
  ASSERT_TRUE(conn->alive());
  mpd->stop();
  // The socket was opened while the daemon ran, so this exchange is the one that finds it gone.
  // The commands after it have no permission to reconnect and must fail too.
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

namespace {

struct TransportFault {
  const char* name;
  // Brings the fault about and runs the exchange it breaks; true when that
  // exchange succeeded all the same.
  std::function<bool(TestMpd&, mpd_Connection&)> breakOne;
};

}  // namespace

TEST(MpdClientLink, ATransportFaultFailsOneExchangeAndTheLinkComesBack) {
  TempDir music;
  ASSERT_TRUE(writeLongTagLibrary(music.path()));
  const std::vector<TransportFault> faults = {
      {"a reply line longer than the client library reads",
       [](TestMpd&, mpd_Connection& conn) {
         // Unchecked on purpose: were the daemon to refuse this song, the listing would succeed
         // and the caller's EXPECT_FALSE would fail.
         conn.add("longtitle.ogg");
         std::vector<MpdEntity> queue;
         return conn.queueRange(0, 10, queue);
       }},
      {"a command longer than the client library sends",
       [](TestMpd&, mpd_Connection& conn) { return conn.add(std::string(5000, 'a') + ".ogg"); }},
      {"a daemon stopped for longer than the time-out",
       [](TestMpd& mpd, mpd_Connection& conn) {
         ::kill(mpd.pid(), SIGSTOP);
         // A stopped process keeps its socket open, so only the time-out ends this wait. The
         // result is held until SIGCONT is sent, as the reconnect needs a running daemon.
         const bool answered = conn.status() != nullptr;
         ::kill(mpd.pid(), SIGCONT);
         return answered;
       }},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    TestMpd mpd(music.path());
    auto conn = mpd.connect(1);
    // Added first, so play(0) finds it at position 0 even when the fault queues another song
    // behind it.
    ASSERT_TRUE(conn->add("plain.ogg"));
    EXPECT_FALSE(fault.breakOne(mpd, *conn));
    conn->allowReconnect();
    EXPECT_TRUE(conn->play(0));
    auto status = conn->status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->state, MPD_STATUS_STATE_PLAY);
  }
}

TEST(MpdClientLink, TheFirstCommandAfterADaemonRestartReachesTheNewDaemon) {
  TestMpd mpd;
  auto conn = mpd.connect(2);
  ASSERT_TRUE(conn->status());
  mpd.restart();
  conn->allowReconnect();
  EXPECT_TRUE(conn->setVolume(37));  // not lost on the socket the old daemon closed
  // Asked through mpc, not conn, so the value comes from the new daemon.
  EXPECT_EQ(mpd.mpc("volume"), "volume: 37%\n");
}

TEST(MpdClientLink, ATagNoScreenShowsIsNotAskedFor) {
  TempDir music;
  ASSERT_TRUE(writeLongTagLibrary(music.path()));
  TestMpd mpd(music.path());
  auto conn = mpd.connect();
  ASSERT_TRUE(conn->add("longlabel.ogg"));
  std::vector<MpdEntity> queue;
  ASSERT_TRUE(conn->queueRange(0, 10, queue));
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].song.title, "Labelled");
  EXPECT_TRUE(conn->alive());
}

// What a real daemon never sends: the status exchange fails within its
// deadline, and the next connection (a well-behaved one) is used again.
TEST(MpdClientLink, ABadReplyFailsItsExchangeWithinTheDeadline) {
  const struct {
    const char* name;
    std::string reply;
  } replies[] = {
      {"a reply that never ends", ScriptedPeer::kEndless},
      {"a malformed line", "volume 50 without a colon\nOK\n"},
      {"a socket closed before the answer", ScriptedPeer::kClose},
  };
  for (const auto& bad : replies) {
    SCOPED_TRACE(bad.name);
    ScriptedPeer peer([&bad](const std::string& line, int connection) -> std::string {
      // Set-up commands get a plain OK, so the fault strikes the status exchange alone, and only
      // on connection 0.
      if (line != "status") return "OK\n";
      return connection == 0 ? bad.reply : "volume: 42\nstate: play\nOK\n";
    });
    mpd_Connection conn("127.0.0.1", peer.port(), 1);
    ASSERT_TRUE(conn.alive());
    // Run on another thread so that a hang can be noticed; conn is not touched here until the
    // future is ready.
    auto first = std::async(std::launch::async, [&conn] { return conn.status() != nullptr; });
    // Far beyond the one-second deadline: only a hang misses it.
    ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(first.get());
    conn.allowReconnect();
    auto status = conn.status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->volume, 42);
    EXPECT_EQ(peer.connections(), 2);
  }
}

TEST(MpdClientLink, ALostLinkIsTriedAgainOnlyWhenItsOwnerAllows) {
  ScriptedPeer peer([](const std::string& line, int connection) -> std::string {
    if (line != "status") return "OK\n";
    return connection == 0 ? ScriptedPeer::kClose : "volume: 7\nOK\n";
  });
  mpd_Connection conn("127.0.0.1", peer.port(), 1);
  EXPECT_FALSE(conn.status());
  // Without permission these calls must not connect, so the peer still counts one connection.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(conn.status());
  EXPECT_EQ(peer.connections(), 1);
  conn.allowReconnect();
  EXPECT_TRUE(conn.status());
  // Uses the connection the call before it opened, which keeps the count at 2.
  EXPECT_TRUE(conn.status());
  EXPECT_EQ(peer.connections(), 2);
}
