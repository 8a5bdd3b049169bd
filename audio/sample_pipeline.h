#pragma once

#include <sndfile.h>
#include <soxr.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/audio_error.h"
#include "audio/sndfile_input.h"
#include "io/block_buffer.h"

namespace quillo {

// The resampler's settings, shared by the source and the sink.
soxr_quality_spec_t resamplerQuality();

// Decoding, mixing to mono and resampling to 8000 Hz, one block at a time. Owns no file:
// it reads the SNDFILE it is given, which must outlive it (or be left by stop() first).
//
// In builds with threads, the blocks are decoded and mixed on a thread of their own, up
// to decodeAhead blocks ahead of the resampler, which takes them in the same order and
// the same sizes; a block's error is met where that block is taken. The samples and the
// errors are those of one thread.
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
  // Stops reading the file (the decoding thread, where there is one).
  void stop();

 private:
  // One block decoded and mixed: `length` samples of `mono`, or the end, or an error.
  struct Decoded {
    BlockBuffer<float> mono;
    std::size_t length = 0;
    bool ended = false;
    bool failed = false;
    AudioError error;
  };
  bool reset(AudioError& error);
  bool fill(AudioError& error);
  // The next block into `block` (its length, or the end, or its error).
  void decode(Decoded& block);
  void mixShorts(std::size_t n, float* out);
  void mixFloats(std::size_t n, float* out);
  bool checkFinite(const float* mono, std::size_t n, AudioError& error);
  void startDecoding();
  void decodeAll();

  SNDFILE* file_ = nullptr;
  SndfileInput* input_ = nullptr;
  std::int32_t channels_ = 0;
  std::int32_t channel_ = 0;
  soxr_t resampler_ = nullptr;
  bool readShorts_ = false;    // samples of 16 bits or fewer: read as integers, exactly
  BlockBuffer<short> shorts_;  // one block as read, all channels interleaved
  BlockBuffer<float> frames_;
  std::size_t blockFrames_ = 0;
  Decoded single_;                   // the block, without a decoding thread
  const float* monoData_ = nullptr;  // the block in one channel, being resampled
  std::size_t monoPos_ = 0;
  std::size_t monoLength_ = 0;
  std::uint64_t framesRead_ = 0;
  std::int64_t sampleRate_ = 0;
  bool inputEnded_ = false;
  bool finished_ = false;

  // The decoding thread's ring, counted in blocks: filled by the thread, taken by the
  // resampler, and released when the resampler is done with them (the one it uses is
  // `inUse_`).
  static constexpr std::size_t decodeAhead = 8;
  bool threaded_ = false;
  std::array<Decoded, decodeAhead> ring_;
  std::uint64_t filled_ = 0;
  std::uint64_t taken_ = 0;
  std::uint64_t released_ = 0;
  bool inUse_ = false;
  bool decoderWaiting_ = false;    // for half the ring to be free
  bool resamplerWaiting_ = false;  // for a block
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread decoder_;
};

}  // namespace quillo
