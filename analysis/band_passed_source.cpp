/*
 * Band-passes a recording in two passes: the first measures the filtered signal, the second
 * filters again and scales the result to bytes. BandScanner has samples pushed into it, by
 * scanBand or by BandScanningSource as a reader pulls the recording through, and yields a
 * BandScan. BandPassedSource needs that finished scan, for its scale and sample count, and a
 * source back at its start; it pulls blocks from BandFilterRun. Both filter loops keep a sliding
 * window in which half zeros stand before the first sample, so output i is centred on sample i.
 */
#include "analysis/band_passed_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/wav_source.h"

namespace quillo {

// A peak of 3072 at shift 10 is 3 steps.
double BandScan::peakSteps() const { return std::ldexp(static_cast<double>(peak), -shift); }

double BandScan::rmsSteps() const {
  if (sampleCount <= 0) return 0.0;
  return std::sqrt(sumSquares / static_cast<double>(sampleCount));
}

// With peak 508 the scale is 0.25, so a sum of -254 becomes -63.5, rounds up to -63 and is stored
// as byte 65. The zero case avoids a division by zero and turns all samples into silence.
double BandScan::scale() const { return peak > 0 ? 127.0 / static_cast<double>(peak) : 0.0; }

// Source and filter are held by reference and must outlive the run.
BandFilterRun::BandFilterRun(ByteStream& source, const BandFilter& filter, std::int64_t sampleCount,
                             BandFilterKernel kernel)
    : source_(source),
      filter_(filter),
      kernel_(kernel),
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
    // Until the end is met, the next free slot past the leading zeros is always the next unread
    // sample; next() keeps this true by moving produced_ and filled_ by the same n.
    if (!ended_ && at == inputRead_) {
      std::int64_t want = need - filled_;
      // A known count also stops reading there: want falls to 0 and bytes behind the last counted
      // sample stay unread.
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
      // A short read or an exhausted count ends the input for good. Too few samples for a known
      // count is an error, while an unknown count is settled here; the loop then pads with zeros.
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
  // For 5000 samples the calls return 4096, 904 and then 0.
  const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(blockSize, last - produced_));
  if (n <= 0) return 0;
  kernel_(window_.data(), n, filter_.taps.data(), filter_.half, out_.data());
  // The last 2 half values of this block's input start the next block's window.
  std::memmove(window_.data(), window_.data() + n, static_cast<std::size_t>(filled_ - n) * sizeof(std::int32_t));
  filled_ -= n;
  produced_ += n;
  // The values lie in out_ and are overwritten by the following call.
  values = out_.data();
  return n;
}

BandScanner::BandScanner(const BandFilter& filter, BandFilterKernel kernel)
    : filter_(filter),
      kernel_(kernel),
      window_(static_cast<std::size_t>(BandFilterRun::blockSize + 2 * filter.half), 0),
      out_(BandFilterRun::blockSize),
      filled_(filter.half),
      step_(std::ldexp(1.0, -filter.shift)) {
  scan_.shift = filter.shift;
}

// Filters the first `count` values the window can give, and keeps the rest for the next.
void BandScanner::filterBlock(std::int32_t count) {
  kernel_(window_.data(), count, filter_.taps.data(), filter_.half, out_.data());
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t v = out_[static_cast<std::size_t>(i)];
    // Every sum is bounded by 2^31 - 1, so -v cannot overflow.
    const std::int32_t magnitude = v < 0 ? -v : v;
    if (magnitude > scan_.peak) scan_.peak = magnitude;
    const double steps = static_cast<double>(v) * step_;
    // Adding in sample order makes the rounding, and so the sum, independent of how the samples
    // were split between pushes.
    scan_.sumSquares = scan_.sumSquares + steps * steps;
  }
  std::memmove(window_.data(), window_.data() + count,
               static_cast<std::size_t>(filled_ - count) * sizeof(std::int32_t));
  filled_ -= count;
}

void BandScanner::push(const std::uint8_t* samples, std::size_t count) {
  const auto full = static_cast<std::int32_t>(window_.size());
  while (count > 0) {
    const std::size_t room = static_cast<std::size_t>(full - filled_);
    const std::size_t n = std::min(room, count);
    for (std::size_t j = 0; j < n; ++j) {
      window_[static_cast<std::size_t>(filled_) + j] = samples[j] - silenceByte;
    }
    filled_ += static_cast<std::int32_t>(n);
    samples += n;
    count -= n;
    scan_.sampleCount += static_cast<std::int64_t>(n);
    // Filtering a full window leaves 2 * half values, which makes room for exactly another block.
    if (filled_ == full) filterBlock(BandFilterRun::blockSize);
  }
}

// Flushes the outputs still owed, one for each value beyond the first half. With half 3 and 5000
// samples, one block went out during push, 907 values remain and 904 are pending.
BandScan BandScanner::finish() {
  // The samples after the last count as zero.
  std::int32_t pending = filled_ - filter_.half;
  std::fill(window_.begin() + filled_, window_.end(), 0);
  while (pending > 0) {
    const std::int32_t n = std::min(pending, BandFilterRun::blockSize);
    // The zero tail counts as input here. It must be cleared again after each block, because the
    // memmove leaves old values behind the shifted ones.
    filled_ = static_cast<std::int32_t>(window_.size());
    filterBlock(n);
    std::fill(window_.begin() + filled_, window_.end(), 0);
    pending -= n;
  }
  // Back to the state after construction, so later pushes begin a new scan.
  filled_ = filter_.half;
  std::fill(window_.begin(), window_.end(), 0);
  BandScan done = scan_;
  scan_ = BandScan{};
  scan_.shift = filter_.shift;
  return done;
}

BandScan scanBand(ByteStream& source, const BandFilter& filter, BandFilterKernel kernel) {
  BandScan scan;
  WavHeader header;
  if (!readWavHeader(source, header)) {
    scan.shift = filter.shift;
    scan.readFailed = source.readFailed();
    return scan;
  }
  BandScanner scanner(filter, kernel);
  std::vector<std::uint8_t> bytes(64 * 1024);
  for (;;) {
    const std::size_t got = source.readUpTo(bytes.data(), bytes.size());
    scanner.push(bytes.data(), got);
    // A short read means the end or an error; readFailed below tells which.
    if (got < bytes.size()) break;
  }
  scan = scanner.finish();
  scan.headerRead = true;
  scan.readFailed = source.readFailed();
  return scan;
}

BandScanningSource::BandScanningSource(ByteStream& source, const BandFilter& filter,
                                       BandFilterKernel kernel)
    : source_(source), filter_(filter), kernel_(kernel), scanner_(std::make_unique<BandScanner>(filter, kernel)) {}

BandScan BandScanningSource::scan() {
  // finish() empties the scanner, so a second call without a rewind covers only what was read in
  // between.
  BandScan done = scanner_->finish();
  done.headerRead = headerSeen_ == wavHeaderSize;
  done.readFailed = readFailed_;
  if (!done.headerRead) done.sampleCount = 0;
  return done;
}

std::int64_t BandScanningSource::readSome(std::uint8_t* dst, std::size_t size) {
  const std::size_t got = source_.readUpTo(dst, size);
  if (got == 0 && source_.readFailed()) {
    readFailed_ = true;
    return -1;
  }
  std::size_t at = 0;
  if (headerSeen_ < wavHeaderSize) {
    // The header may arrive in pieces and must not be filtered as sound: a first read of 100 bytes
    // pushes 42 samples.
    at = std::min(got, wavHeaderSize - headerSeen_);
    headerSeen_ += at;
  }
  scanner_->push(dst + at, got - at);
  // Bytes read before the error are still delivered and scanned; only the flag records it.
  if (got < size && source_.readFailed()) readFailed_ = true;
  return static_cast<std::int64_t>(got);
}

std::int64_t BandScanningSource::writeSome(const std::uint8_t*, std::size_t) { return -1; }

bool BandScanningSource::rewind() {
  // A new scanner drops the samples and peak of the abandoned pass.
  scanner_ = std::make_unique<BandScanner>(filter_, kernel_);
  headerSeen_ = 0;
  readFailed_ = false;
  return source_.rewind();
}

// The source is only borrowed, so it stays open.
bool BandScanningSource::close() { return true; }

BandPassedSource::BandPassedSource(ByteStream source, const BandFilter& filter, const BandScan& scan,
                                   BandFilterKernel kernel)
    : source_(std::move(source)), filter_(filter), kernel_(kernel), scan_(scan), scale_(scan.scale()) {
  failed_ = !start();
}

bool BandPassedSource::start() {
  run_.reset();
  pending_ = nullptr;
  pendingCount_ = 0;
  const std::size_t got = source_.readUpTo(header_, sizeof header_);
  headerSize_ = got;
  headerAt_ = 0;
  // If the scan did see a header, a short one now means the source no longer matches, and the
  // start fails.
  if (got < sizeof header_) {
    // As short as the scan found it: only what the source has, as it is.
    return !source_.readFailed() && !scan_.headerRead;
  }
  // The run refers to this object's own source_ and filter_, and the scan's count makes a shorter
  // source fail.
  run_ = std::make_unique<BandFilterRun>(source_, filter_, scan_.sampleCount, kernel_);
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
  // pending_ points into the run's buffer, so a new block is fetched only when the old one is used
  // up.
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
  // A successful restart also clears an earlier failure.
  failed_ = !start();
  return !failed_;
}

bool BandPassedSource::close() { return source_.close(); }

}  // namespace quillo
