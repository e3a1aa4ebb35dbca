// The device-control stub only reports; the screen flag is what the frame
// loop reads.
#include "core/gp2xregs.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The body is a plain function pointer, so a lambda passed here cannot capture and reaches the
// object only through its argument.
std::string printedBy(void (*body)(GP2XRegs&), GP2XRegs& regs) {
  // Text still buffered from earlier would otherwise be flushed into the capture and break the
  // exact comparison.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  body(regs);
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(GP2XRegsTest, SetClockPrintsOneLine) {
  GP2XRegs regs;
  EXPECT_EQ(printedBy([](GP2XRegs& r) { r.setClock(0); }, regs), "setting clock to 0\n");
  EXPECT_EQ(printedBy([](GP2XRegs& r) { r.setClock(266); }, regs), "setting clock to 266\n");
  EXPECT_FALSE(regs.screenOff);
}

TEST(GP2XRegsTest, ToggleScreenFlipsTheFlag) {
  GP2XRegs regs;
  EXPECT_FALSE(regs.screenOff);
  EXPECT_EQ(printedBy([](GP2XRegs& r) { r.toggleScreen(); }, regs),
            "We would be toggleing the screen now\n");
  EXPECT_TRUE(regs.screenOff);
  // The message is the same in both directions, so only the flag, false to true to false, tells
  // them apart.
  EXPECT_EQ(printedBy([](GP2XRegs& r) { r.toggleScreen(); }, regs),
            "We would be toggleing the screen now\n");
  EXPECT_FALSE(regs.screenOff);
}

}  // namespace
