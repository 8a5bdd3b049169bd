#include "plot/picture_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quillo::plot_detail {

namespace {

constexpr std::size_t bufferSize = 64 * 1024;

}  // namespace

ReplacingFile::ReplacingFile(const std::string& target) : target_(target), buffer_(bufferSize) {
  std::string detail;
  file_ = DiskResult::create(target, ResultMode::replace, PublishWay::unnamedFile, detail);
  if (!file_) error_ = "cannot create " + target_ + ": " + detail;
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::fail(const std::string& what, int errorNumber) {
  if (!error_.empty()) return;
  error_ = what;
  if (errorNumber != 0) error_ += std::string(": ") + std::strerror(errorNumber);
}

void ReplacingFile::discard() {
  if (file_) file_->discard();
  file_.reset();
}

bool ReplacingFile::flush() {
  std::size_t done = 0;
  while (done < buffered_) {
    const ssize_t n = ::write(file_->descriptor(), buffer_.data() + done, buffered_ - done);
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
  if (!file_ || !error_.empty()) return false;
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
  if (!file_ || !error_.empty() || !flush()) {
    discard();
    return false;
  }
  std::string detail;
  const PublishOutcome outcome = file_->publish(detail);
  file_.reset();
  if (outcome == PublishOutcome::writeFailed) error_ = "cannot write " + target_ + ": " + detail;
  if (outcome != PublishOutcome::published && error_.empty()) {
    error_ = "cannot replace " + target_ + ": " + detail;
  }
  return outcome == PublishOutcome::published;
}

}  // namespace quillo::plot_detail
