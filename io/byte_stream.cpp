/*
 * Moves bytes between callers and a ByteDevice through two separate blocks. Reads drain the span
 * from readPos_ to readEnd_ and call refill() once it is empty; writes grow writeLen_ and call
 * flush() once the block is full. A read does not flush pending writes, so rewind() belongs
 * between writing data and reading it back. A failed write stays recorded in writeOk_ until
 * another stream is moved in.
 */
#include "io/byte_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "io/io_failure.h"

namespace quillo {

namespace {
// The fuzz build makes the buffers smaller (QUILLO_STREAM_BUFFER_BYTES): a run then stops
// soon after the disk is full, rather than after filling a whole buffer past it, and short
// inputs cross buffer boundaries too. The bytes a stream reads and writes are the same.
#ifdef QUILLO_STREAM_BUFFER_BYTES
constexpr std::size_t kBufferSize = QUILLO_STREAM_BUFFER_BYTES;
#else
constexpr std::size_t kBufferSize = 64 * 1024;
#endif
}

ByteStream::ByteStream(std::unique_ptr<ByteDevice> device, std::string name)
    : device_(std::move(device)), name_(std::move(name)) {
  readBuffer_.allocate(kBufferSize);
  writeBuffer_.allocate(kBufferSize);
}

// The member initializers have already run, so the close() inside the assignment finds no device
// and returns at once.
ByteStream::ByteStream(ByteStream&& other) noexcept { *this = std::move(other); }

ByteStream& ByteStream::operator=(ByteStream&& other) noexcept {
  if (this != &other) {
    // Must come before the buffers are replaced, since it writes out this stream's own pending
    // bytes. Its result is dropped here.
    close();
    device_ = std::move(other.device_);
    name_ = std::move(other.name_);
    readBuffer_ = std::move(other.readBuffer_);
    readPos_ = std::exchange(other.readPos_, 0);
    readEnd_ = std::exchange(other.readEnd_, 0);
    readFailed_ = std::exchange(other.readFailed_, false);
    writeBuffer_ = std::move(other.writeBuffer_);
    writeLen_ = std::exchange(other.writeLen_, 0);
    writeOk_ = std::exchange(other.writeOk_, true);
  }
  return *this;
}

ByteStream::~ByteStream() { close(); }

bool ByteStream::refill() {
  readPos_ = 0;
  readEnd_ = 0;
  if (!device_) return false;
  std::int64_t got = device_->readSome(readBuffer_.data(), kBufferSize);
  // Set anew on each request to the device, so a later plain end of data clears an earlier error.
  readFailed_ = got < 0;
  if (got <= 0) return false;
  readEnd_ = static_cast<std::size_t>(got);
  return true;
}

bool ByteStream::read(std::uint8_t* dst, std::size_t size) {
  while (size > 0) {
    // With full 65536-byte refills, a read of 100000 bytes copies 65536, then 34464, and leaves
    // 31072 for the next call.
    if (readPos_ == readEnd_ && !refill()) return false;
    std::size_t n = std::min(size, readEnd_ - readPos_);
    std::memcpy(dst, readBuffer_.data() + readPos_, n);
    readPos_ += n;
    dst += n;
    size -= n;
  }
  return true;
}

std::size_t ByteStream::readUpTo(std::uint8_t* dst, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    if (readPos_ == readEnd_ && !refill()) break;
    std::size_t n = std::min(size - done, readEnd_ - readPos_);
    std::memcpy(dst + done, readBuffer_.data() + readPos_, n);
    readPos_ += n;
    done += n;
  }
  return done;
}

bool ByteStream::readByteSlow(std::uint8_t& byte) {
  if (!refill()) return false;
  byte = readBuffer_[readPos_++];
  return true;
}

std::uint8_t ByteStream::takeByteSlow() {
  std::uint8_t byte = 0;
  if (!readByteSlow(byte)) failUncheckedRead();
  return byte;
}

void ByteStream::take(std::uint8_t* dst, std::size_t size) {
  if (!read(dst, size)) failUncheckedRead();
}

void ByteStream::failUncheckedRead() const {
  if (readFailed_) throw IoLayerFailure{"read error in " + name_};
  throw IoLayerFailure{"end of file in " + name_ + " where more data was expected"};
}

bool ByteStream::write(const std::uint8_t* src, std::size_t size) {
  if (!device_) return false;
  while (size > 0) {
    // After a failed flush the buffered bytes are dropped; what reached the device stays.
    if (writeLen_ == kBufferSize) flush();
    std::size_t n = std::min(size, kBufferSize - writeLen_);
    std::memcpy(writeBuffer_.data() + writeLen_, src, n);
    writeLen_ += n;
    src += n;
    size -= n;
  }
  return writeOk_;
}

bool ByteStream::putSlow(std::uint8_t byte) { return write(&byte, 1); }

bool ByteStream::flush() {
  if (!device_) return false;
  std::size_t done = 0;
  while (done < writeLen_ && writeOk_) {
    std::int64_t n = device_->writeSome(writeBuffer_.data() + done, writeLen_ - done);
    // A count of 0 is treated as a failure too; otherwise this loop could repeat forever.
    if (n <= 0) {
      writeOk_ = false;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  // Emptied even after a failure: write() needs the room, or its n would stay 0 and its loop would
  // never end.
  writeLen_ = 0;
  return writeOk_;
}

bool ByteStream::rewind() {
  if (!device_) return false;
  // A failure here is not in the return value, but writeOk_ keeps it for the next write() or
  // close().
  flush();
  readPos_ = 0;
  readEnd_ = 0;
  readFailed_ = false;
  return device_->rewind();
}

bool ByteStream::close() {
  if (!device_) return true;
  bool ok = writeLen_ > 0 ? flush() : writeOk_;
  // The device's close() stands first so that an earlier failure cannot short-circuit past it.
  ok = device_->close() && ok;
  device_.reset();
  return ok;
}

}  // namespace quillo
