// The survey's blocks read on the calling thread and transformed on several
// (survey_blocks.h). The recording is read in chunks of surveyChunkBlocks blocks into a
// ring of 2 * jobs chunks; each chunk's largest step and block powers are worked out by
// whichever thread takes it, and the calling thread hands the chunks on in the order they
// were read: their powers go to the events and into the sums block by block, as one
// thread adds them, so every float is the same.
#include <algorithm>
#include <cstddef>

#include "analysis/survey_blocks.h"
#include "analysis/wav_source.h"
#include "analysis/work_ring.h"
#include "io/block_buffer.h"

namespace quillo {

namespace {

struct Chunk {
  BlockBuffer<std::uint8_t> bytes;  // surveyChunkBlocks blocks of samples
  BlockBuffer<float> powers;        // surveyBins powers per complete block
  std::int32_t blocks = 0;          // complete blocks among the bytes
  std::int32_t maxStep = 0;         // the largest step within those blocks
};

// A chunk's largest step and block powers.
struct ChunkWork {
  const TwiddleTable* twiddles;
  const Kernels* kernels;
  void operator()(Chunk& chunk) const {
    std::int32_t maxStep = 0;
    for (std::int32_t b = 0; b < chunk.blocks; ++b) {
      const std::uint8_t* block = chunk.bytes.data() + static_cast<std::ptrdiff_t>(b) * fftLength;
      maxStep = kernels->largestStep(block, maxStep);
      kernels->blockPowers(block, *twiddles,
                           chunk.powers.data() + static_cast<std::ptrdiff_t>(b) * surveyBins);
    }
    chunk.maxStep = maxStep;
  }
};

}  // namespace

BlocksRead readBlocksOnThreads(ByteStream& wavUnit, SurveyEvents& events,
                               const TwiddleTable& twiddles, const Kernels& kernels,
                               SurveyReport& report, std::int32_t sampleLimit, std::int32_t jobs) {
  WorkRing<Chunk, ChunkWork> ring(static_cast<std::size_t>(surveyChunksPerJob * jobs),
                                  static_cast<std::size_t>(jobs - 1), ChunkWork{&twiddles, &kernels});
  constexpr std::int32_t chunkBytes = surveyChunkBlocks * fftLength;
  BlocksRead read;
  std::int32_t count = 0;       // samples read
  std::int32_t blockCount = 0;  // blocks handed on
  std::int64_t nextProgress = surveyProgressInterval;  // the next count due
  std::size_t nextFill = 0;
  std::size_t oldest = 0;
  std::size_t inFlight = 0;
  bool ended = false;

  for (;;) {
    // Read ahead into every free chunk.
    while (!ended && inFlight < ring.size()) {
      // The count is stored as a signed 32-bit value: one byte more cannot be packed.
      if (count >= sampleLimit) {
        std::uint8_t extra = 0;
        read.tooLarge = readSourceByte(wavUnit, extra);
        ended = true;
        break;
      }
      Chunk& chunk = ring[nextFill];
      // Each chunk is allocated the first time it is filled, so a short recording, which
      // fills one or two, never asks for the ring's whole 2 x jobs chunks.
      if (chunk.bytes.size() == 0) {
        chunk.bytes.allocate(static_cast<std::size_t>(surveyChunkBlocks) * fftLength);
        chunk.powers.allocate(static_cast<std::size_t>(surveyChunkBlocks) * surveyBins);
      }
      const std::int32_t want = std::min(chunkBytes, sampleLimit - count);
      const auto got = static_cast<std::int32_t>(
          wavUnit.readUpTo(chunk.bytes.data(), static_cast<std::size_t>(want)));
      count += got;
      // The end of the data or a read error: both simply end the samples, and the bytes
      // of an unfinished last block stay counted but are never analysed.
      if (got < want) ended = true;
      chunk.blocks = got / fftLength;
      if (chunk.blocks == 0) break;
      ring.submit(nextFill);
      nextFill = (nextFill + 1) % ring.size();
      ++inFlight;
    }
    if (inFlight == 0) break;

    // The oldest chunk, block by block, with the counts due before each block.
    ring.await(oldest);
    Chunk& chunk = ring[oldest];
    for (std::int32_t b = 0; b < chunk.blocks; ++b) {
      const std::int64_t blockEnd = static_cast<std::int64_t>(blockCount + 1) * fftLength;
      for (; nextProgress < blockEnd; nextProgress += surveyProgressInterval) {
        events.progress(static_cast<std::int32_t>(nextProgress));
      }
      const float* power = chunk.powers.data() + static_cast<std::ptrdiff_t>(b) * surveyBins;
      events.blockPowers(power);
      kernels.accumulatePowers(power, report.powerSum.data(), report.powerPeak.data());
      ++blockCount;
    }
    read.maxStep = std::max(read.maxStep, chunk.maxStep);
    ring.release(oldest);
    oldest = (oldest + 1) % ring.size();
    --inFlight;
  }
  // The counts after the last block, up to the last sample read.
  for (; nextProgress <= count; nextProgress += surveyProgressInterval) {
    events.progress(static_cast<std::int32_t>(nextProgress));
  }
  report.sampleCount = count;
  report.blockCount = blockCount;
  return read;
}

}  // namespace quillo
