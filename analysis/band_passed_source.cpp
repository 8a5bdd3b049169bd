#include "analysis/band_passed_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/wav_source.h"

namespace quillo {

double BandScan::peakSteps() const { return std::ldexp(static_cast<double>(peak), -shift); }

double BandScan::rmsSteps() const {
  if (sampleCount <= 0) return 0.0;
  return std::sqrt(sumSquares / static_cast<double>(sampleCount));
}

double BandScan::scale() const { return peak > 0 ? 127.0 / static_cast<double>(peak) : 0.0; }

BandFilterRun::BandFilterRun(ByteStream& source, const BandFilter& filter, std::int64_t sampleCount)
    : source_(source),
      filter_(filter),
      count_(sampleCount < 0 ? 0 : sampleCount),
      countKnown_(sampleCount >= 0),
      window_(static_cast<std::size_t>(blockSize + 2 * filter.half)),
      out_(blockSize),
      bytes_(blockSize + 2 * static_cast<std::size_t>(filter.half)) {}

// Fills the window up to `need` values: window_[j] is source sample produced_ - half + j,
// zero before the first and after the last.
bool BandFilterRun::fill(std::int32_t need) {
  const std::int64_t first = produced_ - filter_.half;
  while (filled_ < need) {
    const std::int64_t at = first + filled_;
    if (at < 0) {
      const auto zeros = static_cast<std::int32_t>(std::min<std::int64_t>(-at, need - filled_));
      std::fill_n(window_.data() + filled_, zeros, 0);
      filled_ += zeros;
      continue;
    }
    if (!ended_ && at == inputRead_) {
      std::int64_t want = need - filled_;
      if (countKnown_) want = std::min(want, count_ - inputRead_);
      if (want > 0) {
        const auto got = static_cast<std::int32_t>(
            source_.readUpTo(bytes_.data(), static_cast<std::size_t>(want)));
        for (std::int32_t j = 0; j < got; ++j) {
          window_[static_cast<std::size_t>(filled_ + j)] = bytes_[static_cast<std::size_t>(j)] - silenceByte;
        }
        filled_ += got;
        inputRead_ += got;
        if (got == want) continue;
      }
      ended_ = true;
      readFailed_ = source_.readFailed();
      if (countKnown_ && inputRead_ < count_) return false;
      if (readFailed_) return false;
      if (!countKnown_) count_ = inputRead_;
      continue;
    }
    std::fill(window_.begin() + filled_, window_.begin() + need, 0);
    filled_ = need;
  }
  return true;
}

std::int32_t BandFilterRun::next(const std::int32_t*& values) {
  const std::int32_t span = 2 * filter_.half;
  if (!fill(blockSize + span)) return -1;
  // Until the end of the data is met, a full window means a full block of samples.
  const std::int64_t last = countKnown_ || ended_ ? count_ : produced_ + blockSize;
  const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(blockSize, last - produced_));
  if (n <= 0) return 0;
  bandFilterBlock(window_.data(), n, filter_.taps.data(), filter_.half, out_.data());
  // The last 2 half values of this block's input start the next block's window.
  std::memmove(window_.data(), window_.data() + n, static_cast<std::size_t>(filled_ - n) * sizeof(std::int32_t));
  filled_ -= n;
  produced_ += n;
  values = out_.data();
  return n;
}

BandScan scanBand(ByteStream& source, const BandFilter& filter) {
  BandScan scan;
  scan.shift = filter.shift;
  WavHeader header;
  scan.headerRead = readWavHeader(source, header);
  if (!scan.headerRead) {
    scan.readFailed = source.readFailed();
    return scan;
  }
  BandFilterRun run(source, filter, -1);
  const double step = std::ldexp(1.0, -filter.shift);
  for (;;) {
    const std::int32_t* values = nullptr;
    const std::int32_t n = run.next(values);
    if (n < 0) {
      scan.readFailed = true;
      break;
    }
    if (n == 0) break;
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t v = values[i];
      // |INT32_MIN| cannot occur: every sum is bounded by 2^31 - 1.
      const std::int32_t magnitude = v < 0 ? -v : v;
      if (magnitude > scan.peak) scan.peak = magnitude;
      const double steps = static_cast<double>(v) * step;
      scan.sumSquares = scan.sumSquares + steps * steps;
    }
  }
  scan.sampleCount = run.sampleCount();
  return scan;
}

BandPassedSource::BandPassedSource(ByteStream source, const BandFilter& filter, const BandScan& scan)
    : source_(std::move(source)), filter_(filter), scan_(scan), scale_(scan.scale()) {
  failed_ = !start();
}

bool BandPassedSource::start() {
  run_.reset();
  pending_ = nullptr;
  pendingCount_ = 0;
  const std::size_t got = source_.readUpTo(header_, sizeof header_);
  headerSize_ = got;
  headerAt_ = 0;
  if (got < sizeof header_) {
    // As short as the scan found it: only what the source has, as it is.
    return !source_.readFailed() && !scan_.headerRead;
  }
  run_ = std::make_unique<BandFilterRun>(source_, filter_, scan_.sampleCount);
  return true;
}

std::int64_t BandPassedSource::readSome(std::uint8_t* dst, std::size_t size) {
  if (failed_) return -1;
  if (size == 0) return 0;
  if (headerAt_ < headerSize_) {
    const std::size_t n = std::min(size, headerSize_ - headerAt_);
    std::memcpy(dst, header_ + headerAt_, n);
    headerAt_ += n;
    return static_cast<std::int64_t>(n);
  }
  if (!run_) return 0;
  if (pendingCount_ == 0) {
    pendingCount_ = run_->next(pending_);
    if (pendingCount_ < 0) {
      failed_ = true;
      pendingCount_ = 0;
      return -1;
    }
    if (pendingCount_ == 0) return 0;
  }
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(size, static_cast<std::size_t>(pendingCount_)));
  for (std::int32_t i = 0; i < n; ++i) dst[i] = bandSampleByte(pending_[i], scale_);
  pending_ += n;
  pendingCount_ -= n;
  return n;
}

std::int64_t BandPassedSource::writeSome(const std::uint8_t*, std::size_t) { return -1; }

bool BandPassedSource::rewind() {
  if (!source_.rewind()) {
    failed_ = true;
    return false;
  }
  failed_ = !start();
  return !failed_;
}

bool BandPassedSource::close() { return source_.close(); }

}  // namespace quillo
