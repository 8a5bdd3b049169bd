// The page's side of libquillo: the C interface's streaming calls, with their readers and
// writers served by JavaScript (the worker reads a File in slices, and collects what is
// written), the footer that quillo pack writes behind the packed file and the check that
// quillo info makes of one, and the results copied into flat arrays whose order the worker
// knows.
//
// A source or a sink is a number the worker chose; Module.quilloSources[n] and
// Module.quilloSinks[n] are its objects (see web/quillo_worker.js).
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "capi/quillo.h"
#include "format/crc32.h"
#include "format/footer.h"
#include "format/integrity.h"

// Up to `size` bytes of source `source` into dst: the count, 0 at the end, -1 on an error.
EM_JS(int, quillo_web_js_read, (int source, uint8_t* dst, int size), {
  return Module.quilloSources[source].read(HEAPU8.subarray(dst, dst + size));
});
EM_JS(int, quillo_web_js_rewind, (int source), { return Module.quilloSources[source].rewind(); });
EM_JS(int, quillo_web_js_write, (int sink, const uint8_t* src, int size), {
  return Module.quilloSinks[sink].write(HEAPU8.subarray(src, src + size));
});
// The 512 powers of one block, for the waterfall.
EM_JS(void, quillo_web_js_block, (int source, const float* powers), {
  Module.quilloSources[source].block(HEAPF32.subarray(powers >> 2, (powers >> 2) + 512));
});

namespace {

// Reads and writes ask for no more than this at a time, so that a count always fits an int.
constexpr size_t maxPiece = size_t{1} << 24;

int handleOf(void* user) { return static_cast<int>(reinterpret_cast<intptr_t>(user)); }
void* userOf(int handle) { return reinterpret_cast<void*>(static_cast<intptr_t>(handle)); }

int64_t readSource(void* user, uint8_t* dst, size_t size) {
  return quillo_web_js_read(handleOf(user), dst, static_cast<int>(std::min(size, maxPiece)));
}

int rewindSource(void* user) { return quillo_web_js_rewind(handleOf(user)); }

int64_t writeSink(void* user, const uint8_t* src, size_t size) {
  return quillo_web_js_write(handleOf(user), src, static_cast<int>(std::min(size, maxPiece)));
}

void blockOf(void* user, const float* powers) { quillo_web_js_block(handleOf(user), powers); }

quillo_reader readerOf(int source) { return quillo_reader{readSource, rewindSource, userOf(source)}; }

// A sink whose bytes are counted into a CRC-32 on their way: the footer's check of them.
struct CheckedSink {
  int sink;
  uint32_t crc;
};

int64_t writeChecked(void* user, const uint8_t* src, size_t size) {
  auto& checked = *static_cast<CheckedSink*>(user);
  const int64_t written = quillo_web_js_write(checked.sink, src, static_cast<int>(std::min(size, maxPiece)));
  if (written > 0) checked.crc = quillo::crc32Update(checked.crc, src, static_cast<size_t>(written));
  return written;
}

// Writes all of `bytes` to `sink`.
bool writeAll(int sink, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const int64_t n = writeSink(userOf(sink), bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The survey's fields, in this order, as doubles: those of the first interface, then
// (from 23 on) the band asked for and kept, the rms figures, the signals' counts, the
// finding behind a refusal and the band suggested.
constexpr int surveyFieldCount = 42;

void surveyFields(const quillo_survey_result& r, double* out) {
  const double fields[surveyFieldCount] = {
      static_cast<double>(r.sample_count), double(r.block_count), double(r.decision),
      double(r.refusal), double(r.max_step), double(r.passband_low_bin),
      double(r.passband_high_bin), double(r.passband_low_hz), double(r.passband_high_hz),
      double(r.peak_bin), double(r.peak_hz), double(r.rms_bin), double(r.rms_hz),
      double(r.bandwidth_percent), double(r.crossing_bin), double(r.crossing_hz),
      double(r.center_bin), double(r.center_hz), double(r.factor),
      static_cast<double>(r.packed_size), double(r.sum_max), double(r.peak_max), 1.0,
      double(r.has_band), double(r.band_low_hz), double(r.band_high_hz), double(r.kept_low_hz),
      double(r.kept_high_hz), r.band_rms_steps, r.rms_steps, r.noise_rms_steps,
      double(r.signal_count), double(r.strongest_hz), double(r.dropped_count), double(r.detail),
      double(r.detail_hz), r.detail_db, double(r.suggested_low_hz), double(r.suggested_high_hz),
      double(r.widest_factor), r.image_db, double(r.suggested_hz)};
  std::memcpy(out, fields, sizeof fields);
}

// Room for every signal a survey can name: one per bin at most.
constexpr size_t mostSignals = QUILLO_BINS;

// The header's fields, in this order, then its 58 source header bytes in `wav`.
constexpr int headerFieldCount = 7;

void headerFields(const quillo_header& h, double* out, uint8_t* wav) {
  const double fields[headerFieldCount] = {
      double(h.sample_count), double(h.mode), double(h.center_bin), double(h.center_hz),
      double(h.factor), double(h.body_offset), static_cast<double>(h.unpacked_size)};
  std::memcpy(out, fields, sizeof fields);
  std::memcpy(wav, h.wav_header, QUILLO_WAV_HEADER_SIZE);
}

template <typename T>
T sized() {
  T value;
  std::memset(&value, 0, sizeof value);
  value.size = sizeof value;
  return value;
}

}  // namespace

extern "C" {

// The survey of a recording read from `source`, of the band `low` to `high` Hz where
// `hasBand`: its fields, the summed and peak spectra (512 floats each), every block's
// powers through the source's block handler, and the signals a pack would drop, four
// doubles each (bin, hertz, level in dB, hum), in `dropped` (room for 512; NULL for none).
EMSCRIPTEN_KEEPALIVE int quillo_web_survey(int source, float* sum, float* peak, double* fields,
                                           int hasBand, int low, int high, double* dropped) {
  const quillo_reader reader = readerOf(source);
  try {
    std::vector<quillo_signal> signals(mostSignals);
    auto options = sized<quillo_survey_options>();
    options.power_sum = sum;
    options.power_peak = peak;
    options.block = blockOf;
    options.user = userOf(source);
    options.has_band = hasBand != 0;
    options.band_low_hz = low;
    options.band_high_hz = high;
    options.dropped = signals.data();
    options.dropped_capacity = signals.size();
    auto result = sized<quillo_survey_result>();
    const quillo_status status = quillo_survey_reader(&reader, &options, &result);
    surveyFields(result, fields);
    const size_t count =
        dropped ? std::min(static_cast<size_t>(std::max(result.dropped_count, 0)), signals.size()) : 0;
    for (size_t i = 0; i < count; ++i) {
      const double entry[4] = {double(signals[i].bin), double(signals[i].hz), signals[i].level_db,
                               double(signals[i].hum)};
      std::memcpy(dropped + 4 * i, entry, sizeof entry);
    }
    return status;
  } catch (const std::bad_alloc&) {
    return QUILLO_E_NO_MEMORY;
  }
}

// Packs the recording of `source` (read twice) into `sink`, with the footer quillo pack
// writes behind it: the source's format (`format`: present, rate, bits, coding, channels,
// channel taken, converted; none when format[0] is 0), the band kept, the source's base
// name (`name`, `nameSize` bytes, kept where a footer can hold it) and its modification
// time where `hasTime`; only the band `low` to `high` Hz, band-passed, where `hasBand`, as
// quillo pack --band packs it. fields[42] receives the footer's size.
EMSCRIPTEN_KEEPALIVE int quillo_web_pack(int source, int sink, double* fields, const int32_t* format,
                                         const char* name, int nameSize, int hasTime,
                                         double seconds, int nanoseconds, int hasBand, int low,
                                         int high) {
  const quillo_reader reader = readerOf(source);
  CheckedSink checked{sink, 0};
  const quillo_writer writer{writeChecked, &checked};
  auto options = sized<quillo_pack_options>();
  options.has_band = hasBand != 0;
  options.band_low_hz = low;
  options.band_high_hz = high;
  auto result = sized<quillo_survey_result>();
  quillo_status status = quillo_pack_stream(&reader, &writer, &options, &result);
  surveyFields(result, fields);
  fields[surveyFieldCount] = 0;
  if (status != QUILLO_OK) return status;
  try {
    quillo::PackedFooter footer;
    footer.dataCrc = checked.crc;
    if (format[0] != 0) {
      footer.source = quillo::SourceFormat{
          static_cast<uint32_t>(format[1]), static_cast<uint16_t>(format[2]),
          static_cast<quillo::SourceEncoding>(format[3]), static_cast<uint16_t>(format[4]),
          static_cast<uint16_t>(format[5]), format[6] != 0};
    }
    // The band as quillo pack records it: the passband at true frequencies (bin n at
    // (n - 1) x 7.8125 Hz), or with a band asked for, the band its plan keeps.
    auto trueHz = [](int32_t bin) {
      return static_cast<uint32_t>(std::llround((bin - 1) * (8000.0 / 1024.0)));
    };
    footer.band = result.has_band
                      ? quillo::KeptBand{static_cast<uint32_t>(result.kept_low_hz), static_cast<uint32_t>(result.kept_high_hz)}
                      : quillo::KeptBand{trueHz(result.passband_low_bin), trueHz(result.passband_high_bin)};
    const std::string base(name, static_cast<size_t>(std::max(nameSize, 0)));
    if (quillo::isStorableName(base)) footer.sourceName = base;
    if (hasTime && nanoseconds >= 0 && nanoseconds < 1000000000) {
      footer.sourceTime = quillo::SourceTime{static_cast<int64_t>(seconds), static_cast<uint32_t>(nanoseconds)};
    }
    const std::vector<uint8_t> bytes = quillo::encodeFooter(footer);
    if (!writeAll(sink, bytes)) return QUILLO_E_WRITE;
    fields[surveyFieldCount] = static_cast<double>(bytes.size());
  } catch (const std::bad_alloc&) {
    return QUILLO_E_NO_MEMORY;
  } catch (...) {
    return QUILLO_E_INTERNAL;
  }
  return QUILLO_OK;
}

// The header at the start of `size` bytes at `data`.
EMSCRIPTEN_KEEPALIVE int quillo_web_read_header(const uint8_t* data, int size, double* fields,
                                                uint8_t* wav) {
  auto header = sized<quillo_header>();
  const quillo_status status = quillo_read_header(data, static_cast<size_t>(size), &header);
  headerFields(header, fields, wav);
  return status;
}

// Unpacks the packed file of `source` into `sink`, moved by `shift_hz`.
EMSCRIPTEN_KEEPALIVE int quillo_web_unpack(int source, int sink, int shift_hz, double* fields,
                                           uint8_t* wav) {
  const quillo_reader reader = readerOf(source);
  const quillo_writer writer{writeSink, userOf(sink)};
  auto header = sized<quillo_header>();
  const quillo_status status = quillo_unpack_stream(&reader, &writer, shift_hz, &header);
  headerFields(header, fields, wav);
  return status;
}

// Checks the packed file of `source` as quillo info does, reading it once to its end. In
// `out`: the verdict (the order of quillo::Integrity), the file's size, the end of the
// classic part, the header's state, sample count and expected size, the readable samples,
// the footer's problem; then whether a footer was read, and of it the source's format
// (present, rate, bits, coding, channels, channel taken, converted), the band (present,
// low, high), the name (its size, the bytes in `name`, up to 1024) and the time (present,
// seconds, nanoseconds). 0 when read, -1 on a read error.
EMSCRIPTEN_KEEPALIVE int quillo_web_check(int source, double* out, char* name) {
  try {
    quillo::IntegrityScanner scanner;
    std::vector<uint8_t> piece(1 << 16);
    for (;;) {
      const int n = quillo_web_js_read(source, piece.data(), static_cast<int>(piece.size()));
      if (n < 0) return -1;
      if (n == 0) break;
      scanner.feed(piece.data(), static_cast<size_t>(n));
    }
    const quillo::IntegrityReport r = scanner.finish();
    std::vector<double> v = {
        double(static_cast<int>(r.verdict)), static_cast<double>(r.fileSize),
        static_cast<double>(r.dataEnd), double(static_cast<int>(r.layout.header)),
        double(r.layout.sampleCount), static_cast<double>(r.layout.expectedSize),
        static_cast<double>(r.readableSamples), double(static_cast<int>(r.footerProblem)),
        r.footer ? 1.0 : 0.0};
    const quillo::PackedFooter footer = r.footer.value_or(quillo::PackedFooter{});
    const quillo::SourceFormat f = footer.source.value_or(quillo::SourceFormat{});
    v.insert(v.end(), {footer.source ? 1.0 : 0.0, double(f.sampleRate), double(f.bitsPerSample),
                       double(static_cast<int>(f.encoding)), double(f.channels), double(f.channelTaken),
                       f.converted ? 1.0 : 0.0});
    const quillo::KeptBand band = footer.band.value_or(quillo::KeptBand{});
    v.insert(v.end(), {footer.band ? 1.0 : 0.0, double(band.lowHz), double(band.highHz)});
    const std::string stored = footer.sourceName.value_or("").substr(0, quillo::footer::maxNameSize);
    std::memcpy(name, stored.data(), stored.size());
    v.push_back(footer.sourceName ? double(stored.size()) : -1.0);
    const quillo::SourceTime time = footer.sourceTime.value_or(quillo::SourceTime{});
    v.insert(v.end(), {footer.sourceTime ? 1.0 : 0.0, static_cast<double>(time.seconds), double(time.nanoseconds)});
    std::memcpy(out, v.data(), v.size() * sizeof(double));
    return 0;
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
