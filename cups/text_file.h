// Reading a whole text file of bounded size (a job's command file, a queue's PPD).
#pragma once

#include <cstddef>
#include <string>

namespace bidicups {

// Reads the regular file at path (never blocking on a FIFO) into *text. False with *problem for a file that
// cannot be read, is not a regular file or is larger than max_bytes.
bool ReadTextFile(const std::string& path, size_t max_bytes, std::string* text,
                  std::string* problem);
// The same from an open descriptor (standard input), up to max_bytes.
bool ReadTextDescriptor(int fd, size_t max_bytes, std::string* text, std::string* problem);

}  // namespace bidicups
