// Arbitrary bytes through the C library, as a caller of quillo.h sees it: read as a packed
// file (its header, its check, its unpacking) and as a recording surveyed and packed with
// a band taken from the input. The library keeps its own promises: a band is refused as
// an argument exactly when it is not 0 <= low < high <= 4000; a result says refused
// exactly when it names a refusal; the pack call agrees with the survey, to the last byte
// of the result, and writes exactly the size it names, a file that checks (with its
// footer) and unpacks to the recording's length; a suggested band packs; and the arrays
// are never filled past their capacity.
//
// Layout of an input:
//   byte 0     bit 0: a band; bit 1: with the footer; bit 2: the data are bare samples
//              rather than a recording with its header
//   bytes 1-2  the band's low edge, bytes 3-4 its high edge (signed, little-endian)
//   the data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "capi/quillo.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

bool validBand(std::int32_t low, std::int32_t high) { return low >= 0 && low < high && high <= 4000; }

// Packed bytes: the header, the check, and the unpacking where the header allows a modest size.
void asPacked(const std::uint8_t* data, std::size_t size) {
  quillo_header h;
  std::memset(&h, 0, sizeof h);
  h.size = sizeof h;
  const quillo_status read = quillo_read_header(data, size, &h);
  require(read == QUILLO_OK || read == QUILLO_E_TRUNCATED || read == QUILLO_E_BAD_MODE ||
          read == QUILLO_E_BAD_FACTOR);
  if (read == QUILLO_OK) require(h.mode == 'N' || h.mode == 'W');

  quillo_check_result c;
  std::memset(&c, 0, sizeof c);
  c.size = sizeof c;
  require(quillo_check_memory(data, size, &c) == QUILLO_OK);
  require(c.verdict >= QUILLO_CHECKSUM_OK && c.verdict <= QUILLO_NOT_PACKED);
  require(c.file_size == size && c.data_end <= c.file_size);
  if (c.verdict == QUILLO_CHECKSUM_OK) require(c.has_footer == 1 && c.data_crc == c.footer_data_crc);

  std::size_t needed = 0;
  const quillo_status probe = quillo_unpack_memory(data, size, 0, nullptr, 0, &needed, nullptr);
  if (read != QUILLO_OK) {
    require(probe == read);
    return;
  }
  require(probe == QUILLO_E_BUFFER_TOO_SMALL || probe == QUILLO_E_TRUNCATED);
  if (probe != QUILLO_E_BUFFER_TOO_SMALL) return;
  require(static_cast<std::int64_t>(needed) == h.unpacked_size);
  if (h.least_size > static_cast<std::int64_t>(size) || needed > (std::size_t{1} << 22)) return;
  std::vector<std::uint8_t> out(needed);
  std::size_t used = 0;
  const quillo_status unpacked = quillo_unpack_memory(data, size, 0, out.data(), out.size(), &used, nullptr);
  require(unpacked == QUILLO_OK || unpacked == QUILLO_E_TRUNCATED);
  if (unpacked == QUILLO_OK) {
    require(used == needed && std::memcmp(out.data(), h.wav_header, QUILLO_WAV_HEADER_SIZE) == 0);
  }
}

constexpr std::size_t listRoom = 6;

quillo_survey_result newResult() {
  quillo_survey_result r;
  std::memset(&r, 0, sizeof r);
  r.size = sizeof r;
  return r;
}

quillo_status survey(bool samples, const std::uint8_t* data, std::size_t size, const quillo_survey_options* o,
                     quillo_survey_result& r) {
  return samples ? quillo_survey_samples(data, size, o, &r) : quillo_survey_memory(data, size, o, &r);
}

// A recording (or bare samples), surveyed and packed with the band of the input.
void asRecording(std::uint8_t flags, std::int32_t low, std::int32_t high, const std::uint8_t* data,
                 std::size_t size) {
  const bool banded = (flags & 1) != 0;
  const bool footer = (flags & 2) != 0;
  const bool samples = (flags & 4) != 0;
  const bool valid = !banded || validBand(low, high);

  // Room for a few signals, and a guard behind it that must stay as it is.
  quillo_signal signals[listRoom + 1], dropped[listRoom + 1];
  std::memset(signals, 0x5A, sizeof signals);
  std::memset(dropped, 0x5A, sizeof dropped);
  quillo_survey_options o;
  std::memset(&o, 0, sizeof o);
  o.size = sizeof o;
  o.has_band = banded ? 1 : 0;
  o.band_low_hz = low;
  o.band_high_hz = high;
  o.signals = signals;
  o.signals_capacity = listRoom;
  o.dropped = dropped;
  o.dropped_capacity = listRoom;
  quillo_survey_result r = newResult();
  const quillo_status surveyed = survey(samples, data, size, &o, r);
  require(surveyed == (valid ? QUILLO_OK : QUILLO_E_ARGUMENT));
  quillo_signal guard;
  std::memset(&guard, 0x5A, sizeof guard);
  require(std::memcmp(&signals[listRoom], &guard, sizeof guard) == 0);
  require(std::memcmp(&dropped[listRoom], &guard, sizeof guard) == 0);

  quillo_pack_options p;
  std::memset(&p, 0, sizeof p);
  p.size = sizeof p;
  p.flags = footer ? QUILLO_PACK_FOOTER : 0;
  p.has_band = o.has_band;
  p.band_low_hz = low;
  p.band_high_hz = high;
  const std::size_t capacity = size + 58 + QUILLO_FOOTER_MAX_SIZE;
  std::vector<std::uint8_t> out(capacity);
  std::size_t used = 0;
  quillo_survey_result packedResult = newResult();
  const quillo_status packed =
      samples ? quillo_pack_samples(data, size, &p, out.data(), capacity, &used, &packedResult)
              : quillo_pack_memory(data, size, &p, out.data(), capacity, &used, &packedResult);
  if (!valid) {
    require(packed == QUILLO_E_ARGUMENT);
    return;
  }

  // The result keeps its own rules.
  require((r.decision == QUILLO_REFUSED) == (r.refusal != QUILLO_REFUSAL_NONE));
  require(r.refusal >= QUILLO_REFUSAL_NONE && r.refusal <= QUILLO_REFUSAL_BAND_TOO_WEAK);
  require(r.has_band == (banded ? 1 : 0));
  if (!banded) require(r.refusal < QUILLO_REFUSAL_BAND_TOO_WIDE && r.band_rms_steps == 0);
  if (banded) require(r.detail == QUILLO_DETAIL_NONE && r.band_low_hz == low && r.band_high_hz == high);
  if (r.decision == QUILLO_REFUSED) {
    require(r.packed_size == 0 && r.kept_low_hz == 0 && r.kept_high_hz == 0 && r.dropped_count == 0);
  } else {
    require(r.packed_size > 0 && r.detail == QUILLO_DETAIL_NONE);
    require(r.kept_low_hz >= 0 && r.kept_low_hz < r.kept_high_hz && r.kept_high_hz <= 4000);
  }
  require(r.signal_count >= 0 && r.dropped_count >= 0 && r.dropped_count <= r.signal_count);
  for (std::int32_t i = 0; i < r.signal_count && i < static_cast<std::int32_t>(listRoom); ++i) {
    require(signals[i].bin >= 1 && signals[i].bin <= QUILLO_BINS);
    // Levels are relative to the strongest signal that is not hum; only hum may stand above it.
    require(signals[i].hum == 1 || signals[i].level_db <= 0.0);
    if (i > 0) require(signals[i].bin > signals[i - 1].bin);
  }
  if (r.signal_count == 0) require(r.strongest_hz == -1);
  if (r.suggested_low_hz != 0 || r.suggested_high_hz != 0) {
    require(validBand(r.suggested_low_hz, r.suggested_high_hz));
    // A suggested band packs: its plan is never refused.
    quillo_survey_options s;
    std::memset(&s, 0, sizeof s);
    s.size = sizeof s;
    s.has_band = 1;
    s.band_low_hz = r.suggested_low_hz;
    s.band_high_hz = r.suggested_high_hz;
    quillo_survey_result suggested = newResult();
    require(survey(samples, data, size, &s, suggested) == QUILLO_OK);
    require(suggested.refusal != QUILLO_REFUSAL_BAND_TOO_WIDE && suggested.refusal != QUILLO_REFUSAL_BAND_MIRROR);
  }

  // The pack agrees with the survey.
  require(std::memcmp(&packedResult, &r, sizeof r) == 0);
  if (r.decision == QUILLO_REFUSED) {
    require(packed == QUILLO_E_REFUSED && used == 0);
    return;
  }
  require(packed == QUILLO_OK);
  require(footer ? used > static_cast<std::size_t>(r.packed_size) : used == static_cast<std::size_t>(r.packed_size));
  quillo_check_result c;
  std::memset(&c, 0, sizeof c);
  c.size = sizeof c;
  require(quillo_check_memory(out.data(), used, &c) == QUILLO_OK);
  require(c.verdict == (footer ? QUILLO_CHECKSUM_OK : QUILLO_NO_CHECKSUM));
  require(c.data_end == static_cast<std::uint64_t>(r.packed_size));
  if (footer && banded) {
    require(c.has_band == 1 && c.band_low_hz == static_cast<std::uint32_t>(r.kept_low_hz) &&
            c.band_high_hz == static_cast<std::uint32_t>(r.kept_high_hz));
  }
  std::vector<std::uint8_t> back(static_cast<std::size_t>(r.sample_count) + QUILLO_WAV_HEADER_SIZE);
  std::size_t rebuilt = 0;
  require(quillo_unpack_memory(out.data(), used, 0, back.data(), back.size(), &rebuilt, nullptr) == QUILLO_OK);
  require(rebuilt == back.size());
  if (!samples) require(std::memcmp(back.data(), data, QUILLO_WAV_HEADER_SIZE) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  asPacked(data, size);
  if (size < 5) return 0;
  const auto edge = [&](std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::int16_t>(data[at] | data[at + 1] << 8));
  };
  asRecording(data[0], edge(1), edge(3), data + 5, size - 5);
  return 0;
}
