#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/audio_error.h"
#include "io/byte_stream.h"
#include "io/memory_file_system.h"

namespace quillo {

struct SinkOptions {
  std::int64_t sampleRate = 8000;   // 4000 ... 384000
  std::int32_t bitsPerSample = 16;  // 8 (unsigned), 16, 24 or 32 (signed); 32 when floating
  bool floating = false;            // 32-bit IEEE float samples
  // The samples at 8000 Hz that will be written, where known (-1 when not): a result
  // whose samples will not fit a plain WAV file (4 GiB) is written as RF64.
  std::int64_t inputSamples = -1;
};

// The most bytes of samples a plain WAV file of one channel is let hold: its RIFF size,
// the header after it (36 bytes, a little more with the chunks libsndfile adds to float
// files) and the samples (padded to even), must fit 32 bits.
inline constexpr std::uint64_t plainWavDataLimit = 0xFFFFFFFFULL - 4096;

// Whether a result of `options` is written as RF64: when the samples it will hold, with
// room for the resampler's rounding, would pass plainWavDataLimit.
bool resultNeedsRf64(const SinkOptions& options);

inline constexpr std::int64_t lowestResultRate = 4000;
inline constexpr std::int64_t highestResultRate = 384000;

class ResamplingSink;

struct ResamplingSinkResult {
  std::unique_ptr<ResamplingSink> sink;  // null exactly when `error` is set
  AudioError error;
};

// Where the unpacker's output goes when a decoder wants another rate or width. It takes
// what the unpacker writes (the 58-byte header, then 8-bit unsigned samples at 8000 Hz),
// drops the header, resamples the samples with libsoxr and writes a mono WAV file of its
// own through libsndfile, whose header libsndfile completes on close. At 8000 Hz and 8
// bits the samples come out unchanged. A failed write (a full disk) fails the writeSome
// that met it, or close(), and every later request. Memory stays constant. A result too
// long for a plain WAV file is written as RF64 when its length is known beforehand (see
// SinkOptions::inputSamples); one that turns out too long all the same fails rather than
// wrap its sizes.
class ResamplingSink final : public ByteDevice {
 public:
  // A new file: a name that already stands for anything is never used.
  static ResamplingSinkResult create(const std::string& path, const SinkOptions& options);
  // A descriptor open for writing, which the sink owns from now on and closes in close()
  // (pass a dup() to keep one, e.g. to link an unnamed file into place afterwards).
  static ResamplingSinkResult onDescriptor(int fd, const SinkOptions& options);
  // A memory file, whose write limit stands for a full disk.
  static ResamplingSinkResult toMemory(std::shared_ptr<MemoryFile> file, const SinkOptions& options);

  ~ResamplingSink() override;

  // Samples written so far, at the result's rate.
  std::uint64_t samplesWritten() const;
  const AudioError& lastError() const;

  std::int64_t readSome(std::uint8_t* dst, std::size_t size) override;
  std::int64_t writeSome(const std::uint8_t* src, std::size_t size) override;
  bool rewind() override;
  // Flushes the resampler, completes the header and closes: false when any of it, or
  // any earlier write, failed. ByteStream::close drops this answer, so a caller keeps a
  // pointer to the sink and asks it (a second close gives the same answer).
  bool close() override;

  struct State;

 private:
  explicit ResamplingSink(std::unique_ptr<State> state);
  static ResamplingSinkResult finishCreating(std::unique_ptr<State> state, const SinkOptions& options);
  std::unique_ptr<State> state_;
};

}  // namespace quillo
