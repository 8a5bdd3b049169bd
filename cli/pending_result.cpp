#include "cli/pending_result.h"

#include <fcntl.h>
#include <unistd.h>

#include "cli/cli_messages.h"

namespace quillo::cli {

namespace {

// A device that counts what passes through it to another, and says so.
class CountingDevice : public ByteDevice {
 public:
  CountingDevice(std::unique_ptr<ByteDevice> inner, std::function<void(std::int64_t)> written)
      : inner_(std::move(inner)), written_(std::move(written)) {}
  std::int64_t readSome(std::uint8_t* dst, std::size_t size) override {
    return inner_->readSome(dst, size);
  }
  std::int64_t writeSome(const std::uint8_t* src, std::size_t size) override {
    const std::int64_t n = inner_->writeSome(src, size);
    if (n > 0) {
      total_ += n;
      written_(total_);
    }
    return n;
  }
  bool rewind() override { return inner_->rewind(); }
  bool close() override { return inner_->close(); }

 private:
  std::unique_ptr<ByteDevice> inner_;
  std::function<void(std::int64_t)> written_;
  std::int64_t total_ = 0;
};

std::unique_ptr<ByteDevice> counted(std::unique_ptr<ByteDevice> device,
                                    const std::function<void(std::int64_t)>& written) {
  if (!written) return device;
  return std::make_unique<CountingDevice>(std::move(device), written);
}

}  // namespace

bool PendingResult::create() {
  if (mode_ == ResultMode::standardOutput) {
    if (!spool_.create(lastError_)) return false;
    const int fd = ::fcntl(spool_.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    temporary_ = spool_.path();
    stream_ = ByteStream(counted(descriptorDevice(fd), written_), target_);
    return true;
  }
  auto device = files_.createTemporary(target_, temporary_);
  if (!device) {
    lastError_ = files_.lastError();
    return false;
  }
  stream_ = ByteStream(counted(std::move(device), written_), temporary_);
  return true;
}

void PendingResult::watch(std::function<void(std::int64_t)> written) { written_ = std::move(written); }

int PendingResult::spoolDescriptor() const {
  if (mode_ != ResultMode::standardOutput || spool_.descriptor() < 0) return -1;
  return ::fcntl(spool_.descriptor(), F_DUPFD_CLOEXEC, 0);
}

void PendingResult::writeThrough(std::unique_ptr<ByteDevice> device) {
  stream_.close();
  stream_ = ByteStream(counted(std::move(device), written_), temporary_);
}

bool PendingResult::publish(std::string& why) {
  if (!stream_.close()) {
    why = say(Say::cannotWrite, {target_});
    discard();
    return false;
  }
  if (mode_ == ResultMode::standardOutput) {
    // A WAV header carried with sizes its program could not know gets the ones it has.
    fixStreamedWavSizes(spool_.descriptor(), spool_.size());
    const bool copied = copyAll(spool_.descriptor(), outputFd_, why, sent_);
    spool_.close();
    temporary_.clear();
    return copied;
  }
  const bool placed = mode_ == ResultMode::replace ? files_.replace(temporary_, target_)
                                                   : files_.publish(temporary_, target_);
  if (!placed) {
    why = mode_ == ResultMode::create && files_.exists(target_)
              ? say(Say::alreadyExists, {target_})
              : say(Say::cannotCreate, {target_, files_.lastError()});
    discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void PendingResult::discard() {
  stream_.close();
  if (mode_ == ResultMode::standardOutput) {
    spool_.close();
  } else if (!temporary_.empty()) {
    files_.remove(temporary_);
  }
  temporary_.clear();
}

}  // namespace quillo::cli
