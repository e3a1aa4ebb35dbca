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

#include "tests/support/appDriver.h"
#include "tests/support/dummyScreen.h"
#include "tests/support/program.h"
#include "tests/support/scriptedPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTimeout = 3;  // the configured time-out, seconds
constexpr int kStart = 60000;
// A frame is 66 ms; a frame waiting on the link is a second or more. The
// rest is room for a loaded machine.
constexpr double kMaxGapMs = 600;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What the program talks to: how it falls ill, recovers, and shows that a
// command reached it.
class Target {
public:
  virtual ~Target() = default;
  virtual void prepare(RunDir& dir) = 0;
  virtual void fail() = 0;
  virtual void heal() = 0;
  // Remembers where the daemon is, for tookCommand().
  virtual void mark() = 0;
  // A volume change has reached the daemon since mark().
  virtual bool tookCommand() = 0;
};

// The run directory's own mpd, stopped (SIGSTOP) or killed and started again.
class RealDaemon : public Target {
public:
  explicit RealDaemon(bool kill) : kill_(kill) {}
  void prepare(RunDir& dir) override {
    dir_ = &dir;
    ASSERT_EQ(dir.startDaemon(), 0);
    ASSERT_TRUE(dir.waitForDaemon());
  }
  void fail() override {
    if (kill_) {
      dir_->stopDaemon();
    } else {
      pid_ = dir_->daemonPid();
      ::kill(pid_, SIGSTOP);
    }
  }
  void heal() override {
    if (kill_) {
      ASSERT_EQ(dir_->startDaemon(), 0);
      ASSERT_TRUE(dir_->waitForDaemon());
    } else if (pid_ > 0) {
      ::kill(pid_, SIGCONT);
      pid_ = -1;
    }
  }
  void mark() override { volume_ = dir_->mpc("volume"); }
  bool tookCommand() override { return dir_->mpc("volume") != volume_; }
  ~RealDaemon() override {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
  }

private:
  bool kill_;
  RunDir* dir_ = nullptr;
  pid_t pid_ = -1;
  std::string volume_;
};

// The scripted peer, sound until it falls ill in one way.
class SickPeer : public Target {
public:
  enum class Illness { Stall, Endless, GreetAndClose, Slow };
  explicit SickPeer(Illness illness) : illness_(illness) {
    ScriptedPeer::Manner manner;
    if (illness == Illness::Slow) manner.bytesPerSecond = 100;
    peer_ = std::make_unique<ScriptedPeer>(
        [this](const std::string& line, int) { return reply(line); }, manner);
  }
  void prepare(RunDir& dir) override {
    dir.replaceLauncher("exit 1");  // "a daemon already answers"
    dir.setConf("port", std::to_string(peer_->port()));
  }
  void fail() override {
    sick_ = true;
    if (illness_ == Illness::GreetAndClose) peer_->closeAfterGreeting(true);
  }
  void heal() override {
    peer_->closeAfterGreeting(false);
    sick_ = false;
  }
  void mark() override { setVolumes_ = 0; }
  bool tookCommand() override { return setVolumes_ > 0; }
  int listings() const { return listings_; }

private:
  std::string reply(const std::string& line) {
    if (sick_ && illness_ != Illness::Slow) {
      if (illness_ == Illness::Stall) return ScriptedPeer::kSilent;
      if (illness_ == Illness::GreetAndClose) return ScriptedPeer::kClose;
      if (line == "status") return ScriptedPeer::kEndless;
    }
    if (line == "status") {
      return "volume: 50\nrepeat: 0\nrandom: 0\nplaylist: 2\nplaylistlength: 0\nstate: stop\nOK\n";
    }
    if (line == "noidle") return ScriptedPeer::kSilent;  // "idle" has answered
    if (line.rfind("setvol", 0) == 0) ++setVolumes_;
    if (line.rfind("listallinfo", 0) == 0) {
      ++listings_;
      std::string songs;
      for (int i = 0; i < 2000; ++i) songs += "file: s" + std::to_string(i) + ".ogg\nTitle: t\n";
      return songs + "OK\n";
    }
    return "OK\n";
  }

  Illness illness_;
  std::atomic<bool> sick_{false};
  std::atomic<int> setVolumes_{0};
  std::atomic<int> listings_{0};
  std::unique_ptr<ScriptedPeer> peer_;
};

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

class LoopRun {
public:
  explicit LoopRun(Target& target) : target_(target) {
    dir_.setConf("timeout", std::to_string(kTimeout));
    dir_.setConf("softwareVolume", "on");
    dir_.write(".tovkState", "mode=0\nvol=10\nplaying=0\n");
    target.prepare(dir_);
  }
  void launch() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    out_ = std::make_unique<CapturedStdout>(dir_.scratch("app.log"));
    cwd_ = std::make_unique<InRunDir>(dir_);
    app_ = std::make_unique<AppDriver>(true);
    ASSERT_EQ(app_->setUp(), -1) << out_->text();
  }
  ~LoopRun() {
    if (!app_) return;
    app_->queueCommand(DETACH_CLIENT);
    app_->runFrame();
    app_->shutdown();
  }
  // Frames until done() holds or ms have passed; the longest time between
  // the ends of two frames. False in *held when done() never held.
  double framesUntil(const std::function<bool()>& done, int ms, bool* held = nullptr) {
    const auto start = Clock::now();
    auto last = Clock::now();
    double longest = 0;
    bool ok = false;
    while (msSince(start) < ms) {
      if (done && done()) {
        ok = true;
        break;
      }
      app_->runFrame();
      longest = std::max(longest, msSince(last));
      last = Clock::now();
    }
    if (held) *held = ok;
    return longest;
  }
  int count(const std::string& text) const {
    const std::string all = out_->text();
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
  AppDriver& app() { return *app_; }
  std::string output() const { return out_->text(); }
  RunDir& dir() { return dir_; }

private:
  Target& target_;
  RunDir dir_;
  std::unique_ptr<CapturedStdout> out_;
  std::unique_ptr<InRunDir> cwd_;
  std::unique_ptr<AppDriver> app_;
};

}  // namespace

class LinkFaultsInTheLoop : public ::testing::TestWithParam<size_t> {};

TEST_P(LinkFaultsInTheLoop, TheFramesKeepTheirRateAndTheLinkComesBack) {
  {
    const Fault& fault = faults()[GetParam()];
    SCOPED_TRACE(fault.name);
    std::unique_ptr<Target> target = fault.make();
    LoopRun run(*target);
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
