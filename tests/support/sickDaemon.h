// Daemons that fall ill under the running program, for the link's fault
// tests and benchmarks: the run directory's real mpd (stopped, or killed and
// started again) and the scripted peer (stalling, answering without end,
// closing after its greeting, slow), and the program run in process frame
// by frame over one of them.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/appDriver.h"
#include "tests/support/dummyScreen.h"
#include "tests/support/program.h"
#include "tests/support/scriptedPeer.h"

inline double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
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

// The program set up in process over a target, its frames run by the caller.
class LoopRun {
public:
  LoopRun(Target& target, int timeoutSeconds) : target_(target) {
    dir_.setConf("timeout", std::to_string(timeoutSeconds));
    dir_.setConf("softwareVolume", "on");
    dir_.write(".tovkState", "mode=0\nvol=10\nplaying=0\n");
    target.prepare(dir_);
  }
  // Set-up in process, as after a launch that found a daemon.
  void launch() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    out_ = std::make_unique<CapturedStdout>(dir_.scratch("app.log"));
    cwd_ = std::make_unique<InRunDir>(dir_);
    app_ = std::make_unique<AppDriver>(true);
    ASSERT_EQ(app_->setUp(), -1) << out_->text();
  }
  // Detaches and shuts down.
  ~LoopRun() {
    if (!app_) return;
    app_->queueCommand(DETACH_CLIENT);
    app_->runFrame();
    app_->shutdown();
  }
  // Frames until done() holds or ms have passed; the longest time between
  // the ends of two frames. False in *held when done() never held.
  double framesUntil(const std::function<bool()>& done, int ms, bool* held = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    auto last = std::chrono::steady_clock::now();
    double longest = 0;
    bool ok = false;
    while (msSince(start) < ms) {
      if (done && done()) {
        ok = true;
        break;
      }
      app_->runFrame();
      longest = std::max(longest, msSince(last));
      last = std::chrono::steady_clock::now();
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

