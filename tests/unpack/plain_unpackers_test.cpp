// The unpackers against plain step-by-step versions of their algorithms, byte for byte: the
// narrow-band unpacker of every kernel table and the wide-band expander, on
// whole outputs, on what they leave unread, and on what a short file or a full disk
// leaves behind.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/io_failure.h"
#include "io/memory_file_system.h"
#include "tests/support/kernel_params.h"
#include "tests/support/recording.h"
#include "tests/support/twiddles.h"
#include "tests/unpack/chain_bytes.h"
#include "unpack/narrow_band_unpacker.h"
#include "unpack/wide_band_expander.h"

namespace quillo {
namespace {

using testing::Bytes;


// ---- The narrow-band algorithm, step by step, one byte put at a time.

// One stored value into one track, positions counted from 1.
void plainInterpolate(std::int32_t v, std::vector<float>& track, std::int32_t p) {
  auto x = [&](std::int32_t position) -> float& { return track[position - 1]; };
  const float d = static_cast<float>(static_cast<double>(v) / p);
  x(2 * p) = static_cast<float>(v);
  double ramp = v;
  for (std::int32_t k = 1; k <= std::max(p - 1, 1); ++k) {
    ramp = ramp - d;
    x(2 * p - k) = static_cast<float>(x(2 * p - k) + ramp);
    x(2 * p + k) = static_cast<float>(ramp);
  }
  x(3 * p) = 0.0f;

  const std::vector<float> w(track.begin(), track.begin() + 2 * p);
  auto original = [&](std::int32_t position) { return w[position - 1]; };
  const std::int32_t h = p / 2;
  std::int32_t a = h + p / 8;
  std::int32_t b = a + p / 4;
  const std::int32_t m = b - a + 1;
  const std::int32_t last = p + h;
  float s = original(a);
  for (std::int32_t k = a + 1; k <= b; ++k) s = static_cast<float>(s + double{original(k)});
  double sum = s;
  std::int32_t j = (a + b) / 2;
  for (;;) {
    x(j) = static_cast<float>(sum / m);
    if (j == last) break;
    ++j;
    sum = sum - original(a) + original(b + 1);
    ++a;
    ++b;
  }
}

bool plainUnpackNarrow(ByteStream& packedUnit, ByteStream& wavUnit, std::int32_t sampleCount,
                       std::int32_t centerBin, std::int32_t p) {
  const TwiddleTable& t = testing::builtTwiddles();
  std::vector<float> sineTrack(4096, 0.0f);
  std::vector<float> cosineTrack(4096, 0.0f);
  std::int32_t phaseIndex = 1024;
  std::int64_t counter = 0;
  for (;;) {
    const std::int32_t b1 = packedUnit.takeByte();
    const std::int32_t b2 = packedUnit.takeByte();
    plainInterpolate(b1 - 128, sineTrack, p);
    plainInterpolate(b2 - 128, cosineTrack, p);
    for (std::int32_t l = 1; l <= p; ++l) {
      ++counter;
      if (counter > sampleCount) return wavUnit.flush();
      const float y = static_cast<float>(double{cosineTrack[l - 1]} * t.cosine[phaseIndex - 1] +
                                         double{sineTrack[l - 1]} * t.sine[phaseIndex - 1]);
      phaseIndex += centerBin;
      if (phaseIndex > 1024) phaseIndex -= 1024;
      double level = std::trunc(double{y} + 128);
      level = std::min(std::max(level, 0.0), 255.0);
      if (!wavUnit.put(static_cast<std::uint8_t>(level))) return false;
    }
    for (std::int32_t j = 1; j <= 2 * p; ++j) {
      sineTrack[j - 1] = sineTrack[j + p - 1];
      cosineTrack[j - 1] = cosineTrack[j + p - 1];
    }
  }
}

// ---- The wide-band algorithm, step by step.

std::int32_t clampByte(std::int32_t v) { return std::min(std::max(v, 0), 255); }

bool plainExpandWide(ByteStream& packedUnit, ByteStream& wavUnit, std::int32_t sampleCount) {
  std::int32_t z[9] = {};
  std::uint8_t first[3];
  packedUnit.take(first, 3);
  z[2] = first[0];
  z[4] = first[1];
  z[6] = first[2];
  z[3] = (z[2] + z[4]) / 2;
  z[5] = (z[4] + z[6]) / 2;
  z[1] = (3 * z[4] - z[2]) / 4;
  std::int64_t written = 0;
  do {
    z[8] = packedUnit.takeByte();
    z[7] = (z[6] + z[8]) / 2;
    const std::int32_t t1 = 2 * z[4] - z[3] - z[5];
    const std::int32_t t2 = 2 * z[6] - z[5] - z[7];
    std::int32_t q = t2 - t1;
    q = (q / 2 + q) / 4;
    z[3] = z[3] - q;
    z[7] = z[7] + q;
    const std::int32_t o1 = (2 * z[2] + z[1] + z[3]) / 4;
    const std::int32_t o2 = (2 * z[3] + z[2] + z[4]) / 4;
    if (written < sampleCount && !wavUnit.put(static_cast<std::uint8_t>(clampByte(o1)))) {
      return false;
    }
    if (written + 1 < sampleCount && !wavUnit.put(static_cast<std::uint8_t>(clampByte(o2)))) {
      return false;
    }
    for (std::int32_t j = 1; j <= 6; ++j) z[j] = z[j + 2];
    written += 2;
  } while (sampleCount - 6 > written);
  for (std::int32_t j = 1; j <= 8 && written < sampleCount; ++j) {
    z[j] = clampByte(z[j]);
    if (!wavUnit.put(static_cast<std::uint8_t>(z[j]))) return false;
    ++written;
  }
  return wavUnit.flush();
}

// The expansion of factors 3 and 4, one byte put at a time.
bool plainExpandLinear(ByteStream& packedUnit, ByteStream& wavUnit, std::int32_t sampleCount,
                       std::int32_t factor) {
  std::int32_t from = packedUnit.takeByte();
  std::int32_t to = 0;
  for (std::int64_t n = 0; n < sampleCount; ++n) {
    const auto r = static_cast<std::int32_t>(n % factor);
    if (r == 0) {
      if (n > 0) from = to;
      to = packedUnit.takeByte();
    }
    const std::int32_t value = from + (to - from) * r / factor;
    if (!wavUnit.put(static_cast<std::uint8_t>(clampByte(value)))) return false;
  }
  return wavUnit.flush();
}

// ---- Runs on memory streams.

struct Faults {
  std::int64_t writeLimit = -1;   // bytes the result may hold
  std::int64_t readErrorAt = -1;  // packed bytes readable before a read error
};

// Everything a run leaves: the result file, the outcome, and the rest of the packed
// stream when the run completed.
struct Outcome {
  Bytes samples;
  std::optional<bool> result;  // none when the run ended with the I/O report
  std::string report;
  Bytes unread;

  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << o.samples.size() << " bytes, ";
  if (o.result) return os << (*o.result ? "true" : "false") << ", " << o.unread.size() << " unread";
  return os << "report \"" << o.report << '"';
}

template <typename Routine>
Outcome runOn(const Bytes& packed, const Faults& faults, Routine routine) {
  auto source = makeMemoryFile(packed, -1, faults.readErrorAt);
  auto result = makeMemoryFile({}, faults.writeLimit);
  Outcome outcome;
  {
    ByteStream packedUnit(makeMemoryDevice(source), "T.QLO");
    ByteStream wavUnit(makeMemoryDevice(result), "T.WAV");
    try {
      outcome.result = routine(packedUnit, wavUnit);
    } catch (const IoLayerFailure& failure) {
      outcome.report = failure.report;
    }
    wavUnit.close();
    // After a false the run stops at once; what is left of the packed file then is
    // read by no one.
    if (outcome.result == true) {
      for (std::uint8_t byte = 0; packedUnit.readByte(byte);) outcome.unread.push_back(byte);
    }
  }
  outcome.samples = result->bytes;
  return outcome;
}

struct NarrowCase {
  std::int32_t packFactor;
  std::int32_t centerBin;
  std::int32_t sampleCount;
  Bytes pairs;
  Faults faults;
};

std::string describe(const NarrowCase& c) {
  return "P " + std::to_string(c.packFactor) + ", bin " + std::to_string(c.centerBin) + ", count " +
         std::to_string(c.sampleCount) + ", " + std::to_string(c.pairs.size()) + " bytes, limit " +
         std::to_string(c.faults.writeLimit) + ", read error at " +
         std::to_string(c.faults.readErrorAt);
}

void expectSameAsPlain(const NarrowCase& c, const Kernels& kernels) {
  const Outcome expected = runOn(c.pairs, c.faults, [&](ByteStream& in, ByteStream& out) {
    return plainUnpackNarrow(in, out, c.sampleCount, c.centerBin, c.packFactor);
  });
  const Outcome got = runOn(c.pairs, c.faults, [&](ByteStream& in, ByteStream& out) {
    return unpackNarrowBand(in, out, c.sampleCount, c.centerBin, c.packFactor,
                            testing::builtTwiddles(), kernels);
  });
  ASSERT_EQ(got, expected) << kernels.name << ": " << describe(c);
}

std::int32_t pairsRead(std::int32_t sampleCount, std::int32_t packFactor) {
  return std::max(sampleCount, 0) / packFactor + 1;
}

// Stored bytes of several kinds: uniform noise, the two extremes, near silence, and a
// slow wander like a packer's.
Bytes storedBytes(std::size_t count, std::mt19937& random, int kind) {
  Bytes bytes(count);
  std::int32_t level = 128;
  for (std::uint8_t& b : bytes) {
    switch (kind % 4) {
      case 0: b = static_cast<std::uint8_t>(random()); break;
      case 1: b = random() % 2 == 0 ? 0 : 255; break;
      case 2: b = static_cast<std::uint8_t>(126 + random() % 5); break;
      default:
        level = std::clamp(level + static_cast<std::int32_t>(random() % 41) - 20, 0, 255);
        b = static_cast<std::uint8_t>(level);
    }
  }
  return bytes;
}

class UnpackNarrowBandVariant : public testing::KernelTest {};

// Every factor from 2 to 128 and some up to 1365, carriers across the band, counts that
// are and are not multiples of P, tiny and negative counts, and runs over many batches
// of blocks; the pairs end with three more bytes than are read.
TEST_P(UnpackNarrowBandVariant, SameBytesAsThePlainAlgorithm) {
  const Kernels& kernels = *GetParam();
  std::mt19937 random(2024);
  std::vector<std::int32_t> factors;
  for (std::int32_t p = 2; p <= 128; ++p) factors.push_back(p);
  for (std::int32_t p :
       {129, 200, 255, 256, 257, 333, 511, 512, 777, 1000, 1023, 1024, 1025, 1364, 1365}) {
    factors.push_back(p);
  }
  for (std::int32_t p : factors) {
    const std::int32_t counts[] = {
        p * static_cast<std::int32_t>(1 + random() % 40),
        p * static_cast<std::int32_t>(1 + random() % 40) + 1 +
            static_cast<std::int32_t>(random() % (p - 1)),
        static_cast<std::int32_t>(random() % 4),
        p - 1,
        p,
        -static_cast<std::int32_t>(random() % 5),
        static_cast<std::int32_t>(random() % (70 * p + 5000)),
    };
    for (std::size_t k = 0; k < std::size(counts); ++k) {
      const std::int32_t n = counts[k];
      NarrowCase c{p,
                   k == 0   ? 0
                   : k == 1 ? 511
                            : static_cast<std::int32_t>(random() % 512),
                   n,
                   storedBytes(2 * static_cast<std::size_t>(pairsRead(n, p)) + 3, random,
                               static_cast<int>(random() % 4)),
                   {}};
      expectSameAsPlain(c, kernels);
    }
  }
}

TEST_P(UnpackNarrowBandVariant, EveryCentreBin) {
  const Kernels& kernels = *GetParam();
  std::mt19937 random(7);
  for (std::int32_t p : {7, 32}) {
    for (std::int32_t bin = 0; bin < 512; ++bin) {
      const std::int32_t n = 1500 + static_cast<std::int32_t>(random() % 100);
      expectSameAsPlain(
          {p, bin, n, storedBytes(2 * static_cast<std::size_t>(pairsRead(n, p)), random, bin), {}},
          kernels);
    }
  }
}

// A packed stream that ends, or fails, at every byte of the pairs, and a result that
// fills up at every byte: the bytes written before, the outcome and its report are
// those of the plain algorithm.
TEST_P(UnpackNarrowBandVariant, ShortFilesAndFullDisksLeaveWhatThePlainAlgorithmLeaves) {
  const Kernels& kernels = *GetParam();
  std::mt19937 random(31);
  struct Size {
    std::int32_t packFactor;
    std::int32_t sampleCount;
  };
  // Past several batches of blocks for the small factors, several blocks for the large.
  for (const Size s : {Size{2, 150}, Size{4, 300}, Size{4, 2100}, Size{7, 400}, Size{8, 800},
                       Size{32, 2000}, Size{33, 2000}, Size{128, 4500}, Size{1365, 4100}}) {
    const std::int32_t p = s.packFactor;
    const std::int32_t n = s.sampleCount;
    const Bytes pairs = storedBytes(2 * static_cast<std::size_t>(pairsRead(n, p)), random, 0);
    for (std::size_t length = 0; length <= pairs.size(); ++length) {
      const Bytes cut(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(length));
      expectSameAsPlain({p, 100, n, cut, {}}, kernels);
      expectSameAsPlain({p, 100, n, pairs, {-1, static_cast<std::int64_t>(length)}}, kernels);
    }
    for (std::int32_t limit = 0; limit <= n; limit += 1 + limit / 8) {
      expectSameAsPlain({p, 100, n, pairs, {limit, -1}}, kernels);
    }
  }
}

// Runs of 300000 samples, whose pairs fill the 64 KiB read buffer several times over (at
// factor 4 a batch of pairs may then lie only in part in the buffer), complete, cut short
// by a read error, and against a full disk, on both sides of the buffer's turns.
TEST_P(UnpackNarrowBandVariant, LongRunsAcrossReadBuffers) {
  const Kernels& kernels = *GetParam();
  std::mt19937 random(43);
  constexpr std::int32_t n = 300000;
  for (std::int32_t p : {3, 4, 5, 8, 32}) {
    const Bytes pairs =
        storedBytes(2 * static_cast<std::size_t>(pairsRead(n, p)) + 1, random, p % 4);
    const std::int32_t bin = static_cast<std::int32_t>(random() % 512);
    expectSameAsPlain({p, bin, n, pairs, {}}, kernels);
    for (std::int64_t at : {65535, 65536, 65537, 131071, 131072, 131500}) {
      if (at < static_cast<std::int64_t>(pairs.size())) {
        expectSameAsPlain({p, bin, n, pairs, {-1, at}}, kernels);
      }
    }
    for (std::int64_t limit : {4095, 4096, 65536, 65537, 200001}) {
      expectSameAsPlain({p, bin, n, pairs, {limit, -1}}, kernels);
    }
  }
}

// The carrier of sample 1 with centerBin 1 is table entry 1 (cosine 1, sine 0), so there
// y is the cosine track's value itself. Values round y + 128 would carry across a whole
// number, tiny values of both signs, zeros of both signs, and values far out of range.
TEST_P(UnpackNarrowBandVariant, MixedBytesAtTheEdges) {
  const Kernels& kernels = *GetParam();
  const float tiny = std::ldexp(1.0f, -47);
  const float below = std::nextafter(-tiny, -1.0f);
  struct Case {
    float value;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {-tiny, 128},      {below, 127},
      {-1e-30f, 128},    {-0.0f, 128},
      {0.0f, 128},       {1e-30f, 128},
      {-0.5f, 127},      {0.5f, 128},
      {-1.0f, 127},      {std::nextafter(-1.0f, -2.0f), 126},
      {126.99999f, 254}, {127.0f, 255},
      {127.5f, 255},     {1e30f, 255},
      {-127.99999f, 0},  {-128.0f, 0},
      {-1e30f, 0},       {std::nextafter(-128.0f, 0.0f), 0},
  };
  for (const Case& c : cases) {
    const float sine = 0.0f;
    std::uint8_t byte = 0;
    testing::mixTracksOf(kernels)(&sine, &c.value, 1, 1, 1, testing::builtTwiddles(), &byte);
    EXPECT_EQ(byte, c.expected) << kernels.name << ": " << c.value;
  }
}

// Track values of every size and sign through the mixer: each byte is y = c cos + s sin
// in double rounded to float, then y + 128 truncated and clamped, at the phase of its
// sample.
TEST_P(UnpackNarrowBandVariant, MixedBytesOfAnyTrackValues) {
  const Kernels& kernels = *GetParam();
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const TwiddleTable& t = testing::builtTwiddles();
  for (int trial = 0; trial < 40; ++trial) {
    const std::int32_t count = 1 + static_cast<std::int32_t>(random() % 3000);
    const std::int64_t firstSample = random() % 5000;
    const std::int32_t bin = static_cast<std::int32_t>(random() % 512);
    std::vector<float> sine(static_cast<std::size_t>(count));
    std::vector<float> cosine(sine.size());
    for (std::size_t i = 0; i < sine.size(); ++i) {
      const float scale = std::ldexp(1.0f, static_cast<int>(random() % 70) - 60);
      sine[i] = unit(random) * (trial % 2 == 0 ? 300.0f : scale);
      cosine[i] = unit(random) * (trial % 3 == 0 ? 300.0f : scale);
    }
    Bytes got(sine.size());
    testing::mixTracksOf(kernels)(sine.data(), cosine.data(), count, firstSample, bin, t, got.data());
    for (std::int32_t i = 0; i < count; ++i) {
      const std::int64_t phase = ((firstSample + i) * bin + 1023) % 1024;
      const float y =
          static_cast<float>(double{cosine[i]} * t.cosine[phase] + double{sine[i]} * t.sine[phase]);
      const double level = std::min(std::max(double{y} + 128, 0.0), 255.0);
      ASSERT_EQ(got[i], static_cast<std::uint8_t>(level)) << kernels.name << ' ' << trial << ' ' << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernelTable, UnpackNarrowBandVariant, testing::everyKernelTable(),
                         testing::kernelTableName);

// ---- The wide-band expanders.

// Factor 2 runs expandWideBand, 3 and 4 expandWideBandLinear.
// `kernels`, when given, runs factor 2 through its expandWideBand.
void expectWideSameAsPlain(std::int32_t factor, std::int32_t sampleCount, const Bytes& stored,
                           const Faults& faults, const Kernels* kernels = nullptr) {
  const Outcome expected = runOn(stored, faults, [&](ByteStream& packed, ByteStream& wav) {
    return factor == 2 ? plainExpandWide(packed, wav, sampleCount)
                       : plainExpandLinear(packed, wav, sampleCount, factor);
  });
  const Outcome got = runOn(stored, faults, [&](ByteStream& packed, ByteStream& wav) {
    if (factor == 2 && kernels != nullptr) return expandWideBand(packed, wav, sampleCount, *kernels);
    return factor == 2 ? expandWideBand(packed, wav, sampleCount, plainKernels())
                       : expandWideBandLinear(packed, wav, sampleCount, factor);
  });
  ASSERT_EQ(got, expected) << (kernels == nullptr ? "" : kernels->name) << " factor " << factor << ", count " << sampleCount << ", "
                           << stored.size() << " bytes, limit " << faults.writeLimit
                           << ", read error at " << faults.readErrorAt;
}

std::int32_t wideBytesRead(std::int32_t factor, std::int32_t sampleCount) {
  if (factor != 2) return 1 + (std::max(sampleCount, 0) + factor - 1) / factor;
  return 3 + (sampleCount > 6 ? (sampleCount - 5) / 2 : 1);
}

// Small counts, counts around the chunks the expander works in, and long ones.
TEST(WideBandExpandersPlain, SameBytesAsThePlainAlgorithm) {
  std::mt19937 random(5);
  std::vector<std::int32_t> counts;
  for (std::int32_t n = -3; n <= 40; ++n) counts.push_back(n);
  for (std::int32_t n : {8190, 8191, 8192, 8193, 8194, 8197, 8198, 8199, 8200, 8201, 16390, 16391,
                         16392, 100001, 250000}) {
    counts.push_back(n);
  }
  for (std::int32_t factor : {2, 3, 4}) {
    for (std::int32_t n : counts) {
      for (int kind = 0; kind < 4; ++kind) {
        const Bytes stored =
            storedBytes(static_cast<std::size_t>(wideBytesRead(factor, n)) + 2, random, kind);
        expectWideSameAsPlain(factor, n, stored, {});
      }
    }
  }
}

TEST(WideBandExpandersPlain, ShortFilesAndFullDisksLeaveWhatThePlainAlgorithmLeaves) {
  std::mt19937 random(9);
  for (std::int32_t factor : {2, 3, 4}) {
    for (std::int32_t n : {9, 40, 8200, 20001}) {
      const Bytes stored =
          storedBytes(static_cast<std::size_t>(wideBytesRead(factor, n)), random, 0);
      for (std::size_t length = 0; length <= stored.size(); length += 1 + length / 64) {
        const Bytes cut(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(length));
        expectWideSameAsPlain(factor, n, cut, {});
        expectWideSameAsPlain(factor, n, stored, {-1, static_cast<std::int64_t>(length)});
      }
      for (std::int32_t limit = 0; limit <= n; limit += 1 + limit / 32) {
        expectWideSameAsPlain(factor, n, stored, {limit, -1});
      }
    }
  }
}

// Every kernel table's expander of factor 2: counts on both sides of the turns of a chunk
// (and of the eight turns smoothed at once), and what short files and full disks leave.
using WideBandExpanderVariant = testing::KernelTest;

TEST_P(WideBandExpanderVariant, SameBytesAsThePlainAlgorithm) {
  const Kernels* kernels = GetParam();
  std::mt19937 random(11);
  std::vector<std::int32_t> counts;
  for (std::int32_t n = -3; n <= 60; ++n) counts.push_back(n);
  for (std::int32_t edge : {8192, 16384, 24576}) {
    for (std::int32_t n = edge - 24; n <= edge + 24; ++n) counts.push_back(n);
  }
  // Chunks (the last, or the only one) of turns on both sides of where the chain's lanes
  // begin to be used and where their stride grows; count 2t + 5 and 2t + 6 make t turns.
  const std::int32_t fewestForLanes = wide_band::chainWarmUp * 9;
  for (std::int32_t chunks : {0, 1}) {
    for (std::int32_t t : {fewestForLanes - 1, fewestForLanes, fewestForLanes + 1,
                           fewestForLanes + 63, fewestForLanes + 64, 4095}) {
      counts.push_back(2 * (4096 * chunks + t) + 5);
      counts.push_back(2 * (4096 * chunks + t) + 6);
    }
  }
  counts.push_back(250001);
  for (std::int32_t n : counts) {
    for (int kind = 0; kind < 4; ++kind) {
      const Bytes stored = storedBytes(static_cast<std::size_t>(wideBytesRead(2, n)) + 2, random, kind);
      expectWideSameAsPlain(2, n, stored, {}, kernels);
    }
  }
}

TEST_P(WideBandExpanderVariant, ShortFilesAndFullDisksLeaveWhatThePlainAlgorithmLeaves) {
  const Kernels* kernels = GetParam();
  std::mt19937 random(13);
  // 140000 stored bytes cross the 64 KiB read buffer, so that a chunk's bytes are there
  // only in part.
  for (std::int32_t n : {9, 41, 8203, 280000}) {
    const Bytes stored = storedBytes(static_cast<std::size_t>(wideBytesRead(2, n)), random, 1);
    for (std::size_t length = 0; length <= stored.size(); length += 1 + length / 8) {
      const Bytes cut(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(length));
      expectWideSameAsPlain(2, n, cut, {}, kernels);
      expectWideSameAsPlain(2, n, stored, {-1, static_cast<std::int64_t>(length)}, kernels);
    }
    for (std::int32_t limit = 0; limit <= n; limit += 1 + limit / 8) {
      expectWideSameAsPlain(2, n, stored, {limit, -1}, kernels);
    }
  }
}

// A first chunk whose bytes keep three of the chain's guessed lanes off the true chain
// through their warm-up, then noise: whole runs, short files and full disks.
TEST_P(WideBandExpanderVariant, BytesTheChainsLanesCannotGuess) {
  const Kernels* kernels = GetParam();
  std::mt19937 random(19);
  Bytes stored = testing::asBytes(testing::missingStored(4096, wide_band::chainWarmUp, {2, 3, 6}, 5));
  const Bytes rest = storedBytes(4096 + 700, random, 0);
  stored.insert(stored.end(), rest.begin(), rest.end());
  const std::int32_t n = 2 * (2 * 4096 + 700) + 5;
  ASSERT_EQ(static_cast<std::size_t>(wideBytesRead(2, n)), stored.size());
  expectWideSameAsPlain(2, n, stored, {}, kernels);
  for (std::size_t length : std::vector<std::size_t>{0, 3, 2000, 4098, 4099, 4100, 8194, 8195,
                                                     stored.size() - 1}) {
    const Bytes cut(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(length));
    expectWideSameAsPlain(2, n, cut, {}, kernels);
    expectWideSameAsPlain(2, n, stored, {-1, static_cast<std::int64_t>(length)}, kernels);
  }
  for (std::int32_t limit : {0, 1, 3000, 8191, 8192, 8193, 9000, n - 1}) {
    expectWideSameAsPlain(2, n, stored, {limit, -1}, kernels);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernelTable, WideBandExpanderVariant, testing::everyKernelTable(),
                         testing::kernelTableName);

}  // namespace
}  // namespace quillo
