// Writes a file whole or not at all: a temporary file in the same directory,
// every write and the close checked, fsynced, then renamed over the old one.
#pragma once

#include <string>

// False when any step failed; the old file is then untouched.
bool writeFileAtomically(const std::string& path, const std::string& content);
