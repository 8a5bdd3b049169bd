#include "plot/picture_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quillo::plot_detail {

namespace {

constexpr std::size_t bufferSize = 64 * 1024;
constexpr int nameAttempts = 100;

}  // namespace

ReplacingFile::ReplacingFile(const std::string& target) : target_(target), buffer_(bufferSize) {
  // Beside the target, so that the rename stays on one file system: "DIR/.NAME.PID-N.part".
  const std::size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < nameAttempts; ++attempt) {
    temporary_ = folder + "." + name + "." + std::to_string(getpid()) + "-" +
                 std::to_string(attempt) + ".part";
    // Created new, with the permissions the umask gives any new file.
    fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) return;
    if (errno != EEXIST) break;
  }
  fail("cannot create a file beside " + target_, errno);
  temporary_.clear();
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::fail(const std::string& what, int errorNumber) {
  if (!error_.empty()) return;
  error_ = what;
  if (errorNumber != 0) error_ += std::string(": ") + std::strerror(errorNumber);
}

void ReplacingFile::discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
  }
}

bool ReplacingFile::flush() {
  std::size_t done = 0;
  while (done < buffered_) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffered_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write " + target_, errno);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  buffered_ = 0;
  return true;
}

bool ReplacingFile::write(const void* bytes, std::size_t size) {
  if (fd_ < 0 || !error_.empty()) return false;
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  while (size > 0) {
    if (buffered_ == buffer_.size() && !flush()) return false;
    const std::size_t take = std::min(size, buffer_.size() - buffered_);
    std::memcpy(buffer_.data() + buffered_, from, take);
    buffered_ += take;
    from += take;
    size -= take;
  }
  return true;
}

bool ReplacingFile::commit() {
  if (fd_ < 0 || !error_.empty() || !flush()) {
    discard();
    return false;
  }
  if (fsync(fd_) != 0) fail("cannot write " + target_, errno);
  const int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) fail("cannot write " + target_, errno);
  if (error_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    fail("cannot replace " + target_, errno);
  }
  if (!error_.empty()) {
    discard();
    return false;
  }
  temporary_.clear();
  return true;
}

}  // namespace quillo::plot_detail
