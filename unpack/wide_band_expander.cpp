#include "unpack/wide_band_expander.h"

#include <algorithm>
#include <array>

namespace quillo {

namespace {

std::uint8_t clampToByte(std::int32_t value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// Turns are worked in chunks: first the chain of corrections, turn after turn, then the
// two smoothed bytes of every turn of the chunk, which depend on the chain only.
constexpr std::int32_t chunkTurns = 4096;

struct ExpandChunk {
  // stored[i] is the stored byte that Z(2) holds in turn i of the chunk; stored[i + 1]
  // ... stored[i + 3] are Z(4), Z(6) and Z(8).
  std::array<std::int32_t, chunkTurns + 3> stored;
  // corrected[i + 1] is Z(3) of turn i after its correction; corrected[0] is Z(1) of
  // the chunk's first turn.
  std::array<std::int32_t, chunkTurns + 1> corrected;
  std::array<std::uint8_t, 2 * chunkTurns> bytes;
};

// O1 = (2 Z(2) + Z(1) + Z(3)) / 4 and O2 = (2 Z(3) + Z(2) + Z(4)) / 4 of `turns` turns,
// clamped; the divisions truncate toward zero, as C++ division does.
void smoothTurns(const ExpandChunk& chunk, std::int32_t turns, std::uint8_t* out) {
  for (std::int32_t i = 0; i < turns; ++i) {
    const std::int32_t o1 = (2 * chunk.stored[i] + chunk.corrected[i] + chunk.corrected[i + 1]) / 4;
    const std::int32_t o2 =
        (2 * chunk.corrected[i + 1] + chunk.stored[i] + chunk.stored[i + 1]) / 4;
    out[2 * i] = clampToByte(o1);
    out[2 * i + 1] = clampToByte(o2);
  }
}

}  // namespace

bool expandWideBand(ByteStream& packedUnit, ByteStream& wavUnit,
                    std::int32_t sampleCount) {
  ExpandChunk chunk;
  std::array<std::uint8_t, 3> first{};
  packedUnit.take(first.data(), first.size());
  for (int i = 0; i < 3; ++i) chunk.stored[i] = first[i];
  // Z(1) starts as three times the second stored byte minus the first, over 4; Z(3) and
  // Z(5) as the midpoints of the first three stored bytes.
  chunk.corrected[0] = (3 * chunk.stored[1] - chunk.stored[0]) / 4;
  std::int32_t z3 = (chunk.stored[0] + chunk.stored[1]) / 2;
  std::int32_t z5 = (chunk.stored[1] + chunk.stored[2]) / 2;

  // Turn t writes bytes 2t - 1 and 2t; the turns go on while sampleCount - 6 exceeds the
  // count written, at least one. 64-bit, so that no count can overflow.
  const std::int64_t count = sampleCount;
  const std::int64_t turns = count > 6 ? (count - 5) / 2 : 1;
  const std::int64_t turnBytes = std::clamp<std::int64_t>(count, 0, 2 * turns);

  std::int64_t done = 0;  // turns whose bytes have been handed on
  // Makes the bytes of the chunk's first n turns and hands on those below sampleCount.
  auto handOn = [&](std::int32_t n) {
    smoothTurns(chunk, n, chunk.bytes.data());
    const std::int64_t bytes = std::min<std::int64_t>(turnBytes - 2 * done, 2 * n);
    done += n;
    return bytes <= 0 || wavUnit.write(chunk.bytes.data(), static_cast<std::size_t>(bytes));
  };

  while (done < turns) {
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(chunkTurns, turns - done));
    for (std::int32_t i = 0; i < n; ++i) {
      // One stored byte per turn, into Z(8). A read that fails ends the run after the
      // bytes of the turns before it, as byte-by-byte writing would leave them.
      try {
        chunk.stored[i + 3] = packedUnit.takeByte();
      } catch (...) {
        if (!handOn(i)) return false;
        throw;
      }
      // Z(7) is the new midpoint; the curvature correction Q moves it and Z(3) apart.
      // Q = T2 - T1 with T1 = 2 Z(4) - Z(3) - Z(5), T2 = 2 Z(6) - Z(5) - Z(7): Z(5)
      // cancels, exactly, in integers.
      const std::int32_t z4 = chunk.stored[i + 1];
      const std::int32_t z6 = chunk.stored[i + 2];
      const std::int32_t z7 = (z6 + chunk.stored[i + 3]) / 2;
      std::int32_t q = 2 * z6 - z7 - 2 * z4 + z3;
      q = (q / 2 + q) / 4;
      chunk.corrected[i + 1] = z3 - q;
      z3 = z5;
      z5 = z7 + q;
    }
    if (!handOn(n)) return false;
    // The next chunk starts from the window the last turn left.
    for (int i = 0; i < 3; ++i) chunk.stored[i] = chunk.stored[n + i];
    chunk.corrected[0] = chunk.corrected[n];
  }

  // The tail: Z(1) ... Z(8) after the last shift, clamped, while the count allows.
  const std::array<std::int32_t, 8> tail = {
      chunk.corrected[0], chunk.stored[0], z3, chunk.stored[1], z5, chunk.stored[2], z5,
      chunk.stored[2]};
  std::array<std::uint8_t, 8> tailBytes{};
  const auto tailCount =
      static_cast<std::size_t>(std::clamp<std::int64_t>(count - turnBytes, 0, 8));
  for (std::size_t j = 0; j < tailCount; ++j) tailBytes[j] = clampToByte(tail[j]);
  if (tailCount > 0 && !wavUnit.write(tailBytes.data(), tailCount)) return false;
  return wavUnit.flush();
}

bool expandWideBandLinear(ByteStream& packedUnit, ByteStream& wavUnit,
                          std::int32_t sampleCount, std::int32_t factor) {
  std::int32_t from = packedUnit.takeByte();
  std::int32_t to = 0;
  std::int32_t r = 0;
  // The bytes are handed on in bulk; a read that fails hands on those before it first.
  std::array<std::uint8_t, 4096> bytes{};
  std::size_t pending = 0;
  auto handOn = [&]() {
    const bool ok = pending == 0 || wavUnit.write(bytes.data(), pending);
    pending = 0;
    return ok;
  };
  for (std::int64_t n = 0; n < sampleCount; ++n) {
    // The next stored byte is fetched just before the first sample of its group.
    if (r == 0) {
      try {
        to = packedUnit.takeByte();
      } catch (...) {
        if (!handOn()) return false;
        throw;
      }
    }
    bytes[pending++] = clampToByte(from + (to - from) * r / factor);
    if (pending == bytes.size() && !handOn()) return false;
    if (++r == factor) {
      r = 0;
      from = to;
    }
  }
  return handOn() && wavUnit.flush();
}

}  // namespace quillo
