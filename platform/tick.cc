/*
 * Reads the boot clock afresh on each call and keeps no state.
 */
#include "platform/tick.h"

#include <time.h>

namespace platform {

uint32_t TickCount() {
  struct timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  const uint64_t milliseconds =
      static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
  // 4294967296 ms becomes 0 again.
  return static_cast<uint32_t>(milliseconds);
}

}  // namespace platform
