/* The C interface's bands, signals and the findings behind refusals, used from C and held
 * against what the program itself writes and says for the same recordings. The recordings
 * are made here from hertz. Each group is one CTest case:
 * capi_band_test GROUP QUILLO. */
#define _POSIX_C_SOURCE 200809L

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quillo.h"
#include "c_checks.h"



static const char* quillo_binary;

/* ---- Recordings made from hertz: a classic 58-byte header, then 8-bit samples. */

enum recipe {
  BUSY,          /* 1530 Hz, 1000 Hz 6 dB stronger, 350 Hz 12 dB weaker, a keyed 2500 Hz, noise */
  TWO_TONES,     /* 700 Hz, and 1203 Hz 16 dB below it, in a little noise */
  HUM_STRONGEST, /* 50 Hz hum above a 1530 Hz signal */
  OUTSIDE,       /* 1000 Hz keyed, and 3150 Hz steady 6 dB below it: 3 dB below in the sums */
  OUTSIDE_HUM,   /* 1000 Hz, and hum at 50 Hz 6 dB below it */
  BURST,         /* 1000 Hz, and one strong burst at 2500 Hz */
  DITHER,        /* a step of noise, and nothing else */
  SILENT,        /* every sample 128 */
  STEPS_50       /* one step up and down at 50 Hz: nothing between 1200 and 1300 Hz */
};

static const double pi = 3.14159265358979323846;

static double tone(int32_t j, double hz, double amplitude) {
  return amplitude * sin(2.0 * pi * hz * (double)j / 8000.0);
}

static double db(double level) { return pow(10.0, level / 20.0); }

/* Noise in -1 ... 1, the same on every run. */
static double noise(uint32_t* state) {
  *state ^= *state << 13;
  *state ^= *state >> 17;
  *state ^= *state << 5;
  return (double)*state / 2147483647.5 - 1.0;
}

static double value_of(enum recipe r, int32_t j, uint32_t* state) {
  switch (r) {
    case BUSY:
      return tone(j, 1530, 25) + tone(j, 1000, 25 * db(6)) + tone(j, 350, 25 * db(-12)) +
             ((j / 6000) % 2 == 0 ? tone(j, 2500, 20) : 0.0) + 1.5 * noise(state);
    case TWO_TONES:
      return tone(j, 700, 80) + tone(j, 1203, 80 * db(-16)) + 1.5 * noise(state);
    case HUM_STRONGEST:
      return tone(j, 50, 60) + tone(j, 1530, 25) + 2.0 * noise(state);
    case OUTSIDE:
      return ((j / 4096) % 2 ? tone(j, 1000, 50) : 0.0) + tone(j, 3150, 50 * db(-6)) + 1.5 * noise(state);
    case OUTSIDE_HUM:
      return tone(j, 1000, 60) + tone(j, 50, 60 * db(-6)) + 1.5 * noise(state);
    case BURST:
      return tone(j, 1000, 40) + (j >= 40000 && j < 41024 ? tone(j, 2500, 60) : 0.0);
    case DITHER:
      return 0.9 * noise(state);
    case SILENT:
      return 0.0;
    case STEPS_50:
      return (j / 80) % 2 ? 1.0 : 0.0;
  }
  return 0.0;
}

static void put_u16(uint8_t* at, unsigned v) {
  at[0] = (uint8_t)v;
  at[1] = (uint8_t)(v >> 8);
}

static void put_u32(uint8_t* at, uint32_t v) {
  put_u16(at, v & 0xFFFFu);
  put_u16(at + 2, v >> 16);
}

/* RIFF, an 18-byte fmt chunk of 8-bit mono PCM at 8000 Hz, a fact chunk and the data's. */
static bytes make_recording(enum recipe r, int32_t count) {
  bytes b;
  uint8_t* h;
  int32_t j;
  uint32_t state = 2027u + (uint32_t)r;
  b.size = 58 + (size_t)count;
  b.data = malloc(b.size);
  h = b.data;
  memcpy(h, "RIFF", 4);
  put_u32(h + 4, 50u + (uint32_t)count);
  memcpy(h + 8, "WAVEfmt ", 8);
  put_u32(h + 16, 18);
  put_u16(h + 20, 1);
  put_u16(h + 22, 1);
  put_u32(h + 24, 8000);
  put_u32(h + 28, 8000);
  put_u16(h + 32, 1);
  put_u16(h + 34, 8);
  put_u16(h + 36, 0);
  memcpy(h + 38, "fact", 4);
  put_u32(h + 42, 4);
  put_u32(h + 46, (uint32_t)count);
  memcpy(h + 50, "data", 4);
  put_u32(h + 54, (uint32_t)count);
  for (j = 0; j < count; ++j) {
    double v = floor(128.0 + value_of(r, j, &state) + 0.5);
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    b.data[58 + j] = (uint8_t)v;
  }
  return b;
}

/* ---- Files and the program */

static char folder[4096];

static void make_folder(void) {
  const char* dir = getenv("TMPDIR");
  snprintf(folder, sizeof folder, "%s/quillo-capi-band-XXXXXX", dir && *dir ? dir : "/tmp");
  if (!mkdtemp(folder)) {
    perror("mkdtemp");
    exit(2);
  }
}

static void in_folder(char* path, size_t size, const char* name) {
  snprintf(path, size, "%s/%s", folder, name);
}

static void write_file(const char* name, bytes b) {
  char path[4200];
  FILE* f;
  in_folder(path, sizeof path, name);
  f = fopen(path, "wb");
  if (!f || fwrite(b.data, 1, b.size, f) != b.size) {
    fprintf(stderr, "cannot write %s\n", path);
    exit(2);
  }
  fclose(f);
}

static bytes read_file(const char* name) {
  char path[4200];
  in_folder(path, sizeof path, name);
  return read_path(path, 0);
}

static void remove_file(const char* name) {
  char path[4200];
  in_folder(path, sizeof path, name);
  unlink(path);
}

/* Runs the program in the folder with `args`; its standard output, as text (never NULL),
 * and its exit status. */
static char* run_program(const char* args, int* status) {
  char command[9000];
  bytes out;
  int code;
  snprintf(command, sizeof command, "cd '%s' && '%s' %s >out.txt 2>err.txt", folder, quillo_binary, args);
  code = system(command);
  if (status) *status = code;
  out = read_file("out.txt");
  remove_file("out.txt");
  remove_file("err.txt");
  if (!out.data) {
    out.data = malloc(1);
    out.data[0] = 0;
  }
  return (char*)out.data;
}

/* ---- A little of JSON: the values of `"key": ` in one object of the program's output. */

static int json_number(const char* text, const char* key, double* value) {
  char pattern[200];
  const char* at;
  char* end;
  snprintf(pattern, sizeof pattern, "\"%s\": ", key);
  at = strstr(text, pattern);
  if (!at) return 0;
  at += strlen(pattern);
  if (*at == '"') ++at; /* a decimal written as a string */
  *value = strtod(at, &end);
  return end != at;
}

/* A string value without escapes, into `out`. */
static int json_string(const char* text, const char* key, char* out, size_t size) {
  char pattern[200];
  const char* at;
  size_t n = 0;
  snprintf(pattern, sizeof pattern, "\"%s\": \"", key);
  at = strstr(text, pattern);
  if (!at) return 0;
  at += strlen(pattern);
  while (at[n] && at[n] != '"' && n + 1 < size) ++n;
  memcpy(out, at, n);
  out[n] = 0;
  return 1;
}

typedef struct listed_signal {
  double hz, db;
  int hum;
} listed_signal;

/* "dropped": [{"hz": 350, "db": -18.2}, {"hz": 50, "db": -6.1, "hum": true}, ...] */
static size_t json_dropped(const char* text, listed_signal* list, size_t most) {
  const char* at = strstr(text, "\"dropped\": [");
  const char* end;
  size_t n = 0;
  if (!at) return 0;
  end = strchr(at, ']');
  while (n < most && (at = strstr(at, "{\"hz\": ")) != NULL && at < end) {
    const char* close = strchr(at, '}');
    char* next;
    list[n].hz = strtod(at + 7, &next);
    list[n].db = strtod(strstr(next, "\"db\": ") + 6, &next);
    list[n].hum = strstr(next, "\"hum\": true") != NULL && strstr(next, "\"hum\": true") < close;
    ++n;
    at = close;
  }
  return n;
}

/* ---- The library's calls */

static quillo_survey_result new_result(void) {
  quillo_survey_result r;
  memset(&r, 0xAB, sizeof r); /* whatever the library does not fill shows */
  r.size = sizeof r;
  return r;
}

static quillo_survey_options band_survey(int32_t low, int32_t high) {
  quillo_survey_options o;
  memset(&o, 0, sizeof o);
  o.size = sizeof o;
  o.has_band = 1;
  o.band_low_hz = low;
  o.band_high_hz = high;
  return o;
}

static quillo_pack_options band_pack(int32_t low, int32_t high, int footer) {
  quillo_pack_options o;
  memset(&o, 0, sizeof o);
  o.size = sizeof o;
  o.flags = footer ? QUILLO_PACK_FOOTER : 0;
  o.has_band = 1;
  o.band_low_hz = low;
  o.band_high_hz = high;
  return o;
}

static quillo_check_result new_check(void) {
  quillo_check_result c;
  memset(&c, 0, sizeof c);
  c.size = sizeof c;
  return c;
}

static size_t find_signal(const quillo_signal* list, size_t count, double hz) {
  size_t i;
  for (i = 0; i < count; ++i) {
    if (fabs(list[i].hz - hz) <= 4.0) return i;
  }
  return count;
}

/* ---- A band packed through the library is the file `quillo pack --band` writes, and
 * what `quillo info --band --json` says is in the library's result. */

static const int32_t bands[][2] = {{1500, 1560}, {300, 1800}, {2470, 2530}};

static void band_like_the_program(void) {
  bytes busy = make_recording(BUSY, 80000);
  size_t i;
  make_folder();
  write_file("busy.WAV", busy);
  for (i = 0; i < COUNT(bands); ++i) {
    const int32_t low = bands[i][0], high = bands[i][1];
    const int failed_before = failures;
    char args[500], path[4200], reason[600];
    struct stat st;
    quillo_pack_options options = band_pack(low, high, 1);
    quillo_survey_options survey_options = band_survey(low, high);
    quillo_survey_result r = new_result(), packed_result = new_result();
    quillo_check_result c = new_check();
    quillo_signal signals[64], dropped[64];
    listed_signal listed[16];
    uint8_t* out = malloc(busy.size + QUILLO_FOOTER_MAX_SIZE);
    uint8_t* classic = malloc(busy.size);
    size_t out_size = 0, classic_size = 0, n_listed, k;
    bytes made, made_info;
    char* text;
    double value;
    int status;
    source src;
    quillo_reader reader;
    sink written = make_sink();
    quillo_writer writer;
    quillo_push_options push_options;
    quillo_push* push = NULL;
    size_t taken = 0;

    snprintf(args, sizeof args, "pack -q --band %d-%d -o result.QLO busy.WAV", (int)low, (int)high);
    free(run_program(args, &status));
    CHECK(status == 0);
    made = read_file("result.QLO");
    in_folder(path, sizeof path, "busy.WAV");
    CHECK(stat(path, &st) == 0);
    options.source_name = "busy.WAV";
    options.has_source_time = 1;
    options.source_time_seconds = (int64_t)st.st_mtim.tv_sec;
    options.source_time_nanoseconds = (uint32_t)st.st_mtim.tv_nsec;
    CHECK_STATUS(quillo_pack_memory(busy.data, busy.size, &options, out, busy.size + QUILLO_FOOTER_MAX_SIZE,
                                    &out_size, &packed_result),
                 QUILLO_OK);
    CHECK(made.size > 0 && same(out, out_size, made));

    /* The classic part alone, through every way in and out. */
    CHECK_STATUS(quillo_check_memory(made.data, made.size, &c), QUILLO_OK);
    CHECK(c.verdict == QUILLO_CHECKSUM_OK && c.has_band == 1);
    options = band_pack(low, high, 0);
    CHECK_STATUS(quillo_pack_samples(busy.data + 58, busy.size - 58, &options, classic, busy.size,
                                     &classic_size, NULL),
                 QUILLO_OK);
    CHECK(classic_size == c.data_end && memcmp(classic, made.data, classic_size) == 0);
    CHECK(packed_result.packed_size == (int64_t)c.data_end);
    src = make_source(busy);
    src.chunk = 777;
    reader = reader_of(&src);
    writer = writer_of(&written);
    CHECK_STATUS(quillo_pack_stream(&reader, &writer, &options, NULL), QUILLO_OK);
    CHECK(written.size == classic_size && memcmp(written.data, classic, classic_size) == 0);
    {
      /* Between descriptors, and the survey through a reader and a descriptor. */
      char out_path[4200];
      int in_fd, out_fd;
      bytes through_fd;
      quillo_survey_options so = band_survey(low, high);
      quillo_survey_result by_memory = new_result(), by_reader = new_result(), by_fd = new_result();
      in_folder(out_path, sizeof out_path, "fd.QLO");
      in_fd = open(path, O_RDONLY);
      out_fd = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
      CHECK_STATUS(quillo_pack_fd(in_fd, out_fd, &options, NULL), QUILLO_OK);
      close(out_fd);
      through_fd = read_file("fd.QLO");
      CHECK(same(classic, classic_size, through_fd));
      CHECK(lseek(in_fd, 0, SEEK_SET) == 0);
      CHECK_STATUS(quillo_survey_fd(in_fd, &so, &by_fd), QUILLO_OK);
      close(in_fd);
      src.at = 0;
      CHECK_STATUS(quillo_survey_reader(&reader, &so, &by_reader), QUILLO_OK);
      CHECK_STATUS(quillo_survey_memory(busy.data, busy.size, &so, &by_memory), QUILLO_OK);
      CHECK(memcmp(&by_memory, &by_reader, sizeof by_memory) == 0);
      CHECK(memcmp(&by_memory, &by_fd, sizeof by_memory) == 0);
      CHECK(memcmp(&by_memory, &packed_result, sizeof by_memory) == 0);
      remove_file("fd.QLO");
      free(through_fd.data);
    }
    memset(&push_options, 0, sizeof push_options);
    push_options.size = sizeof push_options;
    push_options.has_band = 1;
    push_options.band_low_hz = low;
    push_options.band_high_hz = high;
    CHECK_STATUS(quillo_push_new(QUILLO_PUSH_PACK, &push_options, &push), QUILLO_OK);
    CHECK_STATUS(quillo_push_feed(push, busy.data, busy.size), QUILLO_OK);
    CHECK_STATUS(quillo_push_finish(push), QUILLO_OK);
    CHECK_STATUS(quillo_push_take(push, out, busy.size, &taken), QUILLO_OK);
    CHECK(taken == classic_size && memcmp(out, classic, classic_size) == 0);
    quillo_push_free(push);

    /* The band kept, as the program reads it from its own file's footer. */
    made_info = read_file("result.QLO");
    text = run_program("info --json result.QLO", &status);
    CHECK(json_number(text, "bandLowHz", &value) && value == packed_result.kept_low_hz);
    CHECK(json_number(text, "bandHighHz", &value) && value == packed_result.kept_high_hz);
    CHECK(c.band_low_hz == (uint32_t)packed_result.kept_low_hz &&
          c.band_high_hz == (uint32_t)packed_result.kept_high_hz);
    free(text);
    free(made_info.data);

    /* What info --band says, field by field. */
    survey_options.signals = signals;
    survey_options.signals_capacity = COUNT(signals);
    survey_options.dropped = dropped;
    survey_options.dropped_capacity = COUNT(dropped);
    CHECK_STATUS(quillo_survey_memory(busy.data, busy.size, &survey_options, &r), QUILLO_OK);
    snprintf(args, sizeof args, "info --json --band %d-%d busy.WAV", (int)low, (int)high);
    text = run_program(args, &status);
    CHECK(status == 0);
    CHECK(r.has_band == 1 && r.band_low_hz == low && r.band_high_hz == high);
    CHECK(r.kept_low_hz == packed_result.kept_low_hz && r.kept_high_hz == packed_result.kept_high_hz);
    CHECK(json_number(text, "bandLowHz", &value) && value == low);
    CHECK(json_number(text, "bandHighHz", &value) && value == high);
    CHECK(json_string(text, "decision", reason, sizeof reason));
    CHECK(strcmp(reason, r.decision == QUILLO_NARROW_BAND ? "narrow" : "wide") == 0);
    CHECK(r.refusal == QUILLO_REFUSAL_NONE && r.detail == QUILLO_DETAIL_NONE);
    CHECK(json_number(text, "factor", &value) && value == r.factor);
    if (r.decision == QUILLO_NARROW_BAND) {
      CHECK(json_number(text, "centerHz", &value) && value == floor(r.center_bin * 7.8125 + 0.5));
      /* The carrier +- 2000 / factor Hz, whole hertz around it. */
      CHECK(r.kept_low_hz == (int32_t)floor(r.center_bin * 7.8125 - 2000.0 / r.factor));
      CHECK(r.kept_high_hz == (int32_t)ceil(r.center_bin * 7.8125 + 2000.0 / r.factor));
    } else {
      /* A wide band keeps the band asked for, below 2000 Hz. */
      CHECK(r.kept_low_hz == low && r.kept_high_hz == high);
    }
    CHECK(json_number(text, "packedBytes", &value) && value == (double)out_size);
    CHECK(json_number(text, "maxStep", &value) && value == r.max_step);
    CHECK(json_number(text, "peakHz", &value) && value == r.strongest_hz);
    CHECK(json_number(text, "bandRmsSteps", &value) && fabs(value - r.band_rms_steps) <= 0.005);
    CHECK(json_number(text, "noiseSteps", &value) && fabs(value - r.noise_rms_steps) <= 0.05);
    n_listed = json_dropped(text, listed, COUNT(listed));
    CHECK(n_listed > 0 && (size_t)r.dropped_count == n_listed);
    for (k = 0; k < n_listed && k < (size_t)r.dropped_count; ++k) {
      CHECK(dropped[k].hz == listed[k].hz && fabs(dropped[k].level_db - listed[k].db) <= 0.05);
      CHECK(dropped[k].hum == listed[k].hum);
      /* Outside the band asked for. */
      CHECK(dropped[k].hz < low || dropped[k].hz > high);
    }
    free(text);

    /* The signals, from hertz: 1000 Hz the strongest, 1530 Hz 6 dB and 350 Hz 18 dB below,
     * and the keyed 2500 Hz 8 dB below it when on, half the time (3 dB less). */
    CHECK(r.signal_count >= 4 && (size_t)r.signal_count <= COUNT(signals));
    CHECK(fabs(r.strongest_hz - 1000.0) <= 4.0);
    {
      const double hz[4] = {1000, 1530, 350, 2500};
      const double level[4] = {0, -6, -18, 20 * log10(20.0 / 50.0) - 3};
      size_t t;
      for (t = 0; t < 4; ++t) {
        const size_t at = find_signal(signals, (size_t)r.signal_count, hz[t]);
        CHECK(at < (size_t)r.signal_count);
        if (at < (size_t)r.signal_count) {
          CHECK(fabs(signals[at].level_db - level[t]) <= 2.0);
          CHECK(signals[at].hum == 0 && fabs(signals[at].bin - (1 + hz[t] / 7.8125)) <= 1.0);
        }
      }
    }
    CHECK(r.rms_steps > 0 && r.noise_rms_steps > 0 && r.band_rms_steps > 0);

    if (failures != failed_before) fprintf(stderr, "  in the band %d-%d\n", (int)low, (int)high);
    remove_file("result.QLO");
    free(made.data);
    free(out);
    free(classic);
    free(written.data);
  }
  remove_file("busy.WAV");
  rmdir(folder);
  free(busy.data);
}

/* ---- Each band refusal, with the figures the program words. */

typedef struct band_refusal_case {
  enum recipe recipe;
  int32_t count;
  int32_t low, high;
  int32_t refusal;
  const char* words; /* how the program's reason begins */
} band_refusal_case;

static const band_refusal_case band_refusal_cases[] = {
    {BUSY, 80000, 1500, 2600, QUILLO_REFUSAL_BAND_TOO_WIDE, "band 1500-2600 Hz reaches above 2000 Hz and is too wide"},
    {BUSY, 80000, 0, 4000, QUILLO_REFUSAL_BAND_TOO_WIDE, "band 0-4000 Hz reaches above 2000 Hz and is too wide"},
    {BUSY, 80000, 3900, 4000, QUILLO_REFUSAL_BAND_MIRROR, "band 3900-4000 Hz reaches above 2000 Hz, and packed narrow at factor "},
    {STEPS_50, 40000, 1200, 1300, QUILLO_REFUSAL_BAND_TOO_WEAK, "nothing in the band 1200-1300 Hz stands above the rounding"},
    {SILENT, 40000, 1500, 1560, QUILLO_REFUSAL_BAND_TOO_WEAK, "nothing in the band 1500-1560 Hz stands above the rounding"},
    {BUSY, 10 * 1024 - 1, 1500, 1560, QUILLO_REFUSAL_TOO_SHORT, "too short to pack"},
};

static void band_refusals(void) {
  size_t i;
  make_folder();
  for (i = 0; i < COUNT(band_refusal_cases); ++i) {
    const band_refusal_case* c = &band_refusal_cases[i];
    const int failed_before = failures;
    bytes wav = make_recording(c->recipe, c->count);
    quillo_survey_options so = band_survey(c->low, c->high);
    quillo_pack_options po = band_pack(c->low, c->high, 1);
    quillo_survey_result r = new_result(), p = new_result();
    uint8_t* out = malloc(wav.size + QUILLO_FOOTER_MAX_SIZE);
    size_t out_size = 99;
    char args[300], reason[600];
    char* text;
    int status, factor = 0;
    double level = 0;

    write_file("in.WAV", wav);
    CHECK_STATUS(quillo_survey_memory(wav.data, wav.size, &so, &r), QUILLO_OK);
    CHECK(r.decision == QUILLO_REFUSED && r.refusal == c->refusal);
    CHECK(r.packed_size == 0 && r.factor == 0 && r.kept_low_hz == 0 && r.kept_high_hz == 0);
    CHECK(r.dropped_count == 0);
    CHECK(strcmp(quillo_refusal_text(r.refusal), "unknown refusal") != 0);
    CHECK_STATUS(quillo_pack_memory(wav.data, wav.size, &po, out, wav.size + QUILLO_FOOTER_MAX_SIZE,
                                    &out_size, &p),
                 QUILLO_E_REFUSED);
    CHECK(out_size == 0 && p.refusal == c->refusal);
    snprintf(args, sizeof args, "info --json --band %d-%d in.WAV", (int)c->low, (int)c->high);
    text = run_program(args, &status);
    CHECK(json_string(text, "decision", reason, sizeof reason) && strcmp(reason, "refused") == 0);
    CHECK(json_string(text, "reason", reason, sizeof reason));
    CHECK(strncmp(reason, c->words, strlen(c->words)) == 0);
    if (c->refusal == QUILLO_REFUSAL_BAND_MIRROR) {
      const char* at = strstr(reason, "at factor ");
      CHECK(at && sscanf(at, "at factor %d the mirror image of a signal in it would stay only %lf dB", &factor,
                         &level) == 2);
      CHECK(r.widest_factor == factor && fabs(r.image_db - level) <= 0.5);
    }
    if (c->refusal == QUILLO_REFUSAL_BAND_TOO_WEAK) {
      const char* at = strstr(reason, "(");
      CHECK(at && sscanf(at, "(%lf steps rms)", &level) == 1);
      CHECK(fabs(r.band_rms_steps - level) <= 0.005);
      CHECK(json_number(text, "bandRmsSteps", &level) && fabs(r.band_rms_steps - level) <= 0.005);
    }
    if (c->refusal == QUILLO_REFUSAL_TOO_SHORT) CHECK(r.block_count == 9 && r.has_band == 1);
    free(text);
    /* The program refuses it too, and writes nothing. */
    snprintf(args, sizeof args, "pack -q --band %d-%d -o no.QLO in.WAV", (int)c->low, (int)c->high);
    free(run_program(args, &status));
    CHECK(status != 0);
    {
      bytes none = read_file("no.QLO");
      CHECK(none.data == NULL);
      free(none.data);
    }
    if (failures != failed_before) fprintf(stderr, "  in the case %s\n", c->words);
    remove_file("in.WAV");
    free(wav.data);
    free(out);
  }
  rmdir(folder);
}

/* ---- The finding behind a refusal, held against the words of `quillo info`. */

typedef struct detail_case {
  enum recipe recipe;
  int32_t count;
  int32_t refusal, detail;
  const char* words;  /* how the reason begins */
  const char* format; /* its numbers: hertz and decibels, or the rms */
} detail_case;

static const detail_case detail_cases[] = {
    {HUM_STRONGEST, 80000, QUILLO_REFUSAL_STRONG_OUTSIDE, QUILLO_DETAIL_HUM_STRONGEST, "hum at ", "hum at %d Hz is"},
    {OUTSIDE, 80000, QUILLO_REFUSAL_STRONG_OUTSIDE, QUILLO_DETAIL_OUTSIDE_SIGNAL, "a signal at ", "a signal at %d Hz (%d dB)"},
    {OUTSIDE_HUM, 80000, QUILLO_REFUSAL_STRONG_OUTSIDE, QUILLO_DETAIL_OUTSIDE_HUM, "hum at ", "hum at %d Hz (%d dB)"},
    {BURST, 80000, QUILLO_REFUSAL_STRONG_OUTSIDE, QUILLO_DETAIL_OUTSIDE_BURST, "a burst at ", "a burst at %d Hz (%d dB)"},
    {DITHER, 60000, QUILLO_REFUSAL_TOO_WIDE, QUILLO_DETAIL_NEAR_SILENCE, "too weak to pack: ", "too weak to pack: %lf steps rms"},
    {SILENT, 60000, QUILLO_REFUSAL_NO_SIGNAL, QUILLO_DETAIL_SILENT, "too weak to pack: every sample is the same", ""},
};

static void details(void) {
  size_t i;
  make_folder();
  for (i = 0; i < COUNT(detail_cases); ++i) {
    const detail_case* c = &detail_cases[i];
    const int failed_before = failures;
    bytes wav = make_recording(c->recipe, c->count);
    quillo_survey_result r = new_result();
    char reason[600];
    char* text;
    const char* suggestion;
    int status, hz = 0, level = 0, low = 0, high = 0, kept = 0;
    double rms = 0;

    write_file("in.WAV", wav);
    CHECK_STATUS(quillo_survey_memory(wav.data, wav.size, NULL, &r), QUILLO_OK);
    CHECK(r.decision == QUILLO_REFUSED && r.refusal == c->refusal && r.detail == c->detail);
    CHECK(r.has_band == 0 && r.kept_low_hz == 0 && r.kept_high_hz == 0 && r.dropped_count == 0);
    text = run_program("info --json in.WAV", &status);
    CHECK(json_string(text, "reason", reason, sizeof reason));
    CHECK(strncmp(reason, c->words, strlen(c->words)) == 0);
    switch (c->detail) {
      case QUILLO_DETAIL_HUM_STRONGEST:
        CHECK(sscanf(reason, c->format, &hz) == 1 && r.detail_hz == hz && hz < 150);
        break;
      case QUILLO_DETAIL_OUTSIDE_SIGNAL:
      case QUILLO_DETAIL_OUTSIDE_HUM:
      case QUILLO_DETAIL_OUTSIDE_BURST:
        CHECK(sscanf(reason, c->format, &hz, &level) == 2 && r.detail_hz == hz);
        CHECK(fabs(r.detail_db - level) <= 0.5);
        /* Outside the passband the survey found. */
        CHECK(hz < r.passband_low_hz || hz > r.passband_high_hz + 8);
        break;
      case QUILLO_DETAIL_NEAR_SILENCE:
        CHECK(sscanf(reason, c->format, &rms) == 1 && fabs(r.rms_steps - rms) <= 0.05);
        CHECK(r.strongest_hz == -1);
        break;
      case QUILLO_DETAIL_SILENT:
        CHECK(r.rms_steps == 0 && r.signal_count == 0 && r.strongest_hz == -1);
        break;
      default:
        break;
    }
    /* The band suggested, where the program suggests one. */
    suggestion = strstr(reason, "try --band ");
    if (suggestion) {
      CHECK(sscanf(suggestion, "try --band %d-%d to keep the signal at %d Hz", &low, &high, &kept) == 3);
      CHECK(r.suggested_low_hz == low && r.suggested_high_hz == high);
      CHECK(kept >= low && kept <= high);
      CHECK(r.suggested_hz == kept);
    } else {
      CHECK(r.suggested_low_hz == 0 && r.suggested_high_hz == 0 && r.suggested_hz == 0);
    }
    if (c->detail == QUILLO_DETAIL_OUTSIDE_SIGNAL) CHECK(suggestion != NULL && low == 910 && high == 1090);
    if (c->detail == QUILLO_DETAIL_HUM_STRONGEST) CHECK(suggestion != NULL && low == 1440 && high == 1620);
    free(text);
    if (failures != failed_before) fprintf(stderr, "  in the case %s: %s\n", c->words, reason);
    remove_file("in.WAV");
    free(wav.data);
  }

  /* A plain pack's dropped signals are those the program names too. */
  {
    bytes wav = make_recording(TWO_TONES, 80000);
    quillo_survey_options o;
    quillo_signal dropped[8];
    quillo_survey_result r = new_result();
    listed_signal listed[8];
    size_t n;
    char* text;
    memset(&o, 0, sizeof o);
    o.size = sizeof o;
    o.dropped = dropped;
    o.dropped_capacity = COUNT(dropped);
    write_file("two.WAV", wav);
    CHECK_STATUS(quillo_survey_memory(wav.data, wav.size, &o, &r), QUILLO_OK);
    CHECK(r.decision == QUILLO_NARROW_BAND && r.detail == QUILLO_DETAIL_NONE);
    CHECK(r.kept_low_hz == (int32_t)floor(r.center_bin * 7.8125 - 2000.0 / r.factor));
    CHECK(r.kept_high_hz == (int32_t)ceil(r.center_bin * 7.8125 + 2000.0 / r.factor));
    text = run_program("info --json two.WAV", NULL);
    n = json_dropped(text, listed, COUNT(listed));
    CHECK(n == 1 && r.dropped_count == 1);
    CHECK(dropped[0].hz == listed[0].hz && fabs(dropped[0].level_db - listed[0].db) <= 0.05);
    CHECK(fabs(dropped[0].hz - 1203.0) <= 4 && fabs(dropped[0].level_db + 16) <= 4);
    free(text);
    remove_file("two.WAV");
    free(wav.data);
  }
  rmdir(folder);
}

/* ---- Structs of the first version's size, and arrays smaller than the lists. */

static void old_sizes(void) {
  bytes busy = make_recording(BUSY, 80000);
  bytes two = make_recording(TWO_TONES, 80000);
  const size_t old_result = offsetof(quillo_survey_result, has_band);
  quillo_survey_result full = new_result(), old;
  quillo_survey_options options;
  quillo_pack_options pack_options;
  quillo_push_options push_options;
  quillo_push* push = NULL;
  quillo_signal signals[3];
  uint8_t* out = malloc(two.size);
  uint8_t* plain = malloc(two.size);
  size_t out_size = 0, plain_size = 0, i;
  int untouched = 1;

  CHECK_STATUS(quillo_survey_memory(two.data, two.size, NULL, &full), QUILLO_OK);
  memset(&old, 0xAB, sizeof old);
  old.size = old_result;
  CHECK_STATUS(quillo_survey_memory(two.data, two.size, NULL, &old), QUILLO_OK);
  CHECK(old.size == old_result && memcmp((uint8_t*)&old + sizeof old.size, (uint8_t*)&full + sizeof full.size,
                                         old_result - sizeof full.size) == 0);
  for (i = old_result; i < sizeof old; ++i) untouched &= ((uint8_t*)&old)[i] == 0xAB;
  CHECK(untouched);
  memset(&old, 0xAB, sizeof old);
  old.size = old_result - 1;
  CHECK_STATUS(quillo_survey_memory(two.data, two.size, NULL, &old), QUILLO_E_ARGUMENT);

  /* Options of the first size: what lies behind them is never read. */
  memset(&options, 0xFF, sizeof options);
  memset(&options, 0, offsetof(quillo_survey_options, has_band));
  options.size = offsetof(quillo_survey_options, has_band);
  old = new_result();
  CHECK_STATUS(quillo_survey_memory(two.data, two.size, &options, &old), QUILLO_OK);
  CHECK(old.has_band == 0 && old.decision == full.decision && old.packed_size == full.packed_size);
  CHECK_STATUS(quillo_pack_memory(two.data, two.size, NULL, plain, two.size, &plain_size, NULL), QUILLO_OK);
  memset(&pack_options, 0xFF, sizeof pack_options);
  memset(&pack_options, 0, offsetof(quillo_pack_options, has_band));
  pack_options.size = offsetof(quillo_pack_options, has_band);
  CHECK_STATUS(quillo_pack_memory(two.data, two.size, &pack_options, out, two.size, &out_size, &old), QUILLO_OK);
  CHECK(out_size == plain_size && memcmp(out, plain, plain_size) == 0);
  memset(&push_options, 0xFF, sizeof push_options);
  memset(&push_options, 0, offsetof(quillo_push_options, has_band));
  push_options.size = offsetof(quillo_push_options, has_band);
  CHECK_STATUS(quillo_push_new(QUILLO_PUSH_PACK, &push_options, &push), QUILLO_OK);
  CHECK_STATUS(quillo_push_feed(push, two.data, two.size), QUILLO_OK);
  CHECK_STATUS(quillo_push_finish(push), QUILLO_OK);
  CHECK(quillo_push_available(push) == plain_size);
  memset(&old, 0xAB, sizeof old);
  old.size = old_result;
  CHECK_STATUS(quillo_push_survey_result(push, &old), QUILLO_OK);
  CHECK(old.packed_size == full.packed_size && ((uint8_t*)&old)[old_result] == 0xAB);
  quillo_push_free(push);

  /* Room for fewer signals than there are: the first ones, and the count of them all. */
  memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.has_band = 1;
  options.band_low_hz = 1500;
  options.band_high_hz = 1560;
  memset(signals, 0xAB, sizeof signals);
  options.signals = signals;
  options.signals_capacity = 2;
  options.dropped = signals + 2;
  options.dropped_capacity = 0;
  full = new_result();
  CHECK_STATUS(quillo_survey_memory(busy.data, busy.size, &options, &full), QUILLO_OK);
  CHECK(full.signal_count >= 4 && full.dropped_count >= 3);
  CHECK(signals[0].bin > 0 && signals[0].bin < signals[1].bin);
  CHECK(signals[2].bin == (int32_t)0xABABABAB);

  free(busy.data);
  free(two.data);
  free(out);
  free(plain);
}

/* ---- Bands and source formats the library refuses to take. */

typedef struct format_case {
  uint32_t rate;
  int32_t bits, channels, taken, encoding;
  int valid;
} format_case;

static const format_case format_cases[] = {
    {44100, 16, 2, 1, 1, 1}, {1, 0, 1, 0, 0, 1},     {4294967295u, 64, 65535, 65535, 11, 1},
    {0, 16, 2, 0, 1, 0},     {8000, 65, 1, 0, 1, 0}, {8000, -1, 1, 0, 1, 0},
    {8000, 8, 0, 0, 1, 0},   {8000, 8, 65536, 0, 1, 0}, {8000, 8, 2, 3, 1, 0},
    {8000, 8, 2, -1, 1, 0},  {8000, 8, 1, 0, 12, 0}, {8000, 8, 1, 0, -1, 0},
};

static void band_arguments(void) {
  static const int32_t bad_bands[][2] = {{0, 0}, {1000, 1000}, {2000, 1000}, {-1, 100}, {0, 4001}, {3000, 5000}};
  bytes two = make_recording(TWO_TONES, 80000);
  uint8_t* out = malloc(two.size + QUILLO_FOOTER_MAX_SIZE);
  const size_t capacity = two.size + QUILLO_FOOTER_MAX_SIZE;
  size_t out_size, i;
  quillo_survey_result r = new_result();
  quillo_push* push = NULL;
  quillo_check_result c;

  for (i = 0; i < COUNT(bad_bands); ++i) {
    quillo_survey_options so = band_survey(bad_bands[i][0], bad_bands[i][1]);
    quillo_pack_options po = band_pack(bad_bands[i][0], bad_bands[i][1], 0);
    quillo_push_options pu;
    memset(&pu, 0, sizeof pu);
    pu.size = sizeof pu;
    pu.has_band = 1;
    pu.band_low_hz = bad_bands[i][0];
    pu.band_high_hz = bad_bands[i][1];
    CHECK_STATUS(quillo_survey_memory(two.data, two.size, &so, &r), QUILLO_E_ARGUMENT);
    CHECK_STATUS(quillo_pack_memory(two.data, two.size, &po, out, capacity, &out_size, NULL), QUILLO_E_ARGUMENT);
    CHECK_STATUS(quillo_push_new(QUILLO_PUSH_SURVEY, &pu, &push), QUILLO_E_ARGUMENT);
    CHECK(push == NULL);
  }
  /* A band of the whole range is taken, and refused. */
  {
    quillo_survey_options so = band_survey(0, 4000);
    r = new_result();
    CHECK_STATUS(quillo_survey_memory(two.data, two.size, &so, &r), QUILLO_OK);
    CHECK(r.refusal == QUILLO_REFUSAL_BAND_TOO_WIDE);
  }
  /* A push survey with a band is the memory call's. */
  {
    quillo_survey_options so = band_survey(650, 750);
    quillo_survey_result direct = new_result();
    quillo_push_options pu;
    memset(&pu, 0, sizeof pu);
    pu.size = sizeof pu;
    pu.has_band = 1;
    pu.band_low_hz = 650;
    pu.band_high_hz = 750;
    CHECK_STATUS(quillo_survey_memory(two.data, two.size, &so, &direct), QUILLO_OK);
    CHECK_STATUS(quillo_push_new(QUILLO_PUSH_SURVEY, &pu, &push), QUILLO_OK);
    CHECK_STATUS(quillo_push_feed(push, two.data, two.size), QUILLO_OK);
    CHECK_STATUS(quillo_push_finish(push), QUILLO_OK);
    r = new_result();
    CHECK_STATUS(quillo_push_survey_result(push, &r), QUILLO_OK);
    CHECK(r.has_band == 1 && r.decision == direct.decision && r.factor == direct.factor);
    CHECK(r.kept_low_hz == direct.kept_low_hz && r.band_rms_steps == direct.band_rms_steps);
    CHECK(r.dropped_count == 1 && direct.dropped_count == 1);
    quillo_push_free(push);
  }

  /* A converted source's format, checked, and then in the footer. */
  for (i = 0; i < COUNT(format_cases); ++i) {
    const format_case* f = &format_cases[i];
    quillo_pack_options po;
    memset(&po, 0, sizeof po);
    po.size = sizeof po;
    po.flags = QUILLO_PACK_FOOTER;
    po.has_source_format = 1;
    po.source_rate = f->rate;
    po.source_bits = f->bits;
    po.source_channels = f->channels;
    po.source_channel_taken = f->taken;
    po.source_encoding = f->encoding;
    CHECK_STATUS(quillo_pack_memory(two.data, two.size, &po, out, capacity, &out_size, NULL),
                 f->valid ? QUILLO_OK : QUILLO_E_ARGUMENT);
    if (!f->valid) {
      /* Unused, the values are not looked at. */
      po.has_source_format = 0;
      CHECK_STATUS(quillo_pack_memory(two.data, two.size, &po, out, capacity, &out_size, NULL), QUILLO_OK);
      continue;
    }
    c = new_check();
    CHECK_STATUS(quillo_check_memory(out, out_size, &c), QUILLO_OK);
    CHECK(c.verdict == QUILLO_CHECKSUM_OK && c.has_source == 1 && c.source_converted == 1);
    CHECK(c.source_rate == f->rate && c.source_bits == f->bits && c.source_channels == f->channels);
    CHECK(c.source_channel_taken == f->taken && c.source_encoding == f->encoding);
  }
  /* Without it, the footer says the classic recording was packed as it is. */
  {
    quillo_pack_options po;
    memset(&po, 0, sizeof po);
    po.size = sizeof po;
    po.flags = QUILLO_PACK_FOOTER;
    CHECK_STATUS(quillo_pack_memory(two.data, two.size, &po, out, capacity, &out_size, NULL), QUILLO_OK);
    c = new_check();
    CHECK_STATUS(quillo_check_memory(out, out_size, &c), QUILLO_OK);
    CHECK(c.source_converted == 0 && c.source_rate == 8000 && c.source_bits == 8 && c.source_encoding == 1);
  }
  free(two.data);
  free(out);
}

static const group groups[] = {
    {"band_like_the_program", band_like_the_program},
    {"band_refusals", band_refusals},
    {"details", details},
    {"old_sizes", old_sizes},
    {"band_arguments", band_arguments},
};

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: capi_band_test GROUP[,GROUP...] QUILLO\n");
    return 2;
  }
  quillo_binary = argv[2];
  return run_groups(argv[1], groups, COUNT(groups));
}
