// A peer on loopback that greets like mpd and answers each command line with
// what a script returns: for the replies a real daemon never sends. Each
// client is served on its own thread, as the daemon serves them.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class ScriptedPeer {
public:
  // The reply to one command line on the given connection (0 the first).
  using Script = std::function<std::string(const std::string& line, int connection)>;
  // Replies with a meaning of their own: lines without end, until the client
  // goes; the connection closed without an answer; no answer at all (the
  // peer goes on reading).
  static const std::string kEndless;
  static const std::string kClose;
  static const std::string kSilent;

  // How the peer talks besides what it says.
  struct Manner {
    int bytesPerSecond = 0;  // 0: as fast as the socket takes them
  };

  explicit ScriptedPeer(Script script);
  ScriptedPeer(Script script, Manner manner);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  int port() const { return port_; }
  // Connections accepted from now on are closed right after the greeting.
  void closeAfterGreeting(bool on) { closeAfterGreeting_ = on; }
  // Connections accepted so far.
  int connections() const { return connections_; }

private:
  void serve();
  void serveClient(int fd, int connection);
  bool sendPaced(int fd, const std::string& text) const;

  Script script_;
  Manner manner_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> closeAfterGreeting_{false};
  std::thread thread_;
  std::vector<std::thread> clients_;  // the serving thread's until it ends
};
