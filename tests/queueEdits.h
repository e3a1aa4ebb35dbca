// What the queue tests compare the program's copy of the queue with: the
// daemon's own listing read by mpc, after edits another client makes over a
// plain socket of its own. The edits run in this order from a queue of 200
// entries (the shared library twenty times over).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testMpd.h"

struct DaemonEntry {
  int id = -1;
  std::string file;
  std::string title;  // as the daemon has it: empty without a title tag
  std::string artist;
};

// The queue as mpc lists it.
inline std::vector<DaemonEntry> daemonQueue(const TestMpd& mpd) {
  std::istringstream lines(mpd.mpc("-f '%id%\t%file%\t%title%\t%artist%' playlist"));
  std::vector<DaemonEntry> out;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
    fields.resize(4);
    DaemonEntry entry;
    entry.id = std::stoi(fields[0]);
    entry.file = fields[1];
    entry.title = fields[2];
    entry.artist = fields[3];
    out.push_back(entry);
  }
  return out;
}

// Sends each line as one command of its own client; the replies joined
// ("OK\n" per command when all went well, every line of the reply too when
// withReplies).
inline std::string sendRaw(const TestMpd& mpd, const std::string& commands,
                           bool withReplies = false) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(mpd.port()));
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) close(fd);
    return "no connection";
  }
  std::string pending;
  auto readLine = [&]() {
    char buffer[512];
    for (size_t end; ; ) {
      if ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end + 1);
        pending.erase(0, end + 1);
        return line;
      }
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return std::string("closed\n");
      pending.append(buffer, static_cast<size_t>(n));
    }
  };
  readLine();  // the greeting
  std::string replies;
  std::istringstream lines(commands);
  for (std::string command; std::getline(lines, command);) {
    command += '\n';
    if (write(fd, command.data(), command.size()) < 0) break;
    for (std::string reply;;) {
      reply = readLine();
      if (reply == "OK\n" || reply.rfind("ACK", 0) == 0 || reply == "closed\n") {
        replies += reply;
        break;
      }
      if (withReplies) replies += reply;
    }
  }
  close(fd);
  return replies;
}

// The queue read over a plain socket, which takes lines of any length.
inline std::vector<DaemonEntry> daemonQueueRaw(const TestMpd& mpd) {
  std::istringstream lines(sendRaw(mpd, "playlistinfo", true));
  std::vector<DaemonEntry> out;
  for (std::string line; std::getline(lines, line);) {
    auto value = [&line](const char* name) {
      const std::string prefix = std::string(name) + ": ";
      return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string();
    };
    if (line.rfind("file: ", 0) == 0) {
      out.emplace_back();
      out.back().file = value("file");
    } else if (!out.empty() && line.rfind("Title: ", 0) == 0) {
      out.back().title = value("Title");
    } else if (!out.empty() && line.rfind("Artist: ", 0) == 0) {
      out.back().artist = value("Artist");
    } else if (!out.empty() && line.rfind("Id: ", 0) == 0) {
      out.back().id = std::stoi(value("Id"));
    }
  }
  return out;
}

struct QueueEdit {
  const char* name;
  const char* commands;  // raw protocol, one command per line
  // At most this many entries read again (-1: any number); the current song,
  // when the edit moved it, is always read again (a stream's title changes).
  int readAgain = -1;
};

// In order, from 200 entries with the current song at 100.
const QueueEdit kQueueEdits[] = {
    {"append one", "add \"misc/untagged.ogg\"", 1},
    {"insert at the top", "addid \"misc/untagged.ogg\" 0", 2},
    {"bulk add of a folder at a position", "add \"Aurora Vale\" 5"},
    {"delete near the top", "delete 1", 1},
    {"two deletes", "delete 3\ndelete 50", 1},
    {"range delete", "delete 10:30", 1},
    {"move one down", "move 2 150", 1},
    {"range move down", "move 10:20 100", 1},
    {"range move up", "move 150:170 0", 1},
    {"swap", "swap 3 170"},
    {"shuffle a range", "shuffle 20:80"},
    {"shuffle all", "shuffle"},
    {"priorities of a range", "prio 10 5:9"},
    {"bulk add at the top", "add \"Kraftstrom\" 0"},
    {"append a stream", "add \"http://127.0.0.1:1/s.ogg\""},
    {"a stored playlist in part at a position", "save part\nload part 0:5 2\nrm part"},
    {"several kinds at once", "delete 0\nmove 5 40\nswap 1 2\naddid \"misc/untagged.ogg\" 3"},
    {"clear and refill", "clear\nadd \"Aurora Vale\""},
    {"clear", "clear"},
};
