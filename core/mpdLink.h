// The link to the daemon under the commands: one libmpdclient connection,
// the deadline of every exchange, and the rationing of reconnects. A
// transport fault closes the socket; a server error (ACK) is cleared and the
// connection goes on. A connection is opened and set up by mpdHandshake.
// Not locked: its owner serialises the exchanges.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "core/mpdHandshake.h"

struct mpd_pair;

class MpdLink {
public:
  // Connects at once, the set-up bounded by one time-out as a whole; a
  // failed connect leaves the link closed. host "" and port 0 take
  // libmpdclient's defaults. timeoutSeconds bounds every exchange as a
  // whole, also while a reply keeps arriving.
  MpdLink(const std::string& host, int port, int timeoutSeconds);
  ~MpdLink();
  MpdLink(const MpdLink&) = delete;
  MpdLink& operator=(const MpdLink&) = delete;

  bool alive() const { return conn_ != nullptr; }
  // Lets the next exchange on a closed link try one new connect. Its owner
  // calls this at its own pace, so a dead daemon costs at most one attempt
  // each; a failed attempt also holds the next back briefly.
  void allowReconnect() { reconnectAllowed_ = true; }
  // The daemon's message of the last failed exchange (ACK or transport).
  const std::string& lastError() const { return lastError_; }
  // Counts the connections opened: state kept per connection compares it.
  unsigned generation() const { return generation_; }
  // Once quit is set, reads and set-ups give up at once (a background job's
  // flag: its listing must not keep the program from ending).
  void stopWhen(const std::atomic<bool>* quit) { quit_ = quit; }

  // A new connection, opened and set up within the reconnect budget as a
  // whole, a status answered included. Reads nothing that changes after
  // construction, so an owner that guards the link with a lock runs this
  // without it; quit ends the wait.
  MpdHandshake reopen(const std::atomic<bool>* quit) const;
  // Takes a connection from reopen() in place of a lost one (a link that
  // came back meanwhile keeps its own). True when the link is up.
  bool adopt(MpdHandshake fresh);

  // Starts an exchange: reconnects when allowed, drops a socket the daemon
  // closed while it was idle, and sets the exchange's deadline. False when
  // there is no connection to use.
  bool begin();
  // The connection of the exchange begun; valid while alive().
  mpd_connection* raw() const { return conn_.get(); }
  // Waits up to ms for the reply to a command the daemon answers only when
  // something happens ("idle"), in slices that quit ends. The exchange's
  // deadline starts again after the wait. True when the reply has begun.
  bool awaitReply(int ms);
  // The next pair of the reply; null at its end, on an error and once the
  // deadline has passed (which closes the connection).
  mpd_pair* nextPair();
  void returnPair(mpd_pair* pair);
  // Reads the connection's error after an exchange: an ACK is cleared and the
  // connection goes on; anything else closes it. True when no error.
  bool check();
  // Reads the rest of the reply and checks it; false when sending failed.
  bool finish(bool sent);
  // Asks again for only the tags the screens show, after a command that
  // changed the selection.
  bool askShownTags();
  // Closes the socket on purpose (the daemon was told to end): no message.
  void close();

private:
  // The deadline is looked at once per reply line: a monotonic clock of a
  // few milliseconds' resolution costs a fraction of the precise one.
  struct Clock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<Clock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
  };

  void take(MpdConnectionPtr conn);
  void failed(const std::string& why);
  void drop(const std::string& why);
  bool quitting() const { return quit_ && quit_->load(); }

  // Never changed after construction: reopen() reads them without a lock.
  const std::string host_;
  const unsigned port_;
  const unsigned timeoutMs_;
  MpdConnectionPtr conn_;
  const std::atomic<bool>* quit_ = nullptr;
  bool reconnectAllowed_ = false;
  bool lostReported_ = false;
  unsigned generation_ = 0;
  Clock::time_point retryAfter_{};
  Clock::time_point deadline_{};
  unsigned waitMs_ = 0;  // the client library's wait for one read, as last set
  std::string lastError_;
};
