// The system tick count: milliseconds since boot, suspend included (CLOCK_BOOTTIME), cut
// to 32 bits so that it wraps about every 49.7 days. It is the one clock that the service
// and all its client processes share, so ticks written by one process can be compared
// with ticks read by another; compare them by unsigned difference.
#pragma once

#include <cstdint>

namespace platform {

uint32_t TickCount();

}  // namespace platform
