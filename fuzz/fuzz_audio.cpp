// Arbitrary files through the audio front end: the header classification, the
// converting source (opened in memory, read twice, the passes compared) and the
// resampling sink (the input taken as the unpacker's stream). Besides crashes, hangs
// and sanitizer reports, a pass that differs from the first or a header that does not
// hold the sample count is a finding.
#include <algorithm>
#include <memory>
#include <vector>

#include "audio/converting_source.h"
#include "audio/resampling_sink.h"
#include "audio/wav_classifier.h"
#include "io/classic_wav_header.h"
#include "io/memory_file_system.h"

namespace {

// A converted stream is read this far in each pass; a crafted file may decode to far more.
constexpr std::size_t passLimit = 4 << 20;

std::vector<std::uint8_t> readPass(quillo::ByteDevice& device) {
  std::vector<std::uint8_t> all;
  std::vector<std::uint8_t> buffer(65536);
  while (all.size() < passLimit) {
    const std::int64_t got = device.readSome(buffer.data(), buffer.size());
    if (got < 0) __builtin_trap();  // nothing fails after a successful opening
    if (got == 0) break;
    all.insert(all.end(), buffer.begin(), buffer.begin() + got);
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillo;
  const WavClassification kind = classifyWavHeader(data, size);
  if (kind.kind == WavKind::convert && kind.text.empty()) __builtin_trap();

  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  const std::int32_t channel = size > 0 ? data[size - 1] % 3 : 0;
  auto opened = ConvertingSource::openMemory(bytes, {channel});
  if (opened.source) {
    const std::vector<std::uint8_t> first = readPass(*opened.source);
    if (!opened.source->rewind()) __builtin_trap();
    const std::vector<std::uint8_t> second = readPass(*opened.source);
    if (first != second || first.size() < classicWavHeaderSize) __builtin_trap();
    const std::uint64_t count = opened.source->sampleCount();
    const auto header = classicWavHeader(static_cast<std::uint32_t>(std::min(count, classicWavMaxSamples)));
    if (!std::equal(header.begin(), header.end(), first.begin())) __builtin_trap();
  } else if (!opened.error || opened.error.text.empty()) {
    __builtin_trap();
  }

  static const std::int64_t rates[] = {4000, 8000, 11025, 12000, 44100, 48000};
  const std::int64_t rate = size > 1 ? rates[data[1] % 6] : 12000;
  const std::int32_t bits = size > 2 && data[2] % 2 ? 16 : 8;
  const std::int64_t limit = size > 0 && data[0] % 4 == 0 ? data[0] * 16 : -1;
  auto file = makeMemoryFile({}, limit);
  auto created = ResamplingSink::toMemory(file, {rate, bits});
  if (created.sink) {
    const bool wrote = created.sink->writeSome(data, size) == static_cast<std::int64_t>(size) || size == 0;
    const bool closed = created.sink->close();
    if (limit < 0 && !(wrote && closed)) __builtin_trap();  // without a limit nothing fails
    if (limit >= 0 && static_cast<std::int64_t>(file->bytes.size()) > limit) __builtin_trap();
  }
  return 0;
}
