// SleepMs: the way every thread of the system pauses and polls. It sleeps until a
// deadline on the monotonic clock, so it never returns early, whatever signals arrive in
// between, and is not affected by changes of the wall-clock time.
#pragma once

#include <cstdint>

namespace support {

void SleepMs(uint32_t milliseconds);

}  // namespace support
