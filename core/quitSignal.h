// SIGTERM and SIGINT reach the program as a window close (a detach): the
// handler only raises a flag that the frame loop reads as its event.
#pragma once

void installQuitSignals();
// True once after each signal.
bool takeQuitSignal();
// A signal has come that the frame loop has not taken yet.
bool quitSignalPending();
