// Seeking by a held key or touch, as the queue and the full-screen view do.
#pragma once

// The step in seconds for how long the key or touch has been held
// (microseconds): it grows the longer the hold.
int seekStep(long holdTime);

// Where a seek by seconds from elapsed lands: computed wide and kept inside
// the song (0 to total, when the length is known), since a negative target
// would reach the daemon as a huge unsigned one.
int seekTarget(int elapsed, int seconds, int total);
