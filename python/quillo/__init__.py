"""QUILLO's survey, packing and unpacking, through libquillo's C interface.

Samples are numpy ``uint8`` arrays of 8000 Hz 8-bit offset-binary samples (128 stands
for zero); a recording given as ``bytes`` is a classic one, its 58-byte header first.
Every failure raises QuilloError with the library's text and status code.
"""

import ctypes
import ctypes.util
import os

import numpy as np

__all__ = ["QuilloError", "survey", "pack", "unpack", "read_header", "check",
           "library_version", "kernels"]

API_VERSION = 10000
BINS = 512
WAV_HEADER_SIZE = 58

_c_int64_p = ctypes.POINTER(ctypes.c_int64)
_c_uint8_p = ctypes.POINTER(ctypes.c_uint8)


class QuilloError(Exception):
    """A call of the library failed; ``status`` is its status code."""

    def __init__(self, status, text, detail=None):
        super().__init__(text if detail is None else f"{text} ({detail})")
        self.status = status


class _SurveyResult(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("sample_count", ctypes.c_int64)] + [
        (name, ctypes.c_int32) for name in (
            "block_count", "decision", "refusal", "max_step", "passband_low_bin",
            "passband_high_bin", "passband_low_hz", "passband_high_hz", "peak_bin", "peak_hz",
            "rms_bin", "rms_hz", "bandwidth_percent", "crossing_bin", "crossing_hz",
            "center_bin", "center_hz", "factor")
    ] + [("packed_size", ctypes.c_int64), ("sum_max", ctypes.c_float),
         ("peak_max", ctypes.c_float)]


_BlockCallback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(ctypes.c_float))


class _PackOptions(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("flags", ctypes.c_uint32),
                ("source_name", ctypes.c_char_p), ("has_source_time", ctypes.c_int32),
                ("source_time_nanoseconds", ctypes.c_uint32),
                ("source_time_seconds", ctypes.c_int64)]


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
                ("progress", ctypes.c_void_p), ("user", ctypes.c_void_p)]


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
    """The release the loaded library comes from, such as '1.1.0'."""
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
            raise TypeError(f"{name} must be uint8 samples, not {data.dtype} "
                            "(convert them yourself: nothing is converted here)")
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


def _result_dict(r):
    out = {name: getattr(r, name) for name, _ in _SurveyResult._fields_ if name != "size"}
    out["decision"] = _DECISIONS.get(r.decision, r.decision)
    out["refusal_text"] = _refusal_text(r.refusal).decode() if r.refusal else ""
    return out


def survey(samples, spectra=False, blocks=False):
    """The survey of samples (uint8 array) or of a classic recording (bytes), as a dict.

    With ``spectra=True`` it holds also 'power_sum' and 'power_peak', float32 arrays of
    512 bins (bin n at index n - 1). With ``blocks=True``, 'block_powers': the 512 powers
    of every block of 1024 samples, a float32 array of one row per block (transform terms
    0 ... 511, so bin n at index n - 1 again): the rows of a waterfall."""
    pointer, size, bare, keep = _input(samples, "samples")
    result = _SurveyResult(size=ctypes.sizeof(_SurveyResult))
    options = _SurveyOptions(size=ctypes.sizeof(_SurveyOptions))
    if spectra:
        power_sum = np.zeros(BINS, np.float32)
        power_peak = np.zeros(BINS, np.float32)
        options.power_sum = power_sum.ctypes.data_as(ctypes.POINTER(ctypes.c_float))
        options.power_peak = power_peak.ctypes.data_as(ctypes.POINTER(ctypes.c_float))
    if blocks:
        samples_count = size if bare else max(size - WAV_HEADER_SIZE, 0)
        rows = np.empty((samples_count // 1024, BINS), np.float32)
        filled = [0]

        def take_block(_user, powers):
            if filled[0] < rows.shape[0]:
                rows[filled[0]] = np.ctypeslib.as_array(powers, (BINS,))
            filled[0] += 1

        options.block = _BlockCallback(take_block)
    call = _survey_samples if bare else _survey_memory
    status = call(pointer, size, ctypes.byref(options), ctypes.byref(result))
    del keep
    if status != 0:
        _fail(status)
    out = _result_dict(result)
    if spectra:
        out["power_sum"] = power_sum
        out["power_peak"] = power_peak
    if blocks:
        out["block_powers"] = rows[:min(filled[0], rows.shape[0])]
    return out


FOOTER_MAX_SIZE = 2048
_VERDICTS = {0: "checksum ok", 1: "no checksum", 2: "truncated", 3: "checksum mismatch",
             4: "footer damaged", 5: "not packed"}


def pack(samples, footer=False, source_name=None, source_time=None):
    """The packed (.QLO) file of samples (uint8 array, behind the classic header) or of a
    classic recording's bytes. A refusal raises QuilloError naming its reason.

    With ``footer=True`` the footer ``quillo pack`` writes follows the classic bytes:
    the CRC-32, the source's format, the band, and ``source_name`` (a base name) and
    ``source_time`` (seconds since 1970 as a float, or a (seconds, nanoseconds) pair)
    where given."""
    pointer, size, bare, keep = _input(samples, "samples")
    options = None
    if footer:
        options = _PackOptions(size=ctypes.sizeof(_PackOptions), flags=1)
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
    # A packable recording's packed file is never larger than the recording (and a footer).
    out = ctypes.create_string_buffer(max(size + WAV_HEADER_SIZE + FOOTER_MAX_SIZE, 1))
    out_size = ctypes.c_size_t(0)
    result = _SurveyResult(size=ctypes.sizeof(_SurveyResult))
    call = _pack_samples if bare else _pack_memory
    status = call(pointer, size, ctypes.byref(options) if options else None, out, len(out),
                  ctypes.byref(out_size), ctypes.byref(result))
    del keep
    if status != 0:
        _fail(status, _refusal_text(result.refusal).decode() if status == 2 else None)
    return out.raw[:out_size.value]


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
