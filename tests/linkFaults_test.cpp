// A daemon that hiccups under the running program. In-process, frame by
// frame: after the first time-out the frames keep their rate, keys that need
// no daemon answer at once, the link comes back by itself and the next key
// reaches the daemon. The installed binary: SIGTERM ends it within the
// time-out plus two seconds whatever the link is doing.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sickDaemon.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTimeout = 3;  // the configured time-out, seconds
constexpr int kStart = 60000;
// A frame is 66 ms; a frame waiting on the link is a second or more. The
// rest is room for a loaded machine.
constexpr double kMaxGapMs = 600;

struct Fault {
  const char* id;
  const char* name;
  std::function<std::unique_ptr<Target>()> make;
};

const std::vector<Fault>& faults() {
  static const std::vector<Fault> all = {
      {"stopped", "a stopped daemon", [] { return std::make_unique<RealDaemon>(false); }},
      {"restarted", "a daemon killed and started again",
       [] { return std::make_unique<RealDaemon>(true); }},
      {"stall", "a peer that stops answering",
       [] { return std::make_unique<SickPeer>(SickPeer::Illness::Stall); }},
      {"endless", "a peer whose status never ends",
       [] { return std::make_unique<SickPeer>(SickPeer::Illness::Endless); }},
      {"greetClose", "a peer that greets and closes",
       [] { return std::make_unique<SickPeer>(SickPeer::Illness::GreetAndClose); }},
      // Last: a link that is only slow has nothing to come back from.
      {"slow", "a slow link", [] { return std::make_unique<SickPeer>(SickPeer::Illness::Slow); }},
  };
  return all;
}

std::string faultId(size_t index) { return faults()[index].id; }

}  // namespace

class LinkFaultsInTheLoop : public ::testing::TestWithParam<size_t> {};

TEST_P(LinkFaultsInTheLoop, TheFramesKeepTheirRateAndTheLinkComesBack) {
  {
    const Fault& fault = faults()[GetParam()];
    SCOPED_TRACE(fault.name);
    std::unique_ptr<Target> target = fault.make();
    LoopRun run(*target, kTimeout);
    run.launch();
    bool held = false;
    run.framesUntil([&] { return run.app().threadStatusSeen(); }, kStart, &held);
    ASSERT_TRUE(held) << run.output();

    // The first exchange that meets the fault may cost one time-out.
    const int lost = run.count("Lost connection to mpd");
    target->fail();
    const double first = run.framesUntil(
        [&] { return run.count("Lost connection to mpd") > lost; }, 4 * kTimeout * 1000, &held);
    ASSERT_TRUE(held) << run.output();
    EXPECT_LT(first, kTimeout * 1000 + 1500);

    // Then the frames go on at their rate, and a view change answers at once.
    int views = 0;
    const double down = run.framesUntil(
        [&] {
          const int before = run.app().view();
          run.app().queueCommand(TOGGLE_MODE);
          run.app().runFrame();
          if (run.app().view() != before) ++views;
          return false;
        },
        3000);
    EXPECT_LT(down, kMaxGapMs) << run.output();
    EXPECT_GT(views, 10);

    // Recovered, the link comes back by itself and a key reaches the daemon.
    const int again = run.count("Connected to mpd again");
    target->heal();
    const auto healed = Clock::now();
    const double back =
        run.framesUntil([&] { return run.count("Connected to mpd again") > again; }, 10000, &held);
    ASSERT_TRUE(held) << run.output();
    EXPECT_LT(msSince(healed), 2000 + 2000) << "the link came back late";  // 2 s, and room
    EXPECT_LT(back, kMaxGapMs);
    target->mark();
    run.app().queueCommand(VOL_UP);
    run.framesUntil([&] { return target->tookCommand(); }, 5000, &held);
    EXPECT_TRUE(held) << run.output();
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, LinkFaultsInTheLoop, ::testing::Range<size_t>(0, 5),
                         [](const auto& info) { return faultId(info.param); });

// Set-up gives up on a peer after its first failed exchange: one time-out,
// and no second connection before the frames run.
TEST(LinkFaultsAtSetUp, APeerThatStallsCostsOneTimeOutAndOneConnection) {
  ScriptedPeer peer([](const std::string&, int) { return ScriptedPeer::kSilent; });
  RunDir dir;
  dir.replaceLauncher("exit 1");
  dir.setConf("port", std::to_string(peer.port()));
  dir.setConf("timeout", std::to_string(kTimeout));
  dir.write(".tovkState", "mode=1\nvol=10\nplaying=0\n");
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  CapturedStdout out(dir.scratch("app.log"));
  InRunDir cwd(dir);
  AppDriver app(true);
  const auto start = Clock::now();
  ASSERT_EQ(app.setUp(), -1) << out.text();
  EXPECT_LT(msSince(start), kTimeout * 1000 + 1500);
  EXPECT_EQ(peer.connections(), 1);
  app.queueCommand(DETACH_CLIENT);
  app.runFrame();
  EXPECT_EQ(app.shutdown(), 0);
}

// The installed program: SIGTERM while the link is in every kind of trouble.
class LinkFaultsAtExit : public ::testing::TestWithParam<size_t> {};

TEST_P(LinkFaultsAtExit, SigtermEndsTheProgramWithinTheTimeOutAndTwoSeconds) {
  {
    const Fault& fault = faults()[GetParam()];
    SCOPED_TRACE(fault.name);
    std::unique_ptr<Target> target = fault.make();
    RunDir dir;
    // Long enough that a second time-out stands out from the room allowed.
    constexpr int kExitTimeout = 10;
    dir.setConf("timeout", std::to_string(kExitTimeout));
    target->prepare(dir);
    Program program(dir, headless());
    ASSERT_TRUE(program.waitForText("target fps=", kStart)) << program.output();
    target->fail();
    // Into the fault: the exchange under way waits on the link.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto start = Clock::now();
    program.terminate();
    EXPECT_EQ(program.waitExit(60000), 0) << program.output();
    // The bound, and a second of room for a loaded machine.
    EXPECT_LT(msSince(start), (kExitTimeout + 2 + 1) * 1000.0) << program.output();
    target->heal();
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, LinkFaultsAtExit, ::testing::Range<size_t>(0, 6),
                         [](const auto& info) { return faultId(info.param); });

// A rebuild reading a listing through a slow link ends at exit between two
// lines, long before the time-out, and keeps the songs it had.
TEST(LinkFaultsInTheRebuild, ExitDuringASlowListingEndsAtOnceAndKeepsTheOldSongs) {
  SickPeer peer(SickPeer::Illness::Slow);
  RunDir dir;
  dir.setConf("timeout", "10");
  peer.prepare(dir);
  const std::string count = "sqlite3 '" + dir.file("songdb") + "' 'select count(*) from songs'";
  const std::string before = runCommand(count);
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  CapturedStdout out(dir.scratch("app.log"));
  {
    InRunDir cwd(dir);
    AppDriver app(true);
    ASSERT_EQ(app.setUp(), -1) << out.text();
    app.queueCommand(UPDATE_DB);
    app.runFrame();
    ASSERT_TRUE(waitFor([&] { return peer.listings() > 0; }, kStart)) << out.text();
    // Well into the listing, which would take minutes.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const auto start = Clock::now();
    app.queueCommand(DETACH_CLIENT);
    EXPECT_FALSE(app.runFrame());
    EXPECT_EQ(app.shutdown(), 0);
    // The main loop's last status through the slow link takes a second.
    EXPECT_LT(msSince(start), 4000) << out.text();
  }
  EXPECT_NE(out.text().find("the old songs are kept"), std::string::npos) << out.text();
  EXPECT_EQ(runCommand(count), before);
}

// The installed program over a peer that closes every connection right after
// its greeting: it starts, keeps trying, and ends on SIGTERM.
TEST(LinkFaultsAtSetUp, APeerThatGreetsAndClosesLetsTheProgramRunAndEnd) {
  ScriptedPeer peer([](const std::string&, int) -> std::string { return "OK\n"; });
  peer.closeAfterGreeting(true);
  RunDir dir;
  dir.replaceLauncher("exit 1");
  dir.setConf("port", std::to_string(peer.port()));
  Program program(dir, headless());
  ASSERT_TRUE(program.waitForText("target fps=", kStart)) << program.output();
  // The polling thread's attempts meet the same peer.
  ASSERT_TRUE(waitFor([&] { return peer.connections() >= 3; }, kStart)) << program.output();
  EXPECT_TRUE(program.running());
  program.terminate();
  EXPECT_EQ(program.waitExit(), 0) << program.output();
}
