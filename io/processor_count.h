#pragma once

#include <cstdint>

namespace quillo {

// The processors this process may run on (its affinity mask, which taskset and cgroup
// limits narrow), at least 1.
std::int32_t availableProcessors();

}  // namespace quillo
