#pragma once

#include <memory>
#include <string>

#include "io/byte_stream.h"
#include "io/file_system.h"

namespace quillo::cli {

// Writes a result under a temporary name and links it into place when it is complete;
// on every way out before that, the temporary file goes again.
class PendingResult {
 public:
  PendingResult(FileSystem& files, std::string target) : files_(files), target_(std::move(target)) {}
  ~PendingResult() { discard(); }
  PendingResult(const PendingResult&) = delete;
  PendingResult& operator=(const PendingResult&) = delete;

  // The temporary file; false when it cannot be made.
  bool create();
  ByteStream& stream() { return stream_; }
  const std::string& temporaryName() const { return temporary_; }
  // Writes through another device over the temporary file from now on.
  void writeThrough(std::unique_ptr<ByteDevice> device);
  // Closes the file and gives it its name; false (the file gone, `why` the line) when
  // either fails: a close that fails is a write that failed.
  bool publish(std::string& why);
  void discard();

 private:
  FileSystem& files_;
  std::string target_;
  std::string temporary_;
  ByteStream stream_;
};

}  // namespace quillo::cli
