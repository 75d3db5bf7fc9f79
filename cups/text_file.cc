/*
 * Reads until end of file in chunks, giving up once a size limit would be passed. The path version
 * opens and vets the file, then hands its descriptor to the other reader and prefixes any problem
 * with the path.
 */
#include "cups/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bidicups {

bool ReadTextDescriptor(int fd, size_t max_bytes, std::string* text, std::string* problem) {
  text->clear();
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *problem = std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    // Checked before appending, so *text never exceeds the limit: with 10000, a second chunk of
    // 1808 bytes after 8192 fits, 1809 fails.
    if (text->size() + static_cast<size_t>(got) > max_bytes) {
      *problem = "larger than " + std::to_string(max_bytes) + " bytes";
      return false;
    }
    text->append(buffer, static_cast<size_t>(got));
  }
}

bool ReadTextFile(const std::string& path, size_t max_bytes, std::string* text,
                  std::string* problem) {
  // O_NONBLOCK lets a FIFO without a writer open at once, so fstat can reject it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *problem = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (!ok) {
    *problem = path + ": not a regular file";
  } else if (!ReadTextDescriptor(fd, max_bytes, text, problem)) {
    *problem = path + ": " + *problem;
    ok = false;
  }
  ::close(fd);
  return ok;
}

}  // namespace bidicups
