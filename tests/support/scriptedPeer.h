// A peer on loopback that greets like mpd and answers each command line with
// what a script returns: for the replies a real daemon never sends. It takes
// one client at a time, any number of them in turn.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class ScriptedPeer {
public:
  // The reply to one command line on the given connection (0 the first).
  using Script = std::function<std::string(const std::string& line, int connection)>;
  // Replies with a meaning of their own: lines without end, until the client
  // goes; or the connection closed without an answer.
  static const std::string kEndless;
  static const std::string kClose;

  explicit ScriptedPeer(Script script);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  int port() const { return port_; }
  // Connections accepted so far.
  int connections() const { return connections_; }

private:
  void serve();
  void serveClient(int fd, int connection);

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
