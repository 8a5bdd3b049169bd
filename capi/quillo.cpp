// The C interface over the signal core: each call builds its own streams and tables,
// runs the core's routines as the command line does, and turns every way out (including
// exceptions) into a status.
#include "capi/quillo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/band_filter.h"
#include "analysis/recording_survey.h"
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
#include "pack/band_survey.h"
#include "pack/packed_writer.h"
#include "pack/signal_findings.h"
#include "unpack/packed_reader.h"

#ifndef QUILLO_VERSION
// A build that defines QUILLO_VERSION itself keeps its own text; this fallback is what
// quillo_version_string returns otherwise. The number from quillo_version is a separate constant
// and does not depend on it.
#define QUILLO_VERSION "unknown"
#endif

namespace quillo::capi {

namespace {

// The cast drops any fraction of binHz, while trueHzOf rounds binTrueHz to the nearest hertz. The
// passband, peak, rms, crossing and centre fields use this one, the signal lists and suggestions
// the other, so the same bin may show two different values in one result.
std::int32_t hzOf(std::int32_t bin) { return static_cast<std::int32_t>(binHz(bin)); }

// ---- The survey

class OptionEvents : public SurveyEvents {
 public:
  // Keeps the pointer, not a copy, so the options must outlive the survey pass. Null is allowed:
  // packing surveys that way and then reports no progress.
  explicit OptionEvents(const quillo_survey_options* options) : options_(options) {}
  // The two callbacks are independent of each other: either may be null, and `user` is handed back
  // as it was given.
  void progress(std::int32_t sampleCount) override {
    if (options_ && options_->progress) options_->progress(options_->user, sampleCount);
  }
  void blockPowers(const float* power) override {
    if (options_ && options_->block) options_->block(options_->user, power);
  }

 private:
  const quillo_survey_options* options_;
};

// All that one survey leaves behind. survey() fills it, the describe functions turn it into
// `result`, and pack() later takes the plan, the filter, the banded findings and the sample count
// from it for the second reading.
struct Surveyed {
  bool headerRead = false;
  // Only means something once headerRead is true: describe() tests headerRead first, so this
  // starting value is not reported for a recording without a header.
  SurveyOutcome outcome = SurveyOutcome::tooSmall;
  SurveyReport report;
  SignalList signals;  // where the spectra were made
  // Set by describe() when the survey's outcome is packable, and replaced by the band's plan in
  // describeBand(). Use it only while `packable` is true.
  PackPlan plan;
  // The one flag that says packing may go ahead. describe() sets it for the whole recording,
  // describeBand() decides it anew, and describePlan(), describeSignals() and pack() all go by it.
  bool packable = false;
  // With a band: its filter, and what the pass with its scan found.
  std::optional<Band> band;
  // Designed only when there is a band. It is kept after the survey because pack() must filter the
  // second reading with the same filter the scan was made with.
  BandFilter filter;
  std::optional<BandSurvey> banded;
  // Starts as all zeros, so every field that an early return in describe() passes over is
  // delivered as 0.
  quillo_survey_result result{};

  // A recording refused for having no signal or for a strong signal outside still has spectra;
  // only a missing header, or too few or too many samples, leaves none. Signals and spectra must
  // not be read from the report unless this is true.
  bool spectraMade() const {
    return headerRead && outcome != SurveyOutcome::tooSmall && outcome != SurveyOutcome::tooLarge;
  }
};

// A true frequency in whole hertz, as the command line shows it.
std::int32_t trueHzOf(std::int32_t bin) { return static_cast<std::int32_t>(std::llround(binTrueHz(bin))); }

// What the survey found, in the result struct's terms; the same decisions as the command
// line's.
void describe(Surveyed& s) {
  // Fills the result as far as the survey got and returns at the first point where nothing further
  // is known, so the order of the blocks matters: counts, then levels, then the band, then the
  // plan.
  quillo_survey_result& r = s.result;
  const SurveyReport& report = s.report;
  r.size = sizeof r;
  r.sample_count = report.sampleCount;
  r.block_count = report.blockCount;
  // Stands for every early return below. Only describePlan() changes it to a packing decision, and
  // it runs only when `packable` ends up true.
  r.decision = QUILLO_REFUSED;
  if (!s.headerRead) {
    r.refusal = QUILLO_REFUSAL_NO_HEADER;
    return;
  }
  // The first two outcomes return because no spectra were made, so there are no levels to report.
  // The others break and go on to the fields below.
  switch (s.outcome) {
    case SurveyOutcome::tooSmall: r.refusal = QUILLO_REFUSAL_TOO_SHORT; return;
    case SurveyOutcome::tooLarge: r.refusal = QUILLO_REFUSAL_TOO_LONG; return;
    case SurveyOutcome::noSignal: r.refusal = QUILLO_REFUSAL_NO_SIGNAL; break;
    case SurveyOutcome::strongSignalOutside: r.refusal = QUILLO_REFUSAL_STRONG_OUTSIDE; break;
    case SurveyOutcome::bandwidthTooLarge: r.refusal = QUILLO_REFUSAL_TOO_WIDE; break;
    case SurveyOutcome::packable: break;
  }
  // These three are known even when no signal was found, so they are filled before the return for
  // that outcome.
  r.max_step = report.maxStep;
  r.sum_max = report.sumMax;
  r.peak_max = report.peakMax;
  // Without a signal there is no passband, and the bin and hertz fields below stay 0.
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
  // The crossing belongs to this refusal alone; for any other outcome both fields stay 0.
  if (s.outcome == SurveyOutcome::strongSignalOutside) {
    r.crossing_bin = report.crossingBin;
    r.crossing_hz = hzOf(report.crossingBin);
  }
  // The refused outcomes have their passband described by now but get no plan, and `packable`
  // stays false.
  if (s.outcome != SurveyOutcome::packable) return;
  // A passband the survey accepts can still be refused here for where it lies. The outcome then
  // remains packable while `packable` is false, which is why later code must test the flag and not
  // the outcome.
  s.plan = planPacking(band.passbandLowBin, band.passbandHighBin);
  if (s.plan.refused) {
    r.refusal = QUILLO_REFUSAL_ABOVE_LIMIT;
    return;
  }
  s.packable = true;
}

// What packing writes for a plan that packs.
void describePlan(Surveyed& s) {
  // Runs after describeBand(), so that the plan it reads is the band's where there is one. Calling
  // it earlier would report the factor and size of the whole recording's plan.
  quillo_survey_result& r = s.result;
  r.decision = s.plan.narrowBand ? QUILLO_NARROW_BAND : QUILLO_WIDE_BAND;
  // Clears what describe() may have written: describeBand() leaves an earlier refusal in place
  // when its own verdict is packable.
  r.refusal = QUILLO_REFUSAL_NONE;
  // A wide band has no centre, so both centre fields stay 0 for it.
  if (s.plan.narrowBand) {
    r.center_bin = s.plan.centerBin;
    r.center_hz = hzOf(s.plan.centerBin);
  }
  // A wide band is stored at factor 2 whatever factor its plan named.
  r.factor = s.plan.narrowBand ? s.plan.packFactor : 2;
  // Counts the file without a footer. pack() adds the footer's length itself when it asks its
  // target for room, so a caller who wants a footer needs more than this number.
  r.packed_size = packedFileSize(s.plan, s.report.sampleCount);
}

// With a band, the decision is the band's: the fields above describe the recording as it
// is, and the plan, the refusal and what packing writes come from the band.
void describeBand(Surveyed& s) {
  // Must follow describe(), whose refusal it keeps for one verdict and whose plan it replaces. It
  // needs s.banded to be set.
  quillo_survey_result& r = s.result;
  const BandSurvey& b = *s.banded;
  r.has_band = 1;
  r.band_low_hz = b.band.lowHz;
  r.band_high_hz = b.band.highHz;
  r.band_rms_steps = b.scan.rmsSteps();
  // Takes back the whole recording's answer: a recording that would pack as it is may still be
  // refused for the band asked for, and only the packable verdict below sets the flag again.
  s.packable = false;
  // Copied even for a refused band. It is harmless there, since the plan is used only while
  // `packable` is true.
  s.plan = b.plan.plan;
  r.decision = QUILLO_REFUSED;
  switch (b.verdict) {
    case BandVerdict::surveyRefused: break;  // the survey's own refusal, as described
    case BandVerdict::tooWide: r.refusal = QUILLO_REFUSAL_BAND_TOO_WIDE; break;
    case BandVerdict::mirrorInBand:
      r.refusal = QUILLO_REFUSAL_BAND_MIRROR;
      // These two explain the mirror refusal and are left at 0 for the other verdicts.
      r.widest_factor = b.plan.widestFactor;
      r.image_db = b.plan.imageDb;
      break;
    case BandVerdict::tooWeak: r.refusal = QUILLO_REFUSAL_BAND_TOO_WEAK; break;
    case BandVerdict::packable: s.packable = true; break;
  }
}

// Writes one entry of a caller's array, the same way for the signals found and the signals
// dropped, so the two lists can be matched by bin.
void putSignal(quillo_signal& out, std::int32_t bin, double levelDb, bool hum) {
  out.bin = bin;
  out.hz = trueHzOf(bin);
  out.level_db = levelDb;
  out.hum = hum ? 1 : 0;
}

quillo_detail detailOf(RefusalKind kind) {
  // There is no default case, so a compiler that checks switches can point out a kind added to
  // RefusalKind and not mapped here. RefusalKind::none falls through to the return at the end.
  switch (kind) {
    case RefusalKind::none: break;
    case RefusalKind::silent: return QUILLO_DETAIL_SILENT;
    case RefusalKind::humStrongest: return QUILLO_DETAIL_HUM_STRONGEST;
    case RefusalKind::outsideSignal: return QUILLO_DETAIL_OUTSIDE_SIGNAL;
    case RefusalKind::outsideHum: return QUILLO_DETAIL_OUTSIDE_HUM;
    case RefusalKind::outsideBurst: return QUILLO_DETAIL_OUTSIDE_BURST;
    case RefusalKind::nearSilence: return QUILLO_DETAIL_NEAR_SILENCE;
    case RefusalKind::tooWide: return QUILLO_DETAIL_TOO_WIDE;
  }
  return QUILLO_DETAIL_NONE;
}

// The signals, the band kept and what it drops, and the finding behind a refusal.
void describeSignals(Surveyed& s, const quillo_survey_options* options) {
  quillo_survey_result& r = s.result;
  // Set before the return below, so that -1 also stands for a recording whose spectra were not
  // made. Zero could be mistaken for a frequency.
  r.strongest_hz = -1;
  if (!s.spectraMade()) return;
  const SignalList& list = s.signals;
  r.rms_steps = list.rmsSteps;
  r.noise_rms_steps = list.noiseRmsSteps;
  // The full number found, whatever the caller's array holds. With a capacity of 4 and 7 signals
  // found, the count is 7 and 4 entries are written, which tells the caller how much room a second
  // call needs.
  r.signal_count = static_cast<std::int32_t>(list.signals.size());
  // A negative index means that no signal is the strongest, and it must be tested before it is
  // cast to an unsigned index.
  if (list.strongest >= 0) r.strongest_hz = trueHzOf(list.signals[static_cast<std::size_t>(list.strongest)].bin);
  if (options && options->signals) {
    const std::size_t n = std::min(options->signals_capacity, list.signals.size());
    for (std::size_t i = 0; i < n; ++i) {
      const FoundSignal& f = list.signals[i];
      putSignal(options->signals[i], f.bin, f.levelDb, f.hum);
    }
  }
  // Only a recording that will be packed keeps or drops anything. By now s.plan is final, since
  // survey() calls this after the other describe functions.
  if (s.packable) {
    // The band kept in whole hertz around it, as the footer records it.
    double low = 0.0, high = 0.0;
    keptBand(s.plan.narrowBand, s.plan.centerBin, s.plan.packFactor, low, high);
    // With a band the limits come from the band's own plan, by the same keptBandOf call that
    // footerFor() uses, so the result and the footer agree.
    const KeptBand kept = s.banded ? keptBandOf(s.banded->plan) : wholeHertzBand(low, high);
    r.kept_low_hz = static_cast<std::int32_t>(kept.lowHz);
    r.kept_high_hz = static_cast<std::int32_t>(kept.highHz);
    // What a line of the command line names as dropped: outside the band asked for, or
    // outside the band the survey's plan keeps.
    if (s.band) {
      // The kept limits have already been stored, so `low` and `high` can be reused. A signal
      // outside the band asked for counts as dropped even if the plan's wider limits would still
      // hold it.
      low = s.band->lowHz;
      high = s.band->highHz;
    }
    // Asks for the list without a limit, because dropped_count must be the full number even when
    // the caller's array is shorter or absent.
    const std::vector<DroppedSignal> dropped =
        droppedSignals(list, low, high, std::numeric_limits<std::size_t>::max());
    r.dropped_count = static_cast<std::int32_t>(dropped.size());
    if (options && options->dropped) {
      const std::size_t n = std::min(options->dropped_capacity, dropped.size());
      for (std::size_t i = 0; i < n; ++i) putSignal(options->dropped[i], dropped[i].bin, dropped[i].levelDb, dropped[i].hum);
    }
  }
  // The finding explains a refusal of the whole recording, so a survey with a band has none. Nor
  // does one whose outcome is packable, even where its plan was refused: `refusal` alone tells
  // that case.
  if (s.band || s.outcome == SurveyOutcome::packable) return;
  const RefusalFinding f = findRefusal(s.outcome, s.report, list);
  r.detail = detailOf(f.kind);
  // Bin 0 stands for a finding without a frequency, and detail_hz then stays 0.
  if (f.bin != 0) r.detail_hz = trueHzOf(f.bin);
  // A level in decibels needs a ratio above zero, so without one the field keeps its 0.
  if (f.ratio > 0.0) r.detail_db = f.levelDb();
  if (f.suggested) {
    r.suggested_low_hz = f.suggestion.lowHz;
    r.suggested_high_hz = f.suggestion.highHz;
    r.suggested_hz = trueHzOf(f.suggestionBin);
  }
}

// Each array the caller gives must hold surveyBins values. When the survey succeeds every one of
// them is written, with zeros where no spectra were made, so nothing from an earlier call is left
// in them.
void copySpectra(const Surveyed& s, const quillo_survey_options* options) {
  if (!options) return;
  // The spectra hold values from ten blocks on.
  const bool filled = s.spectraMade();
  for (std::int32_t bin = 1; bin <= surveyBins; ++bin) {
    const auto at = static_cast<std::size_t>(bin);
    // The report is indexed by bin and the caller's array from 0: bin 1 goes to element 0, and the
    // last bin to element surveyBins - 1.
    if (options->power_sum) options->power_sum[bin - 1] = filled ? s.report.powerSum[at] : 0.0f;
    if (options->power_peak) options->power_peak[bin - 1] = filled ? s.report.powerPeak[at] : 0.0f;
  }
}

// Surveys the recording behind `source` from its first byte, with the band's scan where
// there is a band. A read error is a failure, not the end of the samples, or the result
// would be that of a shorter recording.
quillo_status survey(ByteStream& source, const quillo_survey_options* options, Surveyed& s,
                     const std::optional<Band>& band = std::nullopt) {
  // Both branches bring their findings into the same fields of `s`, so that the describing below
  // need not know which pass was run. A failed read returns before anything is described.
  OptionEvents events(options);
  s.band = band;
  if (band) {
    s.filter = designBandFilter(*band);
    // One pass yields both the whole recording's survey and the band's scan, so a recording with a
    // band is not read an extra time for it.
    s.banded = surveyBand(source, s.filter, events, libraryTwiddles(), libraryKernels());
    if (s.banded->readFailed()) return QUILLO_E_READ;
    // Copied out of the banded findings because describe() and spectraMade() look only at these
    // fields.
    s.headerRead = s.banded->whole.headerRead;
    s.outcome = s.banded->whole.outcome;
    s.report = s.banded->whole.report;
    s.signals = s.banded->signals;
  } else {
    const RecordingSurvey whole = surveyRecording(source, events, libraryTwiddles(), libraryKernels());
    if (whole.readFailed) return QUILLO_E_READ;
    s.headerRead = whole.headerRead;
    s.outcome = whole.outcome;
    s.report = whole.report;
    // Finding signals reads the spectra, so it is skipped where none were made and the list stays
    // empty.
    if (s.spectraMade()) s.signals = findSignals(s.report);
  }
  // The order is fixed: the band's verdict overrides the recording's, the plan is described once
  // it is settled, and the signals need both the plan and `packable`. Swapping any two would
  // report values from the wrong plan.
  describe(s);
  if (s.banded) describeBand(s);
  if (s.packable) describePlan(s);
  describeSignals(s, options);
  copySpectra(s, options);
  // A refused recording is a success here, since the survey did its work. pack() is what turns the
  // refusal into QUILLO_E_REFUSED.
  return QUILLO_OK;
}

// A band as the options give it; false for one that cannot be used.
bool bandOf(std::int32_t has, std::int32_t low, std::int32_t high, std::optional<Band>& band) {
  // Cleared first, so that `band` is empty both for no band and for an invalid one; only the
  // return value tells these two apart. When `has` is 0 the limits are not looked at.
  band.reset();
  if (has == 0) return true;
  const Band b{low, high};
  if (checkBand(b) != BandCheck::valid) return false;
  band = b;
  return true;
}

// The path shared by the survey calls. `result` is required and `given` may be null. The caller's
// result is written only on success, so after a read error or an invalid band it is as it was.
quillo_status surveyDevice(std::unique_ptr<ByteDevice> device,
                           const quillo_survey_options* given, quillo_survey_result* result) {
  if (!sized(result) || (given && !sized(given))) return QUILLO_E_ARGUMENT;
  return guarded([&] {
    std::optional<quillo_survey_options> options;
    // Survey works on this local copy, and `options` must stay in scope until survey() returns,
    // because OptionEvents keeps a pointer to it.
    if (given) options = optionsOf(*given);
    std::optional<Band> band;
    if (options && !bandOf(options->has_band, options->band_low_hz, options->band_high_hz, band)) {
      return QUILLO_E_ARGUMENT;
    }
    ByteStream source(std::move(device), "recording");
    // Held on the heap so that the report and the result do not take up the calling thread's
    // stack.
    auto s = std::make_unique<Surveyed>();
    const quillo_status status = survey(source, options ? &*options : nullptr, *s, band);
    if (status == QUILLO_OK) deliver(s->result, result);
    return status;
  });
}

// ---- Packing

bool validPackFlags(std::uint32_t flags) { return (flags & ~QUILLO_PACK_FOOTER) == 0; }

// The footer's codes of a source's coding: 0 unknown, 1 PCM, 2 float, 3 mu-law, 4 A-law,
// 5 ADPCM, 6 GSM, 7 MPEG audio, 8 Vorbis, 9 Opus, 10 FLAC, 11 ALAC.
constexpr std::int32_t highestEncoding = static_cast<std::int32_t>(SourceEncoding::alac);

// These ranges let requestOf() narrow the values without loss: bits, channels and the channel
// taken all fit in 16 bits once they pass. Taking channel 3 of a 2-channel source fails. Without
// has_source_format the fields are not looked at.
bool validSourceFormat(const quillo_pack_options& o) {
  return o.has_source_format == 0 ||
         (o.source_rate >= 1 && o.source_bits >= 0 && o.source_bits <= 64 && o.source_channels >= 1 &&
          o.source_channels <= 0xFFFF && o.source_channel_taken >= 0 &&
          o.source_channel_taken <= o.source_channels && o.source_encoding >= 0 &&
          o.source_encoding <= highestEncoding);
}

// Has to accept the options before requestOf() reads them, since requestOf() checks nothing again.
// Null is valid and means no footer and no band.
bool validPackOptions(const quillo_pack_options* given) {
  if (given == nullptr) return true;
  if (!sized(given)) return false;
  // The checks run on what optionsOf returns, as requestOf() does later, so that both see the same
  // values.
  const quillo_pack_options options = optionsOf(*given);
  std::optional<Band> band;
  return validPackFlags(options.flags) &&
         (options.has_source_time == 0 || options.source_time_nanoseconds < 1000000000u) &&
         bandOf(options.has_band, options.band_low_hz, options.band_high_hz, band) &&
         validSourceFormat(options);
}

// What a packed file is to end with, besides its classic bytes, and the band it keeps.
struct PackRequest {
  bool footer = false;
  std::string sourceName;  // empty for none
  // Absent unless the caller sets has_source_time, so a time of zero seconds can still be recorded
  // as a real one.
  std::optional<SourceTime> sourceTime;
  std::optional<SourceFormat> sourceFormat;  // a converted source's; none for a classic one
  std::optional<Band> band;
};

// Options that validPackOptions accepts, read.
PackRequest requestOf(const quillo_pack_options* given) {
  // With null options the request stays at its defaults: the packed bytes alone, of the whole
  // recording.
  PackRequest request;
  if (!given) return request;
  const quillo_pack_options options = optionsOf(*given);
  request.footer = (options.flags & QUILLO_PACK_FOOTER) != 0;
  // Copied into a string of its own, so the request does not depend on the caller's pointer
  // afterwards.
  if (options.source_name) request.sourceName = options.source_name;
  if (options.has_source_time != 0) {
    request.sourceTime = SourceTime{options.source_time_seconds, options.source_time_nanoseconds};
  }
  if (options.has_source_format != 0) {
    // The narrowing casts lose nothing because validSourceFormat() has bounded each value.
    request.sourceFormat = SourceFormat{options.source_rate,
                                        static_cast<std::uint16_t>(options.source_bits),
                                        static_cast<SourceEncoding>(options.source_encoding),
                                        static_cast<std::uint16_t>(options.source_channels),
                                        static_cast<std::uint16_t>(options.source_channel_taken),
                                        true};
  }
  // The result is ignored because validPackOptions() has already accepted the band. An invalid one
  // would leave request.band empty, and the whole recording would be packed in its place.
  bandOf(options.has_band, options.band_low_hz, options.band_high_hz, request.band);
  return request;
}

// The footer the command line writes: the source's format (a classic recording's own, or
// the one it was converted from), the band kept, the name where the footer can hold it, the
// time; the CRC comes last.
PackedFooter footerFor(const PackRequest& request, const Surveyed& s) {
  // Leaves dataCrc unset: it is known only once the body has been written, and pack() fills it in
  // then.
  PackedFooter footer;
  footer.source = request.sourceFormat ? *request.sourceFormat
                                       : SourceFormat{sampleRateHz, 8, SourceEncoding::pcm, 1, 0, false};
  if (s.banded) {
    // The band the band's plan keeps, in whole hertz around it.
    footer.band = keptBandOf(s.banded->plan);
  } else {
    // The survey's passband at true frequencies, as the command line writes it.
    const SurveyResult& band = s.report.band;
    footer.band = KeptBand{static_cast<std::uint32_t>(std::llround(binTrueHz(band.passbandLowBin))),
                           static_cast<std::uint32_t>(std::llround(binTrueHz(band.passbandHighBin)))};
  }
  // A name the footer cannot hold is left out and packing goes on, so a missing name in a finished
  // file is not a sign of damage.
  if (isStorableName(request.sourceName)) footer.sourceName = request.sourceName;
  footer.sourceTime = request.sourceTime;
  return footer;
}

// Where the packed bytes go, once the survey has told their number: a device, or null and
// a status that says why not.
class PackTarget {
 public:
  virtual ~PackTarget() = default;
  // A null return must come with a failure in `why`: pack() starts it at QUILLO_OK and returns it
  // as it finds it, so a target that forgot to set it would report success with nothing written.
  // pack() calls this once at most.
  virtual std::unique_ptr<ByteDevice> open(std::int64_t packedSize, quillo_status& why) = 0;
};

// Surveys the recording, then reads it again from its first byte (band-passed, with a
// band) and packs it.
quillo_status pack(std::unique_ptr<ByteDevice> device, PackTarget& target,
                   quillo_survey_result* result, const PackRequest& request) {
  ByteStream source(std::move(device), "recording");
  auto s = std::make_unique<Surveyed>();
  // Null options, so this survey calls no callbacks and fills no caller's arrays; only the band is
  // passed on.
  if (const quillo_status status = survey(source, nullptr, *s, request.band); status != QUILLO_OK) {
    return status;
  }
  // Delivered before the refusal is tested, so that the caller learns why a recording was refused.
  // It also stays delivered when a later step fails.
  deliver(s->result, result);
  // Returns before the target is opened, so a refused recording leaves the output untouched.
  if (!s->packable) return QUILLO_E_REFUSED;

  std::optional<PackedFooter> footer;
  std::int64_t footerSize = 0;
  if (request.footer) {
    footer = footerFor(request, *s);
    // The CRC's value does not change the footer's length.
    footerSize = static_cast<std::int64_t>(encodeFooter(*footer).size());
  }
  quillo_status why = QUILLO_OK;
  // The target hears the exact length, footer included, before a byte is written. That lets a
  // buffer that is too small be turned down while it is still unchanged.
  std::unique_ptr<ByteDevice> out = target.open(s->result.packed_size + footerSize, why);
  if (!out) return why;
  // With a band the packer reads the band-passed recording, from its start.
  std::optional<ByteStream> passed;
  if (s->banded) {
    // The rewind has to come before the move below: the band-passed device takes `source` over,
    // and from then on only `passed` may be read.
    if (!source.rewind()) return QUILLO_E_READ;
    passed.emplace(bandPassed(std::move(source), s->filter, *s->banded, libraryKernels().bandFilterBlock),
                   "recording");
  }
  ByteStream& input = passed ? *passed : source;
  // The checksumming device keeps a reference to this, so it is declared before packedUnit and
  // outlives it, whichever way the function is left.
  std::uint32_t crc = 0;
  ByteStream packedUnit(checksummingWriter(std::move(out), crc), "packed");
  PackEvents quiet;
  PackStatus status = PackStatus::complete;
  try {
    status = writePackedFile(input, packedUnit, s->plan, s->report.sampleCount,
                             libraryTwiddles(), libraryKernels(), quiet);
  } catch (const IoLayerFailure&) {
    // The second reading ended early or failed: the recording changed under us.
    return QUILLO_E_READ;
  }
  // The flush must come before `crc` is read. Bytes still buffered in packedUnit have not reached
  // the checksumming device, and the checksum would miss the end of the body.
  if (status != PackStatus::complete || !packedUnit.flush()) return QUILLO_E_WRITE;
  if (footer) {
    // Taken before the footer is written. The footer goes through the same checksumming device and
    // changes `crc` again, but the stored value covers only the bytes ahead of it.
    footer->dataCrc = crc;
    const std::vector<std::uint8_t> bytes = encodeFooter(*footer);
    if (!packedUnit.writeNow(bytes.data(), bytes.size())) return QUILLO_E_WRITE;
  }
  // Checked because a failure at the close would otherwise be lost: a destructor has no status to
  // return.
  if (!packedUnit.close()) return QUILLO_E_WRITE;
  return QUILLO_OK;
}

// Packs into the caller's memory. `used` carries two meanings: the number of bytes written after a
// success, and the number needed when the buffer is too small.
class BufferTarget : public PackTarget {
 public:
  BufferTarget(std::uint8_t* out, std::size_t capacity, std::size_t& used)
      : out_(out), capacity_(capacity), used_(used) {}
  std::unique_ptr<ByteDevice> open(std::int64_t packedSize, quillo_status& why) override {
    // The whole size is compared before any writing. With 5000 bytes to write and a capacity of
    // 4096, nothing is written, used_ becomes 5000 and the caller can try again with that much
    // room.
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
  // Refers to a variable of the calling function, which must outlive both the target and the
  // device made from it.
  std::size_t& used_;
};

// Hands over a device made beforehand, whatever the size. The device is moved out, so open() works
// once; a second call would return null without a reason in `why`.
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
  // On false `header` is left untouched. The callers declare it without a value, so they must fill
  // it themselves before using it.
  if (count > classicWavMaxSamples) return false;
  header = classicWavHeader(static_cast<std::uint32_t>(count));
  return true;
}

// Shared by the two memory calls. `prefix` lets bare samples be read as a recording with a header
// in front without copying them together; it must stay alive for the whole call, since it is read
// in place.
quillo_status packMemory(const std::uint8_t* prefix, std::size_t prefixSize,
                         const std::uint8_t* data, std::size_t size,
                         const quillo_pack_options* options, std::uint8_t* out,
                         std::size_t capacity, std::size_t* outSize, quillo_survey_result* result) {
  // `result` may be null here, unlike in the survey calls, but one that is given must pass
  // sized(). The output may be null only with a capacity of 0, which is how a caller asks for the
  // size alone.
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
    // For any other failure *outSize keeps the 0 set above, so a buffer that was partly written is
    // not mistaken for a packed file.
    if (status == QUILLO_OK || status == QUILLO_E_BUFFER_TOO_SMALL) *outSize = used;
    return status;
  });
}

// ---- The header and unpacking

struct ReadHeader {
  // How far the header could be read. The stages are compared by order in readHeader(), so a new
  // one has to be put in its place in the sequence.
  HeaderStage stage = HeaderStage::nothing;
  PackedHeader fields;
  quillo_header result{};
};

// Reads the header at the stream's start and says whether it can be unpacked.
quillo_status readHeader(ByteStream& packedUnit, ReadHeader& h) {
  // Fills the result from whatever fields were read and only then judges them, so a caller can be
  // shown part of a damaged header along with the failing status.
  h.stage = readPackedHeader(packedUnit, h.fields);
  const PackedHeader& f = h.fields;
  quillo_header& r = h.result;
  r.size = sizeof r;
  r.sample_count = f.sampleCount;
  // Computed only once the sample count has really been read; a shorter header reports 0.
  r.unpacked_size = h.stage >= HeaderStage::sampleCount ? unpackedFileSize(f) : 0;
  std::copy(f.wavHeader.bytes.begin(), f.wavHeader.bytes.end(), r.wav_header);
  if (h.stage >= HeaderStage::packMode) r.mode = f.packMode;
  if (f.packMode == packed::narrowMode) {
    r.center_bin = f.centerBin;
    r.center_hz = static_cast<std::int32_t>(binHz(f.centerBin));
    r.factor = f.packFactor;
    r.body_offset = packed::narrowBodyOffset;
  } else if (f.packMode == packed::wideMode) {
    // The wide factor is stored as a character: '2' becomes 2, and anything that is not a digit
    // becomes 0, which also keeps the division below from being reached.
    r.factor = f.wideFactor >= '0' && f.wideFactor <= '9' ? f.wideFactor - '0' : 0;
    r.body_offset = packed::wideBodyOffset;
  }
  // The test for a factor above 0 guards the divisions below.
  if (h.stage == HeaderStage::complete && r.factor > 0) {
    // Lower bounds: a narrow band stores a pair for every factor samples, a wide band a
    // byte for every factor (less a few for the ends).
    const std::int64_t count = std::max(f.sampleCount, 0);
    // For 10000 samples, a narrow band at factor 4 needs 2 * 2500 = 5000 bytes and a wide band at
    // factor 2 needs 5000 - 8 = 4992. A very short wide recording, say 10 samples, would give 5 -
    // 8, which is raised to 0.
    const std::int64_t body = f.packMode == packed::narrowMode
                                  ? 2 * (count / r.factor)
                                  : std::max<std::int64_t>(count / r.factor - 8, 0);
    r.least_size = r.body_offset + body;
  }
  if (h.stage != HeaderStage::complete) {
    // Asked first, because a failing device and data that simply end both leave the header
    // incomplete, and only the stream can tell them apart.
    if (packedUnit.readFailed()) return QUILLO_E_READ;
    // A header that stopped right after an unknown mode is no packed file at all, which says more
    // to the caller than calling it truncated.
    if (h.stage == HeaderStage::packMode && f.packMode != packed::narrowMode &&
        f.packMode != packed::wideMode) {
      return QUILLO_E_BAD_MODE;
    }
    return QUILLO_E_TRUNCATED;
  }
  // The switch has no default, so a new HeaderCheck value can be pointed out by the compiler;
  // until it is handled it ends in the internal error below.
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
  // Expects `r` to be zeroed by the caller: it sets only the fields the report has values for, and
  // each has_ flag left at 0 marks its group as absent.
  r.size = sizeof r;
  switch (report.verdict) {
    case Integrity::checksumOk: r.verdict = QUILLO_CHECKSUM_OK; break;
    case Integrity::noChecksum: r.verdict = QUILLO_NO_CHECKSUM; break;
    case Integrity::truncated: r.verdict = QUILLO_CHECK_TRUNCATED; break;
    case Integrity::checksumMismatch: r.verdict = QUILLO_CHECKSUM_MISMATCH; break;
    case Integrity::footerDamaged: r.verdict = QUILLO_FOOTER_DAMAGED; break;
    case Integrity::notPacked: r.verdict = QUILLO_NOT_PACKED; break;
    // quillo_check_reader returns QUILLO_E_READ before it gets here with this verdict; the case
    // keeps the switch complete.
    case Integrity::readError: r.verdict = QUILLO_CHECK_TRUNCATED; break;
  }
  r.file_size = report.fileSize;
  r.data_end = report.dataEnd;
  r.readable_samples = report.readableSamples;
  r.data_crc = report.dataCrc;
  // The verdict, sizes and computed checksum are already in place, so a file without a footer is
  // still fully described.
  if (!report.footer) return;
  const PackedFooter& f = *report.footer;
  r.has_footer = 1;
  r.footer_data_crc = f.dataCrc;
  // Each part of the footer is optional on its own, so a file may carry a time and no name, or a
  // band and no source format.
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
    // A longer name is cut to QUILLO_SOURCE_NAME_MAX bytes. The terminator goes at index n, so
    // source_name needs one element more than that maximum.
    const std::size_t n = std::min(f.sourceName->size(), std::size_t{QUILLO_SOURCE_NAME_MAX});
    std::memcpy(r.source_name, f.sourceName->data(), n);
    r.source_name[n] = '\0';
  }
}

class UnpackTarget {
 public:
  virtual ~UnpackTarget() = default;
  // Follows the same rule as PackTarget::open: null has to come with a failure in `why`, since
  // unpack() returns it unchanged.
  virtual std::unique_ptr<ByteDevice> open(std::int64_t unpackedSize, quillo_status& why) = 0;
  // The stream the rebuilt bytes go through, made from what open() gave.
  virtual void opened(ByteStream&) {}
};

// Works in one forward reading: header, then the shift, then the target, then the body. Everything
// that can be judged from the header is judged before the target is opened, so those failures
// write nothing.
quillo_status unpack(std::unique_ptr<ByteDevice> device, std::int32_t shiftHz,
                     UnpackTarget& target, quillo_header* header) {
  ByteStream packedUnit(std::move(device), "packed");
  ReadHeader h;
  const quillo_status read = readHeader(packedUnit, h);
  // Delivered whatever the status, so the caller sees the fields of a header that could not be
  // unpacked.
  deliver(h.result, header);
  if (read != QUILLO_OK) return read;

  const PackedHeader& f = h.fields;
  // Stays 0 for a wide band, which has no centre to move.
  std::int32_t center = 0;
  if (f.packMode == packed::narrowMode) {
    // Kept in 64 bits until canCenterAt() has accepted it; narrowing first could turn a far shift
    // into a bin that looks valid.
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
  // The stream is a local of this function, so whoever keeps its address must drop it once
  // unpack() returns; the push object's work() does so.
  target.opened(wavUnit);
  bool written = false;
  try {
    // The recording's own header goes out first. If that write fails, the && keeps the body from
    // being unpacked at all.
    written = wavUnit.writeNow(f.wavHeader.bytes.data(), f.wavHeader.bytes.size()) &&
              unpackBody(packedUnit, wavUnit, f, center, libraryTwiddles(), libraryKernels());
  } catch (const IoLayerFailure&) {
    // The same exception stands for a device that failed and for a body that ends too soon; the
    // stream's own flag decides which one to report.
    return packedUnit.readFailed() ? QUILLO_E_READ : QUILLO_E_TRUNCATED;
  }
  // The close is tried only after a good write, and its failure counts as a write error too.
  if (!written || !wavUnit.close()) return QUILLO_E_WRITE;
  return QUILLO_OK;
}

// Sizes the output as BufferTarget does for packing: used_ is the number of bytes written, or the
// number needed when the capacity falls short.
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

// As with DeviceTarget, the device is given away on the first open(). ShownUnpackTarget builds on
// it and adds only the hook for the stream.
class DeviceUnpackTarget : public UnpackTarget {
 public:
  explicit DeviceUnpackTarget(std::unique_ptr<ByteDevice> device) : device_(std::move(device)) {}
  std::unique_ptr<ByteDevice> open(std::int64_t, quillo_status&) override {
    return std::move(device_);
  }

 private:
  std::unique_ptr<ByteDevice> device_;
};

// Does not ask for a rewind callback. Packing is the one use that insists on it, and
// quillo_pack_stream tests for it separately.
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
  // Nothing is checked here. The options must already be ones validPackOptions() would accept;
  // push.cpp tests the flags and the band with validPushOptions() and leaves the source fields at
  // zero.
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
    // The address is good only while unpack() runs. A null `shown_` means that nobody asked for
    // it.
    if (shown_) *shown_ = &stream;
  }

 private:
  ByteStream** shown_;
};

}  // namespace

bool validPushOptions(const quillo_push_options& options) {
  // Filled only to have the band judged, then thrown away; the work reads the band again from the
  // options.
  std::optional<Band> band;
  return validPackFlags(options.pack_flags) &&
         bandOf(options.has_band, options.band_low_hz, options.band_high_hz, band);
}

quillo_status unpackDevices(std::unique_ptr<ByteDevice> packed, std::unique_ptr<ByteDevice> rebuilt,
                            std::int32_t shiftHz, quillo_header* header, ByteStream** opened) {
  // `opened` may be null. Otherwise it is set once the output stream exists, so it stays as it was
  // when the header or the shift is turned down.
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
  // The first call may choose the kernel table, and no exception may cross into C, so a failure
  // there is answered with a name.
  try {
    return quillo::capi::libraryKernels().name;
  } catch (...) {
    return "plain";
  }
}

const char* quillo_status_text(int status) {
  // The texts are string literals: they stay valid for the life of the program and the caller must
  // not free them. A number that is no known status gets the default text, never null.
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
  // Like the status texts, these are literals the caller does not free, and an unknown number
  // still gets a text.
  switch (refusal) {
    case QUILLO_REFUSAL_NONE: return "not refused";
    case QUILLO_REFUSAL_NO_HEADER: return "too short to pack (no 58-byte header)";
    case QUILLO_REFUSAL_TOO_SHORT: return "too short to pack (at least 10 blocks of 1024 samples are needed)";
    case QUILLO_REFUSAL_TOO_LONG: return "too long to pack (more than 2147483647 samples)";
    case QUILLO_REFUSAL_NO_SIGNAL: return "no signal to pack";
    case QUILLO_REFUSAL_STRONG_OUTSIDE: return "strong signal outside the passband, cannot pack";
    case QUILLO_REFUSAL_TOO_WIDE: return "bandwidth too wide to pack";
    case QUILLO_REFUSAL_ABOVE_LIMIT: return "passband reaches above 2000 Hz, too wide to pack";
    case QUILLO_REFUSAL_BAND_TOO_WIDE: return "band reaches above 2000 Hz and is too wide for narrow band, cannot pack";
    case QUILLO_REFUSAL_BAND_MIRROR: return "band lies where no narrow factor keeps its mirror image out, cannot pack";
    case QUILLO_REFUSAL_BAND_TOO_WEAK: return "nothing in the band stands above the rounding of the 8-bit samples, too weak to pack";
    default: return "unknown refusal";
  }
}

quillo_status quillo_survey_memory(const uint8_t* recording, size_t size,
                                   const quillo_survey_options* options,
                                   quillo_survey_result* result) {
  if (!recording && size > 0) return QUILLO_E_ARGUMENT;
  // surveyDevice() has a guard of its own, but the reader is made before it is entered. This outer
  // guard turns a failed allocation there into a status.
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
    // Declared inside the lambda and read in place by the memory reader, so it must live until
    // surveyDevice() returns.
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
  // A missing rewind callback is not an error here; see validReader().
  if (!quillo::capi::validReader(reader)) return QUILLO_E_ARGUMENT;
  return guarded([&] {
    return quillo::capi::surveyDevice(quillo::capi::callbackReader(*reader), options, result);
  });
}

quillo_status quillo_survey_fd(int fd, const quillo_survey_options* options,
                               quillo_survey_result* result) {
  // Only a negative number is turned down. A descriptor that is not open for reading passes and
  // shows up as a failure while reading.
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
  // classicHeaderFor() leaves the array unset when it returns false, so it is filled here before
  // packMemory() reads it.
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
    // The callbacks are copied into or wrapped by a device here, and that device is moved out when
    // pack() opens the target; a refused recording never gets that far, so the writer is not
    // called.
    quillo::capi::DeviceTarget target(quillo::capi::callbackWriter(*writer));
    return quillo::capi::pack(quillo::capi::callbackReader(*reader), target, result,
                              quillo::capi::requestOf(options));
  });
}

quillo_status quillo_pack_fd(int in_fd, int out_fd, const quillo_pack_options* options,
                             quillo_survey_result* result) {
  // The input has to allow seeking, since the second reading starts again from the first byte.
  // That is not tested here: a pipe passes these checks and fails later, at the rewind.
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
    // Delivered for a failing status as well, so a caller can look at the fields that were read
    // before the header broke off.
    quillo::capi::deliver(h.result, header);
    return status;
  });
}

quillo_status quillo_check_memory(const uint8_t* data, size_t size, quillo_check_result* result) {
  if ((!data && size > 0) || !sized(result)) return QUILLO_E_ARGUMENT;
  return guarded([&] {
    // make_unique starts the struct at zero, which describeCheck() relies on for the fields it
    // does not set.
    auto r = std::make_unique<quillo_check_result>();
    quillo::capi::describeCheck(quillo::checkIntegrity(data, size), *r);
    quillo::capi::deliver(*r, result);
    // A truncated file or a checksum mismatch is still QUILLO_OK: the status says that the check
    // ran, and the verdict says what it found.
    return QUILLO_OK;
  });
}

quillo_status quillo_check_reader(const quillo_reader* reader, quillo_check_result* result) {
  if (!quillo::capi::validReader(reader) || !sized(result)) return QUILLO_E_ARGUMENT;
  return guarded([&] {
    quillo::ByteStream packedUnit(quillo::capi::callbackReader(*reader), "packed");
    const quillo::IntegrityReport report = quillo::checkIntegrity(packedUnit);
    // Returns before the result is touched. A device that failed says nothing about the file, so
    // no verdict is given.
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
  // The output may be null with a capacity of 0, which gives QUILLO_E_BUFFER_TOO_SMALL and the
  // size needed in *out_size. `header` may be null.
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
    // After any other failure *out_size stays 0, though part of the buffer may already have been
    // written.
    if (status == QUILLO_OK || status == QUILLO_E_BUFFER_TOO_SMALL) *out_size = used;
    return status;
  });
}

quillo_status quillo_unpack_stream(const quillo_reader* reader, const quillo_writer* writer,
                                   int32_t shift_hz, quillo_header* header) {
  // No rewind is asked for, because unpacking reads its input forward once.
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
  // Unlike quillo_pack_fd, this works with an input that cannot seek, such as a pipe.
  if (in_fd < 0 || out_fd < 0 || (header && !sized(header))) return QUILLO_E_ARGUMENT;
  return guarded([&] {
    quillo::capi::DeviceUnpackTarget target(quillo::capi::descriptorWriter(out_fd));
    return quillo::capi::unpack(quillo::capi::descriptorReader(in_fd), shift_hz, target, header);
  });
}

}  // extern "C"
