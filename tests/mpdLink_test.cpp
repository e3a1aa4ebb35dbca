// The link under the commands: its set-up against peers that fail it, the
// reconnect's budget and rationing, and a quit flag that ends a read.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/mpdClient.h"
#include "core/mpdLink.h"
#include "tests/support/scriptedPeer.h"
#include "tests/support/testMpd.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A peer that answers every command with OK until it goes bad, then fails
// the set-up of every later connection in one way.
struct SetUpFault {
  const char* name;
  std::string reply;  // to every line once bad
  bool closeAfterGreeting;
};

const SetUpFault kSetUpFaults[] = {
    {"greets and closes", "OK\n", true},
    {"greets and stalls", ScriptedPeer::kSilent, false},
    {"answers without end", ScriptedPeer::kEndless, false},
};

class FaultyPeer {
public:
  explicit FaultyPeer(const SetUpFault& fault)
      : fault_(fault), peer_([this](const std::string& line, int) -> std::string {
          if (bad_) return fault_.reply;
          return line == "status" ? "volume: 5\nOK\n" : "OK\n";
        }) {}
  void goBad() {
    bad_ = true;
    if (fault_.closeAfterGreeting) peer_.closeAfterGreeting(true);
  }
  int port() const { return peer_.port(); }

private:
  const SetUpFault& fault_;
  std::atomic<bool> bad_{false};
  ScriptedPeer peer_;
};

}  // namespace

// The program's first connection: the set-up as a whole has one time-out,
// and nothing reaches the client library over a socket the peer closed.
TEST(MpdLinkSetUp, APeerThatFailsTheFirstSetUpCostsOneTimeOutAndNoCrash) {
  for (const SetUpFault& fault : kSetUpFaults) {
    SCOPED_TRACE(fault.name);
    FaultyPeer peer(fault);
    peer.goBad();
    const auto start = Clock::now();
    // Repeated: whether the close has arrived before the first command is a race.
    for (int round = 0; round < 3; ++round) {
      mpd_Connection conn("127.0.0.1", peer.port(), 1);
      EXPECT_FALSE(conn.alive());
      EXPECT_FALSE(conn.status());
      EXPECT_FALSE(conn.lastError().empty());
    }
    // Three set-ups of one second each, with room for a loaded machine.
    EXPECT_LT(secondsSince(start), 7.0);
  }
}

// A reconnect's whole set-up (greeting and tag selection) has the reconnect
// budget, however long the configured time-out.
TEST(MpdLinkSetUp, AReconnectGivesUpWithinItsBudget) {
  for (const SetUpFault& fault : kSetUpFaults) {
    SCOPED_TRACE(fault.name);
    FaultyPeer peer(fault);
    MpdLink link("127.0.0.1", peer.port(), 10);
    ASSERT_TRUE(link.alive());
    peer.goBad();
    link.close();
    link.allowReconnect();
    const auto start = Clock::now();
    EXPECT_FALSE(link.begin());
    EXPECT_LT(secondsSince(start), 4.0);  // a budget of 1 s; the time-out is 10
    EXPECT_FALSE(link.alive());
  }
}

TEST(MpdLinkSetUp, AReconnectToAStoppedDaemonGivesUpWithinItsBudgetAndWorksOnceItRuns) {
  TestMpd mpd;
  MpdLink link("127.0.0.1", mpd.port(), 10);
  ASSERT_TRUE(link.alive());
  link.close();
  ::kill(mpd.pid(), SIGSTOP);  // its kernel still accepts connections
  link.allowReconnect();
  const auto start = Clock::now();
  const bool reopened = link.begin();
  const double waited = secondsSince(start);
  ::kill(mpd.pid(), SIGCONT);
  EXPECT_FALSE(reopened);
  EXPECT_LT(waited, 4.0);
  ASSERT_TRUE(waitFor(
      [&] {
        link.allowReconnect();
        return link.begin();
      },
      10000));
}

// A connection opened away from the link is handed over only while the link
// is down, and counts as a new connection.
TEST(MpdLinkSetUp, AReopenedConnectionIsTakenOnlyByALostLink) {
  TestMpd mpd;
  mpd_Connection conn("127.0.0.1", mpd.port(), 5);
  ASSERT_TRUE(conn.alive());
  const unsigned first = conn.link().generation();
  EXPECT_TRUE(conn.link().adopt(conn.link().reopen(nullptr)));
  EXPECT_EQ(conn.link().generation(), first);  // still the first connection
  conn.link().close();
  EXPECT_FALSE(conn.status());
  EXPECT_TRUE(conn.link().adopt(conn.link().reopen(nullptr)));
  EXPECT_EQ(conn.link().generation(), first + 1);
  EXPECT_TRUE(conn.setVolume(23));
  EXPECT_EQ(mpd.mpc("volume"), "volume: 23%\n");
}

TEST(MpdLinkSetUp, AQuitFlagEndsASetUpThatWaits) {
  ScriptedPeer peer([](const std::string&, int) { return ScriptedPeer::kSilent; });
  MpdLink link("127.0.0.1", peer.port(), 1);
  std::atomic<bool> quit{false};
  auto reopened = std::async(std::launch::async, [&] { return link.reopen(&quit); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // under way
  const auto start = Clock::now();
  quit = true;
  ASSERT_EQ(reopened.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_LT(secondsSince(start), 0.9);  // before its own budget of a second
  const MpdHandshake fresh = reopened.get();
  EXPECT_FALSE(fresh.conn);
  EXPECT_NE(fresh.error.find("cancelled"), std::string::npos) << fresh.error;
}

// One permission, one attempt: commands on a link that stays down try no
// connect of their own.
TEST(MpdLinkRationing, APermissionIsUsedUpByItsAttempt) {
  ScriptedPeer peer([](const std::string&, int) -> std::string { return "OK\n"; });
  MpdLink link("127.0.0.1", peer.port(), 2);
  ASSERT_TRUE(link.alive());
  peer.closeAfterGreeting(true);
  link.close();
  link.allowReconnect();
  EXPECT_FALSE(link.begin());
  ASSERT_TRUE(waitFor([&] { return peer.connections() == 2; }));
  for (int i = 0; i < 3; ++i) {
    // Past the pause that follows a failed attempt.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(link.begin());
  }
  EXPECT_FALSE(waitFor([&] { return peer.connections() > 2; }, 1000));
  link.allowReconnect();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(link.begin());
  EXPECT_TRUE(waitFor([&] { return peer.connections() == 3; }));
}

// A background job's listing through a slow link ends at its quit flag, not
// at the end of the time-out.
TEST(MpdLinkQuit, AQuitFlagEndsAListingBetweenLines) {
  std::string listing;
  for (int i = 0; i < 200; ++i) listing += "file: song" + std::to_string(i) + ".ogg\nTitle: T\n";
  listing += "OK\n";
  ScriptedPeer::Manner slow;
  slow.bytesPerSecond = 100;
  ScriptedPeer peer(
      [&listing](const std::string& line, int) -> std::string {
        return line.rfind("listallinfo", 0) == 0 ? listing : "OK\n";
      },
      slow);
  mpd_Connection conn("127.0.0.1", peer.port(), 10);
  ASSERT_TRUE(conn.alive());
  std::atomic<bool> quit{false};
  conn.link().stopWhen(&quit);
  std::atomic<int> songs{0};
  auto listed = std::async(std::launch::async, [&] {
    return conn.listAllTags("", [&](const mpd_Connection::SongTags&) {
      ++songs;
      return true;
    });
  });
  ASSERT_TRUE(waitFor([&] { return songs > 0; }, 20000));
  const auto start = Clock::now();
  quit = true;
  ASSERT_EQ(listed.wait_for(std::chrono::seconds(15)), std::future_status::ready);
  EXPECT_LT(secondsSince(start), 2.0);  // a line comes every few tenths
  EXPECT_FALSE(listed.get());           // cut short: not a whole listing
  EXPECT_FALSE(conn.alive());
}
