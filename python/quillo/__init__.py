"""QUILLO's survey, packing and unpacking, through libquillo's C interface.

Samples are numpy ``uint8`` arrays of 8000 Hz 8-bit offset-binary samples (128 stands
for zero); a recording given as ``bytes`` is a classic one, its 58-byte header first.
Given ``rate=``, survey and pack also take 16-bit, 32-bit and float samples at any rate,
mono or of several channels, converted as ``quillo pack`` converts a WAV file of them:
by the audio plug-in (quillo-audio.so), which the library itself never uses.
Every failure raises QuilloError with the library's text and status code.
"""

import ctypes
import ctypes.util
import os
import struct
import tempfile

import numpy as np

__all__ = ["QuilloError", "ConversionError", "AudioPluginError", "survey", "pack", "unpack",
           "read_header", "check", "library_version", "kernels"]

API_VERSION = 10000
# What band= and the converted source's format in the footer need.
BAND_API_VERSION = 10100
BINS = 512
WAV_HEADER_SIZE = 58

_c_int64_p = ctypes.POINTER(ctypes.c_int64)
_c_uint8_p = ctypes.POINTER(ctypes.c_uint8)


class QuilloError(Exception):
    """A call of the library failed; ``status`` is its status code."""

    def __init__(self, status, text, detail=None):
        super().__init__(text if detail is None else f"{text} ({detail})")
        self.status = status


class ConversionError(QuilloError):
    """A recording given with ``rate=`` could not be converted: the message is the one
    ``quillo pack`` gives for the same samples in a WAV file; ``status`` is None."""

    def __init__(self, text):
        super().__init__(None, text)


class AudioPluginError(QuilloError):
    """The audio plug-in that converts recordings given with ``rate=`` is missing, cannot
    be loaded, or is not the one this module was made for; ``status`` is None."""

    def __init__(self, text):
        super().__init__(None, text)


class _SurveyResult(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("sample_count", ctypes.c_int64)] + [
        (name, ctypes.c_int32) for name in (
            "block_count", "decision", "refusal", "max_step", "passband_low_bin",
            "passband_high_bin", "passband_low_hz", "passband_high_hz", "peak_bin", "peak_hz",
            "rms_bin", "rms_hz", "bandwidth_percent", "crossing_bin", "crossing_hz",
            "center_bin", "center_hz", "factor")
    ] + [("packed_size", ctypes.c_int64), ("sum_max", ctypes.c_float),
         ("peak_max", ctypes.c_float)] + [
        # Since 1.1.
        (name, ctypes.c_int32) for name in (
            "has_band", "band_low_hz", "band_high_hz", "kept_low_hz", "kept_high_hz")
    ] + [(name, ctypes.c_double) for name in ("band_rms_steps", "rms_steps", "noise_rms_steps")] + [
        (name, ctypes.c_int32) for name in (
            "signal_count", "strongest_hz", "dropped_count", "detail", "detail_hz")
    ] + [("detail_db", ctypes.c_double), ("suggested_low_hz", ctypes.c_int32),
         ("suggested_high_hz", ctypes.c_int32), ("widest_factor", ctypes.c_int32),
         ("image_db", ctypes.c_double)]


class _Signal(ctypes.Structure):
    _fields_ = [("bin", ctypes.c_int32), ("hz", ctypes.c_int32), ("level_db", ctypes.c_double),
                ("hum", ctypes.c_int32)]


_BlockCallback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(ctypes.c_float))


class _PackOptions(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("flags", ctypes.c_uint32),
                ("source_name", ctypes.c_char_p), ("has_source_time", ctypes.c_int32),
                ("source_time_nanoseconds", ctypes.c_uint32),
                ("source_time_seconds", ctypes.c_int64)] + [
        # Since 1.1.
        (name, ctypes.c_int32) for name in (
            "has_band", "band_low_hz", "band_high_hz", "has_source_format")
    ] + [("source_rate", ctypes.c_uint32)] + [
        (name, ctypes.c_int32) for name in (
            "source_bits", "source_channels", "source_channel_taken", "source_encoding")]


class _CheckResult(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("verdict", ctypes.c_int32),
                ("has_footer", ctypes.c_int32), ("file_size", ctypes.c_uint64),
                ("data_end", ctypes.c_uint64), ("readable_samples", ctypes.c_int64),
                ("data_crc", ctypes.c_uint32), ("footer_data_crc", ctypes.c_uint32),
                ("has_source", ctypes.c_int32), ("source_rate", ctypes.c_uint32)] + [
        (name, ctypes.c_int32) for name in (
            "source_bits", "source_channels", "source_channel_taken", "source_converted",
            "source_encoding", "has_band")
    ] + [("band_low_hz", ctypes.c_uint32), ("band_high_hz", ctypes.c_uint32),
         ("has_source_time", ctypes.c_int32), ("source_time_nanoseconds", ctypes.c_uint32),
         ("source_time_seconds", ctypes.c_int64), ("source_name", ctypes.c_char * 1025)]


class _SurveyOptions(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("power_sum", ctypes.POINTER(ctypes.c_float)),
                ("power_peak", ctypes.POINTER(ctypes.c_float)), ("block", _BlockCallback),
                ("progress", ctypes.c_void_p), ("user", ctypes.c_void_p),
                # Since 1.1.
                ("has_band", ctypes.c_int32), ("band_low_hz", ctypes.c_int32),
                ("band_high_hz", ctypes.c_int32), ("signals", ctypes.POINTER(_Signal)),
                ("signals_capacity", ctypes.c_size_t), ("dropped", ctypes.POINTER(_Signal)),
                ("dropped_capacity", ctypes.c_size_t)]


class _Reader(ctypes.Structure):
    # The read and rewind functions are the audio plug-in's own, called by the library
    # without Python in between.
    _fields_ = [("read", ctypes.c_void_p), ("rewind", ctypes.c_void_p), ("user", ctypes.c_void_p)]


_WriteCallback = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint8),
                                  ctypes.c_size_t)


class _Writer(ctypes.Structure):
    _fields_ = [("write", _WriteCallback), ("user", ctypes.c_void_p)]


class _Header(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t)] + [
        (name, ctypes.c_int32) for name in (
            "sample_count", "mode", "center_bin", "center_hz", "factor", "body_offset")
    ] + [("unpacked_size", ctypes.c_int64),
         ("wav_header", ctypes.c_uint8 * WAV_HEADER_SIZE), ("least_size", ctypes.c_int64)]


def _load():
    names = [os.environ.get("QUILLO_LIBRARY"), "libquillo.so.1", ctypes.util.find_library("quillo")]
    errors = []
    for name in names:
        if not name:
            continue
        try:
            return ctypes.CDLL(name)
        except OSError as error:
            errors.append(str(error))
    raise ImportError("libquillo.so.1 not found: " + "; ".join(errors))


_lib = _load()


def _declare(name, restype, *argtypes):
    function = getattr(_lib, name)
    function.restype = restype
    function.argtypes = argtypes
    return function


_status = ctypes.c_int
_version = _declare("quillo_version", ctypes.c_uint)
_version_string = _declare("quillo_version_string", ctypes.c_char_p)
_kernels_name = _declare("quillo_kernels_name", ctypes.c_char_p)
_status_text = _declare("quillo_status_text", ctypes.c_char_p, ctypes.c_int)
_refusal_text = _declare("quillo_refusal_text", ctypes.c_char_p, ctypes.c_int)
_survey_memory = _declare("quillo_survey_memory", _status, ctypes.c_void_p, ctypes.c_size_t,
                          ctypes.POINTER(_SurveyOptions), ctypes.POINTER(_SurveyResult))
_survey_samples = _declare("quillo_survey_samples", _status, ctypes.c_void_p, ctypes.c_size_t,
                           ctypes.POINTER(_SurveyOptions), ctypes.POINTER(_SurveyResult))
_pack_args = (ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p,
              ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(_SurveyResult))
_pack_memory = _declare("quillo_pack_memory", _status, *_pack_args)
_pack_samples = _declare("quillo_pack_samples", _status, *_pack_args)
_survey_reader = _declare("quillo_survey_reader", _status, ctypes.POINTER(_Reader),
                          ctypes.POINTER(_SurveyOptions), ctypes.POINTER(_SurveyResult))
_pack_stream = _declare("quillo_pack_stream", _status, ctypes.POINTER(_Reader),
                        ctypes.POINTER(_Writer), ctypes.c_void_p, ctypes.POINTER(_SurveyResult))
_check_memory = _declare("quillo_check_memory", _status, ctypes.c_void_p, ctypes.c_size_t,
                         ctypes.POINTER(_CheckResult))
_read_header = _declare("quillo_read_header", _status, ctypes.c_void_p, ctypes.c_size_t,
                        ctypes.POINTER(_Header))
_unpack_memory = _declare("quillo_unpack_memory", _status, ctypes.c_void_p, ctypes.c_size_t,
                          ctypes.c_int32, ctypes.c_void_p, ctypes.c_size_t,
                          ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(_Header))

if _version() // 10000 != API_VERSION // 10000 or _version() < API_VERSION:
    raise ImportError(f"libquillo interface {_version()} does not serve this module "
                      f"({API_VERSION})")

_DECISIONS = {0: "refused", 1: "narrow", 2: "wide"}


def library_version():
    """The release the loaded library comes from, such as '1.2.0'."""
    return _version_string().decode()


def kernels():
    """The kernel table the library uses: 'plain' or 'avx2'."""
    return _kernels_name().decode()


def _fail(status, detail=None):
    raise QuilloError(status, _status_text(status).decode(), detail)


def _input(data, name="data"):
    """(pointer, size, is_samples, keep-alive) for bytes-like data or a uint8 array."""
    if isinstance(data, np.ndarray):
        if data.dtype != np.uint8:
            raise TypeError(f"{name} must be uint8 samples, not {data.dtype} (other samples "
                            "are converted only when their rate is given: rate=)")
        if data.ndim != 1:
            raise ValueError(f"{name} must be one-dimensional, not of shape {data.shape}")
        # Read in place where the array is contiguous; a strided view is copied once.
        array = np.ascontiguousarray(data)
        return array.ctypes.data, array.size, True, array
    if isinstance(data, (bytes, bytearray, memoryview)):
        view = memoryview(data).cast("B")
        array = np.frombuffer(view, dtype=np.uint8) if view.nbytes else np.zeros(0, np.uint8)
        return array.ctypes.data, array.size, False, array
    raise TypeError(f"{name} must be a uint8 numpy array or bytes, not {type(data).__name__}")


# ---- The audio plug-in, for samples given with rate=.

AUDIO_PLUGIN_FILE = "quillo-audio.so"
_AUDIO_ENTRY = "quillo_audio_c_plugin"
_AUDIO_VERSION = 1
_ERROR_CAPACITY = 1024


class _AudioSource(ctypes.Structure):
    _fields_ = [("rate", ctypes.c_uint32)] + [
        (name, ctypes.c_int32) for name in (
            "bits", "channels", "channel_taken", "encoding")
    ] + [("sample_count", ctypes.c_int64), ("stream_size", ctypes.c_int64)]


class _AudioTable(ctypes.Structure):
    _fields_ = [("version", ctypes.c_uint32), ("size", ctypes.c_uint32)] + [
        (name, ctypes.c_void_p) for name in ("open_fd", "read", "rewind", "last_error", "close")]


class _DlInfo(ctypes.Structure):
    _fields_ = [("dli_fname", ctypes.c_char_p), ("dli_fbase", ctypes.c_void_p),
                ("dli_sname", ctypes.c_char_p), ("dli_saddr", ctypes.c_void_p)]


def _library_folder():
    """The folder of the libquillo this module loaded, or None when it cannot be told."""
    try:
        dladdr = ctypes.CDLL(None).dladdr
    except (OSError, AttributeError):
        return None
    dladdr.restype = ctypes.c_int
    dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(_DlInfo)]
    info = _DlInfo()
    if not dladdr(ctypes.cast(_lib.quillo_version, ctypes.c_void_p), ctypes.byref(info)):
        return None
    if not info.dli_fname:
        return None
    return os.path.dirname(os.path.realpath(os.fsdecode(info.dli_fname)))


# Told once, as the library is loaded: the working folder may change later.
_LIBRARY_FOLDER = _library_folder()


def _audio_plugin_candidates():
    """Where the audio plug-in is looked for, in order: QUILLO_AUDIO_PLUGIN alone where it
    is set, else <libdir>/quillo/plugins and <libdir>/../quillo/plugins from the folder
    of the library loaded (an install into lib/ and into lib/<multiarch>/ under a prefix,
    where the program's plug-ins are in lib/quillo/plugins)."""
    override = os.environ.get("QUILLO_AUDIO_PLUGIN")
    if override:
        return [override]
    if _LIBRARY_FOLDER is None:
        return []
    return [os.path.join(_LIBRARY_FOLDER, "quillo", "plugins", AUDIO_PLUGIN_FILE),
            os.path.normpath(os.path.join(_LIBRARY_FOLDER, "..", "quillo", "plugins",
                                          AUDIO_PLUGIN_FILE))]


class _AudioPlugin:
    _OpenFd = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int, ctypes.c_int32,
                               ctypes.POINTER(_AudioSource), ctypes.POINTER(ctypes.c_void_p),
                               ctypes.c_char_p, ctypes.c_size_t)
    _LastError = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t)
    _Close = ctypes.CFUNCTYPE(None, ctypes.c_void_p)

    def __init__(self, path, library, table):
        self.path = path
        self._library = library  # kept loaded while the table is used
        self.read = table.read
        self.rewind = table.rewind
        self.open_fd = self._OpenFd(table.open_fd)
        self.last_error = self._LastError(table.last_error)
        self.close = self._Close(table.close)


_audio_plugin = None


def _load_audio_plugin():
    global _audio_plugin
    if _audio_plugin is not None:
        return _audio_plugin
    candidates = _audio_plugin_candidates()
    what = f"the audio plug-in {AUDIO_PLUGIN_FILE}, which converts samples given with rate=,"
    path = next((c for c in candidates if os.path.exists(c)), None)
    if path is None:
        if not candidates:
            raise AudioPluginError(f"{what} cannot be found: the folder of the library loaded "
                                   "is unknown (QUILLO_AUDIO_PLUGIN may name it)")
        where = " nor ".join(candidates) if len(candidates) > 1 else candidates[0]
        raise AudioPluginError(f"{what} is missing: it is not in {where} (it comes with the "
                               "program, the Debian package quillo; QUILLO_AUDIO_PLUGIN may "
                               "name it)")
    try:
        library = ctypes.CDLL(path, mode=os.RTLD_NOW | os.RTLD_LOCAL)
    except OSError as error:
        raise AudioPluginError(f"{what} {path}, cannot be loaded: {error}") from None
    stranger = AudioPluginError(f"{what} {path}, is not the one made with this module")
    try:
        entry = getattr(library, _AUDIO_ENTRY)
    except AttributeError:
        raise stranger from None
    entry.restype = ctypes.POINTER(_AudioTable)
    entry.argtypes = []
    table = entry()
    if not table or table.contents.version != _AUDIO_VERSION or \
            table.contents.size != ctypes.sizeof(_AudioTable):
        raise stranger
    _audio_plugin = _AudioPlugin(path, library, table.contents)
    return _audio_plugin


# WAV codings of the sample types taken with rate=: (format tag, bits per sample).
_WAV_CODINGS = {("u", 1): (1, 8), ("i", 2): (1, 16), ("i", 4): (1, 32), ("f", 4): (3, 32),
                ("f", 8): (3, 64)}
_WAV_LIMIT = 0xFFFFFFFF - 36
_TYPES_TAKEN = "uint8, int16, int32, float32 or float64"


def _frames(samples):
    """The samples as a 2-D (frames, channels) array of a type a WAV file holds."""
    if not isinstance(samples, np.ndarray):
        raise TypeError(f"samples given with rate= must be a numpy array ({_TYPES_TAKEN}), "
                        f"not {type(samples).__name__}")
    coding = _WAV_CODINGS.get((samples.dtype.kind, samples.dtype.itemsize))
    if coding is None:
        raise TypeError(f"samples must be {_TYPES_TAKEN}, not {samples.dtype}")
    if samples.ndim == 1:
        return samples.reshape(-1, 1), coding
    if samples.ndim == 2:
        return samples, coding
    raise ValueError("samples must be one-dimensional (mono) or two-dimensional (frames, "
                     f"channels), not of shape {samples.shape}")


def _whole(value, name):
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be a whole number, not {value!r}")
    return int(value)


def _wav_file(frames, coding, rate):
    """An unnamed temporary file holding the samples as a WAV file: PCM (8-bit unsigned,
    16 or 32-bit) or IEEE float (32 or 64-bit), written in pieces."""
    tag, bits = coding
    count, channels = frames.shape
    width = bits // 8
    if channels > 0xFFFF:
        raise ValueError(f"{channels} channels: a WAV file holds at most 65535")
    data_size = count * channels * width
    if data_size > _WAV_LIMIT or rate * channels * width > 0xFFFFFFFF:
        raise ValueError("the samples are more than a WAV file of 4 GiB can hold")
    header = b"RIFF" + struct.pack("<I", 36 + data_size) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, tag, channels, rate, rate * channels * width, channels * width, bits) + \
        b"data" + struct.pack("<I", data_size)
    little = frames.dtype.newbyteorder("<")
    file = tempfile.TemporaryFile()
    try:
        file.write(header)
        step = max(1, (1 << 20) // max(1, channels * width))
        for at in range(0, count, step):
            file.write(np.ascontiguousarray(frames[at:at + step], dtype=little).data)
        file.flush()
    except BaseException:
        file.close()
        raise
    return file


class _Converted:
    """Samples given with rate=, converted by the audio plug-in: a reader for the library
    over the converted stream, and what the samples were."""

    def __init__(self, samples, rate, channel):
        frames, coding = _frames(samples)
        plugin = _load_audio_plugin()
        self._plugin = plugin
        self._file = _wav_file(frames, coding, rate)
        self._handle = ctypes.c_void_p()
        self.source = _AudioSource()
        error = ctypes.create_string_buffer(_ERROR_CAPACITY)
        failed = plugin.open_fd(self._file.fileno(), channel, ctypes.byref(self.source),
                                ctypes.byref(self._handle), error, len(error))
        if failed:
            self._file.close()
            raise ConversionError(error.value.decode(errors="replace"))
        self.reader = _Reader(read=plugin.read, rewind=plugin.rewind, user=self._handle.value)

    def fail(self, status, detail=None):
        """A read of the converted stream that failed says why, as the command line does."""
        if status == 7:
            error = ctypes.create_string_buffer(_ERROR_CAPACITY)
            self._plugin.last_error(self._handle, error, len(error))
            if error.value:
                raise ConversionError(error.value.decode(errors="replace"))
        _fail(status, detail)

    def source_dict(self):
        s = self.source
        return {"rate": s.rate, "bits": s.bits, "channels": s.channels,
                "channel_taken": s.channel_taken, "coding": _CODINGS.get(s.encoding, s.encoding),
                "samples": s.sample_count}

    def close(self):
        """Frees the conversion and its files; a second call does nothing."""
        if self._handle:
            self._plugin.close(self._handle)
            self._handle = ctypes.c_void_p()
        self._file.close()


_CODINGS = {0: "unknown", 1: "PCM", 2: "float", 3: "mu-law", 4: "A-law", 5: "ADPCM", 6: "GSM",
            7: "MPEG", 8: "Vorbis", 9: "Opus", 10: "FLAC", 11: "ALAC"}


def _open_converted(samples, rate, channel):
    """A _Converted for samples given with rate=, or None where the samples are a classic
    recording already (uint8 mono at 8000 Hz), which is then packed as it is."""
    if rate is None:
        if channel:
            raise ValueError("channel= applies to samples given with rate=")
        return None
    rate = _whole(rate, "rate")
    channel = _whole(channel, "channel")
    if channel < 0:
        raise ValueError("channel counts channels from 1 (0, the default, mixes them)")
    if rate < 1 or rate > 0x7FFFFFFF:
        raise ValueError(f"rate must lie between 1 and 2147483647 Hz, not {rate}")
    if isinstance(samples, np.ndarray) and samples.dtype == np.uint8 and rate == 8000 and \
            (samples.ndim == 1 or (samples.ndim == 2 and samples.shape[1] == 1)):
        if channel > 1:
            # As the command line says it of a classic recording.
            raise ConversionError(f"channel {channel} was asked for, but the recording has "
                                  "1 channel")
        return None
    return _Converted(samples, rate, channel)


def _classic(samples):
    """A uint8 (frames, 1) array given with rate=8000 as the 1-D samples it is."""
    if isinstance(samples, np.ndarray) and samples.ndim == 2:
        return samples[:, 0]
    return samples


_DETAILS = {0: "none", 1: "silent", 2: "hum strongest", 3: "signal outside", 4: "hum outside",
            5: "burst outside", 6: "near silence", 7: "too wide"}


def _band(band):
    """(has_band, low, high) for band=, checked as the command line checks --band."""
    if band is None:
        return 0, 0, 0
    if _version() < BAND_API_VERSION:
        raise QuilloError(None, f"band= needs libquillo interface {BAND_API_VERSION}, not "
                                f"{_version()}")
    try:
        low, high = band
    except (TypeError, ValueError):
        raise TypeError(f"band must be a pair (low, high) of whole hertz, not {band!r}") from None
    low, high = _whole(low, "band's low edge"), _whole(high, "band's high edge")
    if not (0 <= low <= 4000 and 0 <= high <= 4000):
        raise ValueError(f"band {low}-{high} Hz lies outside 0 to 4000 Hz")
    if low >= high:
        raise ValueError(f"band {low}-{high} Hz is empty: its low edge must lie below its high "
                         "edge")
    return 1, low, high


def _signals(array, count):
    return [{"hz": s.hz, "db": s.level_db, "hum": bool(s.hum)}
            for s in array[:min(count, len(array))]]


def _result_dict(r):
    out = {name: getattr(r, name) for name, _ in _SurveyResult._fields_ if name != "size"}
    out["decision"] = _DECISIONS.get(r.decision, r.decision)
    out["refusal_text"] = _refusal_text(r.refusal).decode() if r.refusal else ""
    out["detail"] = _DETAILS.get(r.detail, r.detail)
    out["suggested_band"] = ((r.suggested_low_hz, r.suggested_high_hz)
                             if r.suggested_high_hz > r.suggested_low_hz else None)
    return out


def survey(samples, spectra=False, blocks=False, rate=None, channel=0, band=None):
    """The survey of samples (uint8 array) or of a classic recording (bytes), as a dict.

    With ``spectra=True`` it holds also 'power_sum' and 'power_peak', float32 arrays of
    512 bins (bin n at index n - 1). With ``blocks=True``, 'block_powers': the 512 powers
    of every block of 1024 samples, a float32 array of one row per block (transform terms
    0 ... 511, so bin n at index n - 1 again): the rows of a waterfall.

    ``rate`` (hertz) takes samples of other types and rates, 1-D (mono) or 2-D (frames,
    channels), converted as ``quillo info`` converts a WAV file of them; ``channel`` takes
    one channel (from 1) instead of their mean; ``band=(low, hi)`` surveys the band as
    ``--band LO-HI`` does. 'signals' and 'dropped' list the signals found and those outside
    the band kept (dicts of 'hz', 'db' and 'hum'); 'source' is what a converted recording
    was (None for one taken as it is)."""
    has_band, low, high = _band(band)
    converted = _open_converted(samples, rate, channel)
    try:
        return _survey(samples, rate, converted, has_band, low, high, spectra, blocks)
    finally:
        if converted is not None:
            converted.close()


def _survey(samples, rate, converted, has_band, low, high, spectra, blocks):
    if converted is None:
        pointer, size, bare, keep = _input(_classic(samples) if rate else samples, "samples")
        samples_count = size if bare else max(size - WAV_HEADER_SIZE, 0)
    else:
        bare, keep = False, None
        samples_count = converted.source.sample_count
    result = _SurveyResult(size=ctypes.sizeof(_SurveyResult))
    options = _SurveyOptions(size=ctypes.sizeof(_SurveyOptions), has_band=has_band,
                             band_low_hz=low, band_high_hz=high)
    signals = (_Signal * BINS)()
    dropped = (_Signal * BINS)()
    options.signals, options.signals_capacity = signals, BINS
    options.dropped, options.dropped_capacity = dropped, BINS
    if spectra:
        power_sum = np.zeros(BINS, np.float32)
        power_peak = np.zeros(BINS, np.float32)
        options.power_sum = power_sum.ctypes.data_as(ctypes.POINTER(ctypes.c_float))
        options.power_peak = power_peak.ctypes.data_as(ctypes.POINTER(ctypes.c_float))
    if blocks:
        rows = np.empty((min(samples_count, 2**31) // 1024, BINS), np.float32)
        filled = [0]

        def take_block(_user, powers):
            if filled[0] < rows.shape[0]:
                rows[filled[0]] = np.ctypeslib.as_array(powers, (BINS,))
            filled[0] += 1

        options.block = _BlockCallback(take_block)
    if converted is None:
        call = _survey_samples if bare else _survey_memory
        status = call(pointer, size, ctypes.byref(options), ctypes.byref(result))
        del keep
        if status != 0:
            _fail(status)
    else:
        status = _survey_reader(ctypes.byref(converted.reader), ctypes.byref(options),
                                ctypes.byref(result))
        if status != 0:
            converted.fail(status)
    out = _result_dict(result)
    out["signals"] = _signals(signals, result.signal_count)
    out["dropped"] = _signals(dropped, result.dropped_count)
    out["source"] = None if converted is None else converted.source_dict()
    if spectra:
        out["power_sum"] = power_sum
        out["power_peak"] = power_peak
    if blocks:
        out["block_powers"] = rows[:min(filled[0], rows.shape[0])]
    return out


FOOTER_MAX_SIZE = 2048
_VERDICTS = {0: "checksum ok", 1: "no checksum", 2: "truncated", 3: "checksum mismatch",
             4: "footer damaged", 5: "not packed"}


def pack(samples, footer=None, source_name=None, source_time=None, rate=None, channel=0,
         band=None):
    """The packed (.QLO) file of samples (uint8 array, behind the classic header) or of a
    classic recording's bytes. A refusal raises QuilloError naming its reason.

    With ``footer=True`` the footer ``quillo pack`` writes follows the classic bytes:
    the CRC-32, the source's format, the band, and ``source_name`` (a base name) and
    ``source_time`` (seconds since 1970 as a float, or a (seconds, nanoseconds) pair)
    where given.

    ``rate`` (hertz) takes samples of other types and rates, 1-D (mono) or 2-D (frames,
    channels): uint8, int16, int32, float32 or float64, converted by the audio plug-in
    as ``quillo pack`` converts a WAV file of them (8-bit, 16 or 32-bit PCM, 32 or 64-bit
    float); ``channel`` takes one channel (from 1) instead of their mean. uint8 mono
    samples at 8000 Hz are packed as they are. With ``rate`` the footer is written unless
    ``footer=False``: the bytes are those of ``quillo pack`` for the same WAV file read
    from standard input (or of that name and time, given them). ``band=(low, high)`` keeps
    one band, as ``--band LO-HI``."""
    has_band, low, high = _band(band)
    if footer is None:
        footer = rate is not None
    options = _PackOptions(size=ctypes.sizeof(_PackOptions), has_band=has_band,
                           band_low_hz=low, band_high_hz=high)
    if footer:
        options.flags = 1
        if source_name is not None:
            options.source_name = os.fsencode(source_name)
        if source_time is not None:
            seconds, nanoseconds = (source_time if isinstance(source_time, tuple)
                                    else divmod(int(round(source_time * 1e9)), 10**9))
            options.has_source_time = 1
            options.source_time_seconds = seconds
            options.source_time_nanoseconds = nanoseconds
    elif source_name is not None or source_time is not None:
        raise ValueError("source_name and source_time go into the footer: give footer=True")
    converted = _open_converted(samples, rate, channel)
    result = _SurveyResult(size=ctypes.sizeof(_SurveyResult))
    if converted is not None:
        try:
            return _pack_converted(converted, options, result)
        finally:
            converted.close()
    pointer, size, bare, keep = _input(_classic(samples) if rate else samples, "samples")
    # A packable recording's packed file is never larger than the recording (and a footer).
    out = ctypes.create_string_buffer(max(size + WAV_HEADER_SIZE + FOOTER_MAX_SIZE, 1))
    out_size = ctypes.c_size_t(0)
    call = _pack_samples if bare else _pack_memory
    status = call(pointer, size, ctypes.byref(options), out, len(out),
                  ctypes.byref(out_size), ctypes.byref(result))
    del keep
    if status != 0:
        _fail(status, _refusal_text(result.refusal).decode() if status == 2 else None)
    return out.raw[:out_size.value]


def _pack_converted(converted, options, result):
    if options.flags:
        if _version() < BAND_API_VERSION:
            raise QuilloError(None, f"the footer of a converted recording needs libquillo "
                                    f"interface {BAND_API_VERSION}, not {_version()}")
        s = converted.source
        options.has_source_format = 1
        options.source_rate = s.rate
        options.source_bits = s.bits
        options.source_channels = s.channels
        options.source_channel_taken = s.channel_taken
        options.source_encoding = s.encoding
    pieces = []

    def write(_user, src, size):
        # An exception cannot leave a callback: a failed write is -1 (0 would be asked again).
        try:
            pieces.append(ctypes.string_at(src, size))
        except BaseException:
            return -1
        return size

    writer = _Writer(write=_WriteCallback(write))
    status = _pack_stream(ctypes.byref(converted.reader), ctypes.byref(writer),
                          ctypes.byref(options), ctypes.byref(result))
    if status != 0:
        converted.fail(status, _refusal_text(result.refusal).decode() if status == 2 else None)
    return b"".join(pieces)


def check(data):
    """The check of a whole packed file, as ``quillo info`` makes it: a dict whose
    'verdict' is 'checksum ok', 'no checksum', 'truncated', 'checksum mismatch', 'footer
    damaged' or 'not packed', with the footer's fields where it has them."""
    pointer, size, _, keep = _input(data)
    r = _CheckResult(size=ctypes.sizeof(_CheckResult))
    status = _check_memory(pointer, size, ctypes.byref(r))
    del keep
    if status != 0:
        _fail(status)
    out = {name: getattr(r, name) for name, _ in _CheckResult._fields_
           if name not in ("size", "source_name")}
    out["verdict"] = _VERDICTS.get(r.verdict, r.verdict)
    out["source_name"] = os.fsdecode(r.source_name) if r.source_name else None
    return out


def read_header(data):
    """The header of a packed file, as a dict; QuilloError when it cannot be unpacked."""
    pointer, size, _, keep = _input(data)
    header = _Header(size=ctypes.sizeof(_Header))
    status = _read_header(pointer, size, ctypes.byref(header))
    del keep
    if status != 0:
        _fail(status)
    return _header_dict(header)


def _header_dict(h):
    out = {name: getattr(h, name) for name, _ in _Header._fields_ if name not in ("size", "wav_header")}
    out["mode"] = chr(h.mode)
    out["wav_header"] = bytes(h.wav_header)
    return out


def unpack(data, shift_hz=0):
    """The samples a packed file rebuilds, as a uint8 array (the source's header is not
    in it: read_header gives it). A narrow band moves by shift_hz."""
    if not isinstance(shift_hz, (int, np.integer)) or not -2**31 <= shift_hz < 2**31:
        raise TypeError("shift_hz must be a whole number of hertz in the 32-bit range")
    pointer, size, _, keep = _input(data)
    header = _Header(size=ctypes.sizeof(_Header))
    status = _read_header(pointer, size, ctypes.byref(header))
    if status != 0:
        _fail(status)
    # The header fixes the size, once the file is long enough to back it; the library
    # writes straight into the array's memory.
    if size < header.least_size:
        _fail(3)
    rebuilt = np.empty(header.unpacked_size, np.uint8)
    out_size = ctypes.c_size_t(0)
    status = _unpack_memory(pointer, size, int(shift_hz), rebuilt.ctypes.data, rebuilt.size,
                            ctypes.byref(out_size), None)
    del keep
    if status != 0:
        _fail(status)
    return rebuilt[WAV_HEADER_SIZE:out_size.value]
