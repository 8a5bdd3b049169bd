#include "audio/sample_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/audio_format.h"

namespace quillo {

namespace {

// Samples of all channels read per block: the block shrinks as the channels grow, so
// the buffers stay the same size whatever the recording.
constexpr std::size_t blockSamples = 32 * 1024;

// No NaN and no infinity among the `n` samples: none has all its exponent bits set.
bool allFinite(const float* samples, std::size_t n) {
  std::uint32_t allOnes = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, samples + i, sizeof bits);
    allOnes |= static_cast<std::uint32_t>((bits & 0x7F800000u) == 0x7F800000u);
  }
  return allOnes == 0;
}

}  // namespace

soxr_quality_spec_t resamplerQuality() { return soxr_quality_spec(SOXR_HQ, 0); }

SamplePipeline::~SamplePipeline() {
  stop();
  if (resampler_) soxr_delete(resampler_);
}

void SamplePipeline::stop() {
  if (!decoder_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  decoder_.join();
}

void SamplePipeline::startDecoding() {
  filled_ = 0;
  taken_ = 0;
  released_ = 0;
  inUse_ = false;
  decoderWaiting_ = false;
  resamplerWaiting_ = false;
  for (Decoded& block : ring_) {
    block.ended = false;
    block.failed = false;
  }
  stopping_ = false;
  try {
    decoder_ = std::thread([this] { decodeAll(); });
  } catch (...) {
    // No thread to be had (refused, or no memory for it): this pass decodes block by
    // block as it resamples.
    threaded_ = false;
  }
}

// The decoding thread: blocks into the ring while there is room, until the end, an error
// or stop().
void SamplePipeline::decodeAll() {
  for (;;) {
    std::size_t at = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // A full ring: wait until half of it is free again, so that the two threads wake
      // each other once every few blocks rather than at every block.
      if (filled_ - released_ == decodeAhead) {
        decoderWaiting_ = true;
        changed_.wait(lock, [this] {
          return stopping_ || filled_ - released_ <= decodeAhead / 2;
        });
        decoderWaiting_ = false;
      }
      if (stopping_) return;
      at = static_cast<std::size_t>(filled_ % decodeAhead);
    }
    Decoded& block = ring_[at];
    decode(block);
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++filled_;
      wake = resamplerWaiting_;
    }
    if (wake) changed_.notify_all();
    if (block.ended || block.failed) return;
  }
}

bool SamplePipeline::start(SNDFILE* file, SndfileInput* input, const SF_INFO& info,
                           std::int32_t channel, AudioError& error) {
  stop();
  file_ = file;
  input_ = input;
  channels_ = info.channels;
  channel_ = channel;
  sampleRate_ = info.samplerate;
  blockFrames_ = std::max<std::size_t>(1, blockSamples / static_cast<std::size_t>(channels_));
  // Samples of up to 16 bits come as shorts without loss, and far faster than as floats;
  // they are then finite by construction.
  const AudioFormat format = describeFormat(info.format, info.channels, info.samplerate);
  readShorts_ = format.bitsPerSample > 0 && format.bitsPerSample <= 16 &&
                format.encoding != SampleEncoding::floating && format.encoding != SampleEncoding::other;
  if (readShorts_) {
    shorts_.allocate(blockFrames_ * static_cast<std::size_t>(channels_));
  } else {
    frames_.allocate(blockFrames_ * static_cast<std::size_t>(channels_));
  }
  single_.mono.allocate(blockFrames_);
#if QUILLO_THREADS
  threaded_ = true;
  for (Decoded& block : ring_) block.mono.allocate(blockFrames_);
#endif
  // The file was just opened: it stands at its first sample.
  return reset(error);
}

bool SamplePipeline::restart(AudioError& error) {
  stop();
  if (sf_seek(file_, 0, SEEK_SET) != 0) {
    error = {AudioErrorKind::cannotRewind, "cannot go back to the first sample"};
    return false;
  }
  return reset(error);
}

bool SamplePipeline::reset(AudioError& error) {
  // A new resampler rather than a cleared one: each pass starts from the same state.
  if (resampler_) soxr_delete(resampler_);
  resampler_ = nullptr;
  if (sampleRate_ != convertedSampleRate) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = resamplerQuality();
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t failure = nullptr;
    resampler_ = soxr_create(static_cast<double>(sampleRate_),
                             static_cast<double>(convertedSampleRate), 1, &failure, &io,
                             &quality, &runtime);
    if (resampler_ == nullptr || failure != nullptr) {
      error = {AudioErrorKind::resamplerFailed,
               std::string("the resampler refused the rate: ") + (failure ? failure : "unknown")};
      return false;
    }
  }
  monoPos_ = 0;
  monoLength_ = 0;
  monoData_ = nullptr;
  framesRead_ = 0;
  inputEnded_ = false;
  finished_ = false;
  if (threaded_) startDecoding();
  return true;
}

void SamplePipeline::decode(Decoded& block) {
  block.length = 0;
  block.ended = false;
  block.failed = false;
  const auto wanted = static_cast<sf_count_t>(blockFrames_);
  const sf_count_t got = readShorts_ ? sf_readf_short(file_, shorts_.data(), wanted)
                                     : sf_readf_float(file_, frames_.data(), wanted);
  if (got <= 0) {
    const std::string after = "after " + std::to_string(framesRead_) + " frames";
    if (input_->failed()) {
      block.failed = true;
      block.error = {AudioErrorKind::readFailed, "read error " + after + " (" + input_->failure() + ")"};
      return;
    }
    if (input_->shrunk()) {
      block.failed = true;
      block.error = {AudioErrorKind::endedEarly,
                     "the recording ended " + after + ": it changed while it was being read"};
      return;
    }
    if (sf_error(file_) != SF_ERR_NO_ERROR) {
      block.failed = true;
      block.error = {AudioErrorKind::readFailed, "read error " + after + " (" + sf_strerror(file_) + ")"};
      return;
    }
    block.ended = true;
    return;
  }
  const auto n = static_cast<std::size_t>(got);
  if (readShorts_) {
    mixShorts(n, block.mono.data());
  } else {
    mixFloats(n, block.mono.data());
    if (!checkFinite(block.mono.data(), n, block.error)) {
      block.failed = true;
      return;
    }
  }
  framesRead_ += n;
  block.length = n;
}

bool SamplePipeline::fill(AudioError& error) {
  monoPos_ = 0;
  monoLength_ = 0;
  Decoded* block = &single_;
  if (threaded_) {
    // The block in use goes back to the decoding thread, and the next is awaited.
    std::unique_lock<std::mutex> lock(mutex_);
    if (inUse_) {
      ++released_;
      inUse_ = false;
      if (decoderWaiting_ && filled_ - released_ <= decodeAhead / 2) changed_.notify_all();
    }
    if (filled_ == taken_) {
      resamplerWaiting_ = true;
      changed_.wait(lock, [this] { return filled_ > taken_; });
      resamplerWaiting_ = false;
    }
    block = &ring_[static_cast<std::size_t>(taken_ % decodeAhead)];
    ++taken_;
    inUse_ = true;
  } else {
    decode(single_);
  }
  if (block->failed) {
    error = block->error;
    return false;
  }
  if (block->ended) {
    inputEnded_ = true;
    return true;
  }
  monoData_ = block->mono.data();
  monoLength_ = block->length;
  return true;
}

// The mean of the channels (or the one taken) of 16-bit samples, in full scale 1. Sums
// of shorts are exact in 32 bits, so this is the mean of the samples as floats, formed
// in double and rounded once.
void SamplePipeline::mixShorts(std::size_t n, float* out) {
  const auto channels = static_cast<std::size_t>(channels_);
  const short* in = shorts_.data();
  if (channel_ > 0 || channels == 1) {
    const std::size_t pick = channel_ > 0 ? static_cast<std::size_t>(channel_ - 1) : 0;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i * channels + pick]) * (1.0f / 32768.0f);
  } else if (channels == 2) {
    for (std::size_t i = 0; i < n; ++i)
      out[i] = static_cast<float>(in[2 * i] + in[2 * i + 1]) * (1.0f / 65536.0f);
  } else {
    const double scale = 1.0 / (32768.0 * static_cast<double>(channels));
    for (std::size_t i = 0; i < n; ++i) {
      std::int32_t sum = 0;
      for (std::size_t c = 0; c < channels; ++c) sum += in[i * channels + c];
      out[i] = static_cast<float>(sum * scale);
    }
  }
}

void SamplePipeline::mixFloats(std::size_t n, float* out) {
  const auto channels = static_cast<std::size_t>(channels_);
  const float* in = frames_.data();
  if (channel_ > 0) {
    const auto pick = static_cast<std::size_t>(channel_ - 1);
    for (std::size_t i = 0; i < n; ++i) out[i] = in[i * channels + pick];
  } else if (channels == 1) {
    std::memcpy(out, in, n * sizeof(float));
  } else if (channels == 2) {
    for (std::size_t i = 0; i < n; ++i)
      out[i] = static_cast<float>((static_cast<double>(in[2 * i]) + in[2 * i + 1]) * 0.5);
  } else {
    const double share = 1.0 / static_cast<double>(channels);
    for (std::size_t i = 0; i < n; ++i) {
      double sum = 0.0;
      for (std::size_t c = 0; c < channels; ++c) sum += in[i * channels + c];
      out[i] = static_cast<float>(sum * share);
    }
  }
}

// A NaN or an infinity in any channel used leaves the block's sample non-finite: its
// exponent bits are all ones.
bool SamplePipeline::checkFinite(const float* mono, std::size_t n, AudioError& error) {
  if (allFinite(mono, n)) return true;
  std::size_t i = 0;
  while (std::isfinite(mono[i])) ++i;
  const std::uint64_t frame = framesRead_ + i;
  char at[64];
  std::snprintf(at, sizeof at, "%.3f", static_cast<double>(frame) / static_cast<double>(sampleRate_));
  error = {AudioErrorKind::notFinite, "the sample at " + std::string(at) + " s (frame " +
                                          std::to_string(frame) + ") is not a finite number"};
  return false;
}

std::int64_t SamplePipeline::produce(float* out, std::size_t capacity, AudioError& error) {
  std::size_t done = 0;
  while (done < capacity && !finished_) {
    if (monoPos_ == monoLength_ && !inputEnded_) {
      if (!fill(error)) return -1;
      continue;
    }
    if (resampler_ == nullptr) {
      if (monoPos_ == monoLength_) {
        finished_ = true;
        break;
      }
      const std::size_t n = std::min(capacity - done, monoLength_ - monoPos_);
      std::memcpy(out + done, monoData_ + monoPos_, n * sizeof(float));
      monoPos_ += n;
      done += n;
      continue;
    }
    // Once the input has ended, a null input asks the resampler for what it holds.
    const float* in = inputEnded_ ? nullptr : monoData_ + monoPos_;
    const std::size_t inLength = inputEnded_ ? 0 : monoLength_ - monoPos_;
    std::size_t used = 0;
    std::size_t made = 0;
    soxr_error_t failure =
        soxr_process(resampler_, in, inLength, &used, out + done, capacity - done, &made);
    if (failure != nullptr) {
      error = {AudioErrorKind::resamplerFailed, std::string("the resampler failed: ") + failure};
      return -1;
    }
    // Finite samples that are large enough overflow inside the resampler. The test is of
    // the exponent bits, all ones in a NaN or an infinity, over the whole block at once
    // (a loop without an early way out, which the compiler vectorises).
    if (!allFinite(out + done, made)) {
      error = {AudioErrorKind::notFinite,
               "the recording's values are too large to resample (the result is not a finite "
               "number)"};
      return -1;
    }
    monoPos_ += used;
    done += made;
    if (inputEnded_ && made == 0) finished_ = true;
    if (!inputEnded_ && used == 0 && made == 0) {
      error = {AudioErrorKind::resamplerFailed, "the resampler took no input"};
      return -1;
    }
  }
  return static_cast<std::int64_t>(done);
}

}  // namespace quillo
