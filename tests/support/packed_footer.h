#pragma once

// What the command line's packed files are held to: the dialogue's bytes, then a footer
// that reads whole and whose CRC-32 (worked out here bit by bit) is that of those bytes.

#include <gtest/gtest.h>

#include <optional>

#include "format/footer.h"
#include "tests/format/footer_bytes.h"
#include "tests/support/recording.h"

namespace quillo::testing {

// The footer behind the first `classicSize` bytes of `packed`, when it reads whole.
inline std::optional<PackedFooter> footerBehind(const Bytes& packed, std::size_t classicSize) {
  if (packed.size() <= classicSize) return std::nullopt;
  FooterProblem problem;
  return decodeFooter(packed.data() + classicSize, packed.size() - classicSize, problem);
}

// The bytes before the footer, by the length the footer's last eight bytes give (the whole
// file when they do not end in the magic or give no length that fits).
inline Bytes classicPart(const Bytes& packed) {
  const std::size_t n = packed.size();
  if (n < 8 || !std::equal(packed.end() - 4, packed.end(), footer::magic.begin())) return packed;
  const std::size_t length = packed[n - 8] | packed[n - 7] << 8 | packed[n - 6] << 16 |
                             static_cast<std::size_t>(packed[n - 5]) << 24;
  if (length > n) return packed;
  return Bytes(packed.begin(), packed.end() - static_cast<std::ptrdiff_t>(length));
}

inline ::testing::AssertionResult isClassicWithFooter(const Bytes& packed, const Bytes& classic) {
  if (packed.size() <= classic.size() || !std::equal(classic.begin(), classic.end(), packed.begin())) {
    return ::testing::AssertionFailure() << "the file does not begin with the dialogue's "
                                         << classic.size() << " bytes (it has " << packed.size() << ")";
  }
  const std::optional<PackedFooter> footer = footerBehind(packed, classic.size());
  if (!footer) return ::testing::AssertionFailure() << "no whole footer behind the dialogue's bytes";
  if (footer->dataCrc != test::referenceCrc32(classic)) {
    return ::testing::AssertionFailure() << "the footer's CRC is not that of the bytes before it";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace quillo::testing
