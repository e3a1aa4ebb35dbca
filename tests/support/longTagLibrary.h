// A small music library with tag lines longer than the client library reads
// in one line (4 KiB), for the link's fault tests.
#pragma once

#include <string>

// Writes into dir: "plain.ogg" (title "Plain"), "longtitle.ogg" (a
// 5,000-byte title) and "longlabel.ogg" (title "Labelled", a 5,000-byte
// label, a tag no screen shows). False when a file could not be made.
bool writeLongTagLibrary(const std::string& dir);
