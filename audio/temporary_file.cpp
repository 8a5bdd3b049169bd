/*
 * Keeps scratch data in a file that the open descriptor alone holds on to. create must succeed
 * before writeAt and readAt can move any bytes; both take explicit offsets, so they share no file
 * position and may run in any order.
 */
#include "audio/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quillo {

bool TemporaryFile::create(std::string& failure) {
  // Drops an earlier file, so a repeated create starts empty.
  close();
  const char* env = std::getenv("TMPDIR");
  const std::string folder = env && *env ? env : "/tmp";
#ifdef O_TMPFILE
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return true;
#endif
  std::string pattern = folder + "/quillo-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkostemp replaces the X's in place and needs a terminated, writable buffer.
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    failure = "cannot make a temporary file in " + folder + ": " + std::strerror(errno);
    return false;
  }
  ::unlink(name.data());
  return true;
}

bool TemporaryFile::writeAt(const std::uint8_t* src, std::size_t size, std::uint64_t offset) {
  while (size > 0 && fd_ >= 0) {
    ssize_t n = ::pwrite(fd_, src, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    src += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  // With no open file the loop is skipped, so only a size of 0 succeeds.
  return size == 0;
}

bool TemporaryFile::readAt(std::uint8_t* dst, std::size_t size, std::uint64_t offset) {
  while (size > 0 && fd_ >= 0) {
    ssize_t n = ::pread(fd_, dst, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // End of file gives 0, so a range not fully there fails, with dst perhaps partly filled.
    if (n <= 0) return false;
    dst += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return size == 0;
}

void TemporaryFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace quillo
