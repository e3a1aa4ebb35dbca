// Many songs into the queue in command lists: everything the daemon has
// arrives in order, a refused entry anywhere in a list is skipped and the
// rest still go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dummyScreen.h"
#include "tests/support/testMpd.h"

namespace {

TEST(AddAll, AddsWhatTheDaemonHasAndSkipsWhatItRefuses) {
  TestMpd mpd;
  auto conn = mpd.connect();
  std::vector<std::string> library;
  ASSERT_TRUE(conn->listAll("", library));
  ASSERT_GE(library.size(), 3u);
  const std::string gone = "no/such/song.ogg";

  // n songs of the library in turn, with the missing one at the given places.
  auto uris = [&](size_t n, std::vector<size_t> missingAt) {
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) out.push_back(library[i % library.size()]);
    for (size_t at : missingAt) out.insert(out.begin() + static_cast<long>(at), gone);
    return out;
  };
  struct Case {
    const char* name;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"nothing", {}},
      {"three", uris(3, {})},
      {"missing first", uris(3, {0})},
      {"missing in the middle", uris(3, {1})},
      {"missing last", uris(3, {3})},
      {"every other missing", uris(3, {0, 2, 4, 6})},
      {"many, missing among them", uris(1200, {0, 499, 500, 1000, 1203})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(conn->clear());
    std::vector<std::string> expected;
    for (const auto& uri : c.sent)
      if (uri != gone) expected.push_back(uri);
    EXPECT_EQ(conn->addAll(c.sent), static_cast<int>(expected.size()));
    EXPECT_EQ(queueFiles(*conn), expected);
    EXPECT_TRUE(conn->alive());
  }
}

}  // namespace
