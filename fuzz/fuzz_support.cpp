#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <sstream>

#include "audio/audio_access.h"
#include "driver/program.h"
#include "format/packed_format.h"
#include "pack/packed_writer.h"

// A smaller quarantine than the default 256 MiB: the runs free their stream
// buffers by the thousand, and fresh pages for each took a quarter of the time. Freed
// memory still waits a while before it is handed out again. Eight frames of the stack
// where a block was allocated are kept rather than thirty: recording them was a part of
// every allocation, and eight still name the caller in a report.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16:malloc_context_size=8"; }

namespace quillo::fuzzing {

std::string Input::text(std::size_t length) {
  const std::size_t n = std::min(length, size_ - pos_);
  std::string part(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n;
  return part;
}

Bytes Input::bytes(std::size_t length) {
  const std::size_t n = std::min(length, size_ - pos_);
  Bytes part(data_ + pos_, data_ + pos_ + n);
  pos_ += n;
  return part;
}

namespace {

// std::nearbyint for |v| < 2^51 in the default rounding mode (to nearest, ties to even),
// without the library call: adding 1.5 * 2^52 leaves no fraction bits, and the sum is
// rounded as nearbyint rounds.
double nearest(double v) {
  constexpr double shift = 6755399441055744.0;  // 1.5 * 2^52
  return (v + shift) - shift;
}

// The recording of eight parameter bytes, made afresh.
Bytes makeRecording(const std::array<std::uint8_t, 8>& key) {
  const std::int32_t samples = 10240 + static_cast<std::int32_t>((key[0] | key[1] << 8) % 4096);
  const double frequency = 20.0 + (key[2] | key[3] << 8) % 3980;
  const double amplitude = 1.0 + key[4] % 127;
  const double noise = key[5] % 64;
  const std::int32_t keying = 1 + static_cast<std::int32_t>(key[6]) * 16;
  std::uint32_t state = 0x9e3779b9u ^ key[7];

  Bytes file(wavHeaderSize + static_cast<std::size_t>(samples), 0);
  // The tone by rotation, which is far cheaper than a cosine per sample.
  const double step = 2.0 * std::numbers::pi * frequency / 8000.0;
  const double stepRe = std::cos(step);
  const double stepIm = std::sin(step);
  double re = 1.0;
  double im = 0.0;
  // The tone is on for the first `keying` samples, off for the next, and so on: sample j
  // is on when (j / keying) is even.
  bool on = true;
  std::int32_t sinceSwitch = 0;
  std::uint8_t* out = file.data() + wavHeaderSize;
  for (std::int32_t j = 0; j < samples; ++j) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const double v = (on ? amplitude : 0.0) * re + noise * (state / 4294967296.0 - 0.5);
    const double b = std::clamp(nearest(v) + 128.0, 0.0, 255.0);
    out[j] = static_cast<std::uint8_t>(b);
    const double nextRe = re * stepRe - im * stepIm;
    im = re * stepIm + im * stepRe;
    re = nextRe;
    if (++sinceSwitch == keying) {
      sinceSwitch = 0;
      on = !on;
    }
  }
  return file;
}

}  // namespace

Bytes syntheticRecording(Input& in) {
  std::array<std::uint8_t, 8> key{};
  for (std::uint8_t& b : key) b = in.byte();
  // Most inputs the fuzzer makes keep the parameters of the one they came from, and the
  // tone's recurrence cost as much as a run: the last few recordings are kept.
  struct Kept {
    std::array<std::uint8_t, 8> key;
    Bytes file;
  };
  static std::array<Kept, 8> kept;
  static std::size_t next = 0;
  for (const Kept& k : kept) {
    if (!k.file.empty() && k.key == key) return k.file;
  }
  Kept& slot = kept[next];
  next = (next + 1) % kept.size();
  slot.key = key;
  slot.file = makeRecording(key);
  return slot.file;
}

namespace {

// The last blocks a table transformed, and their powers.
struct KeptPowers {
  static constexpr std::size_t blocks = 1024;
  struct Entry {
    std::uint64_t hash = 0;
    bool used = false;
    std::array<std::uint8_t, fftLength> bytes{};
    std::array<float, fftLength / 2> power{};
  };
  std::array<Entry, blocks> entries;
  std::size_t next = 0;
};

std::uint64_t hashBlock(const std::uint8_t* bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < fftLength; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    h = (h ^ word) * 1099511628211ull;
  }
  return h;
}

// Table 0 is the plain one, table 1 the fastest.
template <int table>
void keptBlockPowers(const std::uint8_t* bytes, const TwiddleTable& twiddles, float* power) {
  static KeptPowers kept;
  const Kernels& real = table == 0 ? plainKernels() : bestKernels();
  const std::uint64_t hash = hashBlock(bytes);
  for (const KeptPowers::Entry& e : kept.entries) {
    if (e.used && e.hash == hash && std::memcmp(e.bytes.data(), bytes, fftLength) == 0) {
      std::memcpy(power, e.power.data(), sizeof e.power);
      return;
    }
  }
  real.blockPowers(bytes, twiddles, power);
  KeptPowers::Entry& e = kept.entries[kept.next];
  kept.next = (kept.next + 1) % KeptPowers::blocks;
  e.used = true;
  e.hash = hash;
  std::memcpy(e.bytes.data(), bytes, fftLength);
  std::memcpy(e.power.data(), power, sizeof e.power);
}

template <int table>
const Kernels& keptKernels() {
  static const Kernels kernels = [] {
    Kernels k = table == 0 ? plainKernels() : bestKernels();
    k.blockPowers = &keptBlockPowers<table>;
    return k;
  }();
  return kernels;
}

}  // namespace

KernelChoice chooseKernels(bool fast) {
  return fast ? KernelChoice{&keptKernels<1>(), &keptKernels<0>()}
              : KernelChoice{&keptKernels<0>(), &keptKernels<1>()};
}

Ran runDialogue(MemoryFileSystem& files, const std::string& typed, const Kernels& kernels,
                bool withAudio) {
  std::istringstream in(typed);
  std::ostringstream out;
  std::ostringstream err;
  Ran ran;
  const std::unique_ptr<AudioAccess> audio = withAudio ? memoryAudio(files) : nullptr;
  ran.status = runProgram(in, out, err, files, kernels, audio.get());
  ran.out = out.str();
  ran.err = err.str();
  require(ran.status == 0 || ran.status == 1);
  require(ran.status == 0 || !ran.err.empty());  // a failure must be reported
  return ran;
}

const Bytes* bytesOf(MemoryFileSystem& files, const std::string& name) {
  const MemoryFile* file = files.find(name);
  return file ? &file->bytes : nullptr;
}

bool hasLine(const std::string& text, const std::string& line) {
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    const bool starts = at == 0 || text[at - 1] == '\n';
    const std::size_t end = at + line.size();
    const bool ends = end == text.size() || text[end] == '\n' ||
                      (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n');
    if (starts && ends) return true;
  }
  return false;
}

bool isPrefix(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

std::int32_t int32At(const Bytes& bytes, std::size_t offset) {
  std::array<std::uint8_t, 4> field{};
  for (std::size_t i = 0; i < 4; ++i) field[i] = bytes.at(offset + i);
  return decodeInt32(field);
}

std::int64_t rebuiltSizeAllowed(const Bytes& packed) {
  if (packed.size() < 4) return 0;
  return wavHeaderSize + std::max<std::int64_t>(int32At(packed, packed::sampleCountOffset), 0);
}

std::int64_t packedSizeAllowed(const Bytes& packed) {
  if (packed.size() <= static_cast<std::size_t>(packed::packModeOffset)) return -1;
  PackPlan plan;
  plan.narrowBand = packed[packed::packModeOffset] == packed::narrowMode;
  if (plan.narrowBand) {
    if (packed.size() < static_cast<std::size_t>(packed::narrowBodyOffset)) return -1;
    plan.packFactor = int32At(packed, packed::narrowPackFactorOffset);
    // The writer's factors: 4 ... 128, a power of two.
    require(plan.packFactor >= 4 && plan.packFactor <= packed::maxNarrowPackFactor &&
            (plan.packFactor & (plan.packFactor - 1)) == 0);
  } else {
    require(packed[packed::packModeOffset] == packed::wideMode);
    if (packed.size() <= static_cast<std::size_t>(packed::wideFactorOffset)) return -1;
    require(packed[packed::wideFactorOffset] == packed::wideFactorTwo);
  }
  return packedFileSize(plan, int32At(packed, packed::sampleCountOffset));
}

void requireUnpacksWhole(const Bytes& packed, const Bytes& sourceHeader, const Kernels& kernels) {
  MemoryFileSystem files;
  files.add("R.QLO", packed);
  files.setCreateLimit(createdFileLimit);
  const Ran ran = runDialogue(files, "R\n\n", kernels);
  require(ran.status == 0 && hasLine(ran.out, "Unpacking complete"));
  const Bytes* rebuilt = bytesOf(files, "R.WAV");
  require(rebuilt != nullptr);
  require(static_cast<std::int64_t>(rebuilt->size()) == rebuiltSizeAllowed(packed));
  require(sourceHeader.size() == static_cast<std::size_t>(wavHeaderSize) &&
          std::equal(sourceHeader.begin(), sourceHeader.end(), rebuilt->begin()));
}

}  // namespace quillo::fuzzing
