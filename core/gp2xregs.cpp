/*
 * Both calls print a line; the only state is `screenOff`, flipped by each toggle.
 */
#include "core/gp2xregs.h"

#include <cstdio>

GP2XRegs::GP2XRegs() = default;

GP2XRegs::~GP2XRegs() = default;

void GP2XRegs::setClock(unsigned int mhz) { std::printf("setting clock to %u\n", mhz); }

void GP2XRegs::toggleScreen() {
  std::printf("We would be toggleing the screen now\n");
  screenOff = !screenOff;
}
