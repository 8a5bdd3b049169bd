#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "io/byte_stream.h"

namespace quillo::cli {

// A bounded pipe between two threads: one end a device that a writer fills, the other a
// device that a reader drains. Memory stays at the capacity, however much passes.
class BoundedPipe {
 public:
  explicit BoundedPipe(std::size_t capacity = 1 << 16);

  // The writing end: writeSome blocks while the pipe is full; close() ends the data. A
  // writer that failed calls fail() instead, and the reader then meets a read error.
  std::unique_ptr<ByteDevice> writer();
  // The reading end: readSome blocks while the pipe is empty and the writer is still at
  // work. Closing it makes every later write fail, so a writer never waits for nobody.
  std::unique_ptr<ByteDevice> reader();
  void fail();

 private:
  friend class PipeWriter;
  friend class PipeReader;
  std::int64_t write(const std::uint8_t* src, std::size_t size);
  std::int64_t read(std::uint8_t* dst, std::size_t size);
  void closeWriter();
  void closeReader();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint8_t> ring_;
  std::size_t head_ = 0;  // next byte to read
  std::size_t used_ = 0;
  bool writerDone_ = false;
  bool failed_ = false;
  bool readerGone_ = false;
};

}  // namespace quillo::cli
