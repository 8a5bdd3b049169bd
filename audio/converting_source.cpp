#include "audio/converting_source.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "audio/sample_pipeline.h"
#include "audio/sndfile_input.h"
#include "audio/temporary_file.h"
#include "audio/wav_classifier.h"
#include "io/block_buffer.h"
#include "io/library_messages.h"
#include "format/classic_wav_header.h"

namespace quillo {

namespace {

// As many samples as ByteStream asks for at a time.
constexpr std::size_t convertBlock = 64 * 1024;

// The largest magnitude the peak is scaled to: 128 + 127 = 255 and 128 - 127 = 1.
constexpr double scaledPeak = 127.0;

void quantize(const float* in, std::size_t n, double gain, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const double v = static_cast<double>(in[i]) * gain + 128.0;
    // Written so that a NaN lands at 0 rather than in lrint.
    out[i] = !(v > 0.0) ? 0 : v >= 255.0 ? 255 : static_cast<std::uint8_t>(std::lrint(v));
  }
}

// libsndfile's description, with what only the WAV header tells.
AudioFormat describeOpened(const SF_INFO& info, const WavClassification& wav) {
  AudioFormat format = describeFormat(info.format, info.channels, info.samplerate);
  if (wav.kind == WavKind::classic || wav.kind == WavKind::convert) {
    format.extensible = format.extensible || wav.format.extensible;
    format.formatTag = wav.format.formatTag;
  }
  return format;
}

DescribedRecording describeInput(std::unique_ptr<SndfileInput> input, AudioError error) {
  DescribedRecording result;
  if (!input) {
    result.error = error;
    return result;
  }
  const LibraryMessagesHeld quiet;
  const std::vector<std::uint8_t> prefix = input->prefix(wavClassifyPrefix);
  const WavClassification wav = classifyWavHeader(prefix.data(), prefix.size());
  SF_INFO info{};
  SNDFILE* file = input->openSndfile(info, result.error);
  if (!file) return result;
  result.format = describeOpened(info, wav);
  sf_close(file);
  return result;
}

}  // namespace

DescribedRecording describeRecording(const std::string& path) {
  AudioError error;
  auto input = SndfileInput::openPath(path, error);
  return describeInput(std::move(input), error);
}

DescribedRecording describeRecording(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  return describeInput(SndfileInput::openMemory(std::move(bytes)), {});
}

struct ConvertingSource::State {
  std::unique_ptr<SndfileInput> input;
  SNDFILE* file = nullptr;
  SF_INFO info{};
  SamplePipeline pipeline;
  AudioFormat format;
  std::int32_t channel = 0;
  std::uint64_t count = 0;
  double peak = 0.0;
  double gain = 0.0;
  std::array<std::uint8_t, classicWavHeaderSize> header{};
  TemporaryFile spool;
  bool spoolUsable = false;
  std::uint64_t spooled = 0;   // samples held by the spool, from the first on
  std::uint64_t produced = 0;  // samples the pipeline has made since it last started
  std::uint64_t position = 0;  // bytes of the stream read in this pass
  BlockBuffer<float> floats;   // one block of converted samples
  AudioError lastError;
  bool closed = false;

  ~State() { release(); }

  // Back to the first sample: by a seek where the codec allows one, else by opening the
  // recording again (GSM 6.10's decoder, for one, cannot go back).
  bool restart(AudioError& error) {
    AudioError refused;
    if (pipeline.restart(refused)) return true;
    if (refused.kind != AudioErrorKind::cannotRewind) {
      error = refused;
      return false;
    }
    sf_close(file);
    file = nullptr;
    const SF_INFO before = info;
    file = input->openSndfile(info, error);
    if (!file) return false;
    if (info.frames != before.frames || info.channels != before.channels ||
        info.samplerate != before.samplerate || info.format != before.format) {
      error = {AudioErrorKind::endedEarly, "the recording changed while it was read"};
      return false;
    }
    return pipeline.start(file, input.get(), info, channel, error);
  }
  void release() {
    if (file) sf_close(file);
    file = nullptr;
    spool.close();
    spoolUsable = false;
  }
};

ConvertingSource::ConvertingSource(std::unique_ptr<State> state) : state_(std::move(state)) {}
ConvertingSource::~ConvertingSource() = default;

ConvertingSourceResult ConvertingSource::open(const std::string& path, const ConvertOptions& options) {
  auto state = std::make_unique<State>();
  AudioError error;
  state->input = SndfileInput::openPath(path, error);
  if (!state->input) return {nullptr, error};
  return finishOpening(std::move(state), options);
}

ConvertingSourceResult ConvertingSource::openMemory(
    std::shared_ptr<const std::vector<std::uint8_t>> bytes, const ConvertOptions& options) {
  auto state = std::make_unique<State>();
  state->input = SndfileInput::openMemory(std::move(bytes));
  return finishOpening(std::move(state), options);
}

ConvertingSourceResult ConvertingSource::finishOpening(std::unique_ptr<State> state,
                                                       const ConvertOptions& options) {
  auto fail = [](AudioErrorKind kind, std::string text) {
    return ConvertingSourceResult{nullptr, AudioError{kind, std::move(text)}};
  };
  auto rateError = [&](std::int64_t rate) {
    return fail(AudioErrorKind::rateTooLow, "the sample rate of " + std::to_string(rate) +
                                                " Hz is below " +
                                                std::to_string(lowestSourceRate) + " Hz");
  };
  State& s = *state;
  // The decoders' own complaints (a damaged MP3 frame, say) stay off the error output:
  // what matters of them comes back as this file's error, or not at all.
  const LibraryMessagesHeld quiet;

  // The WAV header's own fields first: libsndfile refuses some of these faults with a
  // message of its own, and the user is better told what is wrong.
  const std::vector<std::uint8_t> prefix = s.input->prefix(wavClassifyPrefix);
  const WavClassification wav = classifyWavHeader(prefix.data(), prefix.size());
  if (wav.kind != WavKind::opaque) {
    if (wav.format.channels == 0) return fail(AudioErrorKind::noChannels, "the recording has no channels");
    if (wav.format.sampleRate < lowestSourceRate) return rateError(wav.format.sampleRate);
    if (wav.dataSize == 0) return fail(AudioErrorKind::noSamples, "the recording holds no samples");
  }

  AudioError error;
  s.file = s.input->openSndfile(s.info, error);
  if (!s.file) return {nullptr, error};
  if (s.info.channels < 1) return fail(AudioErrorKind::noChannels, "the recording has no channels");
  if (s.info.samplerate < lowestSourceRate) return rateError(s.info.samplerate);
  if (options.channel < 0 || options.channel > s.info.channels) {
    return fail(AudioErrorKind::channelOutOfRange,
                "channel " + std::to_string(options.channel) + " was asked for, but the recording has " +
                    std::to_string(s.info.channels) +
                    (s.info.channels == 1 ? " channel" : " channels"));
  }
  s.channel = options.channel;
  s.format = describeOpened(s.info, wav);

  // The first pass: every error, the peak and the count, before a byte is read.
  if (!s.pipeline.start(s.file, s.input.get(), s.info, s.channel, error)) return {nullptr, error};
  s.floats.allocate(convertBlock);
  for (;;) {
    const std::int64_t got = s.pipeline.produce(s.floats.data(), s.floats.size(), error);
    if (got < 0) return {nullptr, error};
    if (got == 0) break;
    float peak = 0.0f;
    for (std::int64_t i = 0; i < got; ++i) peak = std::max(peak, std::fabs(s.floats[static_cast<std::size_t>(i)]));
    s.peak = std::max(s.peak, static_cast<double>(peak));
    s.count += static_cast<std::uint64_t>(got);
  }
  if (s.count == 0) return fail(AudioErrorKind::noSamples, "the recording holds no samples");
  if (!s.restart(error)) return {nullptr, error};

  s.gain = s.peak > 0.0 ? scaledPeak / s.peak : 0.0;
  s.header = classicWavHeader(static_cast<std::uint32_t>(std::min(s.count, classicWavMaxSamples)));
  std::string spoolFailure;
  s.spoolUsable = s.spool.create(spoolFailure);
  return {std::unique_ptr<ConvertingSource>(new ConvertingSource(std::move(state))), {}};
}

const AudioFormat& ConvertingSource::format() const { return state_->format; }

std::string ConvertingSource::conversionText() const {
  return quillo::conversionText(state_->format, state_->channel);
}

std::uint64_t ConvertingSource::sampleCount() const { return state_->count; }

double ConvertingSource::peak() const { return state_->peak; }

const AudioError& ConvertingSource::lastError() const { return state_->lastError; }

namespace {

std::int64_t endedEarly(ConvertingSource::State& s);

}  // namespace

std::int64_t ConvertingSource::readSome(std::uint8_t* dst, std::size_t size) {
  State& s = *state_;
  if (s.closed) return -1;
  if (size == 0) return 0;
  if (s.position < classicWavHeaderSize) {
    const std::size_t n = std::min<std::size_t>(size, classicWavHeaderSize - s.position);
    std::memcpy(dst, s.header.data() + s.position, n);
    s.position += n;
    return static_cast<std::int64_t>(n);
  }
  const std::uint64_t at = s.position - classicWavHeaderSize;
  if (at >= s.count) return 0;
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({size, s.count - at, s.floats.size()}));

  if (at < s.spooled) {
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, s.spooled - at));
    if (s.spool.readAt(dst, n, at)) {
      s.position += n;
      return static_cast<std::int64_t>(n);
    }
    // The spool failed: convert again from here on.
    s.spool.close();
    s.spoolUsable = false;
    s.spooled = 0;
  }

  AudioError error;
  const LibraryMessagesHeld quiet;
  if (s.produced > at) {
    if (!s.restart(error)) {
      s.lastError = error;
      return -1;
    }
    s.produced = 0;
  }
  while (s.produced < at) {
    const std::int64_t got = s.pipeline.produce(
        s.floats.data(), static_cast<std::size_t>(std::min<std::uint64_t>(s.floats.size(), at - s.produced)), error);
    if (got < 0) {
      s.lastError = error;
      return -1;
    }
    if (got == 0) return endedEarly(s);
    s.produced += static_cast<std::uint64_t>(got);
  }

  const std::int64_t got = s.pipeline.produce(s.floats.data(), n, error);
  if (got < 0) {
    s.lastError = error;
    return -1;
  }
  // Fewer samples than the first pass counted: the recording changed under us. Silence
  // in their place would pack a recording that is not there.
  if (static_cast<std::size_t>(got) < n) return endedEarly(s);
  quantize(s.floats.data(), n, s.gain, dst);
  s.produced += n;
  if (s.spoolUsable && at == s.spooled) {
    if (s.spool.writeAt(dst, n, at)) {
      s.spooled += n;
    } else {
      s.spool.close();
      s.spoolUsable = false;
    }
  }
  s.position += n;
  return static_cast<std::int64_t>(n);
}

namespace {

std::int64_t endedEarly(ConvertingSource::State& s) {
  s.lastError = {AudioErrorKind::endedEarly,
                 "the recording ended after " + std::to_string(s.produced) +
                     " samples, before the " + std::to_string(s.count) + " it held when opened"};
  return -1;
}

}  // namespace

std::int64_t ConvertingSource::writeSome(const std::uint8_t*, std::size_t) { return -1; }

bool ConvertingSource::rewind() {
  if (state_->closed) return false;
  state_->position = 0;
  return true;
}

std::int64_t ConvertingSource::size() const {
  return state_->input ? static_cast<std::int64_t>(state_->input->length()) : -1;
}

bool ConvertingSource::close() {
  state_->closed = true;
  state_->release();
  return true;
}

}  // namespace quillo
