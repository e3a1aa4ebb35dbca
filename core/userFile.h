// Files that a user or another program can put in the folders we read
// (bookmarks, language and skin files, fonts, images): opened without
// blocking, so a named pipe or a device never waits for a writer, taken
// only when they are regular files, and only up to a size bound.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Bounds far above any real file of the kind, far below what would hurt.
constexpr std::size_t kUserTextBytes = std::size_t{1} << 20;   // settings, language, bookmark
constexpr std::size_t kUserImageBytes = std::size_t{16} << 20;  // skin and keyboard images
constexpr std::size_t kUserFontBytes = std::size_t{64} << 20;   // a whole CJK font

// A descriptor (blocking again, close-on-exec) on the regular file at path
// when it holds at most maxBytes; -1 otherwise, with the reason in why.
int openUserFile(const std::string& path, std::size_t maxBytes, std::string* why = nullptr);

// The whole file, or nothing (the reason in why).
std::optional<std::string> readUserFile(const std::string& path, std::size_t maxBytes,
                                        std::string* why = nullptr);

// The file would be read by readUserFile.
bool isUserFile(const std::string& path, std::size_t maxBytes);
