// Opening a connection to the daemon and setting it up (greeting, password,
// only the tags the screens show) on the bare socket, under one deadline for
// the whole: the client library's own connect waits a whole time-out per
// step and goes on calling on a socket the peer has closed. Only a
// connection that came through every step is handed to the client library.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include <mpd/tag.h>

struct mpd_connection;

struct MpdConnectionCloser {
  void operator()(mpd_connection* conn) const;
};
using MpdConnectionPtr = std::unique_ptr<mpd_connection, MpdConnectionCloser>;

// A connection ready for commands, or why there is none.
struct MpdHandshake {
  MpdConnectionPtr conn;
  std::string error;
};

// Whether the set-up ends with a status exchange: a link opened again after
// a fault is handed over only once the daemon answers what its owner asks
// next, so a daemon that greets but answers nothing else costs the owner
// nothing.
enum class StatusProbe { Skip, Ask };

// host "" and port 0 take the client library's defaults (MPD_HOST, MPD_PORT).
// Gives up once budget has passed, or as soon as quit is set or a quit
// signal is pending: no new link is worth waiting for then.
MpdHandshake openMpd(const std::string& host, unsigned port, std::chrono::milliseconds budget,
                     StatusProbe probe, const std::atomic<bool>* quit);

// The tags the screens show: every connection asks for only these, so a long
// tag nobody reads cannot break a reply.
const mpd_tag_type* shownTags();
unsigned shownTagCount();
