#include "analysis/band_limiting_sink.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillo {

namespace {
constexpr std::int32_t sinkBlock = 4096;
}

BandLimitingSink::BandLimitingSink(std::unique_ptr<ByteDevice> inner, BandFilter filter,
                                   std::int32_t advance, BandFilterKernel kernel)
    : inner_(std::move(inner)),
      filter_(std::move(filter)),
      kernel_(kernel),
      scale_(std::ldexp(1.0, -filter_.shift)),
      window_(static_cast<std::size_t>(sinkBlock + 2 * filter_.half), 0),
      out_(sinkBlock),
      bytes_(sinkBlock),
      filled_(filter_.half),
      toDrop_(std::max(advance, 0)) {}

bool BandLimitingSink::writeAll(const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const std::int64_t n = inner_->writeSome(bytes, size);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// window_[j] is the sample `half` before the first one not yet passed on, plus j.
bool BandLimitingSink::filterBlock(std::int32_t count) {
  kernel_(window_.data(), count, filter_.taps.data(), filter_.half, out_.data());
  for (std::int32_t i = 0; i < count; ++i) {
    // Rounded with triangular dither of +-1 step: plain rounding of a clean tone leaves
    // spurs of its own (the mirror at 4000 Hz - f among them, 67 dB down), dither leaves a
    // flat floor far below them. The dither is a fixed sequence, so the bytes are too.
    const double dither = (static_cast<double>(nextRandom()) - static_cast<double>(nextRandom())) / 4294967296.0;
    double v = std::floor(static_cast<double>(out_[static_cast<std::size_t>(i)]) * scale_ + 0.5 + dither);
    v = std::min(127.0, std::max(-128.0, v));
    bytes_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::int32_t>(v) + silenceByte);
  }
  std::memmove(window_.data(), window_.data() + count,
               static_cast<std::size_t>(filled_ - count) * sizeof(std::int32_t));
  filled_ -= count;
  // The first `advance` filtered samples are dropped, and no more are passed on than
  // were taken in.
  const std::int32_t dropped = std::min(toDrop_, count);
  toDrop_ -= dropped;
  const std::int64_t room = written_ - passed_;
  const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count - dropped, room));
  passed_ += n;
  return writeAll(bytes_.data() + dropped, static_cast<std::size_t>(n));
}

// xorshift32: the same sequence on every machine.
std::uint32_t BandLimitingSink::nextRandom() {
  random_ ^= random_ << 13;
  random_ ^= random_ >> 17;
  random_ ^= random_ << 5;
  return random_;
}

std::int64_t BandLimitingSink::readSome(std::uint8_t*, std::size_t) { return -1; }

std::int64_t BandLimitingSink::writeSome(const std::uint8_t* src, std::size_t size) {
  if (failed_ || closed_) return -1;
  const std::size_t taken = size;
  if (headerSeen_ < wavHeaderSize) {
    const std::size_t n = std::min(size, wavHeaderSize - headerSeen_);
    if (!writeAll(src, n)) {
      failed_ = true;
      return -1;
    }
    headerSeen_ += n;
    src += n;
    size -= n;
  }
  const auto full = static_cast<std::int32_t>(window_.size());
  while (size > 0) {
    const std::size_t n = std::min(static_cast<std::size_t>(full - filled_), size);
    for (std::size_t j = 0; j < n; ++j) {
      window_[static_cast<std::size_t>(filled_) + j] = src[j] - silenceByte;
    }
    filled_ += static_cast<std::int32_t>(n);
    written_ += static_cast<std::int64_t>(n);
    src += n;
    size -= n;
    if (filled_ == full && !filterBlock(sinkBlock)) {
      failed_ = true;
      return -1;
    }
  }
  return static_cast<std::int64_t>(taken);
}

bool BandLimitingSink::rewind() { return false; }

bool BandLimitingSink::close() {
  if (closed_) return !failed_;
  closed_ = true;
  // The samples after the last count as zero.
  std::int64_t pending = written_ - passed_ + toDrop_;
  std::fill(window_.begin() + filled_, window_.end(), 0);
  while (!failed_ && pending > 0) {
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(pending, sinkBlock));
    filled_ = static_cast<std::int32_t>(window_.size());
    if (!filterBlock(n)) failed_ = true;
    std::fill(window_.begin() + filled_, window_.end(), 0);
    pending -= n;
  }
  const bool innerClosed = inner_->close();
  return innerClosed && !failed_;
}

}  // namespace quillo
