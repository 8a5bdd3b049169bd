/* libquillo: the survey, packing and unpacking of QUILLO as a C library.
 *
 * A recording is what the program reads: a 58-byte header, carried unchanged and never
 * interpreted, then 8-bit offset-binary samples taken 8000 times a second (the byte 128
 * stands for zero). A packed (.QLO) file is what the program writes; every call here gives
 * exactly the bytes the program gives for the same input.
 *
 * Rules every call keeps:
 * - It returns a quillo_status; QUILLO_OK (0) is success, and quillo_status_text() names
 *   every other value. There is no "last error" kept anywhere.
 * - No C++ exception, abort or output on a standard stream leaves the library: running
 *   out of memory is QUILLO_E_NO_MEMORY, and anything unforeseen QUILLO_E_INTERNAL.
 * - No mutable global state: every call is reentrant and may run on many threads at
 *   once. The one thing decided for the whole process is the table of kernels (plain, or
 *   AVX2 where the processor has it), chosen once at first use; QUILLO_KERNELS=plain in the
 *   environment at that moment asks for the plain table. Every table gives the same bytes.
 * - Structs that the library fills begin with a `size` member that the caller sets to
 *   sizeof the struct as it knows it; later versions only add members at the end, and
 *   fill only as much as `size` covers. Options structs may be NULL for the defaults; of
 *   options, only the members `size` covers are read, the later ones taking their
 *   defaults (0). A size below that of the struct in version 1.0 is QUILLO_E_ARGUMENT.
 * - Every input is untrusted: a packed file's fields never size an allocation or a write
 *   past a buffer's capacity.
 * - Callbacks must return, never throw or jump out (a C++ caller catches inside them).
 *
 * Link with `pkg-config --cflags --libs quillo` (or find_package(Quillo), targets
 * Quillo::quillo and Quillo::quillo_static).
 */
#ifndef QUILLO_H
#define QUILLO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QUILLO_API __attribute__((visibility("default")))
#else
#define QUILLO_API
#endif

/* The version of this interface, major * 10000 + minor * 100 + patch. A program built
 * against major version M runs with any library of major version M and a minor version
 * at least its own. */
#define QUILLO_API_VERSION 10100
#define QUILLO_API_VERSION_MAJOR(v) ((v) / 10000)

/* The interface version of the library actually loaded (QUILLO_API_VERSION as it was
 * built). */
QUILLO_API unsigned quillo_version(void);
/* The program's release this library comes from, such as "1.2.0". Never NULL. */
QUILLO_API const char* quillo_version_string(void);
/* The kernel table in use: "plain" or "avx2". Never NULL. */
QUILLO_API const char* quillo_kernels_name(void);

/* ---- Status codes: fixed values, never renumbered. */
typedef enum quillo_status {
  QUILLO_OK = 0,
  QUILLO_E_ARGUMENT = 1,         /* a NULL pointer where one is needed, a struct size too
                                    small, an unknown flag */
  QUILLO_E_REFUSED = 2,          /* the survey refuses to pack the recording (the result's
                                    `refusal` says why) */
  QUILLO_E_TRUNCATED = 3,        /* the packed data ends inside its header or its body */
  QUILLO_E_BAD_MODE = 4,         /* not a packed file: the mode byte is neither 'N' nor 'W' */
  QUILLO_E_BAD_FACTOR = 5,       /* a damaged packed file: the wide-band factor is not 2, 3
                                    or 4, or the narrow-band factor is outside 2 ... 1365 */
  QUILLO_E_SHIFT = 6,            /* the shift moves a narrow band's centre outside 0 ... 3999
                                    Hz, or a wide-band file was given a shift */
  QUILLO_E_READ = 7,             /* a read failed (the callback or the descriptor reported an
                                    error), a rewind failed, or a recording read a second time
                                    gave fewer bytes than the first time */
  QUILLO_E_WRITE = 8,            /* a write failed: the callback or the descriptor reported
                                    an error (a full disk) */
  QUILLO_E_BUFFER_TOO_SMALL = 9, /* the output buffer cannot hold the result; the size it
                                    needs is in *out_size */
  QUILLO_E_NO_MEMORY = 10,       /* memory ran out */
  QUILLO_E_STATE = 11,           /* a push call out of turn: feeding after the end, a result
                                    asked for before it exists */
  QUILLO_E_TOO_LARGE = 12,       /* more input fed to a push object than its limit */
  QUILLO_E_INTERNAL = 13         /* a fault in the library itself; please report it */
} quillo_status;

/* A short English text for every status, and "unknown status" for any other value.
 * Never NULL; the text is static. */
QUILLO_API const char* quillo_status_text(int status);

/* ---- Input and output through callbacks.
 *
 * read: up to `size` bytes into `dst`; returns the count read, 0 at the end of the data,
 *       or -1 on an error.
 * rewind: back to the first byte; returns 0 on success, anything else on failure.
 * write: up to `size` bytes from `src`; returns the count written (at least 1), or -1 on
 *        a failure. It is called again for the rest.
 * The library calls them only during the call they are passed to, on that call's thread. */
typedef int64_t (*quillo_read_fn)(void* user, uint8_t* dst, size_t size);
typedef int (*quillo_rewind_fn)(void* user);
typedef int64_t (*quillo_write_fn)(void* user, const uint8_t* src, size_t size);

typedef struct quillo_reader {
  quillo_read_fn read;
  quillo_rewind_fn rewind; /* needed only where a call says so */
  void* user;
} quillo_reader;

typedef struct quillo_writer {
  quillo_write_fn write;
  void* user;
} quillo_writer;

/* ---- The survey.
 *
 * The survey reads every sample once, transforms each block of 1024 and decides whether
 * and how the recording can be packed. Bins are numbered 1 ... 512, 8000 / 1024 Hz apart;
 * a bin's hertz are its number times 8000 / 1024, truncated, as the program shows them. */
#define QUILLO_BINS 512

typedef enum quillo_decision {
  QUILLO_REFUSED = 0,
  QUILLO_NARROW_BAND = 1, /* mixed down and stored in pairs, one for every 4 ... 128 samples */
  QUILLO_WIDE_BAND = 2    /* smoothed and stored at half the rate */
} quillo_decision;

typedef enum quillo_refusal {
  QUILLO_REFUSAL_NONE = 0,
  QUILLO_REFUSAL_NO_HEADER = 1,      /* fewer than 58 bytes: no header */
  QUILLO_REFUSAL_TOO_SHORT = 2,      /* fewer than 10 complete blocks of 1024 samples */
  QUILLO_REFUSAL_TOO_LONG = 3,       /* more than 2147483647 samples */
  QUILLO_REFUSAL_NO_SIGNAL = 4,      /* bins 4 to 512 carry no power at all */
  QUILLO_REFUSAL_STRONG_OUTSIDE = 5, /* a strong signal outside the passband (crossing_bin) */
  QUILLO_REFUSAL_TOO_WIDE = 6,       /* the bandwidth is above 25 % */
  QUILLO_REFUSAL_ABOVE_LIMIT = 7,    /* the passband reaches above 2000 Hz */
  /* Since 1.1, with a band asked for (quillo_survey_options.has_band): */
  QUILLO_REFUSAL_BAND_TOO_WIDE = 8,  /* above 2000 Hz and wider than a narrow band can be */
  QUILLO_REFUSAL_BAND_MIRROR = 9,    /* above 2000 Hz, and no narrow factor keeps the mirror
                                        image out (widest_factor, image_db) */
  QUILLO_REFUSAL_BAND_TOO_WEAK = 10  /* nothing in the band stands above what the rounding of
                                        8-bit samples leaves there: band_rms_steps is below
                                        twice sqrt(width / 4000 Hz / 12) */
} quillo_refusal;

/* Since 1.1: the finding behind a refusal of the survey without a band, from which the
 * command line words its reason ("hum at 50 Hz is the strongest signal ...", "a burst at
 * 1203 Hz (-4 dB) ..."). */
typedef enum quillo_detail {
  QUILLO_DETAIL_NONE = 0,
  QUILLO_DETAIL_SILENT = 1,         /* NO_SIGNAL: no power at all */
  QUILLO_DETAIL_HUM_STRONGEST = 2,  /* STRONG_OUTSIDE: the strongest sum is hum below 150 Hz,
                                       at detail_hz */
  QUILLO_DETAIL_OUTSIDE_SIGNAL = 3, /* STRONG_OUTSIDE: the worst signal outside the passband, a
                                       steady one, at detail_hz; detail_db is the larger of its
                                       summed power against the strongest sum and its peak
                                       against the strongest peak */
  QUILLO_DETAIL_OUTSIDE_HUM = 4,    /* STRONG_OUTSIDE: hum at detail_hz, detail_db */
  QUILLO_DETAIL_OUTSIDE_BURST = 5,  /* STRONG_OUTSIDE: a burst (its single-block peak counts
                                       more than its sum) at detail_hz, detail_db */
  QUILLO_DETAIL_NEAR_SILENCE = 6,   /* TOO_WIDE: no signal, the recording's rms only
                                       rms_steps */
  QUILLO_DETAIL_TOO_WIDE = 7        /* TOO_WIDE: signals spread over the band */
} quillo_detail;

/* Since 1.1: one signal the survey saw, a bin whose summed power is the largest within 4
 * bins on either side and stands 10 dB above the noise floor and the median around it. */
typedef struct quillo_signal {
  int32_t bin;      /* survey bin 1 ... 512 */
  int32_t hz;       /* its true frequency: (bin - 1) x 7.8125 Hz, rounded to whole hertz */
  double level_db;  /* signals: relative to the strongest signal that is not hum (or to the
                       strongest hum, where every signal is hum), so hum may stand above 0;
                       dropped signals: relative to the strongest signal in the band they
                       lie outside (or to its strongest bin, where no signal stands out in it) */
  int32_t hum;      /* 1 below 150 Hz */
} quillo_signal;

/* A short English text for every refusal, "unknown refusal" for any other value. */
QUILLO_API const char* quillo_refusal_text(int refusal);

typedef struct quillo_survey_result {
  size_t size;                /* set by the caller: sizeof(quillo_survey_result) */
  int64_t sample_count;       /* sample bytes behind the header */
  int32_t block_count;        /* complete blocks of 1024 */
  int32_t decision;           /* a quillo_decision */
  int32_t refusal;            /* a quillo_refusal; NONE unless decision is REFUSED */
  int32_t max_step;           /* largest step between consecutive samples (from 10 blocks) */
  /* The passband and its report, for a packable recording and for refusals TOO_WIDE,
   * ABOVE_LIMIT and STRONG_OUTSIDE; 0 otherwise. */
  int32_t passband_low_bin, passband_high_bin;
  int32_t passband_low_hz, passband_high_hz;
  int32_t peak_bin, peak_hz;  /* the strongest bin of any single block */
  int32_t rms_bin, rms_hz;    /* the strongest bin of the summed power */
  int32_t bandwidth_percent;
  int32_t crossing_bin, crossing_hz; /* refusal STRONG_OUTSIDE: the first bin that did */
  /* What packing writes: a narrow band's centre, and the factor stored (4 ... 128 for a
   * narrow band; 2 for a wide band, which is always stored at 2); 0 when refused. */
  int32_t center_bin, center_hz;
  int32_t factor;
  int64_t packed_size;        /* bytes of the packed file; 0 when refused */
  /* The strongest summed and single-block powers over bins 4 ... 512 (from 10 blocks). */
  float sum_max, peak_max;
  /* ---- Since 1.1. Frequencies here are true ones, in whole hertz.
   * With a band, the members above describe the recording as it is (its passband, peaks,
   * largest step and maxima, as without a band), but for the decision, the refusal, the
   * centre, the factor and the packed size, which are the band's, as `quillo info --band`
   * gives them. */
  int32_t has_band;                   /* a band was asked for */
  int32_t band_low_hz, band_high_hz;  /* the band asked for */
  /* The band the packed file keeps, whole hertz around it, as the footer of a band's pack
   * records it: a narrow band's carrier +- 2000 / factor Hz (within 0 ... 4000), a wide
   * band 0 ... 2000 Hz (with a band: the band asked for); 0 when refused. */
  int32_t kept_low_hz, kept_high_hz;
  double band_rms_steps;   /* with a band: the rms of the band-passed samples, in steps */
  /* From 10 blocks on (0 otherwise): the recording's rms in 8-bit steps, from the summed
   * powers, and its noise's, from the median bin as if the noise were white. */
  double rms_steps;
  double noise_rms_steps;
  int32_t signal_count;    /* every signal found (options.signals holds the first ones) */
  int32_t strongest_hz;    /* the strongest signal that is not hum, or -1 */
  /* Unless refused: the clear signals outside the band kept (with a band: outside the band
   * asked for), down to 40 dB below the strongest in it, in the order of their bins
   * (options.dropped holds the first ones; the command line names the strongest six). */
  int32_t dropped_count;
  /* Without a band, why it was refused, in more detail (a quillo_detail, NONE for the
   * refusals it does not cover), where (detail_hz; 0 for none) and how strong (detail_db,
   * the OUTSIDE_ details; 0 otherwise); and for HUM_STRONGEST, the OUTSIDE_ details and
   * TOO_WIDE a band that would keep the clearest signal (90 Hz either side to the nearest
   * 10 Hz, else 45 or 20, one that packs), 0 and 0 for none. */
  int32_t detail;
  int32_t detail_hz;
  double detail_db;
  int32_t suggested_low_hz, suggested_high_hz;
  /* BAND_MIRROR: the largest factor the band's width allows, and the level in dB of the
   * mirror image there against the signal (below 0, but not far enough below). */
  int32_t widest_factor;
  double image_db;
  /* The true frequency, in whole hertz, of the signal the suggested band keeps (the
   * strongest signal that is not hum, or the strongest bin above the hum where no signal
   * stands out); 0 where no band is suggested. */
  int32_t suggested_hz;
} quillo_survey_result;

/* Called with the 512 powers of each complete block, in order (transform terms 0 ... 511:
 * bin n is element n - 1), valid only during the call: the rows of a waterfall. */
typedef void (*quillo_block_fn)(void* user, const float* powers);
/* Called with the samples read so far, at every multiple of 10000 and at the end. */
typedef void (*quillo_progress_fn)(void* user, int64_t samples);

typedef struct quillo_survey_options {
  size_t size;              /* sizeof(quillo_survey_options) */
  /* NULL, or QUILLO_BINS floats each: the power summed over all blocks and the largest
   * power of any single block, bin n at element n - 1 (bins 1 to 3 are always 0). Filled
   * from 10 blocks on; zeros for a recording too short or too long. */
  float* power_sum;
  float* power_peak;
  quillo_block_fn block;    /* NULL, or called for each block */
  quillo_progress_fn progress; /* NULL, or called as the survey reads */
  void* user;               /* handed to block and progress */
  /* ---- Since 1.1. */
  /* Keep one band of a busy recording, as `quillo info --band LO-HI`: whole hertz, 0 <= low
   * < high <= 4000 (anything else is QUILLO_E_ARGUMENT). The recording is surveyed as it
   * is, the band's plan comes from the band, and signals outside it are dropped. */
  int32_t has_band;
  int32_t band_low_hz, band_high_hz;
  /* NULL, or room for that many signals: the signals found, and those dropped, each in
   * the order of their bins; no more than the capacity is written. */
  quillo_signal* signals;
  size_t signals_capacity;
  quillo_signal* dropped;
  size_t dropped_capacity;
} quillo_survey_options;

/* The survey of a recording: its header and samples in memory. QUILLO_OK whenever the
 * recording could be read, whatever the decision (a refusal is in the result). */
QUILLO_API quillo_status quillo_survey_memory(const uint8_t* recording, size_t size,
                                              const quillo_survey_options* options,
                                              quillo_survey_result* result);
/* The same for bare samples, taken as behind the classic header of an 8-bit mono 8000 Hz
 * recording of that many samples. */
QUILLO_API quillo_status quillo_survey_samples(const uint8_t* samples, size_t count,
                                               const quillo_survey_options* options,
                                               quillo_survey_result* result);
/* The same through a read callback (no rewind needed), or an open file descriptor read
 * from where it stands to its end. */
QUILLO_API quillo_status quillo_survey_reader(const quillo_reader* reader,
                                              const quillo_survey_options* options,
                                              quillo_survey_result* result);
QUILLO_API quillo_status quillo_survey_fd(int fd, const quillo_survey_options* options,
                                          quillo_survey_result* result);

/* ---- Packing: the survey, then the packed file.
 *
 * The recording is read twice, once for the survey and once for the packed file, so a
 * reader must be able to rewind. A refused recording is QUILLO_E_REFUSED and writes
 * nothing; `result` (may be NULL) receives the survey in every case where it ran. */
/* Appends the footer the command line writes behind the classic bytes: the CRC-32 of
 * every byte before it, the source's format (a classic recording: 8000 Hz 8-bit mono PCM,
 * not converted), the band kept, and the source's name and time where the options give
 * them. Readers of the classic format stop before it. */
#define QUILLO_PACK_FOOTER 1u

/* The most bytes a footer of these calls adds. */
#define QUILLO_FOOTER_MAX_SIZE 2048

typedef struct quillo_pack_options {
  size_t size;     /* sizeof(quillo_pack_options) */
  uint32_t flags;  /* 0: the classic packed file, the bytes the dialogue writes;
                      QUILLO_PACK_FOOTER: with the footer, the bytes `quillo pack` writes.
                      Any other bit is QUILLO_E_ARGUMENT. */
  /* With the footer: the source's base name (NULL, or a name the footer cannot hold, for
   * none: 1 to 1024 bytes, none below 0x20, no 0x7F, no '/'), and its modification time
   * in seconds since 1970 UTC and nanoseconds (below 10^9) where has_source_time is not 0. */
  const char* source_name;
  int32_t has_source_time;
  uint32_t source_time_nanoseconds;
  int64_t source_time_seconds;
  /* ---- Since 1.1. */
  /* Pack one band, band-passed, as `quillo pack --band LO-HI` (see quillo_survey_options):
   * the same bytes, and the footer records the band kept (kept_low_hz ... kept_high_hz).
   * A band that is not 0 <= low < high <= 4000 is QUILLO_E_ARGUMENT. */
  int32_t has_band;
  int32_t band_low_hz, band_high_hz;
  /* With the footer: the format the samples were converted from, for a recording that a
   * front end converted to 8000 Hz 8-bit mono (has_source_format not 0): its rate (1 or
   * more), bits per sample (0 ... 64; 0 for a coding without), channels (1 ... 65535),
   * the channel taken (0 for the mean of all, else 1 ... channels), and coding as the
   * footer stores it (0 unknown, 1 PCM, 2 float, 3 mu-law, 4 A-law, 5 ADPCM, 6 GSM,
   * 7 MPEG audio, 8 Vorbis, 9 Opus, 10 FLAC, 11 ALAC). The footer then says "converted".
   * A value outside these is QUILLO_E_ARGUMENT, whether or not the footer is asked for. */
  int32_t has_source_format;
  uint32_t source_rate;
  int32_t source_bits, source_channels, source_channel_taken, source_encoding;
} quillo_pack_options;

/* Into a buffer: `capacity` bytes at `out`. A buffer as large as the recording (and
 * QUILLO_FOOTER_MAX_SIZE more for a footer) always suffices for a recording that can be
 * packed. On QUILLO_OK *out_size is the packed size (result.packed_size, and the footer's
 * bytes where there is one); on QUILLO_E_BUFFER_TOO_SMALL it is the size needed, and
 * nothing was written. */
QUILLO_API quillo_status quillo_pack_memory(const uint8_t* recording, size_t size,
                                            const quillo_pack_options* options, uint8_t* out,
                                            size_t capacity, size_t* out_size,
                                            quillo_survey_result* result);
/* Bare samples, packed as behind the classic header (see quillo_survey_samples). */
QUILLO_API quillo_status quillo_pack_samples(const uint8_t* samples, size_t count,
                                             const quillo_pack_options* options, uint8_t* out,
                                             size_t capacity, size_t* out_size,
                                             quillo_survey_result* result);
/* From a reader that can rewind to a writer. Header fields and the trailer each reach the
 * writer in a call of their own; on a failure, what was written stays written. */
QUILLO_API quillo_status quillo_pack_stream(const quillo_reader* reader,
                                            const quillo_writer* writer,
                                            const quillo_pack_options* options,
                                            quillo_survey_result* result);
/* Between file descriptors: `in_fd` is read from where it stands, and sought back there
 * for the second pass (it must be seekable); `out_fd` is written where it stands. */
QUILLO_API quillo_status quillo_pack_fd(int in_fd, int out_fd, const quillo_pack_options* options,
                                        quillo_survey_result* result);

/* ---- The header of a packed file. */
#define QUILLO_WAV_HEADER_SIZE 58

typedef struct quillo_header {
  size_t size;                 /* sizeof(quillo_header) */
  int32_t sample_count;        /* as stored: it may be 0 or negative (no samples) */
  int32_t mode;                /* 'N' (narrow band) or 'W' (wide band); 0 if not read */
  int32_t center_bin, center_hz; /* narrow band */
  int32_t factor;              /* narrow band: the pack factor; wide band: 2, 3 or 4 */
  int32_t body_offset;         /* where the stored samples begin: 71 or 64 */
  int64_t unpacked_size;       /* bytes of the rebuilt recording: 58 + the samples */
  uint8_t wav_header[QUILLO_WAV_HEADER_SIZE]; /* the source's header, unchanged */
  /* A file shorter than this is certainly truncated: the header and the least its body
   * needs for sample_count samples. Check it before sizing a buffer by unpacked_size,
   * which comes from the file and may claim 2 GiB. 0 until the header is complete. */
  int64_t least_size;
} quillo_header;

/* Reads and checks the header at the start of `data`. QUILLO_OK when it can be unpacked;
 * QUILLO_E_TRUNCATED, QUILLO_E_BAD_MODE or QUILLO_E_BAD_FACTOR otherwise, with the fields
 * read before the fault filled in and the rest 0. */
QUILLO_API quillo_status quillo_read_header(const uint8_t* data, size_t size,
                                            quillo_header* header);

/* ---- The check of a whole packed file: its classic part against its header, and the
 * footer's CRC-32 against the bytes before it, as `quillo info` checks them. */
typedef enum quillo_verdict {
  QUILLO_CHECKSUM_OK = 0,       /* the footer's CRC-32 matches every byte before it */
  QUILLO_NO_CHECKSUM = 1,       /* no footer (written by the dialogue or another program);
                                   the classic part is whole */
  QUILLO_CHECK_TRUNCATED = 2,   /* the classic part is shorter than its header says */
  QUILLO_CHECKSUM_MISMATCH = 3, /* the footer is whole, but a byte before it was changed */
  QUILLO_FOOTER_DAMAGED = 4,    /* the footer itself is damaged, cut short or misplaced */
  QUILLO_NOT_PACKED = 5         /* the header is not that of a packed file */
} quillo_verdict;

#define QUILLO_SOURCE_NAME_MAX 1024

typedef struct quillo_check_result {
  size_t size;                  /* sizeof(quillo_check_result) */
  int32_t verdict;              /* a quillo_verdict */
  int32_t has_footer;           /* a footer was read whole (its CRC may still disagree) */
  uint64_t file_size;
  uint64_t data_end;            /* where the classic part ends: the footer's offset */
  int64_t readable_samples;     /* the samples the classic part rebuilds */
  uint32_t data_crc;            /* the CRC-32 of the bytes before the footer, as computed */
  uint32_t footer_data_crc;     /* the one the footer holds */
  /* The footer's fields, where it has them. */
  int32_t has_source;
  uint32_t source_rate;
  int32_t source_bits, source_channels, source_channel_taken, source_converted;
  int32_t source_encoding;      /* 1 PCM, 2 float, 3 mu-law, 4 A-law, ... as stored */
  int32_t has_band;
  uint32_t band_low_hz, band_high_hz;
  int32_t has_source_time;
  uint32_t source_time_nanoseconds;
  int64_t source_time_seconds;
  char source_name[QUILLO_SOURCE_NAME_MAX + 1]; /* empty where there is none */
} quillo_check_result;

/* QUILLO_OK whenever the file could be read to its end, whatever the verdict; reading
 * keeps bounded memory however long the file. */
QUILLO_API quillo_status quillo_check_memory(const uint8_t* data, size_t size,
                                             quillo_check_result* result);
QUILLO_API quillo_status quillo_check_reader(const quillo_reader* reader,
                                             quillo_check_result* result);

/* ---- Unpacking: the rebuilt recording, its source header and exactly sample_count
 * samples. A narrow band can be moved by `shift_hz` (its centre bin moves by shift_hz *
 * 1024 / 8000, truncated); a wide band takes only 0. `header` may be NULL. */

/* Into a buffer. On QUILLO_OK *out_size is header.unpacked_size; on
 * QUILLO_E_BUFFER_TOO_SMALL it is the size needed, and nothing was written. On other
 * failures the buffer's contents are unspecified. */
QUILLO_API quillo_status quillo_unpack_memory(const uint8_t* packed, size_t size, int32_t shift_hz,
                                              uint8_t* out, size_t capacity, size_t* out_size,
                                              quillo_header* header);
/* From a reader (no rewind needed) to a writer, in constant memory. */
QUILLO_API quillo_status quillo_unpack_stream(const quillo_reader* reader,
                                              const quillo_writer* writer, int32_t shift_hz,
                                              quillo_header* header);
QUILLO_API quillo_status quillo_unpack_fd(int in_fd, int out_fd, int32_t shift_hz,
                                          quillo_header* header);

/* ---- The push interface: feed bytes as they arrive, say when there are no more, and
 * take the results out as they come.
 *
 * Where the library is built with threads (every build but WebAssembly), each object runs
 * the same survey, packing or unpacking as the other calls on a thread of its own, and
 * quillo_push_feed returns once that thread has consumed the bytes as far as they go and
 * waits for more; the calls of one object take turns with its thread, so an object must be
 * used by one thread at a time (any number of objects on any number of threads). Every
 * result is exactly that of the memory calls, however the input is cut into pieces.
 * - An unpack object keeps no input beyond what it has not yet consumed: its rebuilt
 *   bytes can be taken while the packed file is still arriving (from the header and the
 *   first stored samples on). Output not yet taken may grow to QUILLO_PUSH_WINDOW bytes
 *   (and one write of at most 64 KiB more); then the object stops consuming, and what is
 *   fed meanwhile is kept until some output is taken: quillo_push_take lets the work go on
 *   with it. A caller that takes what is available after each feed thus holds at most
 *   the window, the last piece fed and 64 KiB pieces of slack. quillo_push_finish runs the
 *   work to its end, and the output of what was still unconsumed grows past the window.
 * - A survey object keeps only the survey's own state (a few tables of 512 bins), never
 *   the recording; its result exists once finish has returned.
 * - A pack object must read the recording twice (the survey decides how to pack before
 *   the first packed byte): its survey runs as the bytes arrive, and it keeps the whole
 *   recording, in 64 KiB pieces, for the second reading at quillo_push_finish, which
 *   frees each piece as it has read it. The packed file is available after finish.
 * Without threads (a WebAssembly build) an object keeps every byte fed to it, and the
 * work runs at quillo_push_finish; the results are the same.
 * quillo_push_held tells what an object holds at any moment.
 *
 *   quillo_push* p;  quillo_push_new(QUILLO_PUSH_UNPACK, NULL, &p);
 *   while (more input) {
 *     quillo_push_feed(p, bytes, n);
 *     while (quillo_push_take(p, out, sizeof out, &k) == QUILLO_OK && k > 0)  use(out, k);
 *   }
 *   status = quillo_push_finish(p);
 *   while (quillo_push_take(p, out, sizeof out, &k) == QUILLO_OK && k > 0)  use(out, k);
 *   quillo_push_free(p);
 */
#define QUILLO_PUSH_WINDOW (1024u * 1024u)

typedef enum quillo_push_kind {
  QUILLO_PUSH_SURVEY = 1, /* a recording in; a survey result out, no bytes */
  QUILLO_PUSH_PACK = 2,   /* a recording in; the packed file out */
  QUILLO_PUSH_UNPACK = 3  /* a packed file in; the rebuilt recording out */
} quillo_push_kind;

typedef struct quillo_push_options {
  size_t size;       /* sizeof(quillo_push_options) */
  int32_t shift_hz;  /* unpack: the shift */
  uint32_t pack_flags; /* pack: as quillo_pack_options.flags (a footer without name or
                          time) */
  /* The most bytes that may be fed; more is QUILLO_E_TOO_LARGE. 0 for the default: the
   * largest recording the survey takes, 58 + 2147483648 bytes (a survey or pack object),
   * and 4 GiB (an unpack object), or what the address space allows. */
  uint64_t max_input;
  /* ---- Since 1.1: a survey or pack object's band, as in quillo_survey_options (a band
   * that cannot be used is QUILLO_E_ARGUMENT from quillo_push_new). */
  int32_t has_band;
  int32_t band_low_hz, band_high_hz;
} quillo_push_options;

typedef struct quillo_push quillo_push;

/* QUILLO_E_NO_MEMORY also where the object's thread could not be started. */
QUILLO_API quillo_status quillo_push_new(int kind, const quillo_push_options* options,
                                         quillo_push** push);
/* Hands `size` more bytes to the work (see above). QUILLO_E_STATE after
 * quillo_push_finish. Its status is the feeding's: the work's own comes from finish (a
 * packed file found damaged by its header is QUILLO_E_BAD_MODE there; bytes fed after the
 * work needs no more are counted against the limit and dropped). */
QUILLO_API quillo_status quillo_push_feed(quillo_push* push, const uint8_t* data, size_t size);
/* No more input: runs the work to its end and returns its status (as the memory calls
 * would). A second call returns the same status again. On a failure no output is left to
 * take (what was taken before it was rebuilt up to the fault). */
QUILLO_API quillo_status quillo_push_finish(quillo_push* push);
/* Output bytes not yet taken. */
QUILLO_API size_t quillo_push_available(const quillo_push* push);
/* Moves up to `capacity` output bytes to `out`; *taken is how many (0 when none are
 * available now: after finish, once all are taken). */
QUILLO_API quillo_status quillo_push_take(quillo_push* push, uint8_t* out, size_t capacity,
                                          size_t* taken);
/* The survey of a survey or pack object, once the survey has run (after finish;
 * QUILLO_E_STATE for unpack or before), or the header of an unpack object, once it has
 * been read (from the feed that completed it on; QUILLO_E_STATE otherwise or before). */
QUILLO_API quillo_status quillo_push_survey_result(const quillo_push* push,
                                                   quillo_survey_result* result);
QUILLO_API quillo_status quillo_push_header(const quillo_push* push, quillo_header* header);
/* Since 1.1: the bytes of input and output the object holds now, counted in its 64 KiB
 * pieces (the work's own state, a fixed set of tables and stream buffers, comes on top). */
QUILLO_API size_t quillo_push_held(const quillo_push* push);
/* Frees the object and everything it holds, at any moment (its thread is stopped and
 * waited for); NULL is allowed. */
QUILLO_API void quillo_push_free(quillo_push* push);

#ifdef __cplusplus
}
#endif

#endif /* QUILLO_H */
