/*
 * Carries out the file system's operations through POSIX calls. Opening or creating a file yields
 * a PosixDevice, which owns the descriptor from then on; results are handed to DiskResult instead.
 * The methods here that call the system pass the name through canNameAFile first, since c_str()
 * would end at an embedded NUL and so name a different file. lastError_ is written on failures and
 * not cleared by a success, so it means something only right after a failed call.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "io/descriptor_io.h"
#include "io/file_system.h"

namespace quillo {

namespace {

// Sole owner of one descriptor; fd_ is -1 once closed.
class PosixDevice : public ByteDevice {
 public:
  explicit PosixDevice(int fd) : fd_(fd) {}
  ~PosixDevice() override { close(); }

  std::int64_t readSome(std::uint8_t* dst, std::size_t size) override {
    return readRetrying(fd_, dst, size);
  }

  std::int64_t writeSome(const std::uint8_t* src, std::size_t size) override {
    return writeRetrying(fd_, src, size);
  }

  bool rewind() override { return ::lseek(fd_, 0, SEEK_SET) == 0; }

  // Asks the descriptor, not the name, so the read or write position stays where it is and a
  // rename does not matter; -1 after close().
  std::int64_t size() const override {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) return -1;
    return static_cast<std::int64_t>(info.st_size);
  }

  // Repeated calls are harmless and return true. The destructor drops the result, so a caller who
  // must know whether closing failed calls this first.
  bool close() override {
    if (fd_ < 0) return true;
    int rc = ::close(fd_);
    // Forgotten even when the close failed: the number may already belong to another file, which a
    // second close would hit.
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<ByteDevice> PosixFileSystem::openExisting(const std::string& name) {
  if (!canNameAFile(name)) {
    lastError_ = "the name holds a NUL byte";
    return nullptr;
  }
  // Opening for reading is all the run needs of an existing file. O_NONBLOCK keeps a
  // named pipe from stalling the open; anything but a regular file counts as absent.
  int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    lastError_ = std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    lastError_ = S_ISDIR(info.st_mode) ? "is a folder" : "not a regular file";
    ::close(fd);
    return nullptr;
  }
  // O_NONBLOCK was wanted for the open alone; it is masked out and the other status flags are
  // kept.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixDevice>(fd);
}

std::unique_ptr<ByteDevice> PosixFileSystem::createNew(const std::string& name) {
  if (!canNameAFile(name)) {
    lastError_ = "the name holds a NUL byte";
    return nullptr;
  }
  // O_EXCL fails on any existing name, a dangling link included, so nothing is ever
  // overwritten or followed.
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    lastError_ = std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<PosixDevice>(fd);
}

std::unique_ptr<NewFile> PosixFileSystem::createResult(const std::string& target,
                                                       ResultMode mode) {
  std::string detail;
  auto result = DiskResult::create(target, mode, first_, detail);
  if (!result) lastError_ = detail;
  return result;
}

// Follows symbolic links, so a link to a folder counts as one.
bool PosixFileSystem::isFolder(const std::string& name) {
  if (!canNameAFile(name)) return false;
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PosixFileSystem::remove(const std::string& name) {
  if (!canNameAFile(name)) return false;
  const bool removed = ::unlink(name.c_str()) == 0;
  if (!removed) lastError_ = std::strerror(errno);
  return removed;
}

std::int64_t PosixFileSystem::sizeOf(const std::string& name) {
  if (!canNameAFile(name)) return -1;
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool PosixFileSystem::modificationTime(const std::string& name, std::int64_t& seconds,
                                       std::uint32_t& nanoseconds) {
  if (!canNameAFile(name)) return false;
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) {
    lastError_ = std::strerror(errno);
    return false;
  }
  seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  nanoseconds = static_cast<std::uint32_t>(info.st_mtim.tv_nsec);
  return true;
}

bool PosixFileSystem::setModificationTime(const std::string& name, std::int64_t seconds,
                                          std::uint32_t nanoseconds) {
  // The bound also keeps out UTIME_NOW and UTIME_OMIT, which utimensat takes from the same field
  // as commands.
  if (!canNameAFile(name) || nanoseconds >= 1000000000u) return false;
  // A time the system's time_t cannot hold is not set at all, rather than set wrong.
  const auto sec = static_cast<time_t>(seconds);
  // With a 32-bit time_t, 2147483648 would come back as -2147483648 and be refused here.
  if (static_cast<std::int64_t>(sec) != seconds) return false;
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  times[1].tv_sec = sec;
  times[1].tv_nsec = static_cast<long>(nanoseconds);
  if (::utimensat(AT_FDCWD, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    lastError_ = std::strerror(errno);
    return false;
  }
  return true;
}

// lstat looks at the link itself, so a dangling link exists, in agreement with createNew, which
// refuses such a name.
bool PosixFileSystem::exists(const std::string& name) {
  if (!canNameAFile(name)) return false;
  struct stat info {};
  return ::lstat(name.c_str(), &info) == 0;
}

}  // namespace quillo
