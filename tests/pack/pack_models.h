// Reference models of the two packed bodies, written from what each byte stands for
// rather than from how the packers stream: pair m covers source samples
// (m - 1)K + 1 ... (m + 1)K, and wide-band byte k smooths s(2k - 1), s(2k), s(2k + 1).
#pragma once

#include <cstdint>
#include <vector>

#include "kernels/narrow_pack.h"
#include "kernels/twiddle_table.h"
#include "pack/narrow_band_packer.h"
#include "format/packed_format.h"
#include "tests/support/recording.h"
#include "tests/support/twiddles.h"

namespace quillo::testing {

// The table entry (1 ... 1024) that mixes source sample p (from 1): one step below angle 0
// for the first sample, then centerBin entries further per sample.
inline std::int32_t carrierEntry(std::int64_t p, std::int32_t centerBin) {
  std::int64_t e = ((p - 1) * centerBin - 1) % 1024;
  if (e < 0) e += 1024;
  return static_cast<std::int32_t>(e) + 1;
}

// The narrow-band body with its four tail bytes, for the first n bytes of `source`.
inline Bytes narrowBodyModel(const Bytes& source, std::int32_t n, std::int32_t centerBin,
                             std::int32_t k) {
  const TwiddleTable& table = builtTwiddles();
  Bytes body;
  std::vector<float> sine(2 * static_cast<std::size_t>(k));
  std::vector<float> cosine(sine.size());
  const std::int32_t pairs = n / k + 1;
  for (std::int32_t m = 0; m < pairs; ++m) {
    for (std::int32_t j = 1; j <= 2 * k; ++j) {
      const std::int64_t p = static_cast<std::int64_t>(m - 1) * k + j;
      float s = 0.0f;
      float c = 0.0f;
      if (p >= 1 && p <= n) {
        const double v = source[static_cast<std::size_t>(p - 1)] - 128;
        const std::int32_t e = carrierEntry(p, centerBin);
        s = static_cast<float>(table.sine[e - 1] * v);
        c = static_cast<float>(table.cosine[e - 1] * v);
      }
      sine[j - 1] = s;
      cosine[j - 1] = c;
    }
    body.push_back(static_cast<std::uint8_t>(triangleFilterByte(sine.data(), k)));
    body.push_back(static_cast<std::uint8_t>(triangleFilterByte(cosine.data(), k)));
  }
  body.insert(body.end(), packed::narrowTailSize, packed::zeroByte);
  return body;
}

// The wide-band samples (without the factor character), for the first n >= 1 bytes.
inline Bytes wideBodyModel(const Bytes& source, std::int32_t n) {
  Bytes body;
  auto s = [&](std::int32_t i) { return static_cast<std::int32_t>(source[i - 1]); };
  for (std::int32_t k = 1; k <= n / 2; ++k) {
    const bool endPair = 2 * k == n;
    body.push_back(static_cast<std::uint8_t>(
        endPair ? (s(n - 1) + 2 * s(n)) / 3 : (s(2 * k - 1) + 2 * s(2 * k) + s(2 * k + 1)) / 4));
  }
  return body;
}

inline Bytes prefix(const Bytes& bytes, std::size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

inline void appendInt32(Bytes& file, std::int32_t value) {
  for (std::uint8_t b : encodeInt32(value)) file.push_back(b);
}

}  // namespace quillo::testing
