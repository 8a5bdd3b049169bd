#!/usr/bin/env python3
"""Plants small faults in the source one at a time and checks that the tests kill each.

Each fault is one edit of one file: a text that must occur exactly once, and what it
becomes. For each, the edit is applied, the optimised build in build/faults is brought up
to date, and the tests run until the first failure; then the file is restored. The run
fails when a fault survives (every test still passes), when a fault no longer applies
(its text is gone or ambiguous: the list must follow the code), or when the tree does not
build and pass before any fault is planted.

    tools/plant_faults.py [--jobs N] [--only SUBSTRING] [--list]
"""
import argparse
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "faults")

# (file, text, replacement, what the fault is)
FAULTS = [
    ("analysis/spectrum_survey.cpp",
     "const std::int32_t edgeMargin = (coreHighBin - coreLowBin) / 4;",
     "const std::int32_t edgeMargin = (coreHighBin - coreLowBin) / 3;",
     "the survey's edge margin a third of the core instead of a quarter"),
    ("analysis/spectrum_survey.cpp",
     "sumLimit = maxima.sumMax / 20.0f;",
     "sumLimit = maxima.sumMax / 19.0f;",
     "the limit outside the passband 1/19 of the summed maximum instead of 1/20"),
    ("analysis/spectrum_survey.cpp",
     "peakLimit = maxima.peakMax / 20.0f;",
     "peakLimit = maxima.peakMax / 19.0f;",
     "the limit outside the passband 1/19 of the peak maximum instead of 1/20"),
    ("analysis/spectrum_survey.cpp",
     "const float coreLimit = maxima.sumMax / 40.0f;",
     "const float coreLimit = maxima.sumMax / 41.0f;",
     "the core's limit 1/41 instead of 1/40"),
    ("kernels/twiddle_table.cpp",
     "table.stageCos[at] = h == 512 ? table.cosine[t] : table.sine[t + 256];",
     "table.stageCos[at] = table.sine[t + 256];",
     "stage 10 of the transform takes its cosines from the sine table"),
    ("kernels/narrow_pack.cpp",
     "const double b = std::trunc(r + silenceByte);",
     "const double b = std::round(r + silenceByte);",
     "the narrow-band packer rounds its bytes instead of truncating them"),
    ("kernels/narrow_unpack.cpp",
     "const double level = std::trunc(double{y} + zeroLevel);",
     "const double level = std::trunc(double{y} + zeroLevel + 0.5);",
     "the narrow-band unpacker rounds its bytes instead of truncating them"),
    ("kernels/smooth_pairs.cpp",
     "out[o] = static_cast<std::uint8_t>((source[2 * o] + 2 * source[2 * o + 1] + source[2 * o + 2]) / 4);",
     "out[o] = static_cast<std::uint8_t>((2 * source[2 * o] + source[2 * o + 1] + source[2 * o + 2]) / 4);",
     "the wide-band smoothing weighs the wrong sample twice"),
    ("unpack/packed_reader.cpp",
     "return std::int64_t{centerBin} + std::int64_t{shiftHz} * fftLength / sampleRateHz;",
     "return std::int64_t{centerBin} + (std::int64_t{shiftHz} * fftLength + sampleRateHz / 2) / sampleRateHz;",
     "a shift is rounded to the nearest bin instead of truncated"),
    ("format/packed_format.h",
     "inline constexpr std::int32_t narrowTailSize = 4;",
     "inline constexpr std::int32_t narrowTailSize = 2;",
     "the narrow band's tail of two zero pairs cut to one"),
    ("format/crc32.cpp",
     "for (int bit = 0; bit < 8; ++bit) r = (r & 1u) ? (r >> 1) ^ 0xEDB88320u : r >> 1;",
     "for (int bit = 0; bit < 8; ++bit) r = (r & 1u) ? (r >> 1) ^ 0xEDB88321u : r >> 1;",
     "the CRC-32's polynomial off by its lowest bit"),
    ("format/footer.cpp",
     "    default:\n      ++f.skippedFields;\n      return true;",
     "    default:\n      ++f.skippedFields;\n      return false;",
     "a footer field of a tag the reader does not know damages the footer"),
    ("format/integrity.cpp",
     "    samples = stored / 2 * layout.factor;",
     "    samples = (stored + 1) / 2 * layout.factor;",
     "a truncated narrow band counts its half pair as readable"),
    ("format/integrity.cpp",
     "        layout.factor == 2 ? n / 2 : 1 + (n + layout.factor - 1) / layout.factor;",
     "        layout.factor == 2 ? (n + 1) / 2 : 1 + (n + layout.factor - 1) / layout.factor;",
     "a wide band of an odd count is taken to need a stored byte more than it has"),
    ("pack/signal_findings.cpp",
     "burst = peak > sum;",
     "burst = sum > peak;",
     "a steady signal outside the passband taken for a burst, and a burst for a signal"),
    ("pack/signal_findings.cpp",
     "for (std::int32_t reach : {90, 45, 20}) {",
     "for (std::int32_t reach : {80, 45, 20}) {",
     "the suggested band reaches 80 Hz either side of the signal instead of 90"),
    ("pack/band_survey.cpp",
     "b.scan.rmsSteps() < 2.0 * roundingRmsSteps(filter.band)",
     "b.scan.rmsSteps() < 1.0 * roundingRmsSteps(filter.band)",
     "a band is too weak below once the rounding's rms instead of twice"),
    ("cli/unpack_command.cpp",
     "if (damaged && !run.inv.salvage) return failed(",
     "if (damaged && run.inv.salvage) return failed(",
     "unpack rebuilds a damaged file unless --salvage is given"),
    ("cli/pack_command.cpp",
     "    crc_ = crc32Update(crc_, src, size);",
     "    crc_ = crc32Update(crc_, src, size > 1 ? size - 1 : size);",
     "pack's checksum leaves out the last byte of each write"),
    ("cli/pending_result.cpp",
     "if (!stream_.close()) {",
     "if ((stream_.close(), false)) {",
     "a failed final close is ignored before the result is published"),
    ("cli/json_writer.cpp",
     "if (c == '\"' || c == '\\\\') {",
     "if (c == '\"') {",
     "JSON strings leave backslashes unescaped"),
    ("plot/picture_layout.h",
     "inline constexpr double xOfBin(double bin) { return xOfHz((bin - 1.0) * binHz); }",
     "inline constexpr double xOfBin(double bin) { return xOfHz(bin * binHz); }",
     "the picture places bin n at term n instead of n - 1"),
    ("CMakeLists.txt",
     "target_link_libraries(quillo_unpack PUBLIC quillo_analysis)",
     "target_link_libraries(quillo_unpack PUBLIC quillo_analysis quillo_pack)",
     "the unpacker's library links the packer's"),
]


def run(cmd, quiet=True):
    out = subprocess.DEVNULL if quiet else None
    return subprocess.run(cmd, cwd=ROOT, stdout=out, stderr=out).returncode


def configure():
    return run(["cmake", "-S", ".", "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                "-DQUILLO_BENCHMARKS=OFF", "-DCMAKE_COMPILE_WARNING_AS_ERROR=OFF"])


def build(jobs):
    return run(["cmake", "--build", BUILD, "-j", str(jobs)])


def tests_pass(jobs):
    return run(["ctest", "--test-dir", BUILD, "-j", str(jobs), "--stop-on-failure",
                "--timeout", "300"]) == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--jobs", type=int, default=max(1, min(os.cpu_count() or 1, 8)))
    parser.add_argument("--only", default="", help="only the faults whose text holds this")
    parser.add_argument("--list", action="store_true", help="list the faults and stop")
    args = parser.parse_args()

    faults = [f for f in FAULTS if args.only in f[3] or args.only in f[0]]
    if args.list:
        for path, _, _, what in faults:
            print(f"{path}: {what}")
        return 0

    # Every edit must apply to the code as it is, before anything is built.
    stale = []
    for path, text, _, what in faults:
        with open(os.path.join(ROOT, path), encoding="utf-8") as f:
            count = f.read().count(text)
        if count != 1:
            stale.append(f"{path}: {what}: its text occurs {count} times")
    if stale:
        print("faults that no longer apply:\n  " + "\n  ".join(stale))
        return 1

    if configure() != 0 or build(args.jobs) != 0:
        print("the tree does not build before any fault is planted")
        return 1
    if not tests_pass(args.jobs):
        print("the tests fail before any fault is planted")
        return 1

    survivors = []
    for number, (path, text, replacement, what) in enumerate(faults, 1):
        full = os.path.join(ROOT, path)
        with open(full, encoding="utf-8") as f:
            original = f.read()
        started = time.monotonic()
        try:
            with open(full, "w", encoding="utf-8") as f:
                f.write(original.replace(text, replacement, 1))
            if build(args.jobs) != 0:
                verdict = "killed (does not build)"
            elif tests_pass(args.jobs):
                verdict = "SURVIVED"
                survivors.append(f"{path}: {what}")
            else:
                verdict = "killed"
        finally:
            with open(full, "w", encoding="utf-8") as f:
                f.write(original)
            # The restored file is older than what was just built from the fault.
            os.utime(full, None)
        print(f"[{number}/{len(faults)}] {verdict:24} {path}: {what} "
              f"({time.monotonic() - started:.0f} s)", flush=True)

    # Leave the build as the tree is.
    build(args.jobs)
    if survivors:
        print("planted faults that no test noticed:\n  " + "\n  ".join(survivors))
        return 1
    print(f"{len(faults)} passed, 0 failed: every planted fault was killed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
