#include "core/quitSignal.h"

#include <signal.h>

#include <atomic>

namespace {
std::atomic<bool> quitSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal flag must be lock-free");

void onQuitSignal(int) { quitSignalled.store(true); }
}  // namespace

void installQuitSignals() {
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  // Restart interrupted calls: a signal during a daemon exchange or the wait
  // for the launcher must not turn into a failure.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

bool takeQuitSignal() { return quitSignalled.exchange(false); }

bool quitSignalPending() { return quitSignalled.load(); }
