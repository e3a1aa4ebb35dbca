// The test harness's daemon ports: a port one test process holds is given to
// no other while it lives, or the other test's daemon answers in its place.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>

#include "tests/support/testMpd.h"

TEST(TestPorts, NoTwoLiveProcessesShareAPort) {
  constexpr int kEach = 400;
  int ports[2], done[2];
  ASSERT_EQ(pipe(ports), 0);
  ASSERT_EQ(pipe(done), 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ports[0]);
    close(done[1]);
    for (int i = 0; i < kEach; ++i) {
      const int port = TestMpd::freePort();
      if (write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
    }
    close(ports[1]);
    char c;
    while (read(done[0], &c, 1) > 0) {
    }
    _exit(0);  // the leases end with the process
  }
  close(ports[1]);
  close(done[0]);
  std::set<int> theirs;
  int port = 0;
  while (read(ports[0], &port, sizeof port) == sizeof port) theirs.insert(port);
  close(ports[0]);
  EXPECT_EQ(theirs.size(), static_cast<size_t>(kEach));

  std::vector<int> shared;
  std::set<int> mine;
  for (int i = 0; i < kEach; ++i) {
    port = TestMpd::freePort();
    mine.insert(port);
    if (theirs.count(port)) shared.push_back(port);
  }
  close(done[1]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(mine.size(), static_cast<size_t>(kEach));
  EXPECT_TRUE(shared.empty()) << shared.size() << " ports given to both, the first "
                              << shared.front();
}
