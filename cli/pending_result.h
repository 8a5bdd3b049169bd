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
enum class ResultMode {
  create,          // under its name, which must not stand for anything yet
  replace,         // under its name, replacing a file there in one step (-f)
  standardOutput,  // down standard output, in one piece
};

// Writes a result under a temporary name and links it into place when it is complete;
// on every way out before that, the temporary file goes again. A result for standard
// output is written into an unnamed spool first and copied out whole, so that a result
// that fails half-way sends nothing down the pipe.
class PendingResult {
 public:
  PendingResult(FileSystem& files, std::string target, ResultMode mode = ResultMode::create,
                int outputFd = -1)
      : files_(files), target_(std::move(target)), mode_(mode), outputFd_(outputFd) {}
  ~PendingResult() { discard(); }
  PendingResult(const PendingResult&) = delete;
  PendingResult& operator=(const PendingResult&) = delete;

  // The temporary file; false when it cannot be made (`lastError` says why).
  bool create();
  // From now on `written` hears how many bytes have reached the result, as they go.
  void watch(std::function<void(std::int64_t)> written);
  const std::string& lastError() const { return lastError_; }
  ByteStream& stream() { return stream_; }
  const std::string& temporaryName() const { return temporary_; }
  bool toStandardOutput() const { return mode_ == ResultMode::standardOutput; }
  // How many bytes went down standard output.
  std::int64_t bytesSent() const { return sent_; }
  // A descriptor of its own over the spool of a result for standard output; -1 else.
  int spoolDescriptor() const;
  // Writes through another device over the temporary file from now on.
  void writeThrough(std::unique_ptr<ByteDevice> device);
  // Closes the file and gives it its name; false (the file gone, `why` the line) when
  // either fails: a close that fails is a write that failed.
  bool publish(std::string& why);
  void discard();

 private:
  FileSystem& files_;
  std::string target_;
  ResultMode mode_;
  int outputFd_;
  std::string temporary_;
  std::string lastError_;
  Spool spool_;
  std::int64_t sent_ = 0;
  std::function<void(std::int64_t)> written_;
  ByteStream stream_;
};

}  // namespace quillo::cli
