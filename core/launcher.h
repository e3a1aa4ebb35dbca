// Starts the music daemon installed beside the program and reports whether
// one is available.
#pragma once

// The launcher's exit-status byte means a daemon is available: 0 (started,
// or the launcher ended by a signal) or 1 (one already answers, or the exec
// failed).
bool daemonAvailable(int exitByte);

struct LaunchResult {
  bool mpdOk = false;
  // This run's launcher started the daemon (it exited with 0).
  bool startedDaemon = false;
  // -1 to go on; otherwise the program ends with this status (fork or wait failed).
  int exitStatus = -1;
};

// Forks; the child loads its settings, checks the daemon paths and execs
// cwd + "/mpd/mpd --no-create-db mpd.conf". The parent waits for it and
// prints "child exit status N".
LaunchResult launchDaemon();

// Stops the daemon the launcher started, by its pid file
// (cwd + "/mpd/mpd --kill mpd.conf"), and waits for the launcher.
void stopStartedDaemon();
