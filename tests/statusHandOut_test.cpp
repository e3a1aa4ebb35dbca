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

TEST(StatusHandOut, TheLinkComingBackRepaintsEverythingButAnUnchangedDatabase) {
  // Every field a screen shows from, named here rather than taken from
  // allChangeBits(), so a bit left out of the repaint is caught.
  const int everyShownField = CHANGE_SONG | CHANGE_PLAYLIST | CHANGE_REPEAT | CHANGE_RANDOM |
                              CHANGE_BITRATE | CHANGE_ELAPSED | CHANGE_VOLUME | CHANGE_STATE |
                              CHANGE_SAMPLERATE;
  const struct {
    const char* name;
    long long stampBefore, stampAfter;
    bool databaseBit;
  } cases[] = {
      {"the same database", 1700000000, 1700000000, false},
      {"updated while the link was down", 1700000000, 1700000123, true},
      {"the stamp cannot be read again", 1700000000, -1, true},
      {"never known", -1, 1700000000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    long long stamp = c.stampBefore;
    int reads = 0;
    StatusHandOut handOut([&] {
      ++reads;
      return stamp;
    });
    mpd_Status status;
    handOut.take(allChangeBits(), &status, 0, nullptr);  // the first status
    handOut.take(CHANGE_ELAPSED, &status, 0, nullptr);
    EXPECT_EQ(handOut.changes(), CHANGE_ELAPSED);
    EXPECT_EQ(reads, 1);  // not once a frame
    handOut.take(0, nullptr, 0, nullptr);  // the daemon is gone
    EXPECT_EQ(handOut.changes(), 0);
    EXPECT_EQ(handOut.status(), nullptr);
    handOut.take(0, nullptr, 0, nullptr);
    stamp = c.stampAfter;
    // It answers again with the very values it had: every screen still
    // hears of it, to replace what it showed while the link was down.
    handOut.take(0, &status, 0, nullptr);
    EXPECT_EQ(handOut.changes(), everyShownField | (c.databaseBit ? CHANGE_DB_UPDATE : 0));
    EXPECT_EQ(handOut.status(), &status);
    handOut.take(0, &status, 0, nullptr);
    EXPECT_EQ(handOut.changes(), 0);
    EXPECT_EQ(reads, 2);
  }
}

// The screens heard of an update of the daemon's when it ended; the link's
// return after it compares with the database as it was then.
TEST(StatusHandOut, AnUpdateSeenEndingIsNotHandedOutAgainAfterABlip) {
  long long stamp = 1700000000;
  StatusHandOut handOut([&] { return stamp; });
  mpd_Status idle, updating;
  updating.updatingDb = 4;
  handOut.take(allChangeBits(), &idle, 0, nullptr);
  handOut.take(CHANGE_DB_UPDATE, &updating, 0, nullptr);
  stamp = 1700000456;
  handOut.take(CHANGE_DB_UPDATE, &idle, 0, nullptr);
  EXPECT_EQ(handOut.changes(), CHANGE_DB_UPDATE);
  handOut.take(0, nullptr, 0, nullptr);
  handOut.take(0, &idle, 0, nullptr);
  EXPECT_EQ(handOut.changes() & CHANGE_DB_UPDATE, 0);
}

// Without a source of the stamp nothing can be told: the bit comes.
TEST(StatusHandOut, WithoutAStampTheReturnBringsTheDatabaseBit) {
  StatusHandOut handOut;
  mpd_Status status;
  handOut.take(CHANGE_ELAPSED, &status, 0, nullptr);
  handOut.take(0, nullptr, 0, nullptr);
  handOut.take(0, &status, 0, nullptr);
  EXPECT_EQ(handOut.changes(), allChangeBits());
}
