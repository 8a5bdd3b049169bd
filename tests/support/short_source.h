#pragma once

#include <cstdint>
#include <memory>

#include "io/memory_file_system.h"
#include "tests/support/recording.h"

namespace quillo::testing {

// A source whose data stops after `available` bytes: it simply ends there, or, with
// `readError`, a read there fails.
inline std::shared_ptr<MemoryFile> shortSource(const Bytes& bytes, std::size_t available,
                                               bool readError) {
  if (readError) return makeMemoryFile(bytes, -1, static_cast<std::int64_t>(available));
  return makeMemoryFile(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(available)));
}

}  // namespace quillo::testing
