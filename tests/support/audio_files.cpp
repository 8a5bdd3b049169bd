/*
 * Makes test recordings in memory through libsndfile, reads them back as doubles, and builds a
 * reference 8-bit conversion to compare against. A plan's signal function is sampled frame by
 * frame into interleaved blocks, and the encoded bytes can then go to disk or straight back into
 * the reader. The reference path resamples with libsoxr, scales by the peak and hands unsigned
 * bytes to makeRecording. Failures show as empty bytes or an unset opened flag, so callers must
 * check for them.
 */
#include "tests/support/audio_files.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>

#include "audio/sndfile_input.h"
#include "audio/sndfile_output.h"

namespace quillo::testing {

std::function<double(std::int64_t, int)> toneSignal(double frequencyHz, double amplitude, int sampleRate) {
  // Captures by copy, because the returned function outlives the parameters. The phase comes from
  // the frame number alone, so block boundaries leave no trace in the tone.
  return [=](std::int64_t frame, int) {
    return amplitude * std::sin(2.0 * std::numbers::pi * frequencyHz * static_cast<double>(frame) / sampleRate);
  };
}

Bytes writeRecording(const RecordingPlan& plan) {
  auto file = makeMemoryFile();
  {
    SndfileOutput output(file);
    SF_INFO info{};
    info.format = plan.format;
    info.channels = plan.channels;
    info.samplerate = plan.sampleRate;
    SNDFILE* sound = output.openSndfile(info);
    if (!sound) return {};
    // Must precede the first frames, or the title could not land in a chunk before the data.
    if (!plan.title.empty()) sf_set_string(sound, SF_STR_TITLE, plan.title.c_str());
    std::vector<double> block;
    const std::int64_t blockFrames = 4096;
    for (std::int64_t first = 0; first < plan.frames; first += blockFrames) {
      // The last block may be short: 10000 frames go out as 4096, 4096 and 1808.
      const std::int64_t n = std::min(blockFrames, plan.frames - first);
      block.resize(static_cast<std::size_t>(n * plan.channels));
      for (std::int64_t i = 0; i < n; ++i)
        for (int c = 0; c < plan.channels; ++c)
          block[static_cast<std::size_t>(i * plan.channels + c)] = plan.signal(first + i, c);
      sf_writef_double(sound, block.data(), n);
    }
    // Closing lets libsndfile finish the header, so the bytes are taken only afterwards.
    sf_close(sound);
  }
  return file->bytes;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

DecodedRecording readRecording(const Bytes& bytes, int channel) {
  DecodedRecording result;
  auto input = SndfileInput::openMemory(std::make_shared<const Bytes>(bytes));
  SF_INFO info{};
  AudioError error;
  SNDFILE* sound = input->openSndfile(info, error);
  if (!sound) return result;
  result.opened = true;
  result.format = info.format;
  result.channels = info.channels;
  result.sampleRate = info.samplerate;
  std::vector<double> frame(static_cast<std::size_t>(info.channels));
  while (sf_readf_double(sound, frame.data(), 1) == 1) {
    if (channel > 0) {
      // A channel number above the recording's count throws here instead of reading past the
      // frame.
      result.samples.push_back(frame.at(static_cast<std::size_t>(channel - 1)));
    } else {
      double sum = 0.0;
      for (double v : frame) sum += v;
      result.samples.push_back(sum / info.channels);
    }
  }
  sf_close(sound);
  return result;
}

Bytes bestClassicConversion(const std::vector<double>& samples, int rate) {
  std::vector<double> converted(samples);
  if (rate != 8000) {
    // Room for the expected length, rounded: 44100 samples at 44100 Hz give 8000. The resampler
    // reports how many it really made, and the rest is cut off below.
    converted.assign(static_cast<std::size_t>(std::llround(static_cast<double>(samples.size()) * 8000.0 / rate)), 0.0);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    std::size_t made = 0;
    soxr_error_t failure = soxr_oneshot(rate, 8000, 1, samples.data(), samples.size(), nullptr,
                                        converted.data(), converted.size(), &made, &io, &quality, nullptr);
    if (failure != nullptr) return {};
    converted.resize(made);
  }
  double peak = 0.0;
  for (double v : converted) peak = std::max(peak, std::abs(v));
  // Silence has no peak to divide by; a scale of 0 turns every sample into the midpoint 128.
  const double scale = peak > 0.0 ? 127.0 / peak : 0.0;
  Bytes bytes(converted.size());
  for (std::size_t j = 0; j < converted.size(); ++j) {
    // A peak of either sign lands on 255 or 1, so 0 is not reached.
    bytes[j] = static_cast<std::uint8_t>(std::clamp(std::nearbyint(converted[j] * scale) + 128.0, 0.0, 255.0));
  }
  return makeRecording(bytes);
}

std::vector<double> signedSamples(const Bytes& stream, std::size_t headerSize) {
  std::vector<double> values;
  for (std::size_t j = headerSize; j < stream.size(); ++j) values.push_back(stream[j] - 128.0);
  return values;
}

}  // namespace quillo::testing
