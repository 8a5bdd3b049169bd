#include "cli/command_line.h"

#include <cstdio>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>

#include "analysis/spectrum_survey.h"
#include "analysis/wav_source.h"
#include "cli/arguments.h"
#include "cli/isolated_drawing.h"
#include "cli/shown_text.h"
#include "cli/unpacked_pipe.h"
#include "io/io_failure.h"
#include "format/packed_format.h"
#include "pack/packed_writer.h"
#include "plot/survey_picture.h"
#include "unpack/packed_reader.h"

#ifndef QUILLO_VERSION
#define QUILLO_VERSION "unknown"
#endif

namespace quillo::cli {

namespace {

enum class FileOutcome { done, refused, failed };

// How one file ended, and the line that says so.
struct FileReport {
  FileOutcome outcome = FileOutcome::done;
  std::string line;
};

FileReport failed(std::string line) { return {FileOutcome::failed, std::move(line)}; }
FileReport refused(std::string line) { return {FileOutcome::refused, std::move(line)}; }

std::string hz(std::int64_t bin) { return std::to_string(binHz(bin)) + " Hz"; }

std::string seconds(std::int64_t samples) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(samples) / sampleRateHz);
  return text;
}

// The progress line on a terminal: drawn over itself, and wiped when the file is done.
// With a picture to draw, the block spectra go into its waterfall as they come.
class ProgressLine : public SurveyEvents {
 public:
  ProgressLine(std::ostream& err, const std::string& name, bool shown,
               SurveyPicture* picture = nullptr)
      : err_(err), name_(name), shown_(shown), picture_(picture) {}
  ~ProgressLine() override { clear(); }
  void progress(std::int32_t sampleCount) override {
    if (!shown_) return;
    err_ << "\r\x1b[K" << shownText(name_) << ": surveying " << seconds(sampleCount) << std::flush;
    drawn_ = true;
  }
  void blockPowers(const float* power) override {
    if (picture_) picture_->waterfall.addBlock(power);
  }
  void clear() {
    if (drawn_) err_ << "\r\x1b[K" << std::flush;
    drawn_ = false;
  }

 private:
  std::ostream& err_;
  const std::string& name_;
  bool shown_;
  SurveyPicture* picture_;
  bool drawn_ = false;
};

// Why the survey would not let a recording be packed, as one phrase.
std::string refusalText(SurveyOutcome outcome, const SurveyReport& report) {
  switch (outcome) {
    case SurveyOutcome::tooSmall:
      return "too short to pack (" + std::to_string(report.sampleCount) +
             " samples; at least 10 blocks of 1024 are needed)";
    case SurveyOutcome::tooLarge:
      return "too long to pack (more than 2147483647 samples)";
    case SurveyOutcome::noSignal:
      return "no signal to pack";
    case SurveyOutcome::strongSignalOutside:
      return "strong signal at " + hz(report.crossingBin) + " outside the passband " +
             std::to_string(binHz(report.band.passbandLowBin)) + " to " +
             hz(report.band.passbandHighBin) + ", cannot pack";
    case SurveyOutcome::bandwidthTooLarge:
      return "bandwidth " + std::to_string(report.band.bandwidthPercent) + " %, too wide to pack";
    case SurveyOutcome::packable:
      break;
  }
  return "";
}

std::string aboveLimitText(const SurveyResult& band) {
  return "passband " + std::to_string(binHz(band.passbandLowBin)) + " to " +
         hz(band.passbandHighBin) + " reaches above 2000 Hz, too wide to pack";
}

std::string planText(const PackPlan& plan) {
  if (plan.narrowBand) {
    return "narrow band at " + hz(plan.centerBin) + ", factor " + std::to_string(plan.packFactor);
  }
  // Factors 3 and 4 are stored at 2.
  return "wide band, factor 2";
}

// What packing would do with a surveyed recording: a plan, or why not.
struct Verdict {
  bool packable = false;
  PackPlan plan;
  std::string refusal;
};

// A survey of the recording behind `source`, the header read first.
struct Surveyed {
  bool headerRead = false;
  bool readFailed = false;
  SurveyOutcome outcome = SurveyOutcome::tooSmall;
  SurveyReport report;
};

Surveyed survey(ByteStream& source, SurveyEvents& events, TwiddleTable& twiddles,
                const Kernels& kernels) {
  Surveyed s;
  WavHeader header;
  s.headerRead = readWavHeader(source, header);
  if (s.headerRead) s.outcome = surveySource(source, events, twiddles, kernels, s.report);
  // The survey takes a read error for the end of the samples; here it is a failure, or
  // the result would be that of a shorter recording.
  s.readFailed = source.readFailed();
  return s;
}

Verdict judge(const Surveyed& s) {
  Verdict v;
  if (!s.headerRead) {
    v.refusal = "too short to pack (no 58-byte header)";
  } else if (s.outcome != SurveyOutcome::packable) {
    v.refusal = refusalText(s.outcome, s.report);
  } else {
    v.plan = planPacking(s.report.band.passbandLowBin, s.report.band.passbandHighBin);
    v.packable = !v.plan.refused;
    if (!v.packable) v.refusal = aboveLimitText(s.report.band);
  }
  return v;
}

// The picture's fields from the survey; the waterfall was filled while it read.
void describe(SurveyPicture& picture, const std::string& name, const Surveyed& s,
              const Verdict& v) {
  const SurveyReport& r = s.report;
  picture.fileName = name;
  picture.lengthSeconds = static_cast<double>(r.sampleCount) / sampleRateHz;
  if (v.packable) {
    picture.decision = v.plan.narrowBand ? "narrow band" : "wide band";
    picture.packFactor = v.plan.narrowBand ? v.plan.packFactor : 2;
  } else {
    picture.decision = "refused: " + v.refusal;
  }
  // The spectra hold values from ten blocks on.
  if (!s.headerRead || s.outcome == SurveyOutcome::tooSmall ||
      s.outcome == SurveyOutcome::tooLarge) {
    return;
  }
  for (std::int32_t bin = 1; bin <= surveyBins; ++bin) {
    picture.powerSum[static_cast<std::size_t>(bin - 1)] = r.powerSum[static_cast<std::size_t>(bin)];
    picture.powerPeak[static_cast<std::size_t>(bin - 1)] = r.powerPeak[static_cast<std::size_t>(bin)];
  }
  picture.strongestSum = r.sumMax;
  picture.strongestPeak = r.peakMax;
  if (s.outcome == SurveyOutcome::noSignal) return;
  picture.passband = PassbandBins{r.band.passbandLowBin, r.band.passbandHighBin};
  picture.peakBin = r.band.peakBin;
  picture.rmsBin = r.band.rmsBin;
  if (r.crossingBin != 0) picture.crossingBin = r.crossingBin;
}

// Draws the picture, or says why it could not be drawn.
std::string draw(const SurveyPicture& picture, const std::string& path) {
  return drawIsolated(picture, path);
}

// Writes a result without a name (or under a hidden one) and gives it its name when it
// is complete; on every way out before that, the file goes again.
class PendingResult {
 public:
  PendingResult(FileSystem& files, std::string target) : files_(files), target_(std::move(target)) {}
  ~PendingResult() { discard(); }

  bool create() {
    file_ = files_.createResult(target_, ResultMode::keepExisting);
    if (!file_) return false;
    stream_ = ByteStream(file_->writer(), target_);
    return true;
  }
  ByteStream& stream() { return stream_; }
  NewFile& file() { return *file_; }
  // Writes through another device over the result from now on.
  void writeThrough(std::unique_ptr<ByteDevice> device) {
    stream_.close();
    stream_ = ByteStream(std::move(device), target_);
  }
  // Closes the file and gives it its name; false (and the file gone) when either fails.
  bool publish(std::string& why) {
    if (!stream_.close()) {
      why = "cannot write " + target_ + " (disk full?)";
      discard();
      return false;
    }
    size_ = file_->size();
    std::string detail;
    switch (file_->publish(detail)) {
      case PublishOutcome::published:
        file_.reset();
        return true;
      case PublishOutcome::exists:
        why = target_ + " already exists, not overwritten";
        break;
      case PublishOutcome::writeFailed:
        why = "cannot write " + target_ + " (disk full?)";
        break;
      case PublishOutcome::failed:
        why = "cannot create " + target_ + ": " + detail;
        break;
    }
    discard();
    return false;
  }
  // The size of the published file, from the file itself.
  std::int64_t size() const { return size_; }
  void discard() {
    stream_.close();
    if (file_) file_->discard();
    file_.reset();
  }

 private:
  FileSystem& files_;
  std::string target_;
  std::unique_ptr<NewFile> file_;
  ByteStream stream_;
  std::int64_t size_ = -1;
};

std::string readErrorText(const std::string& name) { return "read error in " + name; }

std::string cannotOpen(FileSystem& files) { return "cannot open: " + files.lastError(); }

// A recording opened for the survey: as it is when it is 8-bit mono PCM at 8000 Hz (or
// not a recording the audio library knows, which the classic program packs as it is),
// else converted to that.
struct OpenedSource {
  ByteStream stream;
  ConvertingSource* converter = nullptr;  // the device under `stream` when converted
  std::string problem;                   // why it could not be opened
};

OpenedSource openSource(const Invocation& inv, const std::string& name, FileSystem& files,
                        AudioAccess& audio) {
  OpenedSource opened;
  const WavClassification kind = classifyFile(files, name, true);
  // A file that says RIFF/WAVE but cannot be parsed is not packed as raw bytes.
  if (kind.kind == WavKind::malformed) {
    opened.problem = "malformed WAV (" + kind.problem + ")";
    return opened;
  }
  if (kind.kind != WavKind::classic) {
    ConvertingSourceResult converted = audio.openRecording(name, {inv.channel});
    if (converted.source) {
      opened.converter = converted.source.get();
      opened.stream = ByteStream(std::move(converted.source), name);
      return opened;
    }
    // A RIFF/WAVE file must convert; anything else the library cannot read is packed as
    // it is, as the dialogue does.
    if (kind.kind == WavKind::convert || converted.error.kind != AudioErrorKind::unreadable) {
      opened.problem = converted.error.text;
      return opened;
    }
  }
  if (inv.channel > 1) {
    opened.problem = "channel " + std::to_string(inv.channel) +
                     " was asked for, but the recording has 1 channel";
    return opened;
  }
  auto device = files.openExisting(name);
  if (!device) {
    opened.problem = cannotOpen(files);
    return opened;
  }
  opened.stream = ByteStream(std::move(device), name);
  return opened;
}

// Why the reads of a recording stopped short: a converted recording cut short while it
// was read says so as a cut-short classic recording does.
std::string readFailureText(const OpenedSource& opened, const std::string& name) {
  if (opened.converter && opened.converter->lastError().kind == AudioErrorKind::endedEarly) {
    return "end of file in " + name + " where more data was expected";
  }
  return readErrorText(name);
}

// "converted from 48000 Hz 16-bit stereo, " for a converted recording, else nothing.
std::string convertedText(const OpenedSource& opened) {
  if (!opened.converter) return "";
  std::string text = opened.converter->conversionText();
  // "Converting X to 8000 Hz 8-bit mono": the X.
  const std::string lead = "Converting ";
  const auto to = text.rfind(" to ");
  if (text.rfind(lead, 0) == 0 && to != std::string::npos) {
    text = text.substr(lead.size(), to - lead.size());
  }
  // "48000 Hz 16-bit stereo, channel 2," ends in the comma that led to " to ".
  if (!text.empty() && text.back() == ',') text.pop_back();
  return "converted from " + text + ", ";
}

FileReport packOne(const Invocation& inv, const std::string& name, FileSystem& files,
                   AudioAccess& audio, const Kernels& kernels, std::ostream& err,
                   Terminal terminal) {
  const std::string target = inv.output.empty() ? resultName(name, ".QLO") : inv.output;
  if (files.exists(target)) return failed(target + " already exists, not overwritten");
  OpenedSource opened = openSource(inv, name, files, audio);
  if (!opened.problem.empty()) return failed(opened.problem);
  ByteStream& source = opened.stream;

  TwiddleTable twiddles;
  // The picture comes from this one survey: the source is not read again for it.
  std::unique_ptr<SurveyPicture> picture;
  if (!inv.plot.empty()) picture = std::make_unique<SurveyPicture>();
  ProgressLine progress(err, name, terminal.progress, picture.get());
  const Surveyed s = survey(source, progress, twiddles, kernels);
  progress.clear();
  if (s.readFailed) return failed(readFailureText(opened, name));
  const Verdict verdict = judge(s);
  if (picture) {
    describe(*picture, name, s, verdict);
    if (std::string why = draw(*picture, inv.plot); !why.empty()) return failed(why);
  }
  if (!verdict.packable) return refused(verdict.refusal);
  const PackPlan& plan = verdict.plan;

  PendingResult result(files, target);
  if (!result.create()) return failed("cannot create " + target + ": " + files.lastError());
  PackEvents quiet;
  const PackStatus status = writePackedFile(source, result.stream(), plan, s.report.sampleCount,
                                            twiddles, kernels, quiet);
  if (status != PackStatus::complete) {
    result.discard();
    return failed("cannot write " + target + " (disk full?)");
  }
  std::string why;
  if (!result.publish(why)) return failed(why);
  // From the open file: a name looked up again may stand for another file by now.
  const std::int64_t sourceSize = source.deviceSize();
  return {FileOutcome::done, name + " -> " + target + ": " + convertedText(opened) +
                                 planText(plan) + ", " + std::to_string(sourceSize) + " -> " +
                                 std::to_string(packedFileSize(plan, s.report.sampleCount)) +
                                 " bytes"};
}

// Why a packed file cannot be unpacked, or empty.
std::string headerProblem(HeaderStage stage, const PackedHeader& header) {
  if (stage != HeaderStage::complete) {
    if (stage == HeaderStage::packMode && header.packMode != packed::narrowMode &&
        header.packMode != packed::wideMode) {
      return "not a packed file (unknown pack mode)";
    }
    return "not a packed file (it ends inside its header)";
  }
  switch (checkPackedHeader(header)) {
    case HeaderCheck::valid: return "";
    case HeaderCheck::badPackMode: return "not a packed file (unknown pack mode)";
    case HeaderCheck::badWideFactor: return "damaged packed file (invalid wide-band factor)";
    case HeaderCheck::badNarrowFactor:
      return "damaged packed file (narrow-band factor " + std::to_string(header.packFactor) +
             " outside 2 to 1365)";
  }
  return "";
}

// The fewest bytes a valid header's file must hold for its body to be read whole: the
// narrow band's pairs (one per block begun), or the wide band's three bytes and turns.
std::int64_t leastPackedSize(const PackedHeader& header) {
  const std::int64_t count = std::max(header.sampleCount, 0);
  if (header.packMode == packed::narrowMode) {
    return packed::narrowBodyOffset + 2 * (count / header.packFactor + 1);
  }
  const std::int64_t turns = count > 6 ? (count - 5) / 2 : 1;
  return packed::wideBodyOffset + 3 + turns;
}

// A header that cannot be read for a read error says so, not that the file ends there.
std::string headerReadProblem(HeaderStage stage, const PackedHeader& header,
                              const ByteStream& packedUnit) {
  if (stage != HeaderStage::complete && packedUnit.readFailed()) {
    return readErrorText(packedUnit.name());
  }
  return headerProblem(stage, header);
}

FileReport unpackOne(const Invocation& inv, const std::string& name, FileSystem& files,
                     AudioAccess& audio, const Kernels& kernels) {
  const std::string target = inv.output.empty() ? resultName(name, ".WAV") : inv.output;
  if (files.exists(target)) return failed(target + " already exists, not overwritten");
  auto device = files.openExisting(name);
  if (!device) return failed(cannotOpen(files));
  ByteStream packedUnit(std::move(device), name);

  PackedHeader header;
  const HeaderStage stage = readPackedHeader(packedUnit, header);
  if (std::string problem = headerReadProblem(stage, header, packedUnit); !problem.empty()) {
    return failed(problem);
  }
  // A body shorter than its header calls for would end in this failure part way, after
  // up to gigabytes of result; it is said before a byte is written.
  if (const std::int64_t size = packedUnit.deviceSize(); size >= 0 && size < leastPackedSize(header)) {
    return failed("end of file in " + name + " where more data was expected");
  }

  std::int32_t center = 0;
  std::string what = "wide band, factor " + std::to_string(header.wideFactor - '0');
  TwiddleTable twiddles;
  if (header.packMode == packed::narrowMode) {
    const std::int64_t newCenter = shiftedCenterBin(header.centerBin, inv.shiftHz);
    if (!canCenterAt(newCenter)) {
      return failed("a shift of " + std::to_string(inv.shiftHz) + " Hz moves the centre from " +
                    hz(header.centerBin) + " to " + hz(newCenter) +
                    ", outside 0 to 3999 Hz: illegal center frequency");
    }
    center = static_cast<std::int32_t>(newCenter);
    what = "narrow band at " + hz(header.centerBin);
    if (center != header.centerBin) what += " moved to " + hz(center);
    what += ", factor " + std::to_string(header.packFactor);
    buildTwiddleTable(twiddles);
  } else if (inv.shiftHz != 0) {
    return failed("a wide-band file cannot be shifted");
  }

  PendingResult result(files, target);
  if (!result.create()) return failed("cannot create " + target + ": " + files.lastError());
  // For a decoder: resampled and in the sample size asked for, with a header of its own.
  const bool resampled = inv.rate != 0 || inv.bits != 0;
  if (resampled) {
    SinkOptions options;
    options.sampleRate = inv.rate != 0 ? inv.rate : 8000;
    options.bitsPerSample = inv.bits != 0 ? inv.bits : 16;
    // The samples the body rebuilds: a result beyond 4 GiB is written as RF64.
    options.inputSamples = std::max(header.sampleCount, 0);
    ResamplingSinkResult sink = audio.openSink(result.file(), options);
    if (!sink.sink) return failed("cannot write " + target + ": " + sink.error.text);
    result.writeThrough(std::move(sink.sink));
    what += ", written at " + std::to_string(options.sampleRate) + " Hz " +
            std::to_string(options.bitsPerSample) + "-bit";
  }
  ByteStream& wavUnit = result.stream();
  if (!wavUnit.writeNow(header.wavHeader.bytes.data(), header.wavHeader.bytes.size()) ||
      !unpackBody(packedUnit, wavUnit, header, center, twiddles, kernels)) {
    result.discard();
    return failed("cannot write " + target + " (disk full?)");
  }
  std::string why;
  if (!result.publish(why)) return failed(why);
  const std::int64_t size = resampled ? result.size() : unpackedFileSize(header);
  return {FileOutcome::done,
          name + " -> " + target + ": " + what + ", " + std::to_string(size) + " bytes"};
}

// ---- info

std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

// Fields of one file, in order, shown as text or as one JSON object.
class Fields {
 public:
  void add(const std::string& key, const std::string& text) { items_.push_back({key, jsonString(text), text}); }
  void add(const std::string& key, std::int64_t value) {
    items_.push_back({key, std::to_string(value), std::to_string(value)});
  }
  void addNumber(const std::string& key, double value, const char* format) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    items_.push_back({key, text, text});
  }
  std::string json() const {
    std::string line = "{";
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (i) line += ", ";
      line += jsonString(items_[i].key) + ": " + items_[i].json;
    }
    return line + "}";
  }

 private:
  struct Item {
    std::string key;
    std::string json;
    std::string text;
  };
  std::vector<Item> items_;
};

// The sample rate, sample size and channels of a classic header, where its fmt chunk
// stands in the first 58 bytes; false when it does not parse.
bool headerFormat(const WavHeader& header, std::int64_t& rate, std::int64_t& bits,
                  std::int64_t& channels) {
  const auto& b = header.bytes;
  auto tag = [&](std::size_t at, const char* text) {
    return b[at] == text[0] && b[at + 1] == text[1] && b[at + 2] == text[2] && b[at + 3] == text[3];
  };
  auto u16 = [&](std::size_t at) { return std::int64_t{b[at]} | std::int64_t{b[at + 1]} << 8; };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (!tag(0, "RIFF") || !tag(8, "WAVE") || !tag(12, "fmt ") || u32(16) < 16) return false;
  channels = u16(22);
  rate = u32(24);
  bits = u16(34);
  return true;
}

// Surveys the signal a packed file rebuilds, unpacked in memory: the unpacker writes into a
// bounded pipe on a thread of its own while the survey reads the other end.
FileReport pictureOfPacked(const std::string& name, ByteStream& packedUnit,
                           const PackedHeader& header, SurveyPicture& picture,
                           const Kernels& kernels) {
  TwiddleTable twiddles;
  buildTwiddleTable(twiddles);
  BoundedPipe pipe;
  std::string unpackError;
  // Made before the thread, so that whatever fails from here on, dropping the reading end
  // releases the unpacker.
  std::unique_ptr<ByteDevice> reading = pipe.reader();
  std::thread unpacker([&] {
    ByteStream rebuilt(pipe.writer(), name);
    try {
      // A write fails only once the survey has stopped reading: nothing more to say then.
      (void)(rebuilt.write(header.wavHeader.bytes.data(), header.wavHeader.bytes.size()) &&
             unpackBody(packedUnit, rebuilt, header, header.centerBin, twiddles, kernels));
      rebuilt.close();
    } catch (const IoLayerFailure& failure) {
      unpackError = failure.report;
      pipe.fail();
    } catch (const std::bad_alloc&) {
      unpackError = "out of memory";
      pipe.fail();
    }
  });
  Surveyed s;
  try {
    ByteStream source(std::move(reading), name);
    std::ostringstream nowhere;
    TwiddleTable surveyTwiddles;
    ProgressLine events(nowhere, name, false, &picture);
    s = survey(source, events, surveyTwiddles, kernels);
    // Closing the reading end releases an unpacker that still has bytes to give.
  } catch (...) {
    reading.reset();
    unpacker.join();
    throw;
  }
  unpacker.join();
  if (!unpackError.empty()) return failed(unpackError);
  describe(picture, name, s, judge(s));
  if (header.packMode == packed::narrowMode) picture.centreBin = header.centerBin;
  const bool narrow = header.packMode == packed::narrowMode;
  picture.decision = narrow ? "packed narrow band" : "packed wide band";
  picture.packFactor = narrow ? header.packFactor : header.wideFactor - '0';
  return {};
}

FileReport infoPacked(const std::string& name, ByteStream& packedUnit, Fields& fields,
                      std::string& text, SurveyPicture* picture, const Kernels& kernels) {
  PackedHeader header;
  const HeaderStage stage = readPackedHeader(packedUnit, header);
  if (std::string problem = headerReadProblem(stage, header, packedUnit); !problem.empty()) {
    return failed(problem);
  }
  if (picture) {
    if (FileReport r = pictureOfPacked(name, packedUnit, header, *picture, kernels);
        r.outcome != FileOutcome::done) {
      return r;
    }
  }
  const bool narrow = header.packMode == packed::narrowMode;
  const std::int32_t factor = narrow ? header.packFactor : header.wideFactor - '0';
  const std::int64_t count = std::max(header.sampleCount, 0);
  fields.add("file", name);
  fields.add("kind", "packed");
  fields.add("mode", narrow ? "narrow" : "wide");
  if (narrow) fields.add("centerHz", binHz(header.centerBin));
  fields.add("factor", factor);
  fields.add("samples", std::int64_t{header.sampleCount});
  fields.addNumber("seconds", static_cast<double>(count) / sampleRateHz, "%.3f");
  fields.add("unpackedBytes", unpackedFileSize(header));
  text = shownText(name) + ": packed, " + (narrow ? "narrow band at " + hz(header.centerBin) : "wide band") +
         ", factor " + std::to_string(factor) + "\n  " + std::to_string(header.sampleCount) +
         " samples (" + seconds(count) + "), unpacks to " +
         std::to_string(unpackedFileSize(header)) + " bytes";
  std::int64_t rate = 0, bits = 0, channels = 0;
  if (headerFormat(header.wavHeader, rate, bits, channels)) {
    fields.add("sourceRate", rate);
    fields.add("sourceBits", bits);
    fields.add("sourceChannels", channels);
    text += "\n  source header: " + std::to_string(rate) + " Hz, " + std::to_string(bits) +
            "-bit, " + std::to_string(channels) + (channels == 1 ? " channel" : " channels");
  } else {
    text += "\n  source header: not a RIFF/WAVE header";
  }
  return {};
}

FileReport infoRecording(const std::string& name, OpenedSource& opened, Fields& fields,
                         std::string& text, std::ostream& err, Terminal terminal,
                         SurveyPicture* picture, const Kernels& kernels) {
  ByteStream& source = opened.stream;
  TwiddleTable twiddles;
  ProgressLine progress(err, name, terminal.progress, picture);
  const Surveyed s = survey(source, progress, twiddles, kernels);
  progress.clear();
  if (s.readFailed) return failed(readFailureText(opened, name));
  if (picture) describe(*picture, name, s, judge(s));
  const SurveyReport& r = s.report;
  fields.add("file", name);
  fields.add("kind", "recording");
  if (opened.converter) {
    const AudioFormat& f = opened.converter->format();
    fields.add("sourceRate", f.sampleRate);
    fields.add("sourceBits", std::int64_t{f.bitsPerSample});
    fields.add("sourceChannels", std::int64_t{f.channels});
    fields.add("converted", opened.converter->conversionText());
  }
  fields.add("samples", std::int64_t{r.sampleCount});
  fields.addNumber("seconds", static_cast<double>(r.sampleCount) / sampleRateHz, "%.3f");
  text = shownText(name) + ": recording, " + std::to_string(r.sampleCount) + " samples (" +
         seconds(r.sampleCount) + ") taken at 8000 Hz";
  if (opened.converter) text += "\n  " + convertedText(opened).substr(0, convertedText(opened).size() - 2);
  std::string decision;
  if (!s.headerRead) {
    decision = "too short to pack (no 58-byte header)";
  } else if (s.outcome == SurveyOutcome::tooSmall || s.outcome == SurveyOutcome::tooLarge) {
    decision = refusalText(s.outcome, r);
  } else {
    fields.add("maxStep", std::int64_t{r.maxStep});
    text += "\n  largest step between samples " + std::to_string(r.maxStep);
    if (s.outcome != SurveyOutcome::noSignal) {
      const SurveyResult& b = r.band;
      fields.add("passbandLowHz", binHz(b.passbandLowBin));
      fields.add("passbandHighHz", binHz(b.passbandHighBin));
      fields.add("peakHz", binHz(b.peakBin));
      fields.add("rmsHz", binHz(b.rmsBin));
      fields.add("bandwidthPercent", std::int64_t{b.bandwidthPercent});
      text += "\n  passband " + std::to_string(binHz(b.passbandLowBin)) + " to " +
              hz(b.passbandHighBin) + ", peak at " + hz(b.peakBin) + ", max RMS at " +
              hz(b.rmsBin) + ", bandwidth " + std::to_string(b.bandwidthPercent) + " %";
    }
    if (s.outcome == SurveyOutcome::strongSignalOutside) {
      fields.add("crossingHz", binHz(r.crossingBin));
    }
    if (s.outcome != SurveyOutcome::packable) {
      decision = refusalText(s.outcome, r);
    } else {
      const PackPlan plan = planPacking(r.band.passbandLowBin, r.band.passbandHighBin);
      if (plan.refused) {
        decision = aboveLimitText(r.band);
      } else {
        fields.add("decision", plan.narrowBand ? "narrow" : "wide");
        if (plan.narrowBand) fields.add("centerHz", binHz(plan.centerBin));
        fields.add("factor", std::int64_t{plan.narrowBand ? plan.packFactor : 2});
        fields.add("packedBytes", packedFileSize(plan, r.sampleCount));
        text += "\n  packs as " + planText(plan) + " into " +
                std::to_string(packedFileSize(plan, r.sampleCount)) + " bytes";
        return {};
      }
    }
  }
  fields.add("decision", "refused");
  fields.add("reason", decision);
  text += "\n  refused: " + decision;
  return {};
}

bool isPackedName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return ext == ".QLO";
}

FileReport infoOne(const Invocation& inv, const std::string& name, FileSystem& files,
                   AudioAccess& audio, const Kernels& kernels, std::ostream& out,
                   std::ostream& err, Terminal terminal) {
  Fields fields;
  std::string text;
  std::unique_ptr<SurveyPicture> picture;
  if (!inv.plot.empty()) picture = std::make_unique<SurveyPicture>();
  FileReport report;
  if (isPackedName(name)) {
    auto device = files.openExisting(name);
    if (!device) return failed(cannotOpen(files));
    ByteStream stream(std::move(device), name);
    report = infoPacked(name, stream, fields, text, picture.get(), kernels);
  } else {
    OpenedSource opened = openSource(inv, name, files, audio);
    if (!opened.problem.empty()) return failed(opened.problem);
    report = infoRecording(name, opened, fields, text, err, terminal, picture.get(), kernels);
  }
  if (report.outcome != FileOutcome::done) return report;
  if (picture) {
    if (std::string why = draw(*picture, inv.plot); !why.empty()) return failed(why);
  }
  out << (inv.json ? fields.json() : text) << '\n' << std::flush;
  return {};
}

}  // namespace

std::string resultName(const std::string& source, const std::string& extension) {
  const auto slash = source.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = source.rfind('.');
  // A dot that starts the name (a hidden file) or stands in a folder is no extension.
  if (dot == std::string::npos || dot <= base) return source + extension;
  return source.substr(0, dot) + extension;
}

int runCommandLine(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
                   FileSystem& files, AudioAccess& audio, const Kernels& kernels,
                   Terminal terminal) {
  const Parsed parsed = parseArguments(words);
  if (!parsed.invocation) {
    err << "quillo: " << shownText(parsed.error) << " (see quillo --help)\n" << std::flush;
    return exitFailed;
  }
  const Invocation& inv = *parsed.invocation;
  if (inv.command == Command::help) {
    out << usageText() << std::flush;
    return exitDone;
  }
  if (inv.command == Command::version) {
    out << "quillo " << QUILLO_VERSION << '\n' << std::flush;
    return exitDone;
  }

  bool anyRefused = false;
  bool anyFailed = false;
  for (const std::string& name : inv.files) {
    FileReport report;
    try {
      if (inv.command == Command::pack) {
        report = packOne(inv, name, files, audio, kernels, err, terminal);
      } else if (inv.command == Command::unpack) {
        report = unpackOne(inv, name, files, audio, kernels);
      } else {
        report = infoOne(inv, name, files, audio, kernels, out, err, terminal);
      }
    } catch (const IoLayerFailure& failure) {
      report = failed(failure.report);
    } catch (const std::bad_alloc&) {
      // The next file may need less: this one fails, alone, with one line.
      report = failed("out of memory");
    } catch (const std::system_error& failure) {
      // A thread or a lock the system refused (under a memory limit, say).
      report = failed("the system refused a thread or a lock: " + failure.code().message());
    } catch (const std::exception& failure) {
      report = failed(failure.what());
    }
    if (report.outcome == FileOutcome::done) {
      if (!inv.quiet && !report.line.empty()) out << shownText(report.line) << '\n' << std::flush;
    } else {
      err << "quillo: " << shownText(name) << ": " << shownText(report.line) << '\n' << std::flush;
      (report.outcome == FileOutcome::refused ? anyRefused : anyFailed) = true;
    }
  }
  // Font caches that cairo keeps would otherwise stay until the end as if leaked.
  if (!inv.plot.empty()) releaseDrawingCaches();
  if (anyFailed) return exitFailed;
  return anyRefused ? exitRefused : exitDone;
}

}  // namespace quillo::cli
