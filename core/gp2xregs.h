// Device control: the handheld's CPU clock and screen switch. On this build it
// only reports what it would do; the frame loop stops flipping while the
// screen is off.
#pragma once

class GP2XRegs {
public:
  GP2XRegs();
  ~GP2XRegs();
  void setClock(unsigned int mhz);
  void toggleScreen();

  bool screenOff = false;
};
