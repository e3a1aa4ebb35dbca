// Song paths packed with their folders shared: every path comes back as it
// went in, in its place.
#include "library/pathList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PathListTest, EveryPathComesBackInItsPlace) {
  std::vector<std::string> paths = {
      "Artist/Album/01 Song.ogg", "no folder.ogg", "", "/at the root.ogg",
      "Artist/Album/02 Song.ogg", "folder only/", "http://host:1/radio/", "Artist/Album/",
      "Ça/Déjà 'Vu'/\"quoted\".flac", "a//b.ogg",
  };
  // Enough folders to grow the table several times, each used twice apart.
  for (int i = 0; i < 3000; ++i)
    paths.push_back("Artist " + std::to_string(i % 1500) + "/Album/" + std::to_string(i) + ".ogg");
  PathList list;
  for (const std::string& path : paths) list.push_back(path);
  ASSERT_EQ(list.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) ASSERT_EQ(list[i], paths[i]) << i;
  EXPECT_TRUE(list == paths);
  paths.back() += "x";
  EXPECT_FALSE(list == paths);
}

}  // namespace
