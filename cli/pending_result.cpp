#include "cli/pending_result.h"

#include "cli/cli_messages.h"

namespace quillo::cli {

bool PendingResult::create() {
  file_ = files_.createResult(target_, ResultMode::keepExisting);
  if (!file_) return false;
  stream_ = ByteStream(file_->writer(), target_);
  return true;
}

void PendingResult::writeThrough(std::unique_ptr<ByteDevice> device) {
  stream_.close();
  stream_ = ByteStream(std::move(device), target_);
}

bool PendingResult::publish(std::string& why) {
  if (!stream_.close()) {
    why = say(Say::cannotWrite, {target_});
    discard();
    return false;
  }
  size_ = file_->size();
  // After the last write (a resampled file's header is completed on close), before the
  // name: the time is that of this very file, and then synced with it.
  if (time_.given) file_->setModificationTime(time_.seconds, time_.nanoseconds);
  std::string detail;
  switch (file_->publish(detail)) {
    case PublishOutcome::published:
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

void PendingResult::discard() {
  stream_.close();
  if (file_) file_->discard();
  file_.reset();
}

}  // namespace quillo::cli
