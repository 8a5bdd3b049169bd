"""The Python module over libquillo: the golden files, a tone through a round trip with
its frequency measured, and every failure as an exception with the library's text.

Run with QUILLO_GOLDEN_DIR and QUILLO_EXAMPLES_DIR set (CTest sets them)."""

import os
import unittest

import numpy as np

import quillo

GOLDEN = os.environ["QUILLO_GOLDEN_DIR"]
EXAMPLES = os.environ["QUILLO_EXAMPLES_DIR"]


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def tone(hz, count=40000, amplitude=60.0):
    """8-bit samples of a steady tone, rounded to nearest."""
    t = np.arange(count) / 8000.0
    return np.round(128 + amplitude * np.sin(2 * np.pi * hz * t)).astype(np.uint8)


def strongest_hz(samples):
    """The frequency of the strongest component, to a fraction of a bin: a Hann window,
    and the peak of a parabola through the log powers around the strongest bin."""
    x = samples.astype(np.float64) - 128.0
    x -= x.mean()
    spectrum = np.abs(np.fft.rfft(x * np.hanning(x.size))) ** 2
    k = int(np.argmax(spectrum[1:-1])) + 1
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-30)
    offset = 0.5 * (a - c) / (a - 2 * b + c)
    return (k + offset) * 8000.0 / x.size


def out_of_band_db(samples, hz):
    """The power more than 30 Hz away from hz, against all the power, in dB."""
    x = samples.astype(np.float64) - 128.0
    spectrum = np.abs(np.fft.rfft(x * np.hanning(x.size))) ** 2
    away = np.abs(np.arange(spectrum.size) * 8000.0 / x.size - hz) > 30.0
    return 10 * np.log10(spectrum[away].sum() / spectrum.sum())


def rms(samples):
    return float(np.sqrt(np.mean((samples.astype(np.float64) - 128.0) ** 2)))


class GoldenFiles(unittest.TestCase):
    def test_pack_gives_the_golden_files(self):
        for recording, packed in [("keyed.WAV", "keyed.QLO"), ("wide.WAV", "wide.QLO")]:
            with self.subTest(recording):
                wav = read(EXAMPLES, recording)
                golden = read(GOLDEN, packed)
                self.assertEqual(quillo.pack(wav), golden)
                # Bare samples get the classic header, which the examples carry.
                samples = np.frombuffer(wav, np.uint8)[58:]
                self.assertEqual(quillo.pack(samples), golden)
                self.assertEqual(quillo.pack(bytearray(wav)), golden)

    def test_unpack_gives_the_golden_files(self):
        for packed, shift, rebuilt in [("keyed.QLO", 0, "keyed-shift-0.WAV"),
                                       ("keyed.QLO", 500, "keyed-shift-500.WAV"),
                                       ("wide.QLO", 0, "wide-unpacked.WAV")]:
            with self.subTest(f"{packed} {shift}"):
                data = read(GOLDEN, packed)
                golden = read(GOLDEN, rebuilt)
                samples = quillo.unpack(data, shift_hz=shift)
                self.assertEqual(samples.dtype, np.uint8)
                header = quillo.read_header(data)
                self.assertEqual(header["wav_header"] + samples.tobytes(), golden)

    def test_survey_and_header_say_what_the_program_says(self):
        keyed = quillo.survey(read(EXAMPLES, "keyed.WAV"), spectra=True)
        self.assertEqual((keyed["decision"], keyed["passband_low_hz"], keyed["passband_high_hz"],
                          keyed["peak_hz"], keyed["rms_hz"], keyed["bandwidth_percent"],
                          keyed["factor"], keyed["packed_size"], keyed["max_step"]),
                         ("narrow", 664, 757, 710, 710, 2, 32, 2586, 49))
        self.assertEqual(keyed["power_sum"].dtype, np.float32)
        self.assertEqual(int(np.argmax(keyed["power_sum"])) + 1, keyed["rms_bin"])
        self.assertEqual(int(np.argmax(keyed["power_peak"])) + 1, keyed["peak_bin"])
        self.assertTrue(np.all(keyed["power_sum"][:3] == 0))
        # The blocks' rows add up to the summed spectrum, in the blocks' order, exactly.
        rows = quillo.survey(read(EXAMPLES, "keyed.WAV"), blocks=True)["block_powers"]
        self.assertEqual((rows.shape, rows.dtype), ((39, 512), np.float32))
        total = np.zeros(512, np.float32)
        for row in rows:
            total = total + row
        self.assertTrue(np.array_equal(total[3:], keyed["power_sum"][3:]))
        self.assertTrue(np.array_equal(rows[:, 3:].max(axis=0), keyed["power_peak"][3:]))
        hiss = quillo.survey(read(EXAMPLES, "hiss.WAV"))
        self.assertEqual((hiss["decision"], hiss["bandwidth_percent"]), ("refused", 99))
        self.assertIn("too wide", hiss["refusal_text"])
        header = quillo.read_header(read(GOLDEN, "wide.QLO"))
        self.assertEqual((header["mode"], header["factor"], header["sample_count"],
                          header["unpacked_size"], header["body_offset"]),
                         ("W", 2, 40000, 40058, 64))


class Footer(unittest.TestCase):
    def test_the_footer_follows_the_classic_bytes_and_checks(self):
        wav = read(EXAMPLES, "keyed.WAV")
        golden = read(GOLDEN, "keyed.QLO")
        packed = quillo.pack(wav, footer=True, source_name="keyed.WAV",
                             source_time=(1700000000, 250))
        self.assertEqual(packed[:len(golden)], golden)
        report = quillo.check(packed)
        self.assertEqual((report["verdict"], report["data_end"], report["band_low_hz"],
                          report["band_high_hz"], report["source_name"],
                          report["source_time_seconds"], report["source_time_nanoseconds"]),
                         ("checksum ok", len(golden), 656, 750, "keyed.WAV", 1700000000, 250))
        self.assertEqual(quillo.check(golden)["verdict"], "no checksum")
        damaged = bytearray(packed)
        damaged[200] ^= 0x10
        self.assertEqual(quillo.check(bytes(damaged))["verdict"], "checksum mismatch")
        self.assertEqual(quillo.check(packed[:-3])["verdict"], "footer damaged")
        self.assertEqual(quillo.unpack(packed).tobytes(), read(GOLDEN, "keyed-shift-0.WAV")[58:])
        with self.assertRaises(ValueError):
            quillo.pack(wav, source_name="keyed.WAV")


class ToneRoundTrip(unittest.TestCase):
    def test_a_tone_comes_back_at_its_frequency_and_moves_by_the_shift(self):
        for hz in (440.0, 1000.0, 1500.0):
            with self.subTest(hz):
                source = tone(hz)
                self.assertAlmostEqual(strongest_hz(source), hz, delta=0.5)
                packed = quillo.pack(source)
                result = quillo.survey(source)
                self.assertEqual(result["decision"], "narrow")
                self.assertEqual(len(packed), result["packed_size"])
                self.assertLess(len(packed), source.size // 10)
                rebuilt = quillo.unpack(packed)
                self.assertEqual(rebuilt.shape, source.shape)
                self.assertAlmostEqual(strongest_hz(rebuilt), hz, delta=1.0)
                # The centre moves by whole bins: 500 Hz is 64 bins of 7.8125 Hz, 500 Hz.
                moved = quillo.unpack(packed, shift_hz=500)
                self.assertAlmostEqual(strongest_hz(moved), hz + 500, delta=1.0)
                # The rebuilt signal is the tone alone: all but a trace of its power lies
                # within 30 Hz of it, and its level is close to the source's.
                for signal, at in ((rebuilt, hz), (moved, hz + 500)):
                    self.assertLess(out_of_band_db(signal, at), -25.0)
                    self.assertAlmostEqual(rms(signal) / rms(source), 1.0, delta=0.15)


class Failures(unittest.TestCase):
    def test_each_failure_is_an_exception_with_the_library_text(self):
        keyed = read(GOLDEN, "keyed.QLO")
        damaged = bytearray(keyed)
        damaged[62] = ord("X")
        # A header that claims the largest recording, over a body for 40000 samples: found
        # short before anything is allocated for it.
        boastful = (2**31 - 1).to_bytes(4, "little") + keyed[4:]
        cases = [
            (lambda: quillo.unpack(keyed[:40]), 3, "ends inside"),
            (lambda: quillo.unpack(keyed[:1000]), 3, "ends inside"),
            (lambda: quillo.unpack(boastful), 3, "ends inside"),
            (lambda: quillo.read_header(bytes(damaged)), 4, "unknown pack mode"),
            (lambda: quillo.unpack(keyed, shift_hz=4000), 6, "shift"),
            (lambda: quillo.unpack(read(GOLDEN, "wide.QLO"), shift_hz=10), 6, "wide band"),
            (lambda: quillo.pack(read(EXAMPLES, "hiss.WAV")), 2, "too wide"),
            (lambda: quillo.pack(np.full(20000, 128, np.uint8)), 2, "no signal"),
            (lambda: quillo.pack(tone(1000, count=5000)), 2, "too short"),
        ]
        for call, status, text in cases:
            with self.assertRaises(quillo.QuilloError) as caught:
                call()
            self.assertEqual(caught.exception.status, status)
            self.assertIn(text, str(caught.exception))

    def test_no_dtype_is_changed_silently(self):
        for array in (np.zeros(20000, np.int16), np.zeros(20000, np.float32),
                      np.zeros(20000, np.int8)):
            with self.assertRaises(TypeError):
                quillo.pack(array)
            with self.assertRaises(TypeError):
                quillo.survey(array)
        with self.assertRaises(TypeError):
            quillo.pack("keyed.WAV")
        with self.assertRaises(ValueError):
            quillo.pack(np.zeros((2, 20000), np.uint8))
        with self.assertRaises(TypeError):
            quillo.unpack(read(GOLDEN, "keyed.QLO"), shift_hz=1.5)

    def test_a_strided_view_is_read_as_its_elements(self):
        source = tone(1000)
        doubled = np.repeat(source, 2)[::2]
        self.assertFalse(doubled.flags["C_CONTIGUOUS"])
        self.assertEqual(quillo.pack(doubled), quillo.pack(source))


class Library(unittest.TestCase):
    def test_versions(self):
        self.assertTrue(quillo.library_version())
        self.assertIn(quillo.kernels(), ("plain", "avx2"))
        if os.environ.get("QUILLO_KERNELS") == "plain":
            self.assertEqual(quillo.kernels(), "plain")


if __name__ == "__main__":
    unittest.main()
