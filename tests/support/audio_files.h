// Recordings in any format libsndfile writes, made by code in memory or on disk, and
// read back, for the tests of the audio front end and the end-to-end runs that use it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/recording.h"

namespace quillo::testing {

struct RecordingPlan {
  int format = 0;  // SF_INFO::format, e.g. SF_FORMAT_WAV | SF_FORMAT_PCM_16
  int channels = 1;
  int sampleRate = 8000;
  std::int64_t frames = 0;
  // The value of one channel at one frame, in -1 ... 1 (full scale).
  std::function<double(std::int64_t frame, int channel)> signal;
  // When not empty, a title: libsndfile then writes a LIST chunk before the data.
  std::string title;
};

// The same tone in every channel: amplitude * sin(2 pi f t).
std::function<double(std::int64_t, int)> toneSignal(double frequencyHz, double amplitude, int sampleRate);

// The recording as libsndfile writes it, in memory.
Bytes writeRecording(const RecordingPlan& plan);
// The same bytes in a file; false when it cannot be written.
bool writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);

// A recording read back with libsndfile: its fields, and one channel as read in -1 ... 1
// (`channel` counts from 1; 0 gives the mean of all channels, formed in double).
struct DecodedRecording {
  bool opened = false;
  int format = 0;
  int channels = 0;
  int sampleRate = 0;
  std::vector<double> samples;
};
DecodedRecording readRecording(const Bytes& bytes, int channel = 1);

// The best 8-bit conversion this test suite knows of a mono signal at `rate`: libsoxr at
// its very-high quality in double precision to 8000 Hz, the peak scaled to 127, rounded
// to nearest, behind the classic 58-byte header. What QUILLO's own conversion is held to.
Bytes bestClassicConversion(const std::vector<double>& samples, int rate);

// The bytes after the 58-byte header of a converted stream, as signed values (b - 128).
std::vector<double> signedSamples(const Bytes& stream, std::size_t headerSize = 58);

}  // namespace quillo::testing
