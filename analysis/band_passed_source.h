#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/band_filter.h"
#include "format/sampling.h"
#include "io/byte_stream.h"

namespace quillo {

// What one pass of the band filter over a recording found, before any scaling.
struct BandScan {
  bool headerRead = false;   // the recording had its 58-byte header
  bool readFailed = false;   // a read error ended the pass
  std::int64_t sampleCount = 0;
  std::int32_t peak = 0;     // the largest |filtered value| in units of 2^-shift steps
  double sumSquares = 0.0;   // of the filtered values in steps, summed in sample order
  std::int32_t shift = 0;

  // The filtered signal in steps of the recording's 8-bit samples.
  double peakSteps() const;
  double rmsSteps() const;
  // The factor from the filter's sums to the scaled 8-bit samples: the largest filtered
  // value becomes 127, as the converter scales a recording's peak; 0 for nothing at all.
  double scale() const;
};

// The band filter run over the samples of a stream, a block at a time, with the delay
// of the filter taken out: filtered sample i is centred on source sample i, and the
// samples before the first and after the last count as zero. Memory is one block and
// the filter's length, whatever the recording's length.
class BandFilterRun {
 public:
  // `sampleCount` below 0: the count is not known and the run goes to the end of the data.
  BandFilterRun(ByteStream& source, const BandFilter& filter, std::int64_t sampleCount,
                BandFilterKernel kernel = bandFilterBlock);

  // The next filtered values (at most blockSize): their count, 0 after the last, -1 when
  // the source failed or ended before `sampleCount` samples.
  std::int32_t next(const std::int32_t*& values);
  // The samples counted, final once next has returned 0.
  std::int64_t sampleCount() const { return count_; }
  bool readFailed() const { return readFailed_; }

  static constexpr std::int32_t blockSize = 4096;

 private:
  bool fill(std::int32_t need);

  ByteStream& source_;
  const BandFilter& filter_;
  BandFilterKernel kernel_;
  std::int64_t count_;
  bool countKnown_;
  bool ended_ = false;
  bool readFailed_ = false;
  std::int64_t produced_ = 0;
  std::int64_t inputRead_ = 0;
  std::int32_t filled_ = 0;
  std::vector<std::int32_t> window_;
  std::vector<std::int32_t> out_;
  std::vector<std::uint8_t> bytes_;
};

// The scan made from samples as they come, a run of them at a time.
class BandScanner {
 public:
  explicit BandScanner(const BandFilter& filter, BandFilterKernel kernel = bandFilterBlock);
  void push(const std::uint8_t* samples, std::size_t count);
  // The scan of every sample pushed (its header flags left as they are).
  BandScan finish();

 private:
  void filterBlock(std::int32_t count);

  const BandFilter& filter_;
  BandFilterKernel kernel_;
  BandScan scan_;
  std::vector<std::int32_t> window_;  // filter.half zeros, then the samples not yet filtered
  std::vector<std::int32_t> out_;
  std::int32_t filled_ = 0;
  double step_;
};

// Makes the scan of a recording: its header, then one filter pass over every sample. The
// stream is left at its end.
BandScan scanBand(ByteStream& source, const BandFilter& filter, BandFilterKernel kernel = bandFilterBlock);

// A recording read through unchanged, its samples scanned on the way: a survey of the
// recording as it is makes the band's scan in the same pass. Rewinding starts the scan
// afresh.
class BandScanningSource final : public ByteDevice {
 public:
  BandScanningSource(ByteStream& source, const BandFilter& filter, BandFilterKernel kernel = bandFilterBlock);
  // The scan of everything read so far.
  BandScan scan();

  std::int64_t readSome(std::uint8_t* dst, std::size_t size) override;
  std::int64_t writeSome(const std::uint8_t* src, std::size_t size) override;
  bool rewind() override;
  bool close() override;

 private:
  ByteStream& source_;
  const BandFilter& filter_;
  BandFilterKernel kernel_;
  std::unique_ptr<BandScanner> scanner_;
  std::size_t headerSeen_ = 0;
  bool readFailed_ = false;
};

// A recording band-passed: the source's 58-byte header unchanged, then as many samples
// as the source has, each the filtered value times scan.scale(), rounded as
// bandSampleByte says. Every pass (after a rewind) gives the same bytes. Reads fail
// (-1) when the source fails or holds fewer samples than the scan counted.
class BandPassedSource final : public ByteDevice {
 public:
  // `source` is positioned at its start; `scan` is scanBand's result for it.
  BandPassedSource(ByteStream source, const BandFilter& filter, const BandScan& scan,
                   BandFilterKernel kernel = bandFilterBlock);

  std::int64_t readSome(std::uint8_t* dst, std::size_t size) override;
  std::int64_t writeSome(const std::uint8_t* src, std::size_t size) override;
  bool rewind() override;
  bool close() override;

 private:
  bool start();

  ByteStream source_;
  BandFilter filter_;
  BandFilterKernel kernel_;
  BandScan scan_;
  double scale_;
  std::unique_ptr<BandFilterRun> run_;
  std::uint8_t header_[wavHeaderSize] = {};
  std::size_t headerSize_ = 0;
  std::size_t headerAt_ = 0;
  const std::int32_t* pending_ = nullptr;
  std::int32_t pendingCount_ = 0;
  bool failed_ = false;
};

}  // namespace quillo
