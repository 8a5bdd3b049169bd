// Arbitrary files through the audio front end: the header classification, the
// converting source (opened in memory, read twice, the passes compared) and the
// resampling sink (the input taken as the unpacker's stream, written at another rate and
// read back). Besides crashes, hangs and sanitizer reports, these are findings:
// - a pass that differs from the first, or a stream that is not the classic header with
//   the sample count and then exactly that many samples;
// - converted samples that are not scaled to the peak: the largest step from 128 is 127
//   when the recording has a signal, and every sample is 128 when it is silent;
// - a sink that fails without a full disk, writes past the disk's end, or writes a file
//   that does not read back at its own rate and width with as many samples (at 8000 Hz)
//   as went in, give or take the resampler's rounding.
// The options come from the file's own bytes: its first byte (a full disk at 16 times it,
// when it is a multiple of 4), the second (the sink's rate), the third (its width), the
// last (the channel to take).
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "audio/converting_source.h"
#include "audio/resampling_sink.h"
#include "audio/wav_classifier.h"
#include "format/classic_wav_header.h"
#include "io/memory_file_system.h"

namespace {

// A converted stream is read this far in each pass; a crafted file may decode to far more.
constexpr std::size_t passLimit = 4 << 20;

void require(bool holds) {
  if (!holds) __builtin_trap();
}

std::vector<std::uint8_t> readPass(quillo::ByteDevice& device) {
  std::vector<std::uint8_t> all;
  // One buffer for every pass: zero-filling a fresh one twice an input was a part of it.
  static std::vector<std::uint8_t> buffer(65536);
  while (all.size() < passLimit) {
    const std::int64_t got = device.readSome(buffer.data(), buffer.size());
    require(got >= 0);  // nothing fails after a successful opening
    if (got == 0) break;
    all.insert(all.end(), buffer.begin(), buffer.begin() + got);
  }
  return all;
}

void checkConversion(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes,
                     std::int32_t channel) {
  using namespace quillo;
  auto opened = ConvertingSource::openMemory(bytes, {channel});
  if (!opened.source) {
    require(opened.error && !opened.error.text.empty());
    return;
  }
  const std::vector<std::uint8_t> first = readPass(*opened.source);
  require(opened.source->rewind());
  const std::vector<std::uint8_t> second = readPass(*opened.source);
  require(first == second && first.size() >= classicWavHeaderSize);
  const std::uint64_t count = opened.source->sampleCount();
  const auto header = classicWavHeader(static_cast<std::uint32_t>(std::min(count, classicWavMaxSamples)));
  require(std::equal(header.begin(), header.end(), first.begin()));
  if (first.size() >= passLimit) return;
  require(first.size() == classicWavHeaderSize + count);

  int largestStep = 0;
  for (std::size_t i = classicWavHeaderSize; i < first.size(); ++i) {
    largestStep = std::max(largestStep, std::abs(first[i] - 128));
  }
  const double peak = opened.source->peak();
  require(peak >= 0.0);
  if (count > 0) require(largestStep == (peak > 0.0 ? 127 : 0));
}

void checkSink(const std::uint8_t* data, std::size_t size) {
  using namespace quillo;
  static const std::int64_t rates[] = {4000, 8000, 11025, 12000, 44100, 48000};
  const std::int64_t rate = size > 1 ? rates[data[1] % 6] : 12000;
  const std::int32_t bits = size > 2 && data[2] % 2 ? 16 : 8;
  const std::int64_t limit = size > 0 && data[0] % 4 == 0 ? data[0] * 16 : -1;
  auto file = makeMemoryFile({}, limit);
  // The count the header would give, from the fourth to seventh bytes: large ones make the
  // sink write RF64 (whose reading back is checked the same way).
  SinkOptions options{rate, bits};
  if (size > 6 && data[3] % 2) {
    options.inputSamples = static_cast<std::int64_t>(data[4] | data[5] << 8 | (data[6] & 0x7F) << 16) << 8;
  }
  auto created = ResamplingSink::toMemory(file, options);
  if (!created.sink) return;
  const bool wrote = created.sink->writeSome(data, size) == static_cast<std::int64_t>(size) || size == 0;
  const bool closed = created.sink->close();
  if (limit >= 0) {
    require(static_cast<std::int64_t>(file->bytes.size()) <= limit);
    return;
  }
  require(wrote && closed);  // without a limit nothing fails

  // The file reads back at its own rate and width, one channel, and converts back to
  // 8000 Hz with as many samples as went in behind the header.
  auto written = std::make_shared<const std::vector<std::uint8_t>>(file->bytes);
  const DescribedRecording described = describeRecording(written);
  require(!described.error);
  require(described.format.sampleRate == rate && described.format.channels == 1 &&
          described.format.bitsPerSample == bits);
  const std::uint64_t samplesIn = size > classicWavHeaderSize ? size - classicWavHeaderSize : 0;
  auto back = ConvertingSource::openMemory(written, {});
  if (samplesIn == 0 || rate < lowestSourceRate) return;
  require(back.source != nullptr);
  const std::uint64_t samplesOut = back.source->sampleCount();
  const std::uint64_t gap = samplesOut > samplesIn ? samplesOut - samplesIn : samplesIn - samplesOut;
  require(gap <= 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillo;
  const WavClassification kind = classifyWavHeader(data, size);
  require(kind.kind != WavKind::convert || !kind.text.empty());
  // The dialogue's walk never says malformed; the command line's strict one says so with
  // a reason, and otherwise agrees with the dialogue's, with the file's size known or not.
  require(kind.kind != WavKind::malformed);
  for (const std::int64_t fileSize : {std::int64_t{-1}, static_cast<std::int64_t>(size)}) {
    const WavClassification strict = classifyWavStrictly(data, size, fileSize);
    require((strict.kind == WavKind::malformed) == !strict.problem.empty());
    require(strict.kind == WavKind::malformed || strict == kind);
  }

  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  checkConversion(bytes, size > 0 ? data[size - 1] % 3 : 0);
  checkSink(data, size);
  return 0;
}
