#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/block_buffer.h"

namespace quillo {

// What lies under a stream: a file on disk, or a buffer in memory.
class ByteDevice {
 public:
  virtual ~ByteDevice() = default;
  // Reads up to `size` bytes: the count read, 0 at the end of the data, -1 on an error.
  virtual std::int64_t readSome(std::uint8_t* dst, std::size_t size) = 0;
  // Writes up to `size` bytes: the count written (at least 1), or -1 on a failure.
  virtual std::int64_t writeSome(const std::uint8_t* src, std::size_t size) = 0;
  // Goes back to the first byte.
  virtual bool rewind() = 0;
  virtual bool close() = 0;
  // The size of the file under the device, from the open file itself (never looked up
  // again by name); -1 when it cannot be told.
  virtual std::int64_t size() const { return -1; }
};

// A byte stream with a status on every request, buffered in both directions.
//
// Checked reads and writes report their own failure. Unchecked reads (`take…`) raise
// IoLayerFailure instead. Buffered writes (`put`, `write`) report a failure once a flush
// of the buffer has failed; `writeNow` reaches the device before it returns, so a
// status-checked header field or trailer fails at its own write.
class ByteStream {
 public:
  ByteStream() = default;
  ByteStream(std::unique_ptr<ByteDevice> device, std::string name);
  ByteStream(ByteStream&&) noexcept;
  ByteStream& operator=(ByteStream&&) noexcept;
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;
  ~ByteStream();

  bool isOpen() const { return device_ != nullptr; }
  // The device's size(), or -1 without a device.
  std::int64_t deviceSize() const { return device_ ? device_->size() : -1; }
  const std::string& name() const { return name_; }

  // True when all `size` bytes came; the bytes that did come are consumed all the same.
  bool read(std::uint8_t* dst, std::size_t size);
  bool readByte(std::uint8_t& byte) {
    if (readPos_ < readEnd_) {
      byte = readBuffer_[readPos_++];
      return true;
    }
    return readByteSlow(byte);
  }

  // Unchecked reads: a missing byte raises IoLayerFailure.
  std::uint8_t takeByte() {
    if (readPos_ < readEnd_) return readBuffer_[readPos_++];
    return takeByteSlow();
  }
  void take(std::uint8_t* dst, std::size_t size);

  // Bulk reads for the hot loops. Reads up to `size` bytes and returns how many came:
  // fewer only where the data ended or a read failed, at the byte where readByte would
  // first have returned false. The device is asked for data exactly as readByte asks.
  std::size_t readUpTo(std::uint8_t* dst, std::size_t size);
  // Takes `size` bytes straight from the read buffer when that many are already there: a
  // pointer to them, valid until the next request on the stream. Otherwise null and
  // nothing is taken; the device is never asked here.
  const std::uint8_t* borrow(std::size_t size) {
    if (readEnd_ - readPos_ < size) return nullptr;
    const std::uint8_t* at = readBuffer_.data() + readPos_;
    readPos_ += size;
    return at;
  }
  // True when the last time the stream asked the device for data, the device reported an
  // error rather than the end of the data: a caller whose reads simply stop at either can
  // tell them apart afterwards.
  bool readFailed() const { return readFailed_; }
  // Raises the IoLayerFailure of an unchecked read that found no byte, for a caller whose
  // readUpTo came short, without asking the device again.
  [[noreturn]] void failUncheckedRead() const;

  // Buffered writes. False once any write to the device has failed.
  bool put(std::uint8_t byte) {
    if (writeLen_ < writeBuffer_.size()) {
      writeBuffer_[writeLen_++] = byte;
      return writeOk_;
    }
    return putSlow(byte);
  }
  bool write(const std::uint8_t* src, std::size_t size);
  bool flush();
  // A write whose bytes reach the device (behind any buffered ones) before it returns.
  bool writeNow(const std::uint8_t* src, std::size_t size) { return write(src, size) && flush(); }

  // Goes back to the first byte; buffered writes are flushed first.
  bool rewind();
  // Flushes what is buffered and closes; the stream is then not open. False when a write
  // to the device, the last flush or the closing itself failed.
  bool close();

 private:
  bool refill();
  bool readByteSlow(std::uint8_t& byte);
  std::uint8_t takeByteSlow();
  bool putSlow(std::uint8_t byte);

  std::unique_ptr<ByteDevice> device_;
  std::string name_;
  // The buffers are not zero-filled when made: only bytes put there are ever read back.
  BlockBuffer<std::uint8_t> readBuffer_;
  std::size_t readPos_ = 0;
  std::size_t readEnd_ = 0;
  bool readFailed_ = false;  // the last refill met an error, not the end of the data
  BlockBuffer<std::uint8_t> writeBuffer_;  // empty without a device
  std::size_t writeLen_ = 0;
  bool writeOk_ = true;
};

}  // namespace quillo
