/*
 * Copies input that can be read only once, standard input or a named pipe, into an unnamed
 * temporary file, so that later readers can open it by name and seek in it. The first request for
 * a path does the work: blocks go from the descriptor to the spool, streamed WAV sizes are then
 * set in place, and the spool's /proc name is handed out. That name works only while the object
 * that owns the spool lives. copyAll sends a finished spool on to another descriptor.
 */
#include "cli/standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/cli_messages.h"
#include "io/descriptor_io.h"

namespace quillo::cli {

namespace {

class DescriptorDevice : public ByteDevice {
 public:
  explicit DescriptorDevice(int fd) : fd_(fd) {}
  ~DescriptorDevice() override { close(); }
  std::int64_t readSome(std::uint8_t* dst, std::size_t size) override {
    return readRetrying(fd_, dst, size);
  }
  std::int64_t writeSome(const std::uint8_t* src, std::size_t size) override {
    return writeRetrying(fd_, src, size);
  }
  bool rewind() override { return ::lseek(fd_, 0, SEEK_SET) == 0; }
  bool close() override {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    // Forgotten even when the close fails: the number may soon belong to another file, which a
    // second close from the destructor would hit.
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};


std::uint32_t readLe32(const std::uint8_t* p) {
  // Widened before the shift, since a byte of 0x80 or more moved up 24 places would not fit a
  // signed int. Bytes 24 08 00 00 (hex) give 0x24 + 0x800 = 2084.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool writeLe32At(int fd, std::uint32_t value, off_t offset) {
  const std::array<std::uint8_t, 4> bytes = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return ::pwrite(fd, bytes.data(), bytes.size(), offset) == 4;
}

bool unknownSize(std::uint32_t size) { return size == 0 || size == 0xFFFFFFFFu; }

}  // namespace

bool namesStandardInput(const std::string& name) { return name == "-" || name == "/dev/stdin"; }
bool namesStandardOutput(const std::string& name) { return name == "-" || name == "/dev/stdout"; }

bool Spool::create(std::string& why) {
  close();
  const char* env = std::getenv("TMPDIR");
  const std::string folder = env != nullptr && *env != '\0' ? env : "/tmp";
#ifdef O_TMPFILE
  // This file never has a name. Where the folder's file system cannot make one, the named file
  // below takes over and loses its name at once.
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return true;
#endif
  std::string pattern = folder + "/.quillo-spool-XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    why = say(Say::noSpool, {folder, std::strerror(errno)});
    return false;
  }
  ::unlink(pattern.c_str());
  return true;
}

std::string Spool::path() const { return "/proc/self/fd/" + std::to_string(fd_); }

std::int64_t Spool::size() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

void Spool::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::unique_ptr<ByteDevice> descriptorDevice(int fd) {
  return std::make_unique<DescriptorDevice>(fd);
}

StandardInput::~StandardInput() {
  if (ownsFd_ && fd_ >= 0) ::close(fd_);
}

bool NamedPipes::spooled(const std::string& name, std::string& path, std::string& why) {
  struct stat info {};
  if (name.find('\0') != std::string::npos || ::stat(name.c_str(), &info) != 0 ||
      !S_ISFIFO(info.st_mode)) {
    return false;
  }
  // A pipe gives its bytes once, so a name seen before gets its first copy, or that copy's
  // problem, instead of a second open.
  for (auto& [known, copy] : copies_) {
    if (known == name) {
      path = copy->path(why);
      return true;
    }
  }
  // Waits here until some program has the pipe open for writing.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = say(Say::cannotOpen, {std::strerror(errno)});
    path.clear();
    return true;
  }
  copies_.emplace_back(name, std::make_unique<StandardInput>(fd, true));
  path = copies_.back().second->path(why);
  return true;
}

std::string StandardInput::path(std::string& why) {
  if (!tried_) {
    // Set before the work, so a failure is remembered too: the stream cannot be read a second
    // time, and later calls repeat the same answer.
    tried_ = true;
    if (fd_ < 0) {
      problem_ = say(Say::noStandardInput);
    } else if (::isatty(fd_) == 1) {
      problem_ = say(Say::inputIsTerminal);
    } else if (spool_.create(problem_)) {
      std::vector<std::uint8_t> buffer(1 << 16);
      for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          problem_ = say(Say::readError, {sayText(Say::standardInputName)});
          break;
        }
        if (n == 0) break;
        if (!writeAll(spool_.descriptor(), buffer.data(), static_cast<std::size_t>(n))) {
          problem_ = say(Say::spoolFull, {std::strerror(errno)});
          break;
        }
      }
      if (problem_.empty()) fixStreamedWavSizes(spool_.descriptor(), spool_.size());
    }
  }
  why = problem_;
  return problem_.empty() ? spool_.path() : std::string();
}

bool fixStreamedWavSizes(int fd, std::int64_t size) {
  std::array<std::uint8_t, 12> riff{};
  if (size < 12 || ::pread(fd, riff.data(), riff.size(), 0) != 12) return false;
  if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
    return false;
  }
  // One below 0xFFFFFFFF, which itself means unknown; a size beyond this is left as stated.
  constexpr std::int64_t largest = 0xFFFFFFFEll;
  bool changed = false;
  if (unknownSize(readLe32(riff.data() + 4)) && size - 8 <= largest) {
    changed = writeLe32At(fd, static_cast<std::uint32_t>(size - 8), 4);
  }
  // The chunks, each size untrusted: a chunk that claims more than the file holds ends
  // the walk unless it is the data chunk.
  std::int64_t at = 12;
  while (at + 8 <= size) {
    std::array<std::uint8_t, 8> chunk{};
    if (::pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(at)) != 8) break;
    const std::uint32_t declared = readLe32(chunk.data() + 4);
    if (std::memcmp(chunk.data(), "data", 4) == 0) {
      // In a file of 1044 bytes with a 16-byte fmt chunk at 12, the data chunk is at 36 and held
      // is 1044 - 44 = 1000; an unknown RIFF size became 1036 above.
      const std::int64_t held = size - (at + 8);
      if (unknownSize(declared) && held <= largest) {
        // The write stands first, or an earlier change would short-circuit it away.
        changed = writeLe32At(fd, static_cast<std::uint32_t>(held), static_cast<off_t>(at + 4)) ||
                  changed;
      }
      break;
    }
    // Chunks start on even offsets: a declared 5 moves on by 8 + 5 + 1 = 14.
    at += 8 + std::int64_t{declared} + (declared & 1u);
  }
  return changed;
}

bool copyAll(int fd, int out, std::string& why, std::int64_t& copied) {
  // Reads go by the descriptor's offset, which filling the spool leaves at its end.
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    why = say(Say::readError, {sayText(Say::spooledResult)});
    return false;
  }
  std::vector<std::uint8_t> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = say(Say::readError, {sayText(Say::spooledResult)});
      return false;
    }
    if (n == 0) return true;
    copied += n;
    if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n))) {
      why = say(Say::cannotWriteBecause, {sayText(Say::standardOutputName), std::strerror(errno)});
      return false;
    }
  }
}

}  // namespace quillo::cli
