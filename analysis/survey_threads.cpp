// The survey's blocks read on the calling thread and transformed on several
// (survey_blocks.h). The recording is read in chunks of surveyChunkBlocks blocks into a
// ring of 2 * jobs chunks; each chunk's largest step and block powers are worked out by
// whichever thread takes it, and the calling thread hands the chunks on in the order they
// were read: their powers go to the events and into the sums block by block, as one
// thread adds them, so every float is the same.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/survey_blocks.h"
#include "analysis/wav_source.h"

namespace quillo {

namespace {

enum class ChunkState { free, pending, working, done };

struct Chunk {
  std::vector<std::uint8_t> bytes;  // surveyChunkBlocks blocks of samples
  std::vector<float> powers;        // surveyBins powers per complete block
  std::int32_t blocks = 0;          // complete blocks among the bytes
  std::int32_t maxStep = 0;         // the largest step within those blocks
  ChunkState state = ChunkState::free;
};

// The chunks, the queue of those waiting to be worked on, and the worker threads. The
// threads are stopped and joined when it goes, however the survey ends.
class ChunkRing {
 public:
  ChunkRing(const TwiddleTable& twiddles, const Kernels& kernels, std::int32_t jobs)
      : twiddles_(twiddles), kernels_(kernels), chunks_(static_cast<std::size_t>(surveyChunksPerJob * jobs)) {
    for (Chunk& chunk : chunks_) {
      chunk.bytes.resize(static_cast<std::size_t>(surveyChunkBlocks) * fftLength);
      chunk.powers.resize(static_cast<std::size_t>(surveyChunkBlocks) * surveyBins);
    }
    workers_.reserve(static_cast<std::size_t>(jobs - 1));
    try {
      for (std::int32_t n = 1; n < jobs; ++n) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for (the system refused one): those there are, and the
      // calling thread, work the chunks all the same.
    }
  }

  ~ChunkRing() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  ChunkRing(const ChunkRing&) = delete;
  ChunkRing& operator=(const ChunkRing&) = delete;

  std::size_t size() const { return chunks_.size(); }
  Chunk& operator[](std::size_t at) { return chunks_[at]; }

  // Hands a filled chunk to the threads.
  void submit(std::size_t at) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      chunks_[at].state = ChunkState::pending;
      pending_.push_back(at);
    }
    wake_.notify_one();
  }

  // Waits until chunk `at` is worked out, working on waiting chunks meanwhile.
  void await(std::size_t at) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (chunks_[at].state != ChunkState::done) {
      if (!pending_.empty()) {
        takeAndWork(lock);
      } else {
        done_.wait(lock);
      }
    }
  }

  void release(std::size_t at) { chunks_[at].state = ChunkState::free; }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
      if (stopping_) return;
      takeAndWork(lock);
    }
  }

  // With the lock held: takes the oldest waiting chunk, works on it unlocked, marks it done.
  void takeAndWork(std::unique_lock<std::mutex>& lock) {
    Chunk& chunk = chunks_[pending_.front()];
    pending_.pop_front();
    chunk.state = ChunkState::working;
    lock.unlock();
    std::int32_t maxStep = 0;
    for (std::int32_t b = 0; b < chunk.blocks; ++b) {
      const std::uint8_t* block = chunk.bytes.data() + static_cast<std::ptrdiff_t>(b) * fftLength;
      maxStep = kernels_.largestStep(block, maxStep);
      kernels_.blockPowers(block, twiddles_, chunk.powers.data() + static_cast<std::ptrdiff_t>(b) * surveyBins);
    }
    chunk.maxStep = maxStep;
    lock.lock();
    chunk.state = ChunkState::done;
    done_.notify_all();
  }

  const TwiddleTable& twiddles_;
  const Kernels& kernels_;
  std::vector<Chunk> chunks_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a chunk waits, or the threads are to stop
  std::condition_variable done_;  // a chunk was worked out
  std::deque<std::size_t> pending_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

BlocksRead readBlocksOnThreads(ByteStream& wavUnit, SurveyEvents& events,
                               const TwiddleTable& twiddles, const Kernels& kernels,
                               SurveyReport& report, std::int32_t sampleLimit, std::int32_t jobs) {
  ChunkRing ring(twiddles, kernels, jobs);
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
