/*
 * Turns a stream of 8-bit mono samples at 8000 Hz, behind a classic WAV header, into a sound file
 * at a chosen rate and sample format, written through libsndfile. Bytes enter at writeSome, which
 * skips the header and either hands the samples on raw or makes floats of them; push resamples
 * those where the rates differ, and emit scales, clamps and stores them. State carries the
 * handles, the fixed buffers and the first error between these steps. The run ends with close(),
 * which drains the resampler before the file is completed.
 */
#include "audio/resampling_sink.h"

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/audio_format.h"
#include "audio/sample_pipeline.h"
#include "audio/sndfile_output.h"
#include "format/classic_wav_header.h"

namespace quillo {

namespace {

constexpr std::size_t sinkBlock = 4096;

// Returns an empty error when the options can be written. Float goes with 32 bits alone, so code
// further down may take 8 bits to mean integer samples.
AudioError checkOptions(const SinkOptions& options) {
  if (options.sampleRate < lowestResultRate || options.sampleRate > highestResultRate) {
    return {AudioErrorKind::badOutputFormat,
            "a result rate of " + std::to_string(options.sampleRate) + " Hz is not between " +
                std::to_string(lowestResultRate) + " and " + std::to_string(highestResultRate) + " Hz"};
  }
  const std::int32_t bits = options.bitsPerSample;
  if (options.floating ? bits != 32 : bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return {AudioErrorKind::badOutputFormat,
            options.floating ? "float results are written with 32 bits per sample, not " +
                                   std::to_string(bits)
                             : "results are written with 8, 16, 24 or 32 bits per sample, not " +
                                   std::to_string(bits)};
  }
  return {};
}

}  // namespace

bool resultNeedsRf64(const SinkOptions& options) {
  // A negative count means the length is not known: the file starts as plain WAV, and the limit
  // checks while writing stop it from growing too long.
  if (options.inputSamples < 0) return false;
  const std::uint64_t in = static_cast<std::uint64_t>(options.inputSamples);
  const std::uint64_t rate = static_cast<std::uint64_t>(std::max<std::int64_t>(options.sampleRate, 0));
  // ceil(in * rate / 8000) and a block of the resampler's rounding to spare; in < 2^31 and
  // rate <= 384000 keep the product far inside 64 bits.
  const std::uint64_t out = (in * rate + convertedSampleRate - 1) / convertedSampleRate + 4096;
  // One hour is 28800000 samples; at 384000 Hz that makes 1382400000, plus 4096, and at 4 bytes
  // each 5529616384 bytes, more than 4 GiB, so RF64 is chosen.
  return out * static_cast<std::uint64_t>(options.bitsPerSample / 8) > plainWavDataLimit;
}

struct ResamplingSink::State {
  std::unique_ptr<SndfileOutput> output;
  SNDFILE* file = nullptr;
  soxr_t resampler = nullptr;
  std::int32_t bits = 16;
  bool rf64 = false;
  bool floating = false;
  std::size_t headerSeen = 0;
  // Counts samples at the result's rate, not bytes and not input samples.
  std::uint64_t written = 0;
  std::vector<float> in;
  std::vector<float> out;
  std::vector<short> shorts;
  std::vector<int> ints;
  AudioError lastError;
  bool failed = false;
  bool closed = false;

  // Runs before the members are destroyed, so `output` still exists while sf_close finishes the
  // file. It also cleans up when finishCreating gives up half way.
  ~State() {
    if (file) sf_close(file);
    if (resampler) soxr_delete(resampler);
  }

  // Keeps the first message: later failures, such as those met while closing, are often
  // consequences of it. Once set, `failed` is never cleared, and writeSome refuses further data.
  void fail(std::string text) {
    if (!failed) lastError = {AudioErrorKind::writeFailed, std::move(text)};
    failed = true;
  }

  // Writes `n` samples at the result's rate: 16-bit rounded to nearest, or 8-bit with
  // 128 for zero, which libsndfile stores from the high byte of a short.
  // 24 and 32 bits go through ints, which libsndfile takes as 32-bit full scale and
  // stores from their high bytes; float samples are written as the resampler gives them.
  bool emit(const float* samples, std::size_t n) {
    // A plain WAV file's sizes would wrap past 4 GiB, and players would see a short file.
    if (!rf64 && (written + n) * static_cast<std::uint64_t>(bits / 8) > plainWavDataLimit) {
      fail("more than 4 GiB of samples, too long for a WAV file");
      return false;
    }
    sf_count_t put = 0;
    if (floating) {
      put = sf_writef_float(file, samples, static_cast<sf_count_t>(n));
    } else if (bits > 16) {
      const double scale = bits == 24 ? 8388608.0 : 2147483648.0;
      for (std::size_t i = 0; i < n; ++i) {
        const double v = static_cast<double>(samples[i]) * scale;
        // A NaN fails the comparison and lands at the lowest value. Clamping comes before the
        // cast, which would be undefined for a value outside the integer's range.
        const double clamped = !(v > -scale) ? -scale : v >= scale - 1 ? scale - 1 : std::nearbyint(v);
        // At 24 bits, 0.5 becomes 4194304, and times 256 it is 1073741824, half of the 32-bit full
        // scale libsndfile expects.
        ints[i] = static_cast<int>(bits == 24 ? static_cast<std::int64_t>(clamped) * 256
                                              : static_cast<std::int64_t>(clamped));
      }
      put = sf_writef_int(file, ints.data(), static_cast<sf_count_t>(n));
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        const double v = static_cast<double>(samples[i]) * (bits == 16 ? 32768.0 : 128.0);
        const double low = bits == 16 ? -32768.0 : -128.0;
        const double high = bits == 16 ? 32767.0 : 127.0;
        const double clamped = !(v > low) ? low : v >= high ? high : std::nearbyint(v);
        const auto value = static_cast<int>(clamped);
        shorts[i] = static_cast<short>(bits == 16 ? value : value * 256);
      }
      put = sf_writef_short(file, shorts.data(), static_cast<sf_count_t>(n));
    }
    // `written` moves on only after a block has gone through whole, so the message counts the
    // samples of complete blocks.
    if (put != static_cast<sf_count_t>(n) || output->failed()) {
      fail("write error after " + std::to_string(written) + " samples (the disk may be full)");
      return false;
    }
    written += n;
    return true;
  }

  // Resamples `n` samples (none: the end) and writes what comes out.
  bool push(const float* samples, std::size_t n, bool end) {
    // Without a resampler nothing is held back, so the end call just emits zero samples.
    if (!resampler) return emit(samples, n);
    std::size_t offset = 0;
    for (;;) {
      std::size_t used = 0;
      std::size_t made = 0;
      soxr_error_t failure = soxr_process(resampler, end ? nullptr : samples + offset, end ? 0 : n - offset,
                                          &used, out.data(), out.size(), &made);
      if (failure) {
        fail(std::string("the resampler failed: ") + failure);
        return false;
      }
      offset += used;
      if (made > 0 && !emit(out.data(), made)) return false;
      // A full output buffer may mean more is waiting, so input counts as finished only when all
      // of it is taken and the buffer was not filled. One block of 4096 samples going to 48000 Hz
      // makes about 24576, some six rounds. At the end, the loop runs until the resampler gives
      // nothing more.
      if (end ? made == 0 : offset == n && made < out.size()) return true;
      // Without this check a resampler that neither takes nor gives anything would keep the loop
      // running for ever.
      if (!end && used == 0 && made == 0) {
        fail("the resampler took no input");
        return false;
      }
    }
  }
};

ResamplingSink::ResamplingSink(std::unique_ptr<State> state) : state_(std::move(state)) {}

ResamplingSink::~ResamplingSink() {
  // The result of close() is lost here; a caller who must know whether the file is complete calls
  // it beforehand.
  if (state_ && !state_->closed) close();
}

ResamplingSinkResult ResamplingSink::create(const std::string& path, const SinkOptions& options) {
  // Checked before opening, so refused options leave no empty file behind. finishCreating checks
  // again for the callers that come in by the other two ways.
  if (AudioError error = checkOptions(options)) return {nullptr, error};
  // O_EXCL fails on any existing name, a dangling link included.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    return {nullptr, {AudioErrorKind::cannotCreate, std::string("cannot create: ") + std::strerror(errno)}};
  }
  return onDescriptor(fd, options);
}

ResamplingSinkResult ResamplingSink::onDescriptor(int fd, const SinkOptions& options) {
  auto state = std::make_unique<State>();
  state->output = std::make_unique<SndfileOutput>(fd);
  return finishCreating(std::move(state), options);
}

ResamplingSinkResult ResamplingSink::toMemory(std::shared_ptr<MemoryFile> file,
                                              const SinkOptions& options) {
  auto state = std::make_unique<State>();
  state->output = std::make_unique<SndfileOutput>(std::move(file));
  return finishCreating(std::move(state), options);
}

ResamplingSinkResult ResamplingSink::finishCreating(std::unique_ptr<State> state,
                                                    const SinkOptions& options) {
  if (AudioError error = checkOptions(options)) return {nullptr, error};
  State& s = *state;
  s.bits = options.bitsPerSample;
  s.floating = options.floating;
  SF_INFO info{};
  info.samplerate = static_cast<int>(options.sampleRate);
  info.channels = 1;
  const int coding = s.floating ? SF_FORMAT_FLOAT
                     : s.bits == 32 ? SF_FORMAT_PCM_32
                     : s.bits == 24 ? SF_FORMAT_PCM_24
                     : s.bits == 16 ? SF_FORMAT_PCM_16
                                    : SF_FORMAT_PCM_U8;
  s.rf64 = resultNeedsRf64(options);
  info.format = (s.rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | coding;
  s.file = s.output->openSndfile(info);
  if (!s.file || s.output->failed()) {
    // With no handle to ask, sf_strerror(nullptr) gives the reason the last open failed.
    std::string why = s.file ? "the disk may be full" : sf_strerror(nullptr);
    return {nullptr, {AudioErrorKind::cannotCreate, "cannot write the header (" + why + ")"}};
  }
  // At 8000 Hz `resampler` stays null, which push and writeSome take as the sign to pass samples
  // on unchanged in number.
  if (options.sampleRate != convertedSampleRate) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = resamplerQuality();
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t failure = nullptr;
    s.resampler = soxr_create(static_cast<double>(convertedSampleRate),
                              static_cast<double>(options.sampleRate), 1, &failure, &io, &quality, &runtime);
    if (!s.resampler || failure) {
      return {nullptr, {AudioErrorKind::resamplerFailed,
                        std::string("the resampler refused the rate: ") + (failure ? failure : "unknown")}};
    }
  }
  // emit fills `shorts` and `ints` without a bounds check. It relies on blocks never being longer
  // than `in` or `out`, so all four must keep the same size.
  s.in.assign(sinkBlock, 0.0f);
  s.out.assign(sinkBlock, 0.0f);
  s.shorts.assign(sinkBlock, 0);
  s.ints.assign(sinkBlock, 0);
  return {std::unique_ptr<ResamplingSink>(new ResamplingSink(std::move(state))), {}};
}

std::uint64_t ResamplingSink::samplesWritten() const { return state_->written; }

const AudioError& ResamplingSink::lastError() const { return state_->lastError; }

std::int64_t ResamplingSink::readSome(std::uint8_t*, std::size_t) { return -1; }

bool ResamplingSink::rewind() { return false; }

// Returns `size` when everything was taken, or -1 even if some blocks had already been written.
std::int64_t ResamplingSink::writeSome(const std::uint8_t* src, std::size_t size) {
  State& s = *state_;
  if (s.closed || s.failed) return -1;
  std::size_t done = 0;
  // The header may arrive in pieces and its contents are not looked at. With 58 header bytes, a
  // first write of 100 leaves 42 samples.
  if (s.headerSeen < classicWavHeaderSize) {
    done = std::min(size, classicWavHeaderSize - s.headerSeen);
    s.headerSeen += done;
  }
  // At 8000 Hz and 8 bits the samples come out as they came in: they go straight into the
  // data chunk (the same bytes the conversion below would give, 100 times faster).
  if (!s.resampler && s.bits == 8 && done < size) {
    const std::size_t n = size - done;
    if (!s.rf64 && s.written + n > plainWavDataLimit) {
      s.fail("more than 4 GiB of samples, too long for a WAV file");
      return -1;
    }
    // sf_write_raw counts bytes; at 8 bits mono that is also the number of samples, so `written`
    // keeps its unit.
    const sf_count_t put = sf_write_raw(s.file, src + done, static_cast<sf_count_t>(n));
    if (put != static_cast<sf_count_t>(n) || s.output->failed()) {
      s.fail("write error after " + std::to_string(s.written) + " samples (the disk may be full)");
      return -1;
    }
    s.written += n;
    return static_cast<std::int64_t>(size);
  }
  while (done < size) {
    const std::size_t n = std::min(size - done, s.in.size());
    // Byte 0 becomes -1, 128 becomes 0 and 255 becomes 0.9921875, which at 16 bits without
    // resampling is stored as 32512.
    for (std::size_t i = 0; i < n; ++i) s.in[i] = static_cast<float>((src[done + i] - 128) / 128.0);
    if (!s.push(s.in.data(), n, false)) return -1;
    done += n;
  }
  return static_cast<std::int64_t>(size);
}

bool ResamplingSink::close() {
  State& s = *state_;
  if (s.closed) return !s.failed;
  // Set first, so a second call, or the destructor after it, repeats no step and the answer stays
  // the same.
  s.closed = true;
  // The resampler still holds the tail of the signal; without this the end of the recording would
  // be missing. It must come before sf_close, as emit needs the open file.
  if (!s.failed) s.push(nullptr, 0, true);
  if (s.file) {
    const int rc = sf_close(s.file);
    // Cleared so that the destructor of State does not close the handle a second time.
    s.file = nullptr;
    if (rc != 0 || s.output->failed()) s.fail("the header could not be completed (the disk may be full)");
  }
  // Comes last, since sf_close still writes through the output, and runs after a failure too.
  if (!s.output->close()) s.fail("closing the file failed (the disk may be full)");
  return !s.failed;
}

}  // namespace quillo
