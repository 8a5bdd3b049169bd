#include "format/crc32.h"

#include <array>

namespace quillo {

namespace {

// Eight tables, one for each byte of a 64-bit step: table[k][b] is the register after
// byte b followed by k zero bytes, so eight bytes are folded in with eight look-ups.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables makeTables() {
  Tables t{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t r = b;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1u) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    t[0][b] = r;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::uint32_t b = 0; b < 256; ++b) {
      const std::uint32_t prev = t[k - 1][b];
      t[k][b] = (prev >> 8) ^ t[0][prev & 0xFFu];
    }
  }
  return t;
}

constexpr Tables tables = makeTables();

}  // namespace

std::uint32_t crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  std::uint32_t r = ~crc;
  // Whole steps of eight bytes; the bytes are taken one by one, so the result does not
  // depend on the host's byte order or on alignment.
  while (size >= 8) {
    const std::uint32_t lo = r ^ (std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                                  std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24);
    r = tables[7][lo & 0xFFu] ^ tables[6][(lo >> 8) & 0xFFu] ^ tables[5][(lo >> 16) & 0xFFu] ^
        tables[4][lo >> 24] ^ tables[3][data[4]] ^ tables[2][data[5]] ^ tables[1][data[6]] ^
        tables[0][data[7]];
    data += 8;
    size -= 8;
  }
  while (size-- > 0) r = (r >> 8) ^ tables[0][(r ^ *data++) & 0xFFu];
  return ~r;
}

}  // namespace quillo
