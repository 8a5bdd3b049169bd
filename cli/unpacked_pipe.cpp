/*
 * Passes bytes between two threads through a ring of fixed size, with a device at each end. A
 * write waits while the ring is full and a read while it is empty, so the faster side keeps pace
 * with the slower. One mutex guards the shared state. Both devices hold a reference to the pipe,
 * which must outlive them.
 */
#include "cli/unpacked_pipe.h"

#include <algorithm>

namespace quillo::cli {

class PipeWriter : public ByteDevice {
 public:
  explicit PipeWriter(BoundedPipe& pipe) : pipe_(pipe) {}
  std::int64_t readSome(std::uint8_t*, std::size_t) override { return -1; }
  std::int64_t writeSome(const std::uint8_t* src, std::size_t size) override {
    return pipe_.write(src, size);
  }
  bool rewind() override { return false; }
  bool close() override {
    if (!closed_) pipe_.closeWriter();
    closed_ = true;
    return true;
  }
  ~PipeWriter() override { close(); }

 private:
  BoundedPipe& pipe_;
  bool closed_ = false;
};

class PipeReader : public ByteDevice {
 public:
  explicit PipeReader(BoundedPipe& pipe) : pipe_(pipe) {}
  std::int64_t readSome(std::uint8_t* dst, std::size_t size) override { return pipe_.read(dst, size); }
  std::int64_t writeSome(const std::uint8_t*, std::size_t) override { return -1; }
  bool rewind() override { return false; }
  bool close() override {
    if (!closed_) pipe_.closeReader();
    closed_ = true;
    return true;
  }
  ~PipeReader() override { close(); }

 private:
  BoundedPipe& pipe_;
  bool closed_ = false;
};

// At least one byte: with none, the remainders by ring_.size() would divide by zero.
BoundedPipe::BoundedPipe(std::size_t capacity) : ring_(std::max<std::size_t>(capacity, 1)) {}

std::unique_ptr<ByteDevice> BoundedPipe::writer() { return std::make_unique<PipeWriter>(*this); }
std::unique_ptr<ByteDevice> BoundedPipe::reader() { return std::make_unique<PipeReader>(*this); }

std::int64_t BoundedPipe::write(const std::uint8_t* src, std::size_t size) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return used_ < ring_.size() || readerGone_; });
  if (readerGone_ || writerDone_) return -1;
  const std::size_t tail = (head_ + used_) % ring_.size();
  // Stops at the ring's end, so a call may take less than offered. With 8 bytes, head_ 6 and used_
  // 1, tail is 7 and n at most 1; the next write starts at 0.
  const std::size_t n = std::min({size, ring_.size() - used_, ring_.size() - tail});
  std::copy(src, src + n, ring_.begin() + static_cast<std::ptrdiff_t>(tail));
  used_ += n;
  changed_.notify_all();
  return static_cast<std::int64_t>(n);
}

std::int64_t BoundedPipe::read(std::uint8_t* dst, std::size_t size) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return used_ > 0 || writerDone_; });
  // Bytes still held go out first; the end or the failure shows only once the ring is empty.
  if (used_ == 0) return failed_ ? -1 : 0;
  const std::size_t n = std::min({size, used_, ring_.size() - head_});
  std::copy(ring_.begin() + static_cast<std::ptrdiff_t>(head_),
            ring_.begin() + static_cast<std::ptrdiff_t>(head_ + n), dst);
  head_ = (head_ + n) % ring_.size();
  used_ -= n;
  changed_.notify_all();
  return static_cast<std::int64_t>(n);
}

// Must come before the writer closes, or a reader that finds the ring empty could take a broken
// stream for a complete one.
void BoundedPipe::fail() {
  std::lock_guard lock(mutex_);
  failed_ = true;
  writerDone_ = true;
  changed_.notify_all();
}

void BoundedPipe::closeWriter() {
  std::lock_guard lock(mutex_);
  writerDone_ = true;
  changed_.notify_all();
}

// Wakes a writer waiting on a full ring, whose write then returns -1.
void BoundedPipe::closeReader() {
  std::lock_guard lock(mutex_);
  readerGone_ = true;
  changed_.notify_all();
}

}  // namespace quillo::cli
