#pragma once

// What the fuzz targets share: a reader of the input's bytes, whole runs of the dialogue
// and of the command line in memory, and the sizes a packed or rebuilt file may have.
// An invariant that does not hold stops the target with __builtin_trap(), which
// libFuzzer reports as a crash and keeps the input of.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/wav_source.h"
#include "io/memory_file_system.h"
#include "kernels/kernels.h"

namespace quillo::fuzzing {

using Bytes = std::vector<std::uint8_t>;

// Files the program creates may grow to this size; beyond it the disk is full. This
// keeps a crafted sample count from filling the fuzzer's memory and its time.
inline constexpr std::int64_t createdFileLimit = 16 * 1024;

// The longest recording a pack input makes: the survey needs ten blocks of 1024 samples,
// and a few more reach every outcome and every tail of the packers' batches.
inline constexpr std::int32_t longestRecording = 14 * 1024;

inline void require(bool holds) {
  if (!holds) __builtin_trap();
}

// The input, taken from the front: fixed fields first, the rest as a payload. Past its
// end every byte reads as 0.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint32_t u16() {
    const std::uint32_t low = byte();
    return low | static_cast<std::uint32_t>(byte()) << 8;
  }
  // Up to `length` bytes, fewer where the input ends.
  std::string text(std::size_t length);
  Bytes bytes(std::size_t length);
  Bytes rest() { return bytes(size_ - pos_); }
  std::size_t left() const { return size_ - pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A recording of a keyed tone in noise, from eight bytes of the input: length
// (10240 + n % 4096 samples, two bytes), frequency (20 + n % 3980 Hz, two bytes),
// amplitude, noise, keying and the noise's seed. Its header is all zero bytes.
Bytes syntheticRecording(Input& in);

// The outcome of one run in memory.
struct Ran {
  int status = 0;
  std::string out;
  std::string err;
};

// The kernel tables an input chooses between: the plain ones, or the fastest this
// machine runs. Every table must give the same bytes and the same console output.
struct KernelChoice {
  const Kernels* chosen;
  const Kernels* other;
};
// The tables are plainKernels() and bestKernels() but for one thing: the powers of a block
// of 1024 bytes that the same table has already transformed (in this input or one before)
// are those it gave then. The transform is a pure function of the bytes, checked by ASan
// and UBSan the first time, and the fuzzer's inputs mostly keep the recording of the one
// they came from: transforming it again found nothing and took most of every run. Each
// table still transforms every block it has not seen, so the tables are still compared.
KernelChoice chooseKernels(bool fast);

// The classic dialogue on `files` with `typed` as its console input, and with the audio
// front end for recordings it would misread when `withAudio`. Checks what every run must
// keep: exit status 0 or 1, and a report on the error output for 1.
Ran runDialogue(MemoryFileSystem& files, const std::string& typed, const Kernels& kernels,
                bool withAudio = false);

// The bytes of a file in `files`, or null.
const Bytes* bytesOf(MemoryFileSystem& files, const std::string& name);

// True when `text` holds `line` as a whole line (ended by "\r\n" or "\n").
bool hasLine(const std::string& text, const std::string& line);

bool isPrefix(const Bytes& part, const Bytes& whole);

// Header fields, read straight from the bytes of a packed file.
std::int32_t int32At(const Bytes& bytes, std::size_t offset);

// The size a rebuilt .WAV may reach: the header and max(count, 0) samples, where the
// packed file holds a sample count; 0 where it does not.
std::int64_t rebuiltSizeAllowed(const Bytes& packed);

// The size of a packed file whose header names its mode (and factor): what packedFileSize
// gives for its plan and count; -1 when the header is not all there.
std::int64_t packedSizeAllowed(const Bytes& packed);

// Unpacks a packed file with the dialogue (no shift) in a folder of its own and checks the
// round trip: it completes, and the rebuilt file is the source's header and `sampleCount`
// samples.
void requireUnpacksWhole(const Bytes& packed, const Bytes& sourceHeader, const Kernels& kernels);

}  // namespace quillo::fuzzing
