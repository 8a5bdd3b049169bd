#include "audio/converting_source.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "audio/quantize.h"
#include "audio/sample_pipeline.h"
#include "audio/sndfile_input.h"
#include "audio/temporary_file.h"
#include "audio/wav_classifier.h"
#include "io/block_buffer.h"
#include "io/library_messages.h"
#include "io/processor_count.h"
#include "format/classic_wav_header.h"

namespace quillo {

namespace {

// As many samples as ByteStream asks for at a time.
constexpr std::size_t convertBlock = 64 * 1024;

// The largest magnitude the peak is scaled to: 128 + 127 = 255 and 128 - 127 = 1.
constexpr double scaledPeak = 127.0;

// The largest magnitude of `n` finite samples. For finite floats the order of their
// magnitudes is that of their bits without the sign, read as integers: so the loop is an
// integer maximum, which the compiler vectorises (a float maximum it may not reorder).
float largestMagnitude(const float* in, std::size_t n) {
  std::uint32_t largest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, in + i, sizeof bits);
    bits &= 0x7FFFFFFFu;
    largest = bits > largest ? bits : largest;
  }
  float magnitude;
  std::memcpy(&magnitude, &largest, sizeof magnitude);
  return magnitude;
}

// The opening pass's samples, kept on a thread of their own beside the resampler: their
// peak, and their copy in the temporary file for the first pass of reads. The resampler
// fills one block of the ring while this thread keeps the one before, so the resampler's
// thread does nothing but resample. Without a thread, each block is kept as it is handed.
class OpeningKeeper {
 public:
  OpeningKeeper(TemporaryFile& file, bool keep) : file_(file), keep_(keep) {
    for (BlockBuffer<float>& block : ring_) block.allocate(convertBlock);
#if QUILLO_THREADS
    try {
      thread_ = std::thread([this] { keepAll(); });
    } catch (...) {
      // No thread to be had: each block is kept where it is handed over.
    }
#endif
  }
  ~OpeningKeeper() { finish(); }
  OpeningKeeper(const OpeningKeeper&) = delete;
  OpeningKeeper& operator=(const OpeningKeeper&) = delete;

  // A block of convertBlock samples to fill, once the keeping thread is done with it.
  float* next() {
    if (!thread_.joinable()) return ring_[0].data();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return handed_ - kept_ < ringSize; });
    return ring_[handed_ % ringSize].data();
  }
  // The block from next() holds `n` samples, the next of the recording.
  void hand(std::size_t n) {
    if (!thread_.joinable()) {
      keep(ring_[0].data(), n);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lengths_[handed_ % ringSize] = n;
      ++handed_;
    }
    changed_.notify_all();
  }
  // Waits until every block handed over is kept.
  void finish() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  double peak() const { return static_cast<double>(peak_); }
  // Every sample handed over is in the file.
  bool kept() const { return keep_; }

 private:
  static constexpr std::size_t ringSize = 3;

  void keep(const float* samples, std::size_t n) {
    peak_ = std::max(peak_, largestMagnitude(samples, n));
    if (keep_ && !file_.writeAt(reinterpret_cast<const std::uint8_t*>(samples),
                                n * sizeof(float), written_ * sizeof(float))) {
      file_.close();
      keep_ = false;
    }
    written_ += n;
  }
  void keepAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return ending_ || handed_ > kept_; });
      if (handed_ == kept_) return;  // ending, and everything kept
      const std::size_t at = static_cast<std::size_t>(kept_ % ringSize);
      const std::size_t n = lengths_[at];
      lock.unlock();
      keep(ring_[at].data(), n);
      lock.lock();
      ++kept_;
      changed_.notify_all();
    }
  }

  TemporaryFile& file_;
  bool keep_;
  float peak_ = 0.0f;
  std::uint64_t written_ = 0;
  std::array<BlockBuffer<float>, ringSize> ring_;
  std::array<std::size_t, ringSize> lengths_{};
  std::uint64_t handed_ = 0;
  std::uint64_t kept_ = 0;
  bool ending_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

// The first pass of reads, made ahead: threads of their own quantise the kept converted
// samples into the 8-bit spool, block after block, while the reader takes what is done.
// Each thread claims the next block, reads and quantises it beside the others, and
// writes it to the spool once the block before it is written, so the spool always holds
// a whole prefix (`ready` samples), which is all the reader waits for.
class SpoolFiller {
 public:
  SpoolFiller(TemporaryFile& floats, TemporaryFile& spool, std::uint64_t count, double gain)
      : floats_(floats), spool_(spool), count_(count), gain_(gain) {}
  ~SpoolFiller() { stop(); }
  SpoolFiller(const SpoolFiller&) = delete;
  SpoolFiller& operator=(const SpoolFiller&) = delete;

  // False when no thread could be started (the reader then quantises as it reads).
  bool start(std::int32_t threads) {
#if QUILLO_THREADS
    for (std::int32_t i = 0; i < threads; ++i) {
      try {
        workers_.emplace_back([this] { fill(); });
      } catch (...) {
        break;  // fewer threads, or none
      }
    }
#else
    (void)threads;
#endif
    return !workers_.empty();
  }
  // Waits until the spool holds the sample at `at`, or the filling has failed; returns
  // the samples the spool holds, from the first.
  std::uint64_t await(std::uint64_t at) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return ready_ > at || failed_ || ready_ == count_; });
    return ready_;
  }
  bool failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
  }
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

 private:
  void fill() {
    BlockBuffer<float> in;
    BlockBuffer<std::uint8_t> out;
    try {
      in.allocate(convertBlock);
      out.allocate(convertBlock);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      failed_ = true;
      changed_.notify_all();
      return;
    }
    for (;;) {
      std::uint64_t at = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || failed_ || claimed_ >= count_) return;
        at = claimed_;
        claimed_ += std::min<std::uint64_t>(convertBlock, count_ - at);
      }
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(convertBlock, count_ - at));
      bool good = floats_.readAt(reinterpret_cast<std::uint8_t*>(in.data()), n * sizeof(float),
                                 at * sizeof(float));
      if (good) quantizeSamples(in.data(), n, gain_, out.data());
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return ready_ == at || stopping_ || failed_; });
      if (stopping_ || failed_) return;
      // Only the thread whose block comes next writes: one at a time, in order, while the
      // others go on reading and quantising.
      lock.unlock();
      good = good && spool_.writeAt(out.data(), n, at);
      lock.lock();
      if (good) {
        ready_ = at + n;
      } else {
        failed_ = true;
      }
      changed_.notify_all();
      if (!good) return;
    }
  }

  TemporaryFile& floats_;
  TemporaryFile& spool_;
  const std::uint64_t count_;
  const double gain_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t claimed_ = 0;  // samples given to a thread
  std::uint64_t ready_ = 0;    // samples in the spool, from the first
  bool failed_ = false;
  bool stopping_ = false;
};

// Threads that fill the spool: beside the reader and the survey's own, up to three (more
// wait on the one writer), at least one.
std::int32_t fillerThreads() {
  return std::clamp(availableProcessors() - 1, 1, 3);
}

// libsndfile's description, with what only the WAV header tells.
AudioFormat describeOpened(const SF_INFO& info, const WavClassification& wav) {
  AudioFormat format = describeFormat(info.format, info.channels, info.samplerate);
  if (wav.kind != WavKind::opaque) {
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
  // The converted samples as the opening pass made them, before scaling: the first pass of
  // reads quantises these rather than decoding and resampling the recording again. Held
  // until the 8-bit spool has every sample.
  TemporaryFile floats32;
  bool floatsComplete = false;
  // The pipeline stands at the end of the opening pass, not yet started again.
  bool pipelineSpent = false;
  std::uint64_t produced = 0;  // samples the pipeline has made since it last started
  std::uint64_t position = 0;  // bytes of the stream read in this pass
  BlockBuffer<float> floats;   // one block of converted samples
  AudioError lastError;
  bool closed = false;
  // Fills the spool ahead of the first pass of reads, while it runs.
  std::unique_ptr<SpoolFiller> filler;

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
    filler.reset();
    pipeline.stop();
    if (file) sf_close(file);
    file = nullptr;
    spool.close();
    spoolUsable = false;
    floats32.close();
    floatsComplete = false;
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

  // The first pass: every error, the peak and the count, before a byte is read. The
  // samples it makes are kept, so that the recording is decoded and resampled only once.
  if (!s.pipeline.start(s.file, s.input.get(), s.info, s.channel, error)) return {nullptr, error};
  s.floats.allocate(convertBlock);
  std::string spoolFailure;
  {
    OpeningKeeper keeper(s.floats32, s.floats32.create(spoolFailure));
    for (;;) {
      float* block = keeper.next();
      const std::int64_t got = s.pipeline.produce(block, convertBlock, error);
      if (got < 0) return {nullptr, error};
      if (got == 0) break;
      keeper.hand(static_cast<std::size_t>(got));
      s.count += static_cast<std::uint64_t>(got);
    }
    keeper.finish();
    s.peak = keeper.peak();
    s.floatsComplete = keeper.kept();
  }
  if (s.count == 0) return fail(AudioErrorKind::noSamples, "the recording holds no samples");
  s.pipelineSpent = true;
  // Only without the kept samples does a later pass decode the recording again.
  if (!s.floatsComplete) {
    if (!s.restart(error)) return {nullptr, error};
    s.pipelineSpent = false;
  }

  s.gain = s.peak > 0.0 ? scaledPeak / s.peak : 0.0;
  s.header = classicWavHeader(static_cast<std::uint32_t>(std::min(s.count, classicWavMaxSamples)));
  s.spoolUsable = s.spool.create(spoolFailure);
  if (s.spoolUsable && s.floatsComplete) {
    s.filler = std::make_unique<SpoolFiller>(s.floats32, s.spool, s.count, s.gain);
    if (!s.filler->start(fillerThreads())) s.filler.reset();
  }
  return {std::unique_ptr<ConvertingSource>(new ConvertingSource(std::move(state))), {}};
}

const AudioFormat& ConvertingSource::format() const { return state_->format; }

Conversion ConvertingSource::conversion() const { return {state_->format, state_->channel}; }

std::uint64_t ConvertingSource::sampleCount() const { return state_->count; }

double ConvertingSource::peak() const { return state_->peak; }

const AudioError& ConvertingSource::lastError() const { return state_->lastError; }

namespace {

// The 8-bit samples of a pass that has reached the end of the spool go into it; once it
// holds them all, the kept converted samples are no longer needed.
void keepQuantized(ConvertingSource::State& s, const std::uint8_t* samples, std::size_t n,
                   std::uint64_t at) {
  if (!s.spoolUsable || at != s.spooled) return;
  if (s.spool.writeAt(samples, n, at)) {
    s.spooled += n;
    if (s.spooled == s.count && s.floatsComplete) {
      s.floats32.close();
      s.floatsComplete = false;
    }
  } else {
    s.spool.close();
    s.spoolUsable = false;
  }
}

AudioError shrankError(const ConvertingSource::State& s) {
  return AudioError{AudioErrorKind::endedEarly,
                    "the recording ended after " + std::to_string(s.produced) + " of its " +
                        std::to_string(s.count) +
                        " converted samples: it changed while it was being read"};
}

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

  if (s.filler) {
    s.spooled = s.filler->await(at);
    if (s.filler->failed()) {
      // The spool holds what it holds, but the reads go on without it.
      s.filler.reset();
      s.spool.close();
      s.spoolUsable = false;
      s.spooled = 0;
    } else if (s.spooled == s.count) {
      s.filler.reset();
      s.floats32.close();
      s.floatsComplete = false;
    }
  }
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

  if (s.floatsComplete) {
    if (!s.floats32.readAt(reinterpret_cast<std::uint8_t*>(s.floats.data()), n * sizeof(float),
                           at * sizeof(float))) {
      s.lastError = AudioError{AudioErrorKind::readFailed,
                               "the converted samples kept for the next pass cannot be read"};
      return -1;
    }
    quantizeSamples(s.floats.data(), n, s.gain, dst);
    keepQuantized(s, dst, n, at);
    s.position += n;
    return static_cast<std::int64_t>(n);
  }

  AudioError error;
  const LibraryMessagesHeld quiet;
  if (s.pipelineSpent || s.produced > at) {
    if (!s.restart(error)) {
      s.lastError = error;
      return -1;
    }
    s.pipelineSpent = false;
    s.produced = 0;
  }
  // The pipeline yields what it is asked for until the recording ends: fewer samples than
  // the opening pass counted means the recording changed while it was being read. `made`
  // counts what came, also when it fails.
  auto produce = [&](float* into, std::size_t count, auto& made) {
    for (std::size_t done = 0; done < count;) {
      const std::int64_t got = s.pipeline.produce(into + done, count - done, error);
      if (got <= 0) {
        s.lastError = got < 0 ? error : shrankError(s);
        return false;
      }
      done += static_cast<std::size_t>(got);
      made += static_cast<std::size_t>(got);
    }
    return true;
  };
  // The samples before `at` are made and dropped, a buffer at a time.
  while (s.produced < at) {
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(s.floats.size(), at - s.produced));
    if (!produce(s.floats.data(), step, s.produced)) return -1;
  }
  std::size_t made = 0;
  if (!produce(s.floats.data(), n, made)) return -1;
  quantizeSamples(s.floats.data(), n, s.gain, dst);
  s.produced += n;
  keepQuantized(s, dst, n, at);
  s.position += n;
  return static_cast<std::int64_t>(n);
}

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
