/* The audio plug-in's second entry point, for front ends that are not this program's C++
 * (the Python module): plain C types only, no C++ type or exception crosses it. Internal:
 * it is built and shipped with the program, and a table of another version or size is
 * refused by whoever loads it.
 *
 * quillo-audio.so exports quillo_audio_c_plugin(), which returns the table below. A
 * conversion opens a recording that libsndfile reads (from a file descriptor), converts it
 * exactly as the command line converts a recording it packs (the channels mixed or one
 * taken, libsoxr to 8000 Hz, the peak scaled to 127, rounded to 8 bits), and presents the
 * result as a classic recording: the 58-byte header of an 8000 Hz 8-bit mono recording of
 * the exact sample count, then the samples. Its read and rewind functions have the types
 * of libquillo's quillo_reader members, so the conversion can be handed to
 * quillo_survey_reader and quillo_pack_stream as it is. */
#ifndef QUILLO_AUDIO_C_PLUGIN_H
#define QUILLO_AUDIO_C_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUILLO_AUDIO_C_PLUGIN_ENTRY "quillo_audio_c_plugin"
#define QUILLO_AUDIO_C_PLUGIN_VERSION 1u

/* What the recording was, as a packed file's footer records it (quillo_pack_options'
 * source fields), and what it became. */
typedef struct quillo_audio_source {
  uint32_t rate;          /* samples per second, 1 or more */
  int32_t bits;           /* bits per sample as stored, 0 ... 64 (0: the coding has none) */
  int32_t channels;       /* 1 ... 65535 */
  int32_t channel_taken;  /* 0: the channels were mixed (their mean) */
  int32_t encoding;       /* the footer's coding: 1 PCM, 2 float, 3 mu-law, 4 A-law, 5 ADPCM,
                             6 GSM, 7 MPEG, 8 Vorbis, 9 Opus, 10 FLAC, 11 ALAC, 0 unknown */
  int64_t sample_count;   /* converted samples at 8000 Hz */
  int64_t stream_size;    /* bytes of the converted stream: 58 + sample_count */
} quillo_audio_source;

typedef struct quillo_audio_conversion quillo_audio_conversion;

typedef struct quillo_audio_c_table {
  uint32_t version;  /* QUILLO_AUDIO_C_PLUGIN_VERSION */
  uint32_t size;     /* sizeof(quillo_audio_c_table) */
  /* Opens the recording read from `fd` (a regular file, read from its first byte; the
   * descriptor stays the caller's, and must stay open until the conversion is closed).
   * `channel` is 0 to mix the channels, else the channel taken, counted from 1. Makes the
   * conversion's first pass, which finds every fault of the recording. Returns 0 with
   * *conversion and *source set, or 1 with *conversion NULL and the reason in `error`
   * (as the command line words it, without the file's name; cut to fit, always ended by
   * a NUL where error_capacity is not 0). */
  int (*open_fd)(int fd, int32_t channel, quillo_audio_source* source,
                 quillo_audio_conversion** conversion, char* error, size_t error_capacity);
  /* Up to `size` bytes of the converted stream: the count read, 0 at its end, -1 on a
   * failure (then last_error says why). `conversion` is a quillo_audio_conversion. */
  int64_t (*read)(void* conversion, uint8_t* dst, size_t size);
  /* Back to the first byte: 0 on success. */
  int (*rewind)(void* conversion);
  /* Why the last read failed, as open_fd words its errors; empty when none did. */
  void (*last_error)(const quillo_audio_conversion* conversion, char* error,
                     size_t error_capacity);
  /* Frees the conversion and its temporary files; NULL is allowed. */
  void (*close)(quillo_audio_conversion* conversion);
} quillo_audio_c_table;

#if defined(__GNUC__)
__attribute__((visibility("default")))
#endif
const quillo_audio_c_table* quillo_audio_c_plugin(void);

#ifdef __cplusplus
}
#endif

#endif /* QUILLO_AUDIO_C_PLUGIN_H */
