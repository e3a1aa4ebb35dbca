#include "core/mpdLink.h"

#include <mpd/client.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cstdio>

namespace {

// The tags the screens show; the daemon sends no others, so a long tag
// nobody reads cannot break a reply.
const mpd_tag_type kShownTags[] = {
    MPD_TAG_ARTIST, MPD_TAG_ALBUM,    MPD_TAG_TITLE,     MPD_TAG_TRACK,
    MPD_TAG_NAME,   MPD_TAG_GENRE,    MPD_TAG_DATE,      MPD_TAG_COMPOSER,
    MPD_TAG_PERFORMER, MPD_TAG_COMMENT, MPD_TAG_DISC,
};

// libmpdclient's own default when no time-out is configured.
constexpr unsigned kDefaultTimeoutMs = 30000;
// A reconnect waits this long at most for the greeting: a stopped daemon
// whose kernel still accepts must not freeze the frame for a whole time-out.
constexpr unsigned kReconnectWaitMs = 1000;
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

void MpdLink::Closer::operator()(mpd_connection* conn) const { mpd_connection_free(conn); }

MpdLink::MpdLink(const std::string& host, int port, int timeoutSeconds)
    : host_(host),
      port_(port > 0 ? static_cast<unsigned>(port) : 0u),
      timeoutMs_(timeoutSeconds > 0 ? static_cast<unsigned>(timeoutSeconds) * 1000u
                                    : kDefaultTimeoutMs) {
  open(timeoutMs_);
}

MpdLink::~MpdLink() = default;

bool MpdLink::open(unsigned timeoutMs) {
  conn_.reset(mpd_connection_new(host_.empty() ? nullptr : host_.c_str(), port_,
                                 wholeSeconds(timeoutMs)));
  if (!conn_ || mpd_connection_get_error(conn_.get()) != MPD_ERROR_SUCCESS) {
    lastError_ = conn_ ? mpd_connection_get_error_message(conn_.get()) : "out of memory";
    // Said once per lost link, not on every retry.
    if (!lostReported_) std::printf("Unable to connect to mpd: %s\n", lastError_.c_str());
    lostReported_ = true;
    conn_.reset();
    return false;
  }
  mpd_connection_set_timeout(conn_.get(), waitMs_ = wholeSeconds(timeoutMs_));
  ++generation_;
  // Commands go out at once: "idle" and "noidle" back to back must not wait
  // for the daemon's delayed acknowledgement. (A local socket refuses this.)
  const int one = 1;
  setsockopt(mpd_connection_get_fd(conn_.get()), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A daemon too old for tag selection answers with an ACK; it then sends all.
  begin();
  if (!finish(mpd_send_clear_tag_types(conn_.get()))) return conn_ != nullptr;
  askShownTags();
  return conn_ != nullptr;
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
  const Clock::time_point now = Clock::now();
  if (!conn_) {
    if (!reconnectAllowed_ || now < retryAfter_) {
      if (lastError_.empty()) lastError_ = "no connection to mpd";
      return false;
    }
    reconnectAllowed_ = false;
    if (!open(std::min(timeoutMs_, kReconnectWaitMs))) {
      retryAfter_ = Clock::now() + kRetryPause;
      return false;
    }
    std::printf("Connected to mpd again\n");
    lostReported_ = false;
  }
  deadline_ = Clock::now() + std::chrono::milliseconds(timeoutMs_);
  return true;
}

mpd_pair* MpdLink::nextPair() {
  if (!conn_) return nullptr;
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
  return begin() && finish(mpd_send_enable_tag_types(conn_.get(), kShownTags,
                                                     sizeof kShownTags / sizeof kShownTags[0]));
}

void MpdLink::close() {
  conn_.reset();
  lostReported_ = true;  // closed on purpose; no retry message
}
