// The one rule for which status the screens read in a frame.
#include <gtest/gtest.h>

#include "core/commands.h"
#include "core/statusHandOut.h"

namespace {

struct Frame {
  const char* name;
  int threadChanges;
  bool threadStatus;
  int localChanges;
  bool localStatus;
  int wantChanges;
  enum { None, Thread, Local } wantStatus;
};

}  // namespace

TEST(StatusHandOut, TheUnionOfBitsWithTheFreshestStatus) {
  mpd_Status thread;
  mpd_Status local;
  const Frame frames[] = {
      {"only the thread saw changes", CHANGE_STATE, true, 0, false, CHANGE_STATE, Frame::Thread},
      {"the loop changed the volume while another client paused", CHANGE_STATE, true,
       CHANGE_VOLUME, true, CHANGE_STATE | CHANGE_VOLUME, Frame::Local},
      {"a song change in the frame of a random toggle", CHANGE_SONG | CHANGE_ELAPSED, true,
       CHANGE_RANDOM, true, CHANGE_SONG | CHANGE_ELAPSED | CHANGE_RANDOM, Frame::Local},
      {"the loop's fetch gave no reply", CHANGE_STATE, true, CHANGE_VOLUME, false,
       CHANGE_STATE | CHANGE_VOLUME, Frame::Thread},
      {"a quiet frame", 0, true, 0, false, 0, Frame::Thread},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.name);
    StatusHandOut handOut;
    handOut.take(f.threadChanges, f.threadStatus ? &thread : nullptr, f.localChanges,
                 f.localStatus ? &local : nullptr);
    EXPECT_EQ(handOut.changes(), f.wantChanges);
    const mpd_Status* want = f.wantStatus == Frame::Thread  ? &thread
                             : f.wantStatus == Frame::Local ? &local
                                                            : nullptr;
    EXPECT_EQ(handOut.status(), want);
  }
}

TEST(StatusHandOut, TheLinkComingBackRepaintsEverything) {
  mpd_Status status;
  StatusHandOut handOut;
  handOut.take(CHANGE_ELAPSED, &status, 0, nullptr);
  EXPECT_EQ(handOut.changes(), CHANGE_ELAPSED);
  handOut.take(0, nullptr, 0, nullptr);  // the daemon is gone
  EXPECT_EQ(handOut.changes(), 0);
  EXPECT_EQ(handOut.status(), nullptr);
  handOut.take(0, nullptr, 0, nullptr);
  // It answers again with the very values it had: every screen still
  // hears of it, to replace what it showed while the link was down.
  handOut.take(0, &status, 0, nullptr);
  EXPECT_EQ(handOut.changes(), allChangeBits());
  EXPECT_EQ(handOut.status(), &status);
  handOut.take(0, &status, 0, nullptr);
  EXPECT_EQ(handOut.changes(), 0);
}
