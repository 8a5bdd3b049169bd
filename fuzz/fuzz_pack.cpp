// Recordings through the survey and the packers, with a full disk or a read error where
// the input says, and the packed file checked against its own header and unpacked again.
//
// Layout of an input:
//   byte 0     bit 0: 1 for a synthetic recording, 0 for the rest of the input taken as
//              the .WAV file as it is; bits 1-3: the fault (see Fault below); bit 4: the
//              fast kernels for the first run (else the plain ones), the other table for
//              the second
//   bytes 1-2  where the fault strikes, taken modulo the size it may strike in
//   synthetic: bytes 3-4 length (10240 + n % 4096 samples), 5-6 frequency
//              (20 + n % 3980 Hz), 7 amplitude, 8 noise, 9 keying, 10 noise seed; the rest
//              is laid over the file's bytes from its first (header included) by XOR.
//
// Random bytes alone are nearly always refused as too wide, hence the synthetic tone.
// Every input runs with both kernel tables: without a fault the second run must give the
// same bytes and console output, with one the faulty run is held to the first. For a read
// error in the survey the first run is of the recording cut where the error strikes.
#include <algorithm>

#include "fuzz/fuzz_support.h"

namespace {

using namespace quillo;
using namespace quillo::fuzzing;

// Half the inputs run without a fault, and their packed file is unpacked again; the
// others run with one of these.
enum Fault : std::uint8_t {
  diskFull = 4,        // every created file holds at most n % (clean size + 1) bytes
  readErrorAt = 5,     // reads of the source fail at byte n % (its size + 1)
  readErrorLater = 6,  // ... after the whole source and then n % (its size + 1) bytes more
  bothLater = 7,       // readErrorLater, and the disk full before the file it leaves ends
};

struct Packing {
  Ran ran;
  bool created = false;
  Bytes packed;
  bool complete() const { return ran.status == 0 && hasLine(ran.out, "Packing complete"); }
};

Packing pack(const Bytes& wav, const Kernels& kernels, std::int64_t createLimit,
             std::int64_t errorAt, std::int64_t errorAfterTotal) {
  MemoryFileSystem files;
  MemoryFile& source = files.add("F.WAV", wav);
  source.readErrorAt = errorAt;
  source.readErrorAfterTotal = errorAfterTotal;
  files.setCreateLimit(createLimit);
  Packing p;
  p.ran = runDialogue(files, "F\n", kernels);
  if (const Bytes* packed = bytesOf(files, "F.QLO")) {
    p.created = true;
    p.packed = *packed;
  }
  // The source is only ever read.
  require(bytesOf(files, "F.WAV") && *bytesOf(files, "F.WAV") == wav);
  return p;
}

// What holds for every packed file, complete or cut short.
void requireWithinHeader(const Packing& p) {
  if (!p.created) return;
  const std::int64_t allowed = packedSizeAllowed(p.packed);
  if (allowed >= 0) require(static_cast<std::int64_t>(p.packed.size()) <= allowed);
  if (p.complete()) require(static_cast<std::int64_t>(p.packed.size()) == allowed);
}

bool diskFullReported(const Ran& ran) {
  return ran.status == 0 && (hasLine(ran.out, " Could not write to disk - disk full ?") ||
                             hasLine(ran.out, "File write error"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t mode = in.byte();
  const auto fault = static_cast<Fault>((mode >> 1) & 7);
  const std::uint32_t where = in.u16();
  Bytes wav;
  if (mode & 1) {
    wav = syntheticRecording(in);
    const Bytes overlay = in.rest();
    for (std::size_t i = 0; i < overlay.size() && i < wav.size(); ++i) wav[i] ^= overlay[i];
  } else {
    wav = in.bytes(wavHeaderSize + longestRecording);
  }
  const auto wavSize = static_cast<std::int64_t>(wav.size());

  const KernelChoice kernels = chooseKernels((mode & 16) != 0);
  const Kernels& first = *kernels.chosen;
  const Kernels& second = *kernels.other;

  // The run without a fault: of the recording, or for a read error in the survey of the
  // recording cut where the error strikes, which is what the faulty run must give.
  const auto readErrorPosition = static_cast<std::int64_t>(where % (wav.size() + 1));
  const Bytes cut = fault == readErrorAt ? Bytes(wav.begin(), wav.begin() + readErrorPosition) : Bytes();
  const Bytes& source = fault == readErrorAt ? cut : wav;

  // Without a fault every run that starts packing completes, and its file is whole.
  const Packing clean = pack(source, first, createdFileLimit, -1, -1);
  require(clean.ran.status == 0);
  requireWithinHeader(clean);
  require(clean.complete() == clean.created);
  if (clean.complete()) {
    require(int32At(clean.packed, 0) == static_cast<std::int64_t>(source.size()) - wavHeaderSize);
    const Bytes header(source.begin(), source.begin() + wavHeaderSize);
    require(std::equal(header.begin(), header.end(), clean.packed.begin() + 4));
    if (fault < diskFull) requireUnpacksWhole(clean.packed, header, first);
  }

  switch (fault) {
    default: {
      // The other kernels: the same bytes, the same dialogue.
      const Packing again = pack(wav, second, createdFileLimit, -1, -1);
      require(again.ran.out == clean.ran.out && again.created == clean.created &&
              again.packed == clean.packed);
      break;
    }
    case diskFull: {
      if (!clean.created) break;
      const auto limit = static_cast<std::int64_t>(where % (clean.packed.size() + 1));
      const Packing full = pack(wav, second, limit, -1, -1);
      requireWithinHeader(full);
      require(full.created && isPrefix(full.packed, clean.packed));
      if (limit < static_cast<std::int64_t>(clean.packed.size())) {
        // The disk takes bytes until it is full, and the run says that it is.
        require(static_cast<std::int64_t>(full.packed.size()) == limit);
        require(!full.complete() && diskFullReported(full.ran));
      } else {
        require(full.complete() && full.ran.out == clean.ran.out);
      }
      break;
    }
    case readErrorAt: {
      // A read error in the survey ends the samples there, as the end of the file would:
      // the faulty run gives what the clean run of the cut recording gave.
      const Packing failing = pack(wav, second, createdFileLimit, readErrorPosition, -1);
      requireWithinHeader(failing);
      require(failing.ran.status == clean.ran.status && failing.ran.out == clean.ran.out);
      require(failing.created == clean.created && failing.packed == clean.packed);
      break;
    }
    case readErrorLater:
    case bothLater: {
      // Reads fail in the packing pass, after the survey has read the whole source.
      const std::int64_t after = wavSize + where % (wav.size() + 1);
      const Packing failing = pack(wav, second, createdFileLimit, -1, after);
      requireWithinHeader(failing);
      require(failing.created == clean.created && isPrefix(failing.packed, clean.packed));
      if (clean.created && after < 2 * wavSize) {
        require(failing.ran.status == 1 && !failing.complete());
      } else {
        require(failing.packed == clean.packed && failing.ran.out == clean.ran.out);
      }
      if (fault != bothLater || !failing.created) break;
      // The disk fills before the bytes written ahead of the failed read end: that write
      // failed first, and it is what the run reports.
      const auto limit = static_cast<std::int64_t>(where * 7919u % (failing.packed.size() + 1));
      const Packing both = pack(wav, first, limit, -1, after);
      require(both.created && isPrefix(both.packed, failing.packed));
      if (limit < static_cast<std::int64_t>(failing.packed.size())) {
        require(static_cast<std::int64_t>(both.packed.size()) == limit);
        require(!both.complete() && diskFullReported(both.ran));
      }
      break;
    }
  }
  return 0;
}
