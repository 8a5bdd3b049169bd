#pragma once

// Footers and packed files built byte by byte from the documented layout, for the tests:
// nothing here calls the code under test.

#include <cstdint>
#include <string>
#include <vector>

namespace quillo::test {

// The CRC-32 of zlib, one bit at a time, straight from its definition.
inline std::uint32_t referenceCrc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t r = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    r ^= data[i];
    for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1u)));
  }
  return ~r;
}
inline std::uint32_t referenceCrc32(const std::vector<std::uint8_t>& bytes) {
  return referenceCrc32(bytes.data(), bytes.size());
}

inline void putLe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A footer of any version with any fields, in the order they are added; finish() closes it
// with its own CRC, its length and the magic.
class FooterBuilder {
 public:
  explicit FooterBuilder(std::uint16_t version = 1) {
    bytes_ = {'Q', 'L', 'O', 'F'};
    putLe(bytes_, version, 2);
  }
  FooterBuilder& field(std::uint16_t tag, const std::vector<std::uint8_t>& value) {
    putLe(bytes_, tag, 2);
    putLe(bytes_, value.size(), 2);
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
  }
  FooterBuilder& raw(const std::vector<std::uint8_t>& value) {
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
  }
  FooterBuilder& dataCrc(std::uint32_t crc) {
    std::vector<std::uint8_t> v;
    putLe(v, crc, 4);
    return field(1, v);
  }
  std::vector<std::uint8_t> finish() const {
    std::vector<std::uint8_t> out = bytes_;
    putLe(out, referenceCrc32(out), 4);
    putLe(out, out.size() + 8, 4);
    out.insert(out.end(), {'Q', 'L', 'O', 'F'});
    return out;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The classic part of a packed file: header, body bytes counting up from 0x10 (so that
// no byte run looks like the magic), the narrow band's tail and the trailer.
inline std::vector<std::uint8_t> narrowClassic(std::int32_t sampleCount, std::int32_t factor) {
  std::vector<std::uint8_t> out;
  putLe(out, static_cast<std::uint32_t>(sampleCount), 4);
  for (int i = 0; i < 58; ++i) out.push_back(static_cast<std::uint8_t>(i));
  out.push_back('N');
  putLe(out, 100, 4);  // centre bin
  putLe(out, static_cast<std::uint32_t>(factor), 4);
  const std::int64_t pairs = sampleCount / factor + 1;
  for (std::int64_t i = 0; i < 2 * pairs; ++i) out.push_back(static_cast<std::uint8_t>(0x10 + i % 200));
  out.insert(out.end(), 4 + 9, 0x80);
  return out;
}

inline std::vector<std::uint8_t> wideClassic(std::int32_t sampleCount, char factor = '2') {
  std::vector<std::uint8_t> out;
  putLe(out, static_cast<std::uint32_t>(sampleCount), 4);
  for (int i = 0; i < 58; ++i) out.push_back(static_cast<std::uint8_t>(i));
  out.push_back('W');
  out.push_back(static_cast<std::uint8_t>(factor));
  const int f = factor - '0';
  const std::int64_t stored = f == 2 ? sampleCount / 2 : 1 + (sampleCount + f - 1) / f;
  for (std::int64_t i = 0; i < stored; ++i) out.push_back(static_cast<std::uint8_t>(0x10 + i % 200));
  out.insert(out.end(), 9, 0x80);
  return out;
}

inline std::vector<std::uint8_t> joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace quillo::test
