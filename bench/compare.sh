#!/usr/bin/env bash
# Times QUILLO against the tools people would use instead, on a one-hour recording.
#
#   bench/compare.sh [SECONDS] [RUNS]
#
# Builds the optimised binary, writes a narrow-band (keyed carrier, packed at factor 32),
# a wider narrow-band (1000 to 1600 Hz, packed at factor 4) and a wide-band (650 to
# 1500 Hz) recording of SECONDS (default 3600) seconds, and runs each command
# RUNS times (default 5), round after round, printing the median wall time, its ratio to
# sox resampling the same file to 4000 Hz, and the peak resident memory of every QUILLO
# run. Then the same for a recording as people make them, 48 kHz 16-bit stereo of SECONDS
# seconds, which `quillo pack` converts as it packs, beside sox converting it to 8000 Hz
# 8-bit mono. Then `quillo pack` of the keyed recording beside bench/fftw_pass, an
# optimised FFT library's complex transform with the survey's power sums over the same
# file, each as a whole process (built where libfftw3-dev is installed, which this script
# installs where it can). Then the targets of the fast build: an hour of 12 kHz 16-bit
# mono beside sox converting it; the start-up, `quillo --version` and packing the 5-second
# example, and the tone hour (an hour of a steady 700 Hz tone) on 4 cores (taskset -c
# 0-3), each beside the program that QUILLO_BASELINE names (an older build, e.g. of
# commit eecd6e5, when it is set) and the tone hour beside fftw_pass as well, whole
# processes timed by hyperfine. It ends with the peak memory of packing a 10-minute, a
# 1-hour and a 10-hour classic recording, and a 10-minute 48 kHz stereo one.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}
runs=${2:-5}

missing=()
command -v sox >/dev/null || missing+=(sox)
command -v flac >/dev/null || missing+=(flac)
[ -x /usr/bin/time ] || missing+=(time)
[ -e /usr/include/fftw3.h ] || missing+=(libfftw3-dev)
command -v hyperfine >/dev/null || missing+=(hyperfine)
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake --workflow --preset build >/dev/null
bin=$PWD/build/release/quillo
gen=$PWD/build/release/make_examples
fftw_pass=$PWD/build/release/bench/fftw_pass
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$gen" --long "$seconds")

python3 - "$work" "$bin" "$runs" "$gen" "$seconds" "$fftw_pass" "${QUILLO_BASELINE:-}" "$PWD/examples/keyed.WAV" <<'PY'
import json, os, shutil, statistics, subprocess, sys, time

work, binary, runs, generator = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
seconds, fftw_pass, baseline, example = int(sys.argv[5]), sys.argv[6], sys.argv[7], sys.argv[8]

RSS_FILE = os.path.join(work, "rss")

def load():
    """The load averages over 1, 5 and 15 minutes, for the figures taken beside them."""
    return "load " + " ".join(f"{x:.1f}" for x in os.getloadavg())

def run(cmd, cwd, stdin=b""):
    """Wall time of one run of cmd, and the peak resident memory (KiB) of a QUILLO run.

    The memory is taken by GNU time: the kernel counts a child's memory from before its
    exec too, so measuring from this Python process would add Python's own."""
    measured = isinstance(cmd, list) and cmd[0] == binary
    if measured:
        cmd = ["/usr/bin/time", "-f", "%M", "-o", RSS_FILE] + cmd
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, shell=isinstance(cmd, str))
    proc.stdin.write(stdin)
    proc.stdin.close()
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        raise SystemExit(f"{cmd} failed with status {status}")
    rss = int(open(RSS_FILE).read().split()[-1]) if measured else usage.ru_maxrss
    return elapsed, rss

def measure_group(entries):
    """Runs every entry once per round, round after round, so that a machine whose speed
    drifts affects them all alike; returns (name, median time, peak memory) per entry."""
    times = {name: [] for name, *_ in entries}
    peaks = {name: 0 for name, *_ in entries}
    for _ in range(runs):
        for name, setup, cmd, cwd, stdin in entries:
            setup()
            t, rss = run(cmd, cwd, stdin)
            times[name].append(t)
            peaks[name] = max(peaks[name], rss)
    return [(name, statistics.median(times[name]), peaks[name]) for name, *_ in entries]

def fresh(folder, files):
    def setup():
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for source, target in files:
            shutil.copy(source, os.path.join(folder, target))
    return setup

rows = []
for kind, band, label in (("keyed", "650-750", "keyed"), ("band", "1000-1600", "factor 4"),
                          ("wide", "650-1500", "wide")):
    src = os.path.join(work, f"{kind}-long.WAV")
    pack_dir = os.path.join(work, "pack")
    unpack_dir = os.path.join(work, "unpack")
    # One packing run first, for the packed file that the unpacking runs read.
    fresh(pack_dir, [(src, "REC.WAV")])()
    run([binary], pack_dir, b"REC\n")
    packed = os.path.join(work, f"{kind}.QLO")
    shutil.copy(os.path.join(pack_dir, "REC.QLO"), packed)
    tools = os.path.join(work, "tools")
    os.makedirs(tools, exist_ok=True)
    nothing = lambda: None
    group = measure_group([
        (f"quillo pack ({label})", fresh(pack_dir, [(src, "REC.WAV")]), [binary], pack_dir, b"REC\n"),
        (f"quillo unpack ({label})", fresh(unpack_dir, [(packed, "REC.QLO")]), [binary], unpack_dir, b"REC\n\n"),
        ("sox resample to 4000 Hz", nothing, ["sox", src, "-r", "4000", "out.wav"], tools, b""),
        (f"sox band-pass {band} Hz + resample", nothing,
         ["sox", src, "-r", "4000", "out.wav", "sinc", band], tools, b""),
        ("flac encode", nothing, ["flac", "-s", "-f", "-o", "out.flac", src], tools, b""),
        ("cat (I/O floor)", nothing, f"cat '{src}' > /dev/null", tools, b""),
    ])
    rows.append((group, 2))

def stereo_recording(path, secs):
    """A 710 Hz carrier in 48 kHz 16-bit stereo, as sox writes it."""
    subprocess.run(["sox", "-n", "-r", "48000", "-b", "16", "-c", "2", path,
                    "synth", str(secs), "sine", "710", "vol", "0.3"], check=True)

# Converted on the way in: the source stays where it is, each run writes out.QLO anew.
stereo = os.path.join(work, "stereo.wav")
stereo_recording(stereo, seconds)
convert_dir = os.path.join(work, "convert")
os.makedirs(convert_dir)
def no_result():
    for name in ("out.QLO", "out.wav"):
        try:
            os.remove(os.path.join(convert_dir, name))
        except FileNotFoundError:
            pass
def with_baseline(entries, words):
    """The entries, and the same run of the baseline build (QUILLO_BASELINE) where it is set."""
    if baseline:
        entries.append(("baseline " + entries[0][0], no_result, [baseline] + words, convert_dir, b""))
    return entries

converted = measure_group(with_baseline([
    ("quillo pack (48 kHz 16-bit stereo)", no_result,
     [binary, "pack", "-q", "-o", "out.QLO", stereo], convert_dir, b""),
    ("sox -r 8000 -b 8 -c 1", no_result,
     ["sox", stereo, "-r", "8000", "-b", "8", "-c", "1", "out.wav"], convert_dir, b""),
    ("cat (I/O floor)", no_result, f"cat '{stereo}' > /dev/null", convert_dir, b""),
], ["pack", "-q", "-o", "out.QLO", stereo]))

def table(title, groups):
    print(f"{title} ({load()} after)")
    print(f"{'command':42} {'median s':>9} {'/ sox':>7} {'peak RSS':>10}")
    for group, reference in groups:
        sox = group[reference][1]
        for name, t, rss in group:
            memory = f"{rss / 1024:.1f} MiB" if name.startswith("quillo") else ""
            print(f"{name:42} {t:9.3f} {t / sox:7.2f} {memory:>10}")

size_mb = os.path.getsize(os.path.join(work, "keyed-long.WAV")) / 1e6
table(f"recording: {size_mb:.1f} MB, median of {runs} runs", rows)
stereo_mb = os.path.getsize(stereo) / 1e6
table(f"recording: {stereo_mb:.1f} MB, 48 kHz 16-bit stereo, median of {runs} runs",
      [(converted, 1)])
os.remove(stereo)

# The whole packing run against the library's transform of the same blocks, each as one
# process: reading, transforming and summing the powers is the floor of the survey.
keyed = os.path.join(work, "keyed-long.WAV")
if os.access(fftw_pass, os.X_OK):
    whole_dir = os.path.join(work, "whole")
    os.makedirs(whole_dir)
    def no_packed():
        try:
            os.remove(os.path.join(whole_dir, "out.QLO"))
        except FileNotFoundError:
            pass
    # Both passes plan without measuring; quillo info is set against the real-input
    # transform, which is all a survey needs, and quillo pack against the complex one.
    (_, pack_time, _), (_, info_time, _), (_, fftw_time, _), (_, real_time, _) = measure_group([
        ("quillo pack (keyed)", no_packed, [binary, "pack", "-q", "-o", "out.QLO", keyed],
         whole_dir, b""),
        ("quillo info (keyed)", no_packed, [binary, "info", keyed], whole_dir, b""),
        # Under GNU time as well, as every QUILLO run is.
        ("fftw_pass complex (keyed)", no_packed,
         ["/usr/bin/time", "-f", "%M", "-o", RSS_FILE, fftw_pass, keyed], whole_dir, b""),
        ("fftw_pass --real (keyed)", no_packed,
         ["/usr/bin/time", "-f", "%M", "-o", RSS_FILE, fftw_pass, "--real", keyed],
         whole_dir, b""),
    ])
    print(f"whole process, median of {runs} runs, plans made without measuring ({load()}): "
          f"quillo pack {pack_time:.3f} s / fftw_pass complex {fftw_time:.3f} s = "
          f"{pack_time / fftw_time:.2f}; quillo info {info_time:.3f} s / fftw_pass --real "
          f"{real_time:.3f} s = {info_time / real_time:.2f}")
else:
    print("whole process against fftw_pass: not built (no libfftw3-dev)")

# An hour of 12 kHz 16-bit mono, converted on the way in, beside sox converting it.
mono = os.path.join(work, "mono.wav")
subprocess.run(["sox", "-n", "-r", "12000", "-b", "16", "-c", "1", mono,
                "synth", str(seconds), "sine", "710", "vol", "0.3"], check=True)
mono_group = measure_group(with_baseline([
    ("quillo pack (12 kHz 16-bit mono)", no_result,
     [binary, "pack", "-q", "-o", "out.QLO", mono], convert_dir, b""),
    ("sox -r 8000 -b 8 -c 1", no_result,
     ["sox", mono, "-r", "8000", "-b", "8", "-c", "1", "out.wav"], convert_dir, b""),
], ["pack", "-q", "-o", "out.QLO", mono]))
table(f"recording: {os.path.getsize(mono) / 1e6:.1f} MB, 12 kHz 16-bit mono, median of {runs} runs",
      [(mono_group, 1)])
os.remove(mono)

def hyperfine(commands, prepare, rounds, warmup, cwd):
    """Mean wall time of each command (a list of words) as a whole process, by hyperfine."""
    out = os.path.join(work, "hyperfine.json")
    subprocess.run(["hyperfine", "-N", "-w", str(warmup), "-r", str(rounds), "-p", prepare,
                    "--export-json", out] + [" ".join(c) for c in commands],
                   cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return [r["mean"] for r in json.load(open(out))["results"]]

# Start-up and the tone hour, beside the baseline build and the library's transform.
fast_dir = os.path.join(work, "fast")
os.makedirs(fast_dir)
shutil.copy(example, os.path.join(fast_dir, "keyed.WAV"))
tone = os.path.join(fast_dir, "tone.WAV")
subprocess.run(["sox", "-n", "-r", "8000", "-b", "8", "-c", "1", tone,
                "synth", str(seconds), "sine", "700", "vol", "0.4"], check=True)
programs = [("quillo", binary)] + ([("baseline", baseline)] if baseline else [])
rm = f"rm -f {fast_dir}/out.QLO"
# The same small pack into memory (/dev/shm), where a sync costs nothing, beside the one
# into this script's folder (on the file system of /tmp), where each result is synced
# before it is named.
shm = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
shm_out = os.path.join(shm, f"quillo-compare-{os.getpid()}.QLO") if shm else None
if shm_out:
    rm += f" {shm_out}"
print(f"whole processes by hyperfine (means; 4 cores: taskset -c 0-3; {load()})")
for label, words, rounds in (
        ("--version", lambda b: [b, "--version"], 200),
        ("pack of the 5-second example", lambda b: [b, "pack", "-q", "-o", "out.QLO", "keyed.WAV"], 200),
        ("  the same into /dev/shm",
         lambda b: [b, "pack", "-q", "-o", shm_out, "keyed.WAV"], 200 if shm else 0),
        ("pack of the tone hour, 4 cores",
         lambda b: ["taskset", "-c", "0-3", b, "pack", "-q", "-o", "out.QLO", "tone.WAV"], 3 * runs)):
    if rounds == 0:
        continue
    commands = [words(b) for _, b in programs]
    if label.startswith("pack of the tone") and os.access(fftw_pass, os.X_OK):
        commands.append(["taskset", "-c", "0-3", fftw_pass, "tone.WAV"])
    means = hyperfine(commands, rm, rounds, 3, fast_dir)
    line = f"{label:32} quillo {means[0] * 1000:8.2f} ms"
    if baseline:
        line += f"   baseline {means[1] * 1000:8.2f} ms   ratio {means[0] / means[1]:.2f}"
    if len(means) > len(programs):
        line += f"   fftw_pass complex {means[-1] * 1000:.2f} ms   ratio {means[0] / means[-1]:.2f}"
    print(line)
shutil.rmtree(fast_dir)
if shm_out and os.path.exists(shm_out):
    os.remove(shm_out)

# Peak memory does not grow with the length of the recording.
for label, secs in (("10 minutes", 600), ("1 hour", 3600), ("10 hours", 36000)):
    folder = os.path.join(work, f"memory-{secs}")
    os.makedirs(folder)
    subprocess.run([generator, "--long", str(secs)], cwd=folder, check=True)
    os.rename(os.path.join(folder, "keyed-long.WAV"), os.path.join(folder, "REC.WAV"))
    os.remove(os.path.join(folder, "wide-long.WAV"))
    os.remove(os.path.join(folder, "band-long.WAV"))
    t, rss = run([binary], folder, b"REC\n")
    print(f"peak RSS packing {label}: {rss / 1024:.1f} MiB ({t:.2f} s, {load()})")
    shutil.rmtree(folder)
folder = os.path.join(work, "memory-stereo")
os.makedirs(folder)
stereo_recording(os.path.join(folder, "rec.wav"), 600)
t, rss = run([binary, "pack", "-q", "rec.wav"], folder)
print(f"peak RSS packing 10 minutes of 48 kHz stereo: {rss / 1024:.1f} MiB ({t:.2f} s)")
shutil.rmtree(folder)
PY
