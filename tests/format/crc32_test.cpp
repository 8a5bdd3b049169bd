/*
 * Checks crc32 and its continuing form, crc32Update, from three sides: against fixed check values,
 * against a slow model that works one bit at a time, and by feeding a buffer in two pieces. The
 * random input comes from fixed seeds, so a failure shows up again on the next run.
 */
#include "format/crc32.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/format/footer_bytes.h"

namespace quillo {
namespace {

std::uint32_t crcOf(const std::string& text) {
  return crc32(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Published check values of zlib's CRC-32.
TEST(Crc32, KnownVectors) {
  struct Case {
    std::string data;
    std::uint32_t crc;
  };
  const std::vector<Case> cases = {
      {"123456789", 0xCBF43926u},
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(32, '\0'), 0x190A55ADu},
      {std::string(32, '\xFF'), 0xFF6CAB0Bu},
  };
  for (const Case& c : cases) EXPECT_EQ(crcOf(c.data), c.crc) << '"' << c.data << '"';
  // The cast wraps at 256, so the buffer holds 0 to 255 four times over.
  std::vector<std::uint8_t> counting;
  for (int i = 0; i < 1024; ++i) counting.push_back(static_cast<std::uint8_t>(i));
  EXPECT_EQ(crc32(counting.data(), counting.size()), 0xB70B4C26u);
}

// Every length around the eight-byte steps, at every alignment, against the bitwise model.
TEST(Crc32, MatchesTheBitwiseModelAtEveryLengthAndAlignment) {
  std::mt19937 random(23);
  std::vector<std::uint8_t> bytes(300);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  for (std::size_t start = 0; start < 8; ++start) {
    // The largest size for each start ends exactly at the buffer's last byte: start 7 stops at
    // size 293.
    for (std::size_t size = 0; start + size <= bytes.size(); ++size) {
      ASSERT_EQ(crc32(bytes.data() + start, size), test::referenceCrc32(bytes.data() + start, size))
          << "start " << start << ", size " << size;
    }
  }
}

TEST(Crc32, ContinuesAcrossPiecesOfAnySize) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(5000);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  const std::uint32_t whole = test::referenceCrc32(bytes);
  // The first cut is 0, so continuing from the CRC of no bytes is covered too. The last is 4947,
  // which leaves 53 bytes.
  for (std::size_t cut = 0; cut <= bytes.size(); cut += 97) {
    const std::uint32_t first = crc32(bytes.data(), cut);
    EXPECT_EQ(crc32Update(first, bytes.data() + cut, bytes.size() - cut), whole) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace quillo
