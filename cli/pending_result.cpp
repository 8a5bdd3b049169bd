/*
 * Keeps a result from showing under its name until it is whole. create() opens a spool or a new
 * file and lays a stream over it; the bytes go through that stream, and publish() closes it, then
 * copies the spool to the output descriptor or has the file named. discard() drops whatever is
 * still open, for failures and the destructor alike. A watcher, if set, hears the running count
 * through a wrapper device.
 */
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
    // Only what the inner device took is counted: 4096 bytes taken as 1000 and then 3096 are
    // reported as 1000, then 4096.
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
  // The watcher is looked at now, while the device is being wrapped; one set later is not heard
  // until another device is wrapped.
  if (!written) return device;
  return std::make_unique<CountingDevice>(std::move(device), written);
}

}  // namespace

bool PendingResult::createSpool() {
  if (!spool_.create(lastError_)) return false;
  // The stream gets a descriptor of its own, so closing it in publish() leaves the spool's open
  // for the copy.
  const int fd = ::fcntl(spool_.descriptor(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return false;
  stream_ = ByteStream(counted(descriptorDevice(fd), written_), target_);
  return true;
}

bool PendingResult::create() {
  if (destination_ == Destination::standardOutput) return createSpool();
  const ResultMode mode =
      destination_ == Destination::replace ? ResultMode::replace : ResultMode::keepExisting;
  file_ = files_.createResult(target_, mode);
  if (!file_) {
    lastError_ = files_.lastError();
    return false;
  }
  stream_ = ByteStream(counted(file_->writer(), written_), target_);
  return true;
}

int PendingResult::spoolDescriptor() const {
  if (destination_ != Destination::standardOutput || spool_.descriptor() < 0) return -1;
  return ::fcntl(spool_.descriptor(), F_DUPFD_CLOEXEC, 0);
}

void PendingResult::writeThrough(std::unique_ptr<ByteDevice> device) {
  // The old stream is closed before another takes its place. The new wrapper counts from 0 again.
  stream_.close();
  stream_ = ByteStream(counted(std::move(device), written_), target_);
}

bool PendingResult::publish(std::string& why) {
  if (!stream_.close()) {
    why = say(Say::cannotWrite, {target_});
    discard();
    return false;
  }
  if (destination_ == Destination::standardOutput) {
    // A WAV header carried with sizes its program could not know gets the ones it has.
    fixStreamedWavSizes(spool_.descriptor(), spool_.size());
    std::int64_t sent = 0;
    const bool copied = copyAll(spool_.descriptor(), outputFd_, why, sent);
    size_ = sent;
    spool_.close();
    return copied;
  }
  // Read before publishing, because success lets go of file_.
  size_ = file_->size();
  // After the last write (a resampled file's header is completed on close), before the
  // name: the time is that of this very file, and then synced with it.
  if (time_.given) file_->setModificationTime(time_.seconds, time_.nanoseconds);
  std::string detail;
  switch (file_->publish(detail)) {
    case PublishOutcome::published:
      // With file_ empty, the destructor's discard() finds no file to remove.
      file_.reset();
      return true;
    case PublishOutcome::exists:
      why = say(Say::alreadyExists, {target_});
      break;
    case PublishOutcome::writeFailed:
      why = say(Say::cannotWrite, {target_});
      break;
    case PublishOutcome::failed:
      why = say(Say::cannotCreate, {target_, detail});
      break;
  }
  discard();
  return false;
}

// May run twice, after a failed publish() and again from the destructor; file_ is reset, so the
// second run passes it by. The stream closes before the file under it is dropped.
void PendingResult::discard() {
  stream_.close();
  spool_.close();
  if (file_) file_->discard();
  file_.reset();
}

}  // namespace quillo::cli
