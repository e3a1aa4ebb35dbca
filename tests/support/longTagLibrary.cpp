/*
 * Has sox synthesise three half-minute tones, their tags passed through one scratch file rewritten
 * before each call.
 */
#include "tests/support/longTagLibrary.h"

#include <cstdio>

#include "tests/support/testMpd.h"

bool writeLongTagLibrary(const std::string& dir) {
  const std::string longText(5000, 'x');
  const struct {
    const char* file;
    std::string tags;
  } songs[] = {
      {"plain.ogg", "TITLE=Plain\n"},
      {"longtitle.ogg", "TITLE=" + longText + "\n"},
      {"longlabel.ogg", "TITLE=Labelled\nLABEL=" + longText + "\n"},
  };
  const std::string tags = dir + "/tags";
  for (const auto& song : songs) {
    writeFile(tags, song.tags);
    int status = 0;
    runCommand("sox -q -n -r 8000 -c 1 --comment-file '" + tags + "' '" + dir + "/" + song.file +
                   "' synth 30 sine 440",
               &status);
    // The first failure ends the work: songs already made and the scratch tags file stay in dir.
    if (status != 0) return false;
  }
  std::remove(tags.c_str());
  return true;
}
