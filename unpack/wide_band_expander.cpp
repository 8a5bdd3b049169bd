#include "unpack/wide_band_expander.h"

#include <algorithm>
#include <array>

#include "unpack/wide_band_turns.h"

namespace quillo {

namespace {

using wide_band::clampToByte;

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
  chunk.corrected[0] = wide_band::firstCorrected(chunk.stored.data());
  wide_band::ChainState state = wide_band::guessedState(chunk.stored.data(), 0);
  const wide_band::TurnCount total = wide_band::turnCount(sampleCount);

  std::int64_t done = 0;  // turns whose bytes have been handed on
  // Makes the bytes of the chunk's first n turns and hands on those below sampleCount.
  auto handOn = [&](std::int32_t n) {
    smoothTurns(chunk, n, chunk.bytes.data());
    const std::int64_t bytes = std::min<std::int64_t>(total.bytes - 2 * done, 2 * n);
    done += n;
    return bytes <= 0 || wavUnit.write(chunk.bytes.data(), static_cast<std::size_t>(bytes));
  };

  while (done < total.turns) {
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(chunkTurns, total.turns - done));
    for (std::int32_t i = 0; i < n; ++i) {
      // One stored byte per turn, into Z(8). A read that fails ends the run after the
      // bytes of the turns before it, as byte-by-byte writing would leave them.
      try {
        chunk.stored[i + 3] = packedUnit.takeByte();
      } catch (...) {
        if (!handOn(i)) return false;
        throw;
      }
      chunk.corrected[i + 1] = wide_band::correctTurn(chunk.stored.data(), i, state);
    }
    if (!handOn(n)) return false;
    // The next chunk starts from the window the last turn left.
    for (int i = 0; i < 3; ++i) chunk.stored[i] = chunk.stored[n + i];
    chunk.corrected[0] = chunk.corrected[n];
  }
  return wide_band::writeTail(wavUnit, sampleCount, total.bytes, chunk.corrected[0],
                              chunk.stored.data(), state);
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
