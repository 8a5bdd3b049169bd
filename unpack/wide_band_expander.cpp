#include "unpack/wide_band_expander.h"

#include <algorithm>
#include <array>

#include "kernels/wide_band_turns.h"
#include "kernels/wide_expand.h"

namespace quillo {

using wide_band::clampToByte;

bool expandWideBand(ByteStream& packedUnit, ByteStream& wavUnit, std::int32_t sampleCount,
                    const Kernels& kernels) {
  std::array<std::uint8_t, 3> first{};
  packedUnit.take(first.data(), first.size());
  WideExpandState state = startWideExpand(first.data());
  const wide_band::TurnCount total = wide_band::turnCount(sampleCount);

  std::array<std::uint8_t, expandChunkTurns> copied;  // stored bytes not all in the read buffer
  std::array<std::uint8_t, 2 * expandChunkTurns> bytes;
  std::int64_t done = 0;  // turns whose bytes have been handed on
  while (done < total.turns) {
    const auto n = static_cast<std::int32_t>(
        std::min<std::int64_t>(expandChunkTurns, total.turns - done));
    // One stored byte per turn, straight from the read buffer where all of them are
    // there, else copied out as the buffer is refilled.
    const std::uint8_t* in = packedUnit.borrow(static_cast<std::size_t>(n));
    std::int32_t got = n;
    if (in == nullptr) {
      got = static_cast<std::int32_t>(packedUnit.readUpTo(copied.data(), static_cast<std::size_t>(n)));
      in = copied.data();
    }
    kernels.expandTurns(in, got, state, bytes.data());
    // The bytes of the turns below sampleCount are handed on.
    const std::int64_t due = std::min<std::int64_t>(total.bytes - 2 * done, 2 * got);
    done += got;
    if (due > 0 && !wavUnit.write(bytes.data(), static_cast<std::size_t>(due))) return false;
    // A read that came short ends the run after the bytes of the turns before it, as
    // byte-by-byte writing would leave them.
    if (got < n) packedUnit.failUncheckedRead();
  }
  const std::array<std::uint8_t, 8> tail = wideExpandTail(state);
  const auto tailCount = static_cast<std::size_t>(
      std::clamp<std::int64_t>(std::int64_t{sampleCount} - total.bytes, 0, 8));
  if (tailCount > 0 && !wavUnit.write(tail.data(), tailCount)) return false;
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
