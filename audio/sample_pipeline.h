#pragma once

#include <sndfile.h>
#include <soxr.h>

#include <cstdint>
#include <vector>

#include "audio/audio_error.h"
#include "audio/sndfile_input.h"
#include "io/block_buffer.h"

namespace quillo {

// The resampler's settings, shared by the source and the sink.
soxr_quality_spec_t resamplerQuality();

// Decoding, mixing to mono and resampling to 8000 Hz, one block at a time. Owns no file:
// it reads the SNDFILE it is given, which must outlive it.
class SamplePipeline {
 public:
  SamplePipeline() = default;
  SamplePipeline(const SamplePipeline&) = delete;
  SamplePipeline& operator=(const SamplePipeline&) = delete;
  ~SamplePipeline();

  // `channel` 0 mixes all channels, else takes that one (1-based, already checked). The
  // file must stand at its first sample (just opened).
  bool start(SNDFILE* file, SndfileInput* input, const SF_INFO& info, std::int32_t channel,
             AudioError& error);
  // Up to `capacity` samples at 8000 Hz into `out`: the count, 0 at the end, -1 on an
  // error (then `error` says what).
  std::int64_t produce(float* out, std::size_t capacity, AudioError& error);
  // Back to the first sample, for another pass that yields the same samples. A codec
  // that cannot seek fails with AudioErrorKind::cannotRewind; the file is then opened
  // again and given to start().
  bool restart(AudioError& error);

 private:
  bool reset(AudioError& error);
  bool fill(AudioError& error);
  void mixShorts(std::size_t n);
  void mixFloats(std::size_t n);
  bool checkFinite(std::size_t n, AudioError& error);

  SNDFILE* file_ = nullptr;
  SndfileInput* input_ = nullptr;
  std::int32_t channels_ = 0;
  std::int32_t channel_ = 0;
  soxr_t resampler_ = nullptr;
  bool readShorts_ = false;    // samples of 16 bits or fewer: read as integers, exactly
  BlockBuffer<short> shorts_;  // one block as read, all channels interleaved
  BlockBuffer<float> frames_;
  BlockBuffer<float> mono_;    // the same block in one channel
  std::size_t blockFrames_ = 0;
  std::size_t monoPos_ = 0;
  std::size_t monoLength_ = 0;
  std::uint64_t framesRead_ = 0;
  std::int64_t sampleRate_ = 0;
  bool inputEnded_ = false;
  bool finished_ = false;
};

}  // namespace quillo
