// The C interface over the signal core: each call builds its own streams and tables,
// runs the core's routines as the command line does, and turns every way out (including
// exceptions) into a status.
#include "capi/quillo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/signal_list.h"
#include "analysis/spectrum_survey.h"
#include "analysis/wav_source.h"
#include "capi/calls.h"
#include "capi/devices.h"
#include "capi/library_kernels.h"
#include "format/classic_wav_header.h"
#include "format/footer.h"
#include "format/integrity.h"
#include "format/packed_format.h"
#include "format/sampling.h"
#include "io/io_failure.h"
#include "pack/packed_writer.h"
#include "unpack/packed_reader.h"

#ifndef QUILLO_VERSION
#define QUILLO_VERSION "unknown"
#endif

namespace quillo::capi {

namespace {

std::int32_t hzOf(std::int32_t bin) { return static_cast<std::int32_t>(binHz(bin)); }

// ---- The survey

class OptionEvents : public SurveyEvents {
 public:
  explicit OptionEvents(const quillo_survey_options* options) : options_(options) {}
  void progress(std::int32_t sampleCount) override {
    if (options_ && options_->progress) options_->progress(options_->user, sampleCount);
  }
  void blockPowers(const float* power) override {
    if (options_ && options_->block) options_->block(options_->user, power);
  }

 private:
  const quillo_survey_options* options_;
};

struct Surveyed {
  bool headerRead = false;
  SurveyOutcome outcome = SurveyOutcome::tooSmall;
  SurveyReport report;
  PackPlan plan;
  bool packable = false;
  quillo_survey_result result{};
};

// What the survey found, in the result struct's terms; the same decisions as the command
// line's.
void describe(Surveyed& s) {
  quillo_survey_result& r = s.result;
  const SurveyReport& report = s.report;
  r.size = sizeof r;
  r.sample_count = report.sampleCount;
  r.block_count = report.blockCount;
  r.decision = QUILLO_REFUSED;
  if (!s.headerRead) {
    r.refusal = QUILLO_REFUSAL_NO_HEADER;
    return;
  }
  switch (s.outcome) {
    case SurveyOutcome::tooSmall: r.refusal = QUILLO_REFUSAL_TOO_SHORT; return;
    case SurveyOutcome::tooLarge: r.refusal = QUILLO_REFUSAL_TOO_LONG; return;
    case SurveyOutcome::noSignal: r.refusal = QUILLO_REFUSAL_NO_SIGNAL; break;
    case SurveyOutcome::strongSignalOutside: r.refusal = QUILLO_REFUSAL_STRONG_OUTSIDE; break;
    case SurveyOutcome::bandwidthTooLarge: r.refusal = QUILLO_REFUSAL_TOO_WIDE; break;
    case SurveyOutcome::packable: break;
  }
  r.max_step = report.maxStep;
  r.sum_max = report.sumMax;
  r.peak_max = report.peakMax;
  if (s.outcome == SurveyOutcome::noSignal) return;
  const SurveyResult& band = report.band;
  r.passband_low_bin = band.passbandLowBin;
  r.passband_high_bin = band.passbandHighBin;
  r.passband_low_hz = hzOf(band.passbandLowBin);
  r.passband_high_hz = hzOf(band.passbandHighBin);
  r.peak_bin = band.peakBin;
  r.peak_hz = hzOf(band.peakBin);
  r.rms_bin = band.rmsBin;
  r.rms_hz = hzOf(band.rmsBin);
  r.bandwidth_percent = band.bandwidthPercent;
  if (s.outcome == SurveyOutcome::strongSignalOutside) {
    r.crossing_bin = report.crossingBin;
    r.crossing_hz = hzOf(report.crossingBin);
  }
  if (s.outcome != SurveyOutcome::packable) return;
  s.plan = planPacking(band.passbandLowBin, band.passbandHighBin);
  if (s.plan.refused) {
    r.refusal = QUILLO_REFUSAL_ABOVE_LIMIT;
    return;
  }
  s.packable = true;
  r.decision = s.plan.narrowBand ? QUILLO_NARROW_BAND : QUILLO_WIDE_BAND;
  if (s.plan.narrowBand) {
    r.center_bin = s.plan.centerBin;
    r.center_hz = hzOf(s.plan.centerBin);
  }
  // A wide band is stored at factor 2 whatever factor its plan named.
  r.factor = s.plan.narrowBand ? s.plan.packFactor : 2;
  r.packed_size = packedFileSize(s.plan, report.sampleCount);
}

void copySpectra(const Surveyed& s, const quillo_survey_options* options) {
  if (!options) return;
  // The spectra hold values from ten blocks on.
  const bool filled = s.headerRead && s.outcome != SurveyOutcome::tooSmall &&
                      s.outcome != SurveyOutcome::tooLarge;
  for (std::int32_t bin = 1; bin <= surveyBins; ++bin) {
    const auto at = static_cast<std::size_t>(bin);
    if (options->power_sum) options->power_sum[bin - 1] = filled ? s.report.powerSum[at] : 0.0f;
    if (options->power_peak) options->power_peak[bin - 1] = filled ? s.report.powerPeak[at] : 0.0f;
  }
}

// Surveys the recording behind `source` from its first byte. A read error is a failure,
// not the end of the samples, or the result would be that of a shorter recording.
quillo_status survey(ByteStream& source, const quillo_survey_options* options, Surveyed& s) {
  WavHeader header;
  s.headerRead = readWavHeader(source, header);
  OptionEvents events(options);
  if (s.headerRead) {
    s.outcome = surveySource(source, events, libraryTwiddles(), libraryKernels(), s.report);
  }
  if (source.readFailed()) return QUILLO_E_READ;
  describe(s);
  copySpectra(s, options);
  return QUILLO_OK;
}

bool validSurveyOptions(const quillo_survey_options* options) {
  return options == nullptr || sized(options);
}

quillo_status surveyDevice(std::unique_ptr<ByteDevice> device,
                           const quillo_survey_options* options, quillo_survey_result* result) {
  if (!sized(result) || !validSurveyOptions(options)) return QUILLO_E_ARGUMENT;
  return guarded([&] {
    ByteStream source(std::move(device), "recording");
    auto s = std::make_unique<Surveyed>();
    const quillo_status status = survey(source, options, *s);
    if (status == QUILLO_OK) deliver(s->result, result);
    return status;
  });
}

// ---- Packing

bool validPackFlags(std::uint32_t flags) { return (flags & ~QUILLO_PACK_FOOTER) == 0; }

bool validPackOptions(const quillo_pack_options* options) {
  return options == nullptr ||
         (sized(options) && validPackFlags(options->flags) &&
          (options->has_source_time == 0 || options->source_time_nanoseconds < 1000000000u));
}

// What a packed file is to end with, besides its classic bytes.
struct PackRequest {
  bool footer = false;
  std::string sourceName;  // empty for none
  std::optional<SourceTime> sourceTime;
};

PackRequest requestOf(const quillo_pack_options* options) {
  PackRequest request;
  if (!options) return request;
  request.footer = (options->flags & QUILLO_PACK_FOOTER) != 0;
  if (options->source_name) request.sourceName = options->source_name;
  if (options->has_source_time != 0) {
    request.sourceTime = SourceTime{options->source_time_seconds, options->source_time_nanoseconds};
  }
  return request;
}

// The footer the command line writes for a classic recording: the source as it is, the
// band kept, the name where the footer can hold it, the time; the CRC comes last.
PackedFooter footerFor(const PackRequest& request, const SurveyResult& band) {
  PackedFooter footer;
  footer.source = SourceFormat{sampleRateHz, 8, SourceEncoding::pcm, 1, 0, false};
  // At true frequencies, as the command line writes them.
  footer.band = KeptBand{static_cast<std::uint32_t>(std::llround(binTrueHz(band.passbandLowBin))),
                         static_cast<std::uint32_t>(std::llround(binTrueHz(band.passbandHighBin)))};
  if (isStorableName(request.sourceName)) footer.sourceName = request.sourceName;
  footer.sourceTime = request.sourceTime;
  return footer;
}

// Where the packed bytes go, once the survey has told their number: a device, or null and
// a status that says why not.
class PackTarget {
 public:
  virtual ~PackTarget() = default;
  virtual std::unique_ptr<ByteDevice> open(std::int64_t packedSize, quillo_status& why) = 0;
};

// Surveys the recording, then reads it again from its first byte and packs it.
quillo_status pack(std::unique_ptr<ByteDevice> device, PackTarget& target,
                   quillo_survey_result* result, const PackRequest& request) {
  ByteStream source(std::move(device), "recording");
  auto s = std::make_unique<Surveyed>();
  if (const quillo_status status = survey(source, nullptr, *s); status != QUILLO_OK) {
    return status;
  }
  deliver(s->result, result);
  if (!s->packable) return QUILLO_E_REFUSED;

  std::optional<PackedFooter> footer;
  std::int64_t footerSize = 0;
  if (request.footer) {
    footer = footerFor(request, s->report.band);
    // The CRC's value does not change the footer's length.
    footerSize = static_cast<std::int64_t>(encodeFooter(*footer).size());
  }
  quillo_status why = QUILLO_OK;
  std::unique_ptr<ByteDevice> out = target.open(s->result.packed_size + footerSize, why);
  if (!out) return why;
  std::uint32_t crc = 0;
  ByteStream packedUnit(checksummingWriter(std::move(out), crc), "packed");
  PackEvents quiet;
  PackStatus status = PackStatus::complete;
  try {
    status = writePackedFile(source, packedUnit, s->plan, s->report.sampleCount,
                             libraryTwiddles(), libraryKernels(), quiet);
  } catch (const IoLayerFailure&) {
    // The second reading ended early or failed: the recording changed under us.
    return QUILLO_E_READ;
  }
  if (status != PackStatus::complete || !packedUnit.flush()) return QUILLO_E_WRITE;
  if (footer) {
    footer->dataCrc = crc;
    const std::vector<std::uint8_t> bytes = encodeFooter(*footer);
    if (!packedUnit.writeNow(bytes.data(), bytes.size())) return QUILLO_E_WRITE;
  }
  if (!packedUnit.close()) return QUILLO_E_WRITE;
  return QUILLO_OK;
}

class BufferTarget : public PackTarget {
 public:
  BufferTarget(std::uint8_t* out, std::size_t capacity, std::size_t& used)
      : out_(out), capacity_(capacity), used_(used) {}
  std::unique_ptr<ByteDevice> open(std::int64_t packedSize, quillo_status& why) override {
    if (static_cast<std::uint64_t>(packedSize) > capacity_) {
      used_ = static_cast<std::size_t>(packedSize);
      why = QUILLO_E_BUFFER_TOO_SMALL;
      return nullptr;
    }
    return bufferWriter(out_, capacity_, used_);
  }

 private:
  std::uint8_t* out_;
  std::size_t capacity_;
  std::size_t& used_;
};

class DeviceTarget : public PackTarget {
 public:
  explicit DeviceTarget(std::unique_ptr<ByteDevice> device) : device_(std::move(device)) {}
  std::unique_ptr<ByteDevice> open(std::int64_t, quillo_status&) override {
    return std::move(device_);
  }

 private:
  std::unique_ptr<ByteDevice> device_;
};

// The classic header of bare samples; false when there are more than it can count.
bool classicHeaderFor(std::size_t count, std::array<std::uint8_t, classicWavHeaderSize>& header) {
  if (count > classicWavMaxSamples) return false;
  header = classicWavHeader(static_cast<std::uint32_t>(count));
  return true;
}

quillo_status packMemory(const std::uint8_t* prefix, std::size_t prefixSize,
                         const std::uint8_t* data, std::size_t size,
                         const quillo_pack_options* options, std::uint8_t* out,
                         std::size_t capacity, std::size_t* outSize, quillo_survey_result* result) {
  if ((!data && size > 0) || (!out && capacity > 0) || !outSize || !validPackOptions(options) ||
      (result && !sized(result))) {
    return QUILLO_E_ARGUMENT;
  }
  *outSize = 0;
  return guarded([&] {
    std::size_t used = 0;
    BufferTarget target(out, capacity, used);
    const quillo_status status =
        pack(memoryReader(prefix, prefixSize, data, size), target, result, requestOf(options));
    if (status == QUILLO_OK || status == QUILLO_E_BUFFER_TOO_SMALL) *outSize = used;
    return status;
  });
}

// ---- The header and unpacking

struct ReadHeader {
  HeaderStage stage = HeaderStage::nothing;
  PackedHeader fields;
  quillo_header result{};
};

// Reads the header at the stream's start and says whether it can be unpacked.
quillo_status readHeader(ByteStream& packedUnit, ReadHeader& h) {
  h.stage = readPackedHeader(packedUnit, h.fields);
  const PackedHeader& f = h.fields;
  quillo_header& r = h.result;
  r.size = sizeof r;
  r.sample_count = f.sampleCount;
  r.unpacked_size = h.stage >= HeaderStage::sampleCount ? unpackedFileSize(f) : 0;
  std::copy(f.wavHeader.bytes.begin(), f.wavHeader.bytes.end(), r.wav_header);
  if (h.stage >= HeaderStage::packMode) r.mode = f.packMode;
  if (f.packMode == packed::narrowMode) {
    r.center_bin = f.centerBin;
    r.center_hz = static_cast<std::int32_t>(binHz(f.centerBin));
    r.factor = f.packFactor;
    r.body_offset = packed::narrowBodyOffset;
  } else if (f.packMode == packed::wideMode) {
    r.factor = f.wideFactor >= '0' && f.wideFactor <= '9' ? f.wideFactor - '0' : 0;
    r.body_offset = packed::wideBodyOffset;
  }
  if (h.stage == HeaderStage::complete && r.factor > 0) {
    // Lower bounds: a narrow band stores a pair for every factor samples, a wide band a
    // byte for every factor (less a few for the ends).
    const std::int64_t count = std::max(f.sampleCount, 0);
    const std::int64_t body = f.packMode == packed::narrowMode
                                  ? 2 * (count / r.factor)
                                  : std::max<std::int64_t>(count / r.factor - 8, 0);
    r.least_size = r.body_offset + body;
  }
  if (h.stage != HeaderStage::complete) {
    if (packedUnit.readFailed()) return QUILLO_E_READ;
    if (h.stage == HeaderStage::packMode && f.packMode != packed::narrowMode &&
        f.packMode != packed::wideMode) {
      return QUILLO_E_BAD_MODE;
    }
    return QUILLO_E_TRUNCATED;
  }
  switch (checkPackedHeader(f)) {
    case HeaderCheck::valid: return QUILLO_OK;
    case HeaderCheck::badPackMode: return QUILLO_E_BAD_MODE;
    case HeaderCheck::badWideFactor:
    case HeaderCheck::badNarrowFactor: return QUILLO_E_BAD_FACTOR;
  }
  return QUILLO_E_INTERNAL;
}

// ---- The check

void describeCheck(const IntegrityReport& report, quillo_check_result& r) {
  r.size = sizeof r;
  switch (report.verdict) {
    case Integrity::checksumOk: r.verdict = QUILLO_CHECKSUM_OK; break;
    case Integrity::noChecksum: r.verdict = QUILLO_NO_CHECKSUM; break;
    case Integrity::truncated: r.verdict = QUILLO_CHECK_TRUNCATED; break;
    case Integrity::checksumMismatch: r.verdict = QUILLO_CHECKSUM_MISMATCH; break;
    case Integrity::footerDamaged: r.verdict = QUILLO_FOOTER_DAMAGED; break;
    case Integrity::notPacked: r.verdict = QUILLO_NOT_PACKED; break;
    case Integrity::readError: r.verdict = QUILLO_CHECK_TRUNCATED; break;
  }
  r.file_size = report.fileSize;
  r.data_end = report.dataEnd;
  r.readable_samples = report.readableSamples;
  r.data_crc = report.dataCrc;
  if (!report.footer) return;
  const PackedFooter& f = *report.footer;
  r.has_footer = 1;
  r.footer_data_crc = f.dataCrc;
  if (f.source) {
    r.has_source = 1;
    r.source_rate = f.source->sampleRate;
    r.source_bits = f.source->bitsPerSample;
    r.source_channels = f.source->channels;
    r.source_channel_taken = f.source->channelTaken;
    r.source_converted = f.source->converted ? 1 : 0;
    r.source_encoding = static_cast<std::int32_t>(f.source->encoding);
  }
  if (f.band) {
    r.has_band = 1;
    r.band_low_hz = f.band->lowHz;
    r.band_high_hz = f.band->highHz;
  }
  if (f.sourceTime) {
    r.has_source_time = 1;
    r.source_time_seconds = f.sourceTime->seconds;
    r.source_time_nanoseconds = f.sourceTime->nanoseconds;
  }
  if (f.sourceName) {
    const std::size_t n = std::min(f.sourceName->size(), std::size_t{QUILLO_SOURCE_NAME_MAX});
    std::memcpy(r.source_name, f.sourceName->data(), n);
    r.source_name[n] = '\0';
  }
}

class UnpackTarget {
 public:
  virtual ~UnpackTarget() = default;
  virtual std::unique_ptr<ByteDevice> open(std::int64_t unpackedSize, quillo_status& why) = 0;
  // The stream the rebuilt bytes go through, made from what open() gave.
  virtual void opened(ByteStream&) {}
};

quillo_status unpack(std::unique_ptr<ByteDevice> device, std::int32_t shiftHz,
                     UnpackTarget& target, quillo_header* header) {
  ByteStream packedUnit(std::move(device), "packed");
  ReadHeader h;
  const quillo_status read = readHeader(packedUnit, h);
  deliver(h.result, header);
  if (read != QUILLO_OK) return read;

  const PackedHeader& f = h.fields;
  std::int32_t center = 0;
  if (f.packMode == packed::narrowMode) {
    const std::int64_t newCenter = shiftedCenterBin(f.centerBin, shiftHz);
    if (!canCenterAt(newCenter)) return QUILLO_E_SHIFT;
    center = static_cast<std::int32_t>(newCenter);
  } else if (shiftHz != 0) {
    return QUILLO_E_SHIFT;
  }

  quillo_status why = QUILLO_OK;
  std::unique_ptr<ByteDevice> out = target.open(unpackedFileSize(f), why);
  if (!out) return why;
  ByteStream wavUnit(std::move(out), "recording");
  target.opened(wavUnit);
  bool written = false;
  try {
    written = wavUnit.writeNow(f.wavHeader.bytes.data(), f.wavHeader.bytes.size()) &&
              unpackBody(packedUnit, wavUnit, f, center, libraryTwiddles(), libraryKernels());
  } catch (const IoLayerFailure&) {
    return packedUnit.readFailed() ? QUILLO_E_READ : QUILLO_E_TRUNCATED;
  }
  if (!written || !wavUnit.close()) return QUILLO_E_WRITE;
  return QUILLO_OK;
}

class BufferUnpackTarget : public UnpackTarget {
 public:
  BufferUnpackTarget(std::uint8_t* out, std::size_t capacity, std::size_t& used)
      : out_(out), capacity_(capacity), used_(used) {}
  std::unique_ptr<ByteDevice> open(std::int64_t unpackedSize, quillo_status& why) override {
    if (static_cast<std::uint64_t>(unpackedSize) > capacity_) {
      used_ = static_cast<std::size_t>(unpackedSize);
      why = QUILLO_E_BUFFER_TOO_SMALL;
      return nullptr;
    }
    return bufferWriter(out_, capacity_, used_);
  }

 private:
  std::uint8_t* out_;
  std::size_t capacity_;
  std::size_t& used_;
};

class DeviceUnpackTarget : public UnpackTarget {
 public:
  explicit DeviceUnpackTarget(std::unique_ptr<ByteDevice> device) : device_(std::move(device)) {}
  std::unique_ptr<ByteDevice> open(std::int64_t, quillo_status&) override {
    return std::move(device_);
  }

 private:
  std::unique_ptr<ByteDevice> device_;
};

bool validReader(const quillo_reader* reader) { return reader != nullptr && reader->read != nullptr; }
bool validWriter(const quillo_writer* writer) { return writer != nullptr && writer->write != nullptr; }

}  // namespace

// ---- What the push objects (push.cpp) run

quillo_status surveyDevices(std::unique_ptr<ByteDevice> recording,
                            const quillo_survey_options* options, quillo_survey_result* result) {
  return surveyDevice(std::move(recording), options, result);
}

quillo_status packDevices(std::unique_ptr<ByteDevice> recording, std::unique_ptr<ByteDevice> packed,
                          const quillo_pack_options* options, quillo_survey_result* result) {
  DeviceTarget target(std::move(packed));
  return pack(std::move(recording), target, result, requestOf(options));
}

namespace {

// Tells where the rebuilt bytes are buffered, so that they can be flushed on the way.
class ShownUnpackTarget : public DeviceUnpackTarget {
 public:
  ShownUnpackTarget(std::unique_ptr<ByteDevice> device, ByteStream** shown)
      : DeviceUnpackTarget(std::move(device)), shown_(shown) {}
  void opened(ByteStream& stream) override {
    if (shown_) *shown_ = &stream;
  }

 private:
  ByteStream** shown_;
};

}  // namespace

quillo_status unpackDevices(std::unique_ptr<ByteDevice> packed, std::unique_ptr<ByteDevice> rebuilt,
                            std::int32_t shiftHz, quillo_header* header, ByteStream** opened) {
  ShownUnpackTarget target(std::move(rebuilt), opened);
  return unpack(std::move(packed), shiftHz, target, header);
}

}  // namespace quillo::capi

using quillo::capi::guarded;
using quillo::capi::sized;

extern "C" {

unsigned quillo_version(void) { return QUILLO_API_VERSION; }

const char* quillo_version_string(void) { return QUILLO_VERSION; }

const char* quillo_kernels_name(void) {
  try {
    return quillo::capi::libraryKernels().name;
  } catch (...) {
    return "plain";
  }
}

const char* quillo_status_text(int status) {
  switch (status) {
    case QUILLO_OK: return "success";
    case QUILLO_E_ARGUMENT: return "invalid argument";
    case QUILLO_E_REFUSED: return "the recording cannot be packed";
    case QUILLO_E_TRUNCATED: return "the packed data ends inside its header or body";
    case QUILLO_E_BAD_MODE: return "not a packed file (unknown pack mode)";
    case QUILLO_E_BAD_FACTOR: return "damaged packed file (invalid pack factor)";
    case QUILLO_E_SHIFT: return "the shift moves the centre outside 0 to 3999 Hz, or the file is a wide band";
    case QUILLO_E_READ: return "read error";
    case QUILLO_E_WRITE: return "write error (disk full?)";
    case QUILLO_E_BUFFER_TOO_SMALL: return "the output buffer is too small";
    case QUILLO_E_NO_MEMORY: return "out of memory";
    case QUILLO_E_STATE: return "call out of turn";
    case QUILLO_E_TOO_LARGE: return "more input than the limit";
    case QUILLO_E_INTERNAL: return "internal error";
    default: return "unknown status";
  }
}

const char* quillo_refusal_text(int refusal) {
  switch (refusal) {
    case QUILLO_REFUSAL_NONE: return "not refused";
    case QUILLO_REFUSAL_NO_HEADER: return "too short to pack (no 58-byte header)";
    case QUILLO_REFUSAL_TOO_SHORT: return "too short to pack (at least 10 blocks of 1024 samples are needed)";
    case QUILLO_REFUSAL_TOO_LONG: return "too long to pack (more than 2147483647 samples)";
    case QUILLO_REFUSAL_NO_SIGNAL: return "no signal to pack";
    case QUILLO_REFUSAL_STRONG_OUTSIDE: return "strong signal outside the passband, cannot pack";
    case QUILLO_REFUSAL_TOO_WIDE: return "bandwidth too wide to pack";
    case QUILLO_REFUSAL_ABOVE_LIMIT: return "passband reaches above 2000 Hz, too wide to pack";
    default: return "unknown refusal";
  }
}

quillo_status quillo_survey_memory(const uint8_t* recording, size_t size,
                                   const quillo_survey_options* options,
                                   quillo_survey_result* result) {
  if (!recording && size > 0) return QUILLO_E_ARGUMENT;
  return guarded([&] {
    return quillo::capi::surveyDevice(quillo::capi::memoryReader(nullptr, 0, recording, size),
                                      options, result);
  });
}

quillo_status quillo_survey_samples(const uint8_t* samples, size_t count,
                                    const quillo_survey_options* options,
                                    quillo_survey_result* result) {
  if (!samples && count > 0) return QUILLO_E_ARGUMENT;
  return guarded([&] {
    std::array<std::uint8_t, quillo::classicWavHeaderSize> header;
    // More samples than a header can count are more than the survey takes.
    if (!quillo::capi::classicHeaderFor(count, header)) header = quillo::classicWavHeader(0);
    return quillo::capi::surveyDevice(
        quillo::capi::memoryReader(header.data(), header.size(), samples, count), options,
        result);
  });
}

quillo_status quillo_survey_reader(const quillo_reader* reader,
                                   const quillo_survey_options* options,
                                   quillo_survey_result* result) {
  if (!quillo::capi::validReader(reader)) return QUILLO_E_ARGUMENT;
  return guarded([&] {
    return quillo::capi::surveyDevice(quillo::capi::callbackReader(*reader), options, result);
  });
}

quillo_status quillo_survey_fd(int fd, const quillo_survey_options* options,
                               quillo_survey_result* result) {
  if (fd < 0) return QUILLO_E_ARGUMENT;
  return guarded([&] {
    return quillo::capi::surveyDevice(quillo::capi::descriptorReader(fd), options, result);
  });
}

quillo_status quillo_pack_memory(const uint8_t* recording, size_t size,
                                 const quillo_pack_options* options, uint8_t* out,
                                 size_t capacity, size_t* out_size, quillo_survey_result* result) {
  return quillo::capi::packMemory(nullptr, 0, recording, size, options, out, capacity, out_size,
                                  result);
}

quillo_status quillo_pack_samples(const uint8_t* samples, size_t count,
                                  const quillo_pack_options* options, uint8_t* out,
                                  size_t capacity, size_t* out_size,
                                  quillo_survey_result* result) {
  std::array<std::uint8_t, quillo::classicWavHeaderSize> header;
  if (!quillo::capi::classicHeaderFor(count, header)) header = quillo::classicWavHeader(0);
  return quillo::capi::packMemory(header.data(), header.size(), samples, count, options, out,
                                  capacity, out_size, result);
}

quillo_status quillo_pack_stream(const quillo_reader* reader, const quillo_writer* writer,
                                 const quillo_pack_options* options,
                                 quillo_survey_result* result) {
  // Packing reads the recording twice.
  if (!quillo::capi::validReader(reader) || !reader->rewind ||
      !quillo::capi::validWriter(writer) || !quillo::capi::validPackOptions(options) ||
      (result && !sized(result))) {
    return QUILLO_E_ARGUMENT;
  }
  return guarded([&] {
    quillo::capi::DeviceTarget target(quillo::capi::callbackWriter(*writer));
    return quillo::capi::pack(quillo::capi::callbackReader(*reader), target, result,
                              quillo::capi::requestOf(options));
  });
}

quillo_status quillo_pack_fd(int in_fd, int out_fd, const quillo_pack_options* options,
                             quillo_survey_result* result) {
  if (in_fd < 0 || out_fd < 0 || !quillo::capi::validPackOptions(options) ||
      (result && !sized(result))) {
    return QUILLO_E_ARGUMENT;
  }
  return guarded([&] {
    quillo::capi::DeviceTarget target(quillo::capi::descriptorWriter(out_fd));
    return quillo::capi::pack(quillo::capi::descriptorReader(in_fd), target, result,
                              quillo::capi::requestOf(options));
  });
}

quillo_status quillo_read_header(const uint8_t* data, size_t size, quillo_header* header) {
  if ((!data && size > 0) || !sized(header)) return QUILLO_E_ARGUMENT;
  return guarded([&] {
    quillo::ByteStream packedUnit(quillo::capi::memoryReader(nullptr, 0, data, size), "packed");
    quillo::capi::ReadHeader h;
    const quillo_status status = quillo::capi::readHeader(packedUnit, h);
    quillo::capi::deliver(h.result, header);
    return status;
  });
}

quillo_status quillo_check_memory(const uint8_t* data, size_t size, quillo_check_result* result) {
  if ((!data && size > 0) || !sized(result)) return QUILLO_E_ARGUMENT;
  return guarded([&] {
    auto r = std::make_unique<quillo_check_result>();
    quillo::capi::describeCheck(quillo::checkIntegrity(data, size), *r);
    quillo::capi::deliver(*r, result);
    return QUILLO_OK;
  });
}

quillo_status quillo_check_reader(const quillo_reader* reader, quillo_check_result* result) {
  if (!quillo::capi::validReader(reader) || !sized(result)) return QUILLO_E_ARGUMENT;
  return guarded([&] {
    quillo::ByteStream packedUnit(quillo::capi::callbackReader(*reader), "packed");
    const quillo::IntegrityReport report = quillo::checkIntegrity(packedUnit);
    if (report.verdict == quillo::Integrity::readError) return QUILLO_E_READ;
    auto r = std::make_unique<quillo_check_result>();
    quillo::capi::describeCheck(report, *r);
    quillo::capi::deliver(*r, result);
    return QUILLO_OK;
  });
}

quillo_status quillo_unpack_memory(const uint8_t* packed, size_t size, int32_t shift_hz,
                                   uint8_t* out, size_t capacity, size_t* out_size,
                                   quillo_header* header) {
  if ((!packed && size > 0) || (!out && capacity > 0) || !out_size ||
      (header && !sized(header))) {
    return QUILLO_E_ARGUMENT;
  }
  *out_size = 0;
  return guarded([&] {
    std::size_t used = 0;
    quillo::capi::BufferUnpackTarget target(out, capacity, used);
    const quillo_status status = quillo::capi::unpack(
        quillo::capi::memoryReader(nullptr, 0, packed, size), shift_hz, target, header);
    if (status == QUILLO_OK || status == QUILLO_E_BUFFER_TOO_SMALL) *out_size = used;
    return status;
  });
}

quillo_status quillo_unpack_stream(const quillo_reader* reader, const quillo_writer* writer,
                                   int32_t shift_hz, quillo_header* header) {
  if (!quillo::capi::validReader(reader) || !quillo::capi::validWriter(writer) ||
      (header && !sized(header))) {
    return QUILLO_E_ARGUMENT;
  }
  return guarded([&] {
    quillo::capi::DeviceUnpackTarget target(quillo::capi::callbackWriter(*writer));
    return quillo::capi::unpack(quillo::capi::callbackReader(*reader), shift_hz, target, header);
  });
}

quillo_status quillo_unpack_fd(int in_fd, int out_fd, int32_t shift_hz, quillo_header* header) {
  if (in_fd < 0 || out_fd < 0 || (header && !sized(header))) return QUILLO_E_ARGUMENT;
  return guarded([&] {
    quillo::capi::DeviceUnpackTarget target(quillo::capi::descriptorWriter(out_fd));
    return quillo::capi::unpack(quillo::capi::descriptorReader(in_fd), shift_hz, target, header);
  });
}

}  // extern "C"
