/*
 * Counts the processors in the affinity mask; if that fails, takes the hardware's count, and 1
 * where that is unknown (0).
 */
#include "io/processor_count.h"

#include <sched.h>

#include <thread>

namespace quillo {

std::int32_t availableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned known = std::thread::hardware_concurrency();
  return known > 0 ? static_cast<std::int32_t>(known) : 1;
}

}  // namespace quillo
