#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace quillo {

// Reads and writes on a file descriptor, tried again when a signal interrupts them: what
// every device over a descriptor does. A read gives the count (0 at the end) or -1; a
// write gives a count above 0 or -1.
inline std::int64_t readRetrying(int fd, std::uint8_t* dst, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, dst, size);
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

inline std::int64_t writeRetrying(int fd, const std::uint8_t* src, std::size_t size) {
  for (;;) {
    const ssize_t n = ::write(fd, src, size);
    if (n > 0) return n;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// A write of all `size` bytes, or false.
inline bool writeAll(int fd, const std::uint8_t* src, std::size_t size) {
  while (size > 0) {
    const std::int64_t n = writeRetrying(fd, src, size);
    if (n <= 0) return false;
    src += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace quillo
