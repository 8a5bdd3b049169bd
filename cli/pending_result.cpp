#include "cli/pending_result.h"

#include "cli/cli_messages.h"

namespace quillo::cli {

bool PendingResult::create() {
  auto device = files_.createTemporary(target_, temporary_);
  if (!device) return false;
  stream_ = ByteStream(std::move(device), temporary_);
  return true;
}

void PendingResult::writeThrough(std::unique_ptr<ByteDevice> device) {
  stream_.close();
  stream_ = ByteStream(std::move(device), temporary_);
}

bool PendingResult::publish(std::string& why) {
  if (!stream_.close()) {
    why = say(Say::cannotWrite, {target_});
    discard();
    return false;
  }
  if (!files_.publish(temporary_, target_)) {
    why = files_.exists(target_) ? say(Say::alreadyExists, {target_})
                                 : say(Say::cannotCreate, {target_, files_.lastError()});
    discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void PendingResult::discard() {
  stream_.close();
  if (!temporary_.empty()) files_.remove(temporary_);
  temporary_.clear();
}

}  // namespace quillo::cli
