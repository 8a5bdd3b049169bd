#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_error.h"
#include "audio/audio_format.h"
#include "io/byte_stream.h"

namespace quillo {

struct ConvertOptions {
  // 0 mixes all channels (their mean); N takes channel N alone, counted from 1.
  std::int32_t channel = 0;
};

class ConvertingSource;

struct DescribedRecording {
  AudioFormat format;  // meaningful when `error` is not set
  AudioError error;
};

// What libsndfile makes of a recording, without converting anything: for the dialogue's
// line before the first pass starts. Only a file the library cannot open is an error.
DescribedRecording describeRecording(const std::string& path);
DescribedRecording describeRecording(std::shared_ptr<const std::vector<std::uint8_t>> bytes);

struct ConvertingSourceResult {
  std::unique_ptr<ConvertingSource> source;  // null exactly when `error` is set
  AudioError error;
};

// A recording in any format libsndfile reads, presented as the stream the signal core
// reads: a 58-byte header for 8-bit unsigned mono samples at 8000 Hz (the header
// format/classic_wav_header.h writes, with the exact sample count), then those samples.
//
// Opening makes a first pass over the whole recording: it decodes, takes the mean of the
// channels (or the one channel asked for), resamples to 8000 Hz with libsoxr, checks
// that every sample is finite, and finds the peak and the sample count. Every error is
// found there, before a byte is read. The converted samples are kept in an unnamed
// temporary file as they are made (the peak and the copy on a thread beside the
// resampler). Then threads of their own scale the peak to 127 (just under full scale; a
// silent recording stays at 128), round to nearest, clamp to 0 ... 255 and write the
// 8-bit samples into a second temporary file, the spool, block after block ahead of the
// first pass of reads, which takes what they have done; later passes (after rewind) read
// the spool. Every pass yields the same bytes. Memory stays constant: fixed buffers,
// whatever the recording's length. Where no thread can be had, the first pass of reads
// quantises as it goes; where no temporary file can be made, or it fails, each pass
// converts the recording again.
//
// A data chunk that declares more bytes than the file holds is read as far as the file
// goes: libsndfile stops at the end of the file, and the header counts what was there.
class ConvertingSource final : public ByteDevice {
 public:
  // A recording on disk. Only a regular file is opened (a pipe or a device is refused).
  static ConvertingSourceResult open(const std::string& path, const ConvertOptions& options = {});
  // A recording in memory, read through libsndfile's virtual I/O.
  static ConvertingSourceResult openMemory(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                           const ConvertOptions& options = {});

  ~ConvertingSource() override;

  // The recording as libsndfile describes it, and what is made of it.
  const AudioFormat& format() const;
  Conversion conversion() const;
  // Converted samples behind the header.
  std::uint64_t sampleCount() const;
  // The largest magnitude of the converted signal before scaling (1 is full scale).
  double peak() const;
  // Why the last failed readSome failed (a read error or a resampler failure part way).
  const AudioError& lastError() const;

  std::int64_t readSome(std::uint8_t* dst, std::size_t size) override;
  std::int64_t writeSome(const std::uint8_t* src, std::size_t size) override;
  bool rewind() override;
  bool close() override;
  // The recording's own size in bytes, from the descriptor when it was opened.
  std::int64_t size() const override;

  struct State;

 private:
  explicit ConvertingSource(std::unique_ptr<State> state);
  static ConvertingSourceResult finishOpening(std::unique_ptr<State> state,
                                              const ConvertOptions& options);
  std::unique_ptr<State> state_;
};

}  // namespace quillo
