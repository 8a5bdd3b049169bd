#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/band_filter.h"
#include "format/sampling.h"
#include "io/byte_stream.h"

namespace quillo {

// Where an unpacked recording goes on its way to a player or a decoder: the 58-byte
// header passes unchanged, and the 8-bit samples behind it are band-passed to the band
// the packed file keeps, at unit gain (rounded with triangular dither), with the filter's
// delay taken out, so that the copies of the band that unpacking leaves 8000 / factor Hz
// away, and the wide band's mirror above 2000 Hz, are gone from what is passed on. As
// many samples come out as went in; the last ones when the sink is closed. `advance`
// takes out a delay of the samples written as well: sample i passed on is the filtered
// sample i + advance (zero past the end).
class BandLimitingSink final : public ByteDevice {
 public:
  BandLimitingSink(std::unique_ptr<ByteDevice> inner, BandFilter filter, std::int32_t advance = 0,
                   BandFilterKernel kernel = bandFilterBlock);

  std::int64_t readSome(std::uint8_t* dst, std::size_t size) override;
  std::int64_t writeSome(const std::uint8_t* src, std::size_t size) override;
  bool rewind() override;
  // Filters and writes the last samples, then closes the device under it.
  bool close() override;

  ByteDevice& inner() { return *inner_; }

 private:
  bool filterBlock(std::int32_t count);
  bool writeAll(const std::uint8_t* bytes, std::size_t size);
  std::uint32_t nextRandom();

  std::unique_ptr<ByteDevice> inner_;
  BandFilter filter_;
  BandFilterKernel kernel_;
  double scale_;
  std::vector<std::int32_t> window_;
  std::vector<std::int32_t> out_;
  std::vector<std::uint8_t> bytes_;
  std::int32_t filled_;
  std::size_t headerSeen_ = 0;
  std::int32_t toDrop_;
  std::int64_t written_ = 0;  // samples taken in
  std::int64_t passed_ = 0;   // samples passed on
  bool failed_ = false;
  bool closed_ = false;
  std::uint32_t random_ = 0x2545F491u;
};

}  // namespace quillo
