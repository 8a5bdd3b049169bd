#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cli/standard_streams.h"
#include "io/byte_stream.h"
#include "io/file_system.h"

namespace quillo::cli {

// Where a result goes once it is complete.
enum class Destination {
  create,          // under its name, which must not stand for anything yet
  replace,         // under its name, replacing a file there in one step (-f)
  standardOutput,  // down standard output, in one piece
};

// Writes a result without a name (or under a hidden one, as the file system allows) and
// gives it its name when it is complete; on every way out before that, the file goes. A
// result for standard output is written into an unnamed spool first and copied out whole,
// so that a result that fails half-way sends nothing down the pipe.
class PendingResult {
 public:
  PendingResult(FileSystem& files, std::string target, Destination destination = Destination::create,
                int outputFd = -1)
      : files_(files), target_(std::move(target)), destination_(destination), outputFd_(outputFd) {}
  ~PendingResult() { discard(); }
  PendingResult(const PendingResult&) = delete;
  PendingResult& operator=(const PendingResult&) = delete;

  // From now on `written` hears how many bytes have reached the result, as they go
  // (asked before create()).
  void watch(std::function<void(std::int64_t)> written) { written_ = std::move(written); }
  // The new file; false when it cannot be made (`lastError` says why).
  bool create();
  const std::string& lastError() const { return lastError_; }
  ByteStream& stream() { return stream_; }
  bool toStandardOutput() const { return destination_ == Destination::standardOutput; }
  // The file itself, for a writer of its own (the resampling sink); not for standard output.
  NewFile& file() { return *file_; }
  // A descriptor of its own over the spool of a result for standard output; -1 else.
  int spoolDescriptor() const;
  // Writes through another device over the file from now on.
  void writeThrough(std::unique_ptr<ByteDevice> device);
  // Closes the file and gives it its name (or sends it down standard output); false (the
  // file gone, `why` the line) when either fails: a close that fails is a write that failed.
  bool publish(std::string& why);
  // The size of the published file, from the file itself (or what went down the pipe).
  std::int64_t size() const { return size_; }
  // The modification time the file gets once its last byte is written, before it is
  // named.
  void giveModificationTime(std::int64_t seconds, std::uint32_t nanoseconds) {
    time_ = {true, seconds, nanoseconds};
  }
  void discard();

 private:
  bool createSpool();

  FileSystem& files_;
  std::string target_;
  Destination destination_;
  int outputFd_;
  std::unique_ptr<NewFile> file_;
  Spool spool_;
  ByteStream stream_;
  std::int64_t size_ = -1;
  struct {
    bool given = false;
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
  } time_;
  std::string lastError_;
  std::function<void(std::int64_t)> written_;
};

}  // namespace quillo::cli
