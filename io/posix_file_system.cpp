#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "io/file_system.h"

namespace quillo {

namespace {

class PosixDevice : public ByteDevice {
 public:
  explicit PosixDevice(int fd) : fd_(fd) {}
  ~PosixDevice() override { close(); }

  std::int64_t readSome(std::uint8_t* dst, std::size_t size) override {
    for (;;) {
      ssize_t n = ::read(fd_, dst, size);
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }

  std::int64_t writeSome(const std::uint8_t* src, std::size_t size) override {
    for (;;) {
      ssize_t n = ::write(fd_, src, size);
      if (n > 0) return n;
      if (n < 0 && errno == EINTR) continue;
      return -1;
    }
  }

  bool rewind() override { return ::lseek(fd_, 0, SEEK_SET) == 0; }

  bool close() override {
    if (fd_ < 0) return true;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

// The temporary file being written, for the signal handler: the name is complete
// whenever `temporaryKnown` is set.
volatile std::sig_atomic_t temporaryKnown = 0;
char temporaryPath[4096];

void rememberTemporary(const std::string& name) {
  temporaryKnown = 0;
  if (name.size() >= sizeof temporaryPath) return;
  std::memcpy(temporaryPath, name.c_str(), name.size() + 1);
  temporaryKnown = 1;
}

void forgetTemporary(const std::string& name) {
  if (temporaryKnown && name == temporaryPath) temporaryKnown = 0;
}

extern "C" void removeTemporaryAndDie(int signal) {
  if (temporaryKnown) ::unlink(temporaryPath);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

std::string folderOf(const std::string& target) {
  const auto slash = target.rfind('/');
  return slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
}

std::string baseOf(const std::string& target) {
  const auto slash = target.rfind('/');
  return slash == std::string::npos ? target : target.substr(slash + 1);
}

}  // namespace

void removeTemporaryOnSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the caller's shell set to be ignored stays ignored.
    if (std::signal(signal, removeTemporaryAndDie) == SIG_IGN) std::signal(signal, SIG_IGN);
  }
}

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

std::unique_ptr<ByteDevice> PosixFileSystem::createTemporary(const std::string& target,
                                                             std::string& temporaryName) {
  if (!canNameAFile(target)) {
    lastError_ = "the name holds a NUL byte";
    return nullptr;
  }
  // A hidden name beside the result, so that linking it into place never crosses a
  // file system; mkstemp opens it with O_EXCL.
  std::string pattern = folderOf(target) + "." + baseOf(target) + ".part-XXXXXX";
  // The signals that remove the file wait until its name is known to their handler.
  sigset_t removing, before;
  sigemptyset(&removing);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&removing, signal);
  ::sigprocmask(SIG_BLOCK, &removing, &before);
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) rememberTemporary(pattern);
  const int made = errno;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (fd < 0) {
    lastError_ = std::strerror(made);
    return nullptr;
  }
  // mkstemp makes the file private; the result gets the mode any new file would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  temporaryName = pattern;
  return std::make_unique<PosixDevice>(fd);
}

bool PosixFileSystem::publish(const std::string& temporaryName, const std::string& target) {
  if (!canNameAFile(target)) {
    lastError_ = "the name holds a NUL byte";
    return false;
  }
  // A rename that refuses an existing name, where the file system offers one; else a
  // hard link, which refuses it too. Two runs at once cannot both win.
  if (::renameat2(AT_FDCWD, temporaryName.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
      0) {
    forgetTemporary(temporaryName);
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    lastError_ = std::strerror(errno);
    return false;
  }
  if (::link(temporaryName.c_str(), target.c_str()) != 0) {
    lastError_ = std::strerror(errno);
    return false;
  }
  ::unlink(temporaryName.c_str());
  forgetTemporary(temporaryName);
  return true;
}

bool PosixFileSystem::replace(const std::string& temporaryName, const std::string& target) {
  if (!canNameAFile(target)) {
    lastError_ = "the name holds a NUL byte";
    return false;
  }
  // rename replaces a file (or a link, not what it points to) in one step, and refuses
  // a folder.
  if (::rename(temporaryName.c_str(), target.c_str()) != 0) {
    lastError_ = std::strerror(errno);
    return false;
  }
  forgetTemporary(temporaryName);
  return true;
}

bool PosixFileSystem::isFolder(const std::string& name) {
  if (!canNameAFile(name)) return false;
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PosixFileSystem::remove(const std::string& name) {
  if (!canNameAFile(name)) return false;
  const bool removed = ::unlink(name.c_str()) == 0;
  if (!removed) lastError_ = std::strerror(errno);
  forgetTemporary(name);
  return removed;
}

std::int64_t PosixFileSystem::sizeOf(const std::string& name) {
  if (!canNameAFile(name)) return -1;
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool PosixFileSystem::exists(const std::string& name) {
  if (!canNameAFile(name)) return false;
  struct stat info {};
  return ::lstat(name.c_str(), &info) == 0;
}

}  // namespace quillo
