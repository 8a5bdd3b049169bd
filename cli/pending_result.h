#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/byte_stream.h"
#include "io/file_system.h"

namespace quillo::cli {

// Writes a result without a name (or under a hidden one, as the file system allows) and
// gives it its name when it is complete; on every way out before that, the file goes.
class PendingResult {
 public:
  PendingResult(FileSystem& files, std::string target) : files_(files), target_(std::move(target)) {}
  ~PendingResult() { discard(); }
  PendingResult(const PendingResult&) = delete;
  PendingResult& operator=(const PendingResult&) = delete;

  // The new file; false when it cannot be made.
  bool create();
  ByteStream& stream() { return stream_; }
  // The file itself, for a writer of its own (the resampling sink).
  NewFile& file() { return *file_; }
  // Writes through another device over the file from now on.
  void writeThrough(std::unique_ptr<ByteDevice> device);
  // Closes the file and gives it its name; false (the file gone, `why` the line) when
  // either fails: a close that fails is a write that failed.
  bool publish(std::string& why);
  // The size of the published file, from the file itself.
  std::int64_t size() const { return size_; }
  // The modification time the file gets once its last byte is written, before it is
  // named.
  void giveModificationTime(std::int64_t seconds, std::uint32_t nanoseconds) {
    time_ = {true, seconds, nanoseconds};
  }
  void discard();

 private:
  FileSystem& files_;
  std::string target_;
  std::unique_ptr<NewFile> file_;
  ByteStream stream_;
  std::int64_t size_ = -1;
  struct {
    bool given = false;
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
  } time_;
};

}  // namespace quillo::cli
