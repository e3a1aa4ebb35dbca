#include "core/mpdLink.h"

#include <mpd/client.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>

namespace {

// libmpdclient's own default when no time-out is configured.
constexpr unsigned kDefaultTimeoutMs = 30000;
// A new connection's set-up as a whole gets this long at most: a stopped
// daemon whose kernel still accepts must not hold its owner for a whole
// time-out.
constexpr unsigned kReconnectBudgetMs = 1000;
// After a failed attempt the next one waits this long.
constexpr auto kRetryPause = std::chrono::milliseconds(200);

// libmpdclient takes only whole seconds of a time-out (the rest of the
// milliseconds go in as microseconds), so waits are rounded up to seconds.
unsigned wholeSeconds(long long ms) {
  return static_cast<unsigned>(std::max(1LL, (ms + 999) / 1000) * 1000);
}

}  // namespace

MpdLink::Clock::time_point MpdLink::Clock::now() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

MpdLink::MpdLink(const std::string& host, int port, int timeoutSeconds)
    : host_(host),
      port_(port > 0 ? static_cast<unsigned>(port) : 0u),
      timeoutMs_(timeoutSeconds > 0 ? static_cast<unsigned>(timeoutSeconds) * 1000u
                                    : kDefaultTimeoutMs) {
  MpdHandshake first = openMpd(host_, port_, std::chrono::milliseconds(timeoutMs_),
                                 StatusProbe::Skip, nullptr);
  if (first.conn) {
    take(std::move(first.conn));
  } else {
    failed(first.error);
  }
}

MpdLink::~MpdLink() = default;

MpdHandshake MpdLink::reopen(const std::atomic<bool>* quit) const {
  return openMpd(host_, port_, std::chrono::milliseconds(std::min(timeoutMs_, kReconnectBudgetMs)),
                 StatusProbe::Ask, quit);
}

bool MpdLink::adopt(MpdHandshake fresh) {
  if (conn_) return true;
  if (!fresh.conn) {
    failed(fresh.error);
    retryAfter_ = Clock::now() + kRetryPause;
    return false;
  }
  take(std::move(fresh.conn));
  std::printf("Connected to mpd again\n");
  lostReported_ = false;
  return true;
}

void MpdLink::take(MpdConnectionPtr conn) {
  conn_ = std::move(conn);
  mpd_connection_set_timeout(conn_.get(), waitMs_ = wholeSeconds(timeoutMs_));
  ++generation_;
}

void MpdLink::failed(const std::string& why) {
  lastError_ = why;
  // Said once per lost link, not on every retry.
  if (!lostReported_) std::printf("Unable to connect to mpd: %s\n", why.c_str());
  lostReported_ = true;
}

void MpdLink::drop(const std::string& why) {
  lastError_ = why;
  std::printf("Lost connection to mpd: %s\n", why.c_str());
  lostReported_ = true;
  conn_.reset();
}

bool MpdLink::begin() {
  // An idle connection has nothing to read; if it has, the daemon closed it
  // (or sent what nobody asked for), and a command would be lost on it.
  if (conn_) {
    pollfd idle{mpd_connection_get_fd(conn_.get()), POLLIN, 0};
    if (poll(&idle, 1, 0) > 0) drop("connection closed by the daemon");
  }
  if (!conn_) {
    if (!reconnectAllowed_ || Clock::now() < retryAfter_) {
      if (lastError_.empty()) lastError_ = "no connection to mpd";
      return false;
    }
    reconnectAllowed_ = false;
    if (!adopt(reopen(quit_))) return false;
  }
  deadline_ = Clock::now() + std::chrono::milliseconds(timeoutMs_);
  return true;
}

bool MpdLink::awaitReply(int ms) {
  constexpr int kSliceMs = 100;
  bool ready = false;
  if (conn_) {
    pollfd reply{mpd_connection_get_fd(conn_.get()), POLLIN, 0};
    for (int waited = 0; waited < ms && !ready && !quitting(); waited += kSliceMs)
      ready = poll(&reply, 1, std::min(kSliceMs, ms - waited)) > 0;
  }
  deadline_ = Clock::now() + std::chrono::milliseconds(timeoutMs_);
  return ready;
}

mpd_pair* MpdLink::nextPair() {
  if (!conn_) return nullptr;
  if (quitting()) {
    drop("cancelled: the program ends");
    return nullptr;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
  if (left.count() <= 0) {
    drop("no complete reply within " + std::to_string(timeoutMs_ / 1000) + " s");
    return nullptr;
  }
  // Each read waits only for what is left of the exchange's time.
  const unsigned wait = wholeSeconds(left.count());
  if (wait != waitMs_) mpd_connection_set_timeout(conn_.get(), waitMs_ = wait);
  return mpd_recv_pair(conn_.get());
}

void MpdLink::returnPair(mpd_pair* pair) { mpd_return_pair(conn_.get(), pair); }

bool MpdLink::check() {
  if (!conn_) return false;
  const mpd_error error = mpd_connection_get_error(conn_.get());
  if (error == MPD_ERROR_SUCCESS) return true;
  lastError_ = mpd_connection_get_error_message(conn_.get());
  if (error == MPD_ERROR_SERVER && mpd_connection_clear_error(conn_.get())) return false;
  drop(lastError_);
  return false;
}

bool MpdLink::finish(bool sent) {
  if (!conn_) return false;
  if (sent) {
    while (mpd_pair* pair = nextPair()) returnPair(pair);
  }
  return check() && sent;
}

bool MpdLink::askShownTags() {
  return begin() && finish(mpd_send_enable_tag_types(conn_.get(), shownTags(), shownTagCount()));
}

void MpdLink::close() {
  conn_.reset();
  lostReported_ = true;  // closed on purpose; no retry message
}
