// Arbitrary .QLO bytes and an arbitrary frequency-shift reply through the whole program,
// with a full disk or a read error where the input says. The rebuilt file never exceeds
// what the packed header allows, is exactly that when the run completes, and a faulty run
// leaves a prefix of what the same run without the fault writes. A second run without a
// fault, through the other kernel table, gives the same bytes and console output; a
// full disk before the end of what the first run wrote is what a faulty run reports,
// even when the packed file ends early after it.
//
// The footer reader runs on the same bytes: whole or in pieces it gives the same report,
// never says more samples are readable than the header holds, and reads back what it
// read; and a file whose footer checks unpacks in the dialogue exactly as the same file
// without its footer.
//
// Layout of an input:
//   byte 0     the reply's length, modulo 16
//   byte 1     bits 0-2, the fault: 0 to 4 none, 5 a full disk, 6 a read error, 7 both;
//              bit 3: the fast kernels for the first run (else the plain ones), the
//              other table for the second
//   bytes 2-3  where the disk fills, modulo (the clean run's file size + 1)
//   bytes 4-5  where reads of the packed file fail, modulo (its size + 1)
//   the reply, then the packed file.
#include "format/integrity.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace quillo;
using namespace quillo::fuzzing;

struct Unpacking {
  Ran ran;
  bool created = false;
  Bytes rebuilt;
  bool complete() const { return ran.status == 0 && hasLine(ran.out, "Unpacking complete"); }
};

Unpacking unpack(const Bytes& packed, const std::string& typed, const Kernels& kernels,
                 std::int64_t createLimit, std::int64_t errorAt) {
  MemoryFileSystem files;
  files.add("F.QLO", packed).readErrorAt = errorAt;
  files.setCreateLimit(createLimit);
  Unpacking u;
  u.ran = runDialogue(files, typed, kernels);
  if (const Bytes* rebuilt = bytesOf(files, "F.WAV")) {
    u.created = true;
    u.rebuilt = *rebuilt;
  }
  require(bytesOf(files, "F.QLO") && *bytesOf(files, "F.QLO") == packed);
  // What the header allows, and all of it when the run says it is done.
  const std::int64_t allowed = rebuiltSizeAllowed(packed);
  require(static_cast<std::int64_t>(u.rebuilt.size()) <= allowed);
  if (u.complete()) {
    require(u.created && static_cast<std::int64_t>(u.rebuilt.size()) == allowed);
    require(std::equal(u.rebuilt.begin(), u.rebuilt.begin() + wavHeaderSize, packed.begin() + 4));
  }
  return u;
}

// The integrity check of `packed`, whole and in pieces of `piece` bytes.
IntegrityReport checkFooter(const Bytes& packed, std::size_t piece) {
  const IntegrityReport whole = checkIntegrity(packed.data(), packed.size());
  IntegrityScanner scanner;
  for (std::size_t at = 0; at < packed.size(); at += piece) {
    scanner.feed(packed.data() + at, std::min(piece, packed.size() - at));
  }
  const IntegrityReport pieces = scanner.finish();
  require(pieces.verdict == whole.verdict && pieces.dataEnd == whole.dataEnd &&
          pieces.dataCrc == whole.dataCrc && pieces.footer == whole.footer &&
          pieces.readableSamples == whole.readableSamples);
  require(whole.fileSize == packed.size() && whole.dataEnd <= whole.fileSize);
  require(whole.readableSamples >= 0 &&
          whole.readableSamples <= std::max<std::int64_t>(whole.layout.sampleCount, 0));
  if (whole.footer) {
    // What was read is written again and read back the same (unknown fields aside).
    PackedFooter known = *whole.footer;
    known.version = footer::version;
    known.skippedFields = 0;
    const Bytes again = encodeFooter(known);
    FooterProblem problem;
    const std::optional<PackedFooter> reread = decodeFooter(again.data(), again.size(), problem);
    require(reread && *reread == known);
  }
  return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::size_t replyLength = in.byte() % 16;
  const std::uint8_t mode = in.byte();
  const int choice = mode % 8;
  const int fault = choice < 5 ? 0 : choice - 4;
  const KernelChoice kernels = chooseKernels((mode & 8) != 0);
  const std::uint32_t fullAt = in.u16();
  const std::uint32_t errorAt = in.u16();
  const std::string typed = "F\n" + in.text(replyLength) + "\n";
  const Bytes packed = in.rest();

  const Unpacking clean = unpack(packed, typed, *kernels.chosen, createdFileLimit, -1);
  const IntegrityReport report = checkFooter(packed, fullAt % 251 + 1);
  if (fault == 0 && report.verdict == Integrity::checksumOk) {
    const Bytes classic(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(report.dataEnd));
    const Unpacking without = unpack(classic, typed, *kernels.chosen, createdFileLimit, -1);
    require(without.ran.status == clean.ran.status && without.ran.out == clean.ran.out &&
            without.created == clean.created && without.rebuilt == clean.rebuilt);
  }
  if (fault == 0) {
    const Unpacking again = unpack(packed, typed, *kernels.other, createdFileLimit, -1);
    require(again.ran.status == clean.ran.status && again.ran.out == clean.ran.out &&
            again.created == clean.created && again.rebuilt == clean.rebuilt);
    return 0;
  }

  const std::int64_t limit =
      fault & 1 ? static_cast<std::int64_t>(fullAt % (clean.rebuilt.size() + 1)) : createdFileLimit;
  const std::int64_t readError =
      fault & 2 ? static_cast<std::int64_t>(errorAt % (packed.size() + 1)) : -1;
  const Unpacking faulty = unpack(packed, typed, *kernels.other, limit, readError);
  require(faulty.created == clean.created && isPrefix(faulty.rebuilt, clean.rebuilt));
  if (fault == 1 && limit < static_cast<std::int64_t>(clean.rebuilt.size())) {
    // The disk takes bytes until it is full; that write failed first, whatever came
    // after it in the clean run, and the run says so.
    require(static_cast<std::int64_t>(faulty.rebuilt.size()) == limit && !faulty.complete());
    require(faulty.ran.status == 0 &&
            (hasLine(faulty.ran.out, " Could not write to disk - disk full ?") ||
             hasLine(faulty.ran.out, "Could not write to WAV file")));
  }
  if (faulty.complete()) require(faulty.rebuilt == clean.rebuilt);
  return 0;
}
