/*
 * Puts memory blocks, caller callbacks, file descriptors and growing vectors behind the one
 * ByteDevice interface, so that the code above reads or writes them all alike. Each class serves
 * one direction: a reader answers writeSome with -1, while a writer answers readSome with -1 and
 * refuses to rewind. A count below the size asked for is a short transfer, not a failure. Buffers,
 * descriptors, counters and callback state stay the caller's and must outlive the device, and
 * closing does not release them. Only the checksumming writer owns what it wraps, and it passes
 * the close on.
 */
#include "capi/devices.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include <unistd.h>

#include "format/crc32.h"
#include "io/descriptor_io.h"

namespace quillo::capi {

namespace {

// Joins two separate blocks into one run of bytes. position_ counts across both, from 0 to
// prefixSize_ + size_, and the blocks are not copied.
class MemoryReader : public ByteDevice {
 public:
  MemoryReader(const std::uint8_t* prefix, std::size_t prefixSize, const std::uint8_t* data,
               std::size_t size)
      : prefix_(prefix), prefixSize_(prefixSize), data_(data), size_(size) {}

  // One call can cross the seam: with a prefix of 58 bytes, position_ 50 and size 20, it copies 8
  // bytes of prefix, then 12 of data, and returns 20. At the end of the data it returns 0.
  std::int64_t readSome(std::uint8_t* dst, std::size_t size) override {
    std::size_t done = 0;
    if (position_ < prefixSize_) {
      done = std::min(size, prefixSize_ - position_);
      std::memcpy(dst, prefix_ + position_, done);
      position_ += done;
    }
    // Where the request ends inside the prefix this unsigned subtraction wraps, but size - done is
    // then 0, so n is 0 and `at` is not used.
    const std::size_t at = position_ - prefixSize_;
    const std::size_t n = std::min(size - done, size_ - at);
    // The test lets an empty block come with a null data_, which memcpy must not be given even for
    // zero bytes.
    if (n > 0) std::memcpy(dst + done, data_ + at, n);
    position_ += n;
    return static_cast<std::int64_t>(done + n);
  }
  std::int64_t writeSome(const std::uint8_t*, std::size_t) override { return -1; }
  bool rewind() override {
    position_ = 0;
    return true;
  }
  bool close() override { return true; }

 private:
  const std::uint8_t* prefix_;
  std::size_t prefixSize_;
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

class CallbackReader : public ByteDevice {
 public:
  explicit CallbackReader(const quillo_reader& reader) : reader_(reader) {}

  std::int64_t readSome(std::uint8_t* dst, std::size_t size) override {
    if (lost_ || !reader_.read) return -1;
    const std::int64_t got = reader_.read(reader_.user, dst, size);
    // The sign is tested before the cast, since a negative count would turn into a huge unsigned
    // one. A count of 0 passes through, unlike in the writer below.
    if (got < 0 || static_cast<std::uint64_t>(got) > size) return -1;
    return got;
  }
  std::int64_t writeSome(const std::uint8_t*, std::size_t) override { return -1; }
  bool rewind() override {
    // Where a rewind failed, the reader stands nowhere known: nothing it gives counts.
    lost_ = !reader_.rewind || reader_.rewind(reader_.user) != 0;
    return !lost_;
  }
  bool close() override { return true; }

 private:
  quillo_reader reader_;
  // Set by a failed rewind and cleared by a later one that succeeds; reads fail in between.
  bool lost_ = false;
};

class CallbackWriter : public ByteDevice {
 public:
  explicit CallbackWriter(const quillo_writer& writer) : writer_(writer) {}

  std::int64_t readSome(std::uint8_t*, std::size_t) override { return -1; }
  std::int64_t writeSome(const std::uint8_t* src, std::size_t size) override {
    if (!writer_.write) return -1;
    const std::int64_t n = writer_.write(writer_.user, src, size);
    // A write of nothing would be asked again for ever.
    if (n <= 0 || static_cast<std::uint64_t>(n) > size) return -1;
    return n;
  }
  bool rewind() override { return false; }
  bool close() override { return true; }

 private:
  quillo_writer writer_;
};

class DescriptorReader : public ByteDevice {
 public:
  // The start is where the descriptor stands now, not the start of its file: one handed over at
  // offset 100 rewinds to 100.
  explicit DescriptorReader(int fd) : fd_(fd), start_(::lseek(fd, 0, SEEK_CUR)) {}

  std::int64_t readSome(std::uint8_t* dst, std::size_t size) override {
    if (lost_) return -1;
    return readRetrying(fd_, dst, size);
  }
  std::int64_t writeSome(const std::uint8_t*, std::size_t) override { return -1; }
  bool rewind() override {
    // A pipe can be read until the first rewind is tried; that fails, and every read after it
    // returns -1.
    lost_ = start_ < 0 || ::lseek(fd_, start_, SEEK_SET) != start_;
    return !lost_;
  }
  bool close() override { return true; }

 private:
  int fd_;
  off_t start_;  // -1 where the descriptor cannot seek (a pipe)
  bool lost_ = false;
};

class DescriptorWriter : public ByteDevice {
 public:
  explicit DescriptorWriter(int fd) : fd_(fd) {}

  std::int64_t readSome(std::uint8_t*, std::size_t) override { return -1; }
  std::int64_t writeSome(const std::uint8_t* src, std::size_t size) override {
    return writeRetrying(fd_, src, size);
  }
  bool rewind() override { return false; }
  bool close() override { return true; }

 private:
  int fd_;
};

class BufferWriter : public ByteDevice {
 public:
  // Writing begins at the count `used` already holds, which must not exceed capacity, or the room
  // left would wrap to a huge number.
  BufferWriter(std::uint8_t* out, std::size_t capacity, std::size_t& used)
      : out_(out), capacity_(capacity), used_(used) {}

  std::int64_t readSome(std::uint8_t*, std::size_t) override { return -1; }
  std::int64_t writeSome(const std::uint8_t* src, std::size_t size) override {
    // Takes what fits: with capacity 10 and 8 used, a write of 5 stores 2 and returns 2, and the
    // next one returns -1.
    const std::size_t n = std::min(size, capacity_ - used_);
    if (n == 0) return -1;
    std::memcpy(out_ + used_, src, n);
    used_ += n;
    return static_cast<std::int64_t>(n);
  }
  bool rewind() override { return false; }
  bool close() override { return true; }

 private:
  std::uint8_t* out_;
  std::size_t capacity_;
  std::size_t& used_;
};

class ChecksummingWriter : public ByteDevice {
 public:
  ChecksummingWriter(std::unique_ptr<ByteDevice> inner, std::uint32_t& crc)
      : inner_(std::move(inner)), crc_(crc) {}

  std::int64_t readSome(std::uint8_t*, std::size_t) override { return -1; }
  std::int64_t writeSome(const std::uint8_t* src, std::size_t size) override {
    const std::int64_t n = inner_->writeSome(src, size);
    // Only the bytes the inner device took are summed, so the rest of a short write is not counted
    // twice when it is offered again. The sum continues from the value the caller put in crc.
    if (n > 0) crc_ = crc32Update(crc_, src, static_cast<std::size_t>(n));
    return n;
  }
  bool rewind() override { return false; }
  bool close() override { return inner_->close(); }

 private:
  std::unique_ptr<ByteDevice> inner_;
  std::uint32_t& crc_;
};

// Appends to the caller's vector. exhausted_ tells the caller that a -1 came from lack of memory;
// it is set here but not cleared.
class VectorWriter : public ByteDevice {
 public:
  VectorWriter(std::vector<std::uint8_t>& bytes, bool& exhausted)
      : bytes_(bytes), exhausted_(exhausted) {}

  std::int64_t readSome(std::uint8_t*, std::size_t) override { return -1; }
  std::int64_t writeSome(const std::uint8_t* src, std::size_t size) override {
    try {
      bytes_.insert(bytes_.end(), src, src + size);
    } catch (const std::bad_alloc&) {
      exhausted_ = true;
      return -1;
    } catch (const std::length_error&) {
      // insert throws length_error when the vector would pass its max_size, which is reported like
      // a failed allocation.
      exhausted_ = true;
      return -1;
    }
    return static_cast<std::int64_t>(size);
  }
  bool rewind() override { return false; }
  bool close() override { return true; }

 private:
  std::vector<std::uint8_t>& bytes_;
  bool& exhausted_;
};

}  // namespace

std::unique_ptr<ByteDevice> memoryReader(const std::uint8_t* prefix, std::size_t prefixSize,
                                         const std::uint8_t* data, std::size_t size) {
  return std::make_unique<MemoryReader>(prefix, prefixSize, data, size);
}

// The struct of function pointers is copied into the device, so only what its `user` points to has
// to last.
std::unique_ptr<ByteDevice> callbackReader(const quillo_reader& reader) {
  return std::make_unique<CallbackReader>(reader);
}

std::unique_ptr<ByteDevice> callbackWriter(const quillo_writer& writer) {
  return std::make_unique<CallbackWriter>(writer);
}

std::unique_ptr<ByteDevice> descriptorReader(int fd) {
  return std::make_unique<DescriptorReader>(fd);
}

std::unique_ptr<ByteDevice> descriptorWriter(int fd) {
  return std::make_unique<DescriptorWriter>(fd);
}

std::unique_ptr<ByteDevice> bufferWriter(std::uint8_t* out, std::size_t capacity,
                                         std::size_t& used) {
  return std::make_unique<BufferWriter>(out, capacity, used);
}

std::unique_ptr<ByteDevice> checksummingWriter(std::unique_ptr<ByteDevice> inner,
                                               std::uint32_t& crc) {
  return std::make_unique<ChecksummingWriter>(std::move(inner), crc);
}

std::unique_ptr<ByteDevice> vectorWriter(std::vector<std::uint8_t>& bytes, bool& exhausted) {
  return std::make_unique<VectorWriter>(bytes, exhausted);
}

}  // namespace quillo::capi
