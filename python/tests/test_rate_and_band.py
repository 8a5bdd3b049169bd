"""Samples of other types and rates (rate=, channel=) and one band of a busy recording
(band=), each against what the real program writes for the same samples in a WAV file
that this test writes itself, read from standard input (so without name nor time).

Run with QUILLO_BINARY (the program) and QUILLO_AUDIO_PLUGIN (its audio plug-in) set, as
CTest sets them, besides what test_quillo needs."""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

import numpy as np

import quillo
from test_quillo import strongest_hz

BINARY = os.environ.get("QUILLO_BINARY")
PLUGIN = os.environ.get("QUILLO_AUDIO_PLUGIN")


def tone(rate, seconds, parts, channels=None):
    """float64 samples of steady tones: parts are (hertz, amplitude); with channels, a 2-D
    array whose column c holds the tones scaled by 1 / (c + 1)."""
    t = np.arange(int(rate * seconds)) / rate
    x = sum(a * np.sin(2 * np.pi * hz * t) for hz, a in parts)
    if channels is None:
        return x
    return np.stack([x / (c + 1) for c in range(channels)], axis=1)


def as_int16(x):
    return np.round(x * 32767).astype(np.int16)


def wav_bytes(samples, rate):
    """A WAV file of the samples, made here and not by the module: the standard library's
    wave for integers (16-bit PCM, 8-bit unsigned), a float one with an 18-byte fmt chunk
    and a fact chunk for floats."""
    frames = samples if samples.ndim == 2 else samples.reshape(-1, 1)
    count, channels = frames.shape
    if samples.dtype.kind == "f":
        data = frames.astype(samples.dtype.newbyteorder("<")).tobytes()
        width = samples.dtype.itemsize
        fmt = struct.pack("<HHIIHHH", 3, channels, rate, rate * channels * width,
                          channels * width, 8 * width, 0)
        chunks = (b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"fact" +
                  struct.pack("<II", 4, count) + b"data" + struct.pack("<I", len(data)) + data)
        return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks
    with tempfile.TemporaryFile() as f:
        w = wave.open(f, "wb")
        w.setnchannels(channels)
        w.setsampwidth(samples.dtype.itemsize)
        w.setframerate(rate)
        w.writeframes(frames.astype(samples.dtype.newbyteorder("<")).tobytes())
        w.close()
        f.seek(0)
        return f.read()


def program(wav, *arguments):
    """(status, standard output, standard error) of the program given the WAV file on
    standard input, run in a fresh folder."""
    with tempfile.TemporaryDirectory() as folder:
        run = subprocess.run([BINARY, *arguments, "-"], input=wav, cwd=folder,
                             capture_output=True, timeout=120)
    return run.returncode, run.stdout, run.stderr.decode()


def program_pack(wav, *options):
    status, out, err = program(wav, "pack", "-q", "-o", "-", *options)
    if status != 0:
        raise AssertionError(f"quillo pack failed ({status}): {err}")
    return out


def program_info(wav, *options):
    status, out, err = program(wav, "info", "--json", *options)
    return json.loads(out)


needs_program = unittest.skipUnless(BINARY and PLUGIN, "QUILLO_BINARY and QUILLO_AUDIO_PLUGIN")

# The cases of rate=: what is packed (3 s of a tone), its rate, the channel taken, the
# tone's frequency.
CONVERSIONS = [
    ("int16 stereo 48000 Hz", as_int16(tone(48000, 3, [(703, 0.5)], channels=2)), 48000, 0, 703),
    ("int16 stereo 48000 Hz, channel 2", as_int16(tone(48000, 3, [(703, 0.5)], channels=2)),
     48000, 2, 703),
    ("int16 mono 12000 Hz", as_int16(tone(12000, 3, [(1203, 0.3)])), 12000, 0, 1203),
    ("int16 big-endian mono 12000 Hz", as_int16(tone(12000, 3, [(1203, 0.3)])).astype(">i2"),
     12000, 0, 1203),
    ("int32 mono 22050 Hz", np.round(tone(22050, 3, [(1700, 0.5)]) * 2**31).astype(np.int32),
     22050, 0, 1700),
    ("float32 mono 11025 Hz", tone(11025, 3, [(906, 0.7)]).astype(np.float32), 11025, 0, 906),
    ("float64 mono 16000 Hz", tone(16000, 3, [(1500, 0.4)]), 16000, 0, 1500),
    ("uint8 mono 11025 Hz", np.round(128 + 90 * tone(11025, 3, [(600, 1.0)])).astype(np.uint8),
     11025, 0, 600),
]


@needs_program
class Rate(unittest.TestCase):
    def test_packed_as_the_program_packs_the_same_wav_file(self):
        for name, samples, rate, channel, _ in CONVERSIONS:
            with self.subTest(name):
                options = ["--channel", str(channel)] if channel else []
                expected = program_pack(wav_bytes(samples, rate), *options)
                packed = quillo.pack(samples, rate=rate, channel=channel)
                self.assertEqual(packed, expected)
                # What the footer says the recording was.
                report = quillo.check(packed)
                self.assertEqual((report["verdict"], report["source_converted"],
                                  report["source_rate"], report["source_bits"],
                                  report["source_channels"], report["source_channel_taken"]),
                                 ("checksum ok", 1, rate, 8 * samples.dtype.itemsize,
                                  samples.shape[1] if samples.ndim == 2 else 1, channel))
                # The survey of the same conversion, as info reports it.
                found = quillo.survey(samples, rate=rate, channel=channel)
                info = program_info(wav_bytes(samples, rate), *options)
                # info names true frequencies: bin n at (n - 1) x 7.8125 Hz.
                self.assertEqual((found["decision"], int((found["peak_bin"] - 1) * 7.8125 + 0.5),
                                  found["packed_size"], found["sample_count"],
                                  found["source"]["rate"]),
                                 (info["decision"], info["peakHz"], report["data_end"],
                                  info["samples"], info["sourceRate"]))

    def test_name_and_time_as_the_program_keeps_them(self):
        samples = as_int16(tone(12000, 3, [(1203, 0.3)]))
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "slot.wav")
            with open(path, "wb") as f:
                f.write(wav_bytes(samples, 12000))
            os.utime(path, ns=(1700000000_250000000, 1700000000_250000000))
            subprocess.run([BINARY, "pack", "-q", path], check=True, timeout=120)
            with open(os.path.join(folder, "slot.QLO"), "rb") as f:
                expected = f.read()
        self.assertEqual(quillo.pack(samples, rate=12000, source_name="slot.wav",
                                     source_time=(1700000000, 250000000)), expected)
        # Without the footer, the classic part alone.
        self.assertEqual(quillo.pack(samples, rate=12000, footer=False),
                         expected[:quillo.check(expected)["data_end"]])

    def test_uint8_mono_at_8000_is_packed_as_it_is(self):
        samples = np.round(128 + 60 * tone(8000, 5, [(1000, 1.0)])).astype(np.uint8)
        classic = quillo.pack(samples, footer=True)
        self.assertEqual(quillo.pack(samples, rate=8000), classic)
        self.assertEqual(quillo.pack(samples.reshape(-1, 1), rate=8000), classic)
        self.assertEqual(quillo.check(classic)["source_converted"], 0)
        self.assertIsNone(quillo.survey(samples, rate=8000)["source"])

    def test_a_tone_comes_back_at_its_frequency(self):
        for name, samples, rate, channel, hz in CONVERSIONS:
            with self.subTest(name):
                packed = quillo.pack(samples, rate=rate, channel=channel)
                rebuilt = quillo.unpack(packed)
                self.assertEqual(rebuilt.size, 3 * 8000)
                self.assertAlmostEqual(strongest_hz(rebuilt), hz, delta=1.0)
                moved = quillo.unpack(packed, shift_hz=500)
                self.assertAlmostEqual(strongest_hz(moved), hz + 500, delta=1.0)

    def test_refused_with_the_programs_own_words(self):
        stereo = as_int16(tone(12000, 3, [(1203, 0.3)], channels=2))
        broken = tone(12000, 3, [(1203, 0.3)]).astype(np.float32)
        broken[1000] = np.nan
        mono8 = np.round(128 + 60 * tone(8000, 5, [(1000, 1.0)])).astype(np.uint8)
        cases = [
            ("rate below 4000 Hz", as_int16(tone(3000, 4, [(700, 0.3)])), 3000, 0),
            ("no samples", np.zeros((0, 2), np.int16), 12000, 0),
            ("a sample not a number", broken, 12000, 0),
            ("a channel it lacks", stereo, 12000, 3),
            ("a channel a classic recording lacks", mono8, 8000, 2),
        ]
        for name, samples, rate, channel in cases:
            with self.subTest(name):
                options = ["--channel", str(channel)] if channel else []
                status, _, err = program(wav_bytes(samples, rate), "pack", "-o", "-", *options)
                self.assertEqual(status, 2)
                with self.assertRaises(quillo.ConversionError) as caught:
                    quillo.pack(samples, rate=rate, channel=channel)
                self.assertEqual(err.strip(), f"quillo: -: {caught.exception}")
                with self.assertRaises(quillo.ConversionError):
                    quillo.survey(samples, rate=rate, channel=channel)

    def test_types_and_arguments_it_does_not_take(self):
        for samples in (np.zeros(20000, np.int8), np.zeros(20000, np.uint16),
                        np.zeros(20000, np.int64), np.zeros(20000, np.complex64),
                        b"\x80" * 20000):
            with self.subTest(str(getattr(samples, "dtype", "bytes"))):
                with self.assertRaises(TypeError):
                    quillo.pack(samples, rate=12000)
                with self.assertRaises(TypeError):
                    quillo.survey(samples, rate=12000)
        int16 = np.zeros(20000, np.int16)
        for call, error in [(lambda: quillo.pack(int16), TypeError),
                            (lambda: quillo.pack(int16, rate=12000.5), TypeError),
                            (lambda: quillo.pack(int16, rate=0), ValueError),
                            (lambda: quillo.pack(int16, rate=12000, channel=-1), ValueError),
                            (lambda: quillo.pack(int16, channel=1), ValueError),
                            (lambda: quillo.pack(np.zeros((2, 2, 2), np.int16), rate=8000),
                             ValueError)]:
            with self.assertRaises(error):
                call()


MISSING = """
import sys, numpy as np, quillo
try:
    quillo.pack((8000 * np.sin(np.arange(36000) * 0.6)).astype(np.int16), rate=12000)
except quillo.AudioPluginError as error:
    print(error)
# A classic recording never needs the plug-in.
tone = (128 + 60 * np.sin(2 * np.pi * 1000 * np.arange(40000) / 8000)).astype(np.uint8)
print(len(quillo.pack(tone, rate=8000)) > 0)
"""


@needs_program
class Plugin(unittest.TestCase):
    def test_a_missing_or_foreign_plugin_is_said(self):
        library_folder = os.path.dirname(os.path.realpath(os.environ["QUILLO_LIBRARY"]))
        plot = os.path.join(os.path.dirname(PLUGIN), "quillo-plot.so")
        cases = [
            # The library in the build tree has no plug-ins beside it.
            (None, ["is missing", os.path.join(library_folder, "quillo", "plugins",
                                               "quillo-audio.so")]),
            ("/nonexistent/quillo-audio.so", ["is missing", "/nonexistent/quillo-audio.so"]),
            (plot, ["is not the one made with this module", plot]),
        ]
        for override, words in cases:
            with self.subTest(override):
                env = dict(os.environ)
                env.pop("QUILLO_AUDIO_PLUGIN")
                if override:
                    env["QUILLO_AUDIO_PLUGIN"] = override
                run = subprocess.run([sys.executable, "-c", MISSING], env=env, text=True,
                                     capture_output=True, timeout=120)
                self.assertEqual(run.returncode, 0, run.stderr)
                said, classic = run.stdout.splitlines()
                for word in words:
                    self.assertIn(word, said)
                self.assertIn("quillo-audio.so", said)
                self.assertEqual(classic, "True")

    def test_found_where_an_install_puts_it(self):
        with tempfile.TemporaryDirectory() as prefix:
            libdir = os.path.join(prefix, "lib", "x86_64-linux-gnu")
            plugins = os.path.join(prefix, "lib", "quillo", "plugins")
            os.makedirs(libdir)
            os.makedirs(plugins)
            shutil.copy(os.environ["QUILLO_LIBRARY"], os.path.join(libdir, "libquillo.so.1"))
            shutil.copy(PLUGIN, os.path.join(plugins, "quillo-audio.so"))
            env = dict(os.environ, QUILLO_LIBRARY=os.path.join(libdir, "libquillo.so.1"))
            env.pop("QUILLO_AUDIO_PLUGIN")
            run = subprocess.run([sys.executable, "-c", MISSING], env=env, text=True,
                                 capture_output=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        # Found: nothing to say before the classic pack's line.
        self.assertEqual(run.stdout.splitlines(), ["True"])


# A busy slot: a weak tone and two stronger neighbours.
BUSY = tone(12000, 4, [(700, 0.25), (1500, 0.3), (2600, 0.2)])


@needs_program
class Band(unittest.TestCase):
    def test_a_band_of_a_busy_recording_as_the_program_keeps_it(self):
        # A classic recording's file is given as its bytes: its first 58 bytes are the header
        # either way, as the program takes them.
        classic = wav_bytes(np.round(128 + 40 * tone(8000, 4, [(700, 1.0), (1500, 1.2),
                                                               (2600, 1.0)])).astype(np.uint8), 8000)
        cases = [
            ("int16 at 12000 Hz", wav_bytes(as_int16(BUSY), 12000), as_int16(BUSY),
             {"rate": 12000}, (1410, 1590)),
            ("float32 at 12000 Hz", wav_bytes(BUSY.astype(np.float32), 12000),
             BUSY.astype(np.float32), {"rate": 12000}, (650, 750)),
            ("classic", classic, classic, {"footer": True}, (1410, 1590)),
        ]
        for name, wav, given, arguments, band in cases:
            with self.subTest(name):
                option = f"--band={band[0]}-{band[1]}"
                expected = program_pack(wav, option)
                self.assertEqual(quillo.pack(given, band=band, **arguments), expected)
                info = program_info(wav, option)
                arguments.pop("footer", None)
                found = quillo.survey(given, band=band, **arguments)
                self.assertEqual((found["decision"], found["band_low_hz"], found["band_high_hz"],
                                  found["factor"], found["center_hz"]),
                                 (info["decision"], band[0], band[1], info["factor"],
                                  info["centerHz"]))
                self.assertEqual([(d["hz"], round(d["db"], 1), d["hum"])
                                  for d in found["dropped"]],
                                 [(d["hz"], d["db"], d.get("hum", False))
                                  for d in info["dropped"]])
                self.assertEqual(len(found["dropped"]), 2)
                # The footer keeps the band packed.
                report = quillo.check(expected)
                self.assertEqual(report["has_band"], 1)

    def test_without_a_band_the_refusal_suggests_one(self):
        samples = as_int16(BUSY)
        info = program_info(wav_bytes(samples, 12000))
        found = quillo.survey(samples, rate=12000)
        self.assertEqual(found["decision"], "refused")
        self.assertEqual(found["detail"], "signal outside")
        self.assertIn("try --band %d-%d " % found["suggested_band"], info["reason"])
        self.assertEqual(sorted(s["hz"] for s in found["signals"]), [703, 1500, 2602])
        with self.assertRaises(quillo.QuilloError) as caught:
            quillo.pack(samples, rate=12000)
        self.assertEqual(caught.exception.status, 2)

    def test_bands_the_program_refuses(self):
        for band, text in [((1620, 1440), "its low edge must lie below its high edge"),
                           ((0, 4001), "outside 0 to 4000 Hz")]:
            with self.subTest(band):
                status, _, err = program(wav_bytes(as_int16(BUSY), 12000), "pack",
                                         f"--band={band[0]}-{band[1]}")
                self.assertEqual(status, 2)
                self.assertIn(text, err)
                for call in (quillo.pack, quillo.survey):
                    with self.assertRaises(ValueError) as caught:
                        call(as_int16(BUSY), rate=12000, band=band)
                    self.assertIn(str(caught.exception), err)
        with self.assertRaises(TypeError):
            quillo.pack(as_int16(BUSY), rate=12000, band=(1440.5, 1620))


if __name__ == "__main__":
    unittest.main()
