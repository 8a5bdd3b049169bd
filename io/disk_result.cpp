#include "io/disk_result.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "io/descriptor_io.h"
#include "io/file_system.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QUILLO_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUILLO_SANITIZED 1
#endif

namespace quillo {

namespace {

// ---- what the signal handler removes

// A hidden name that must go when a signal ends the program. The handler reads only
// slots whose state is `ready`; the state is a lock-free atomic, so reading it there is
// safe.
struct Slot {
  static constexpr int free = 0, filling = 1, ready = 2;
  std::atomic<int> state{free};
  int folder = -1;
  char name[NAME_MAX + 1] = {};
  // A placeholder is removed only while the name still holds that very file, empty.
  bool placeholder = false;
  dev_t device = 0;
  ino_t inode = 0;
};

constexpr int slotCount = 8;
Slot slots[slotCount];
static_assert(std::atomic<int>::is_always_lock_free);

int claimSlot(int folder, const std::string& name, const struct stat* placeholder) {
  if (name.size() > NAME_MAX) return -1;
  for (int i = 0; i < slotCount; ++i) {
    int expected = Slot::free;
    if (!slots[i].state.compare_exchange_strong(expected, Slot::filling)) continue;
    Slot& s = slots[i];
    s.folder = folder;
    std::memcpy(s.name, name.c_str(), name.size() + 1);
    s.placeholder = placeholder != nullptr;
    s.device = placeholder ? placeholder->st_dev : 0;
    s.inode = placeholder ? placeholder->st_ino : 0;
    s.state.store(Slot::ready);
    return i;
  }
  return -1;  // more at once than the handler keeps: the name is removed as usual otherwise
}

void releaseSlot(int& slot) {
  if (slot >= 0) slots[slot].state.store(Slot::free);
  slot = -1;
}

bool isOurPlaceholder(int folder, const char* name, dev_t device, ino_t inode) {
  struct stat now {};
  return ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == device &&
         now.st_ino == inode && S_ISREG(now.st_mode) && now.st_size == 0;
}

extern "C" void removeHiddenFilesAndDie(int signal) {
  const int saved = errno;
  for (Slot& s : slots) {
    if (s.state.load() != Slot::ready) continue;
    if (!s.placeholder || isOurPlaceholder(s.folder, s.name, s.device, s.inode)) {
      ::unlinkat(s.folder, s.name, 0);
    }
    s.state.store(Slot::free);
  }
  errno = saved;
  // SA_RESETHAND has put the default action back, and the signal is blocked while this
  // runs: raised again, it ends the program as it would have, once this returns.
  ::raise(signal);
}

// Keeps the signals off this thread while a hidden name is made and handed to the
// handler, so that none can fall between the two.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// ---- names and answers

// ".quillo-" and six letters: short, so that a target name of 255 bytes still has room
// for its temporary beside it.
std::string hiddenName() {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char noise[6] = {};
  if (::getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
    static std::atomic<unsigned> counter{0};
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                             (static_cast<unsigned long long>(::getpid()) << 20) ^
                             (static_cast<unsigned long long>(counter++) << 40);
    for (unsigned char& b : noise) {
      b = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
      mix ^= mix >> 29;
    }
  }
  std::string name = ".quillo-";
  for (unsigned char b : noise) name += letters[b % (sizeof letters - 1)];
  return name;
}

constexpr int nameAttempts = 100;

// The answers of a file system that cannot make a file without a name.
bool refusesUnnamed(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS ||
         error == ENOENT;
}

// The answers of a file system that has no rename flags (the kernel says EINVAL for a
// file system that does not take them, a FUSE server may say ENOSYS or EOPNOTSUPP).
bool refusesRenameFlags(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

// The answers of a file system without hard links (exFAT and FAT say EPERM).
bool refusesLinks(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS ||
         error == EXDEV || error == EINVAL || error == EMLINK;
}

// Names the unnamed file `fd` as `name` in `folder`: 0, or the answer of the last try.
int linkUnnamed(int fd, int folder, const char* name) {
  // AT_EMPTY_PATH needs a capability most users lack; the /proc path does not.
  if (::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, path, folder, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

std::string systemWords(int error) { return std::strerror(error); }


// Writes into the result's descriptor, which stays open (and the result's) when this
// device is closed.
class ResultWriter : public ByteDevice {
 public:
  explicit ResultWriter(int fd) : fd_(fd) {}
  std::int64_t readSome(std::uint8_t*, std::size_t) override { return -1; }
  std::int64_t writeSome(const std::uint8_t* src, std::size_t size) override {
    return writeRetrying(fd_, src, size);
  }
  bool rewind() override { return ::lseek(fd_, 0, SEEK_SET) == 0; }
  bool close() override { return true; }

 private:
  int fd_;
};

}  // namespace

const char* publishWayName(PublishWay way) {
  switch (way) {
    case PublishWay::unnamedFile: return "unnamed file and link";
    case PublishWay::noReplaceRename: return "rename that keeps an existing name";
    case PublishWay::hardLink: return "hard link";
    case PublishWay::placeholder: return "rename over a reserved name";
  }
  return "";
}

DiskResult::DiskResult(int folder, std::string base, ResultMode mode)
    : folder_(folder), base_(std::move(base)), mode_(mode) {}

DiskResult::~DiskResult() {
  discard();
  if (folder_ >= 0) ::close(folder_);
}

std::unique_ptr<DiskResult> DiskResult::create(const std::string& target, ResultMode mode,
                                               PublishWay first, std::string& detail) {
  if (!canNameAFile(target)) {
    detail = "the name holds a NUL byte";
    return nullptr;
  }
  const auto slash = target.rfind('/');
  const std::string folderPath = slash == std::string::npos ? "."
                                 : slash == 0               ? "/"
                                                            : target.substr(0, slash);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") {
    detail = systemWords(EISDIR);
    return nullptr;
  }
  const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    detail = systemWords(errno);
    return nullptr;
  }
  std::unique_ptr<DiskResult> result(new DiskResult(folder, std::move(base), mode));
  result->display_ = target;
  if (first == PublishWay::unnamedFile) {
    result->fd_ = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (result->fd_ >= 0) return result;
    if (!refusesUnnamed(errno)) {
      detail = systemWords(errno);
      return nullptr;
    }
    first = PublishWay::noReplaceRename;
  }
  result->way_ = first;
  if (!result->makeNamed(detail)) return nullptr;
  return result;
}

// A new file under a fresh hidden name in the folder, known to the signal handler.
bool DiskResult::makeNamed(std::string& detail) {
  for (int attempt = 0; attempt < nameAttempts; ++attempt) {
    const std::string name = hiddenName();
    int fd = -1;
    int error = 0;
    {
      SignalsHeld held;
      fd = ::openat(folder_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
      error = errno;
      if (fd >= 0) slot_ = claimSlot(folder_, name, nullptr);
    }
    if (fd >= 0) {
      fd_ = fd;
      temporary_ = name;
      return true;
    }
    if (error != EEXIST) {
      detail = systemWords(error);
      return false;
    }
  }
  detail = "no free temporary name in the folder";
  return false;
}

std::unique_ptr<ByteDevice> DiskResult::writer() { return std::make_unique<ResultWriter>(fd_); }

std::int64_t DiskResult::size() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool DiskResult::setModificationTime(std::int64_t seconds, std::uint32_t nanoseconds) {
  // A time the system's time_t cannot hold is not set at all, rather than set wrong.
  const auto sec = static_cast<time_t>(seconds);
  if (fd_ < 0 || nanoseconds >= 1000000000u || static_cast<std::int64_t>(sec) != seconds) return false;
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  times[1].tv_sec = sec;
  times[1].tv_nsec = static_cast<long>(nanoseconds);
  return ::futimens(fd_, times) == 0;
}

PublishOutcome DiskResult::publish(std::string& detail) {
  if (fd_ < 0) {
    detail = "the result is no longer open";
    return PublishOutcome::failed;
  }
  // The data reach the disk before the name does, so that after a power cut the name
  // stands for the whole result or for nothing. EINVAL: a file system without syncing.
  if (::fsync(fd_) != 0 && errno != EINVAL) {
    detail = systemWords(errno);
    discard();
    return PublishOutcome::writeFailed;
  }
  const PublishOutcome outcome = way_ == PublishWay::unnamedFile ? nameUnnamed(detail)
                                                                 : nameNamed(detail);
  if (outcome != PublishOutcome::published) {
    discard();
    return outcome;
  }
  // And the folder, so that the new name itself survives one.
  ::fsync(folder_);
  ::close(fd_);
  fd_ = -1;
  return outcome;
}

PublishOutcome DiskResult::nameUnnamed(std::string& detail) {
  if (mode_ == ResultMode::keepExisting) {
    // A link refuses an existing name, so it is the whole step.
    const int error = linkUnnamed(fd_, folder_, base_.c_str());
    if (error == 0) return PublishOutcome::published;
    if (error == EEXIST) return PublishOutcome::exists;
  } else {
    // A link cannot replace: a hidden name first, then a rename over the target.
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
      const std::string name = hiddenName();
      int error = 0;
      {
        SignalsHeld held;
        error = linkUnnamed(fd_, folder_, name.c_str());
        if (error == 0) slot_ = claimSlot(folder_, name, nullptr);
      }
      if (error == 0) {
        temporary_ = name;
        way_ = PublishWay::noReplaceRename;
        return nameNamed(detail);
      }
      if (error != EEXIST) break;
    }
  }
  // Without /proc and without the capability the file cannot be linked: its bytes go into
  // a hidden file, which takes the name as on a file system without unnamed files.
  const int unnamed = fd_;
  fd_ = -1;
  std::vector<std::uint8_t> block(1 << 16);
  bool copied = ::lseek(unnamed, 0, SEEK_SET) == 0 && makeNamed(detail);
  while (copied) {
    const ssize_t n = ::read(unnamed, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    copied = n > 0 && writeAll(fd_, block.data(), static_cast<std::size_t>(n));
    if (!copied) detail = systemWords(errno);
  }
  ::close(unnamed);
  if (!copied) return PublishOutcome::writeFailed;
  if (::fsync(fd_) != 0 && errno != EINVAL) {
    detail = systemWords(errno);
    return PublishOutcome::writeFailed;
  }
  way_ = PublishWay::noReplaceRename;
  return nameNamed(detail);
}

PublishOutcome DiskResult::nameNamed(std::string& detail) {
  if (mode_ == ResultMode::replace) {
    if (::renameat(folder_, temporary_.c_str(), folder_, base_.c_str()) != 0) {
      detail = systemWords(errno);
      return PublishOutcome::failed;
    }
    releaseSlot(slot_);
    temporary_.clear();
    return PublishOutcome::published;
  }
  if (way_ == PublishWay::noReplaceRename) {
    if (::renameat2(folder_, temporary_.c_str(), folder_, base_.c_str(), RENAME_NOREPLACE) == 0) {
      releaseSlot(slot_);
      temporary_.clear();
      return PublishOutcome::published;
    }
    if (errno == EEXIST) return PublishOutcome::exists;
    if (!refusesRenameFlags(errno)) {
      detail = systemWords(errno);
      return PublishOutcome::failed;
    }
    way_ = PublishWay::hardLink;
  }
  if (way_ == PublishWay::hardLink) {
    if (::linkat(folder_, temporary_.c_str(), folder_, base_.c_str(), 0) == 0) {
      dropTemporary();
      return PublishOutcome::published;
    }
    if (errno == EEXIST) return PublishOutcome::exists;
    if (!refusesLinks(errno)) {
      detail = systemWords(errno);
      return PublishOutcome::failed;
    }
    way_ = PublishWay::placeholder;
  }
  return nameOverPlaceholder(detail);
}

PublishOutcome DiskResult::nameOverPlaceholder(std::string& detail) {
  // The name is taken first, as an empty file made with O_EXCL, which refuses any name
  // that stands for something; it stays open, so that it is known by its inode.
  int placeholder = -1;
  int error = 0;
  int placeholderSlot = -1;
  struct stat made {};
  {
    SignalsHeld held;
    placeholder = ::openat(folder_, base_.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    error = errno;
    if (placeholder >= 0 && ::fstat(placeholder, &made) == 0) {
      placeholderSlot = claimSlot(folder_, base_, &made);
    }
  }
  if (placeholder < 0) {
    if (error == EEXIST) return PublishOutcome::exists;
    // The folder is there (it is open): a name refused as absent or invalid is one this
    // file system cannot hold (FAT and exFAT take no : ? * " < > | \ in a name).
    detail = error == ENOENT || error == EINVAL || error == EILSEQ
                 ? "this file system does not take that name (" + systemWords(error) + ")"
             : error == ENAMETOOLONG
                 ? "the name is longer than this file system takes (" + systemWords(error) + ")"
                 : systemWords(error);
    return PublishOutcome::failed;
  }
  PublishOutcome outcome = PublishOutcome::published;
  if (!isOurPlaceholder(folder_, base_.c_str(), made.st_dev, made.st_ino)) {
    // Someone put something else there meanwhile: it is theirs, and stays.
    outcome = PublishOutcome::exists;
  } else if (::renameat(folder_, temporary_.c_str(), folder_, base_.c_str()) != 0) {
    detail = "this file system has neither hard links nor a rename that keeps an existing "
             "name, and renaming onto the reserved name failed too (" + systemWords(errno) + ")";
    if (isOurPlaceholder(folder_, base_.c_str(), made.st_dev, made.st_ino)) {
      ::unlinkat(folder_, base_.c_str(), 0);
    }
    outcome = PublishOutcome::failed;
  } else {
    releaseSlot(slot_);
    temporary_.clear();
  }
  releaseSlot(placeholderSlot);
  ::close(placeholder);
  return outcome;
}

void DiskResult::dropTemporary() {
  if (!temporary_.empty()) ::unlinkat(folder_, temporary_.c_str(), 0);
  releaseSlot(slot_);
  temporary_.clear();
}

void DiskResult::discard() {
  dropTemporary();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void removeTemporaryOnSignals() {
  std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM, SIGUSR1,
                              SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPIPE,
                              SIGPOLL, SIGSYS,  SIGTRAP, SIGABRT,   SIGPWR,  SIGSTKFLT};
#ifndef QUILLO_SANITIZED
  // A sanitizer reports these itself; its handler stays.
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signals.push_back(fault);
#endif
  for (int rt = SIGRTMIN; rt <= SIGRTMAX; ++rt) signals.push_back(rt);
  struct sigaction action {};
  action.sa_handler = removeHiddenFilesAndDie;
  sigfillset(&action.sa_mask);  // one handler at a time
  action.sa_flags = SA_RESETHAND;
  for (int signal : signals) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) != 0) continue;
    // A signal the caller's shell (or main) set to be ignored stays ignored.
    if (before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace quillo
