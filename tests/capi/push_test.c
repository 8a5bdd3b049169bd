/* The push interface from C: bytes fed in pieces of every size give exactly the bytes of
 * the memory calls, an unpack object's output comes while the packed file is still
 * arriving, an object holds no more than its stated bound, failures are those of the
 * memory calls, an object can be freed at any moment, and many work at once.
 *
 * Where the library is built without threads (QUILLO_THREADS 0, WebAssembly), the work
 * runs at finish: the same bytes, no output before finish, and the input kept. */
#define _POSIX_C_SOURCE 200809L
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quillo.h"
#include "c_checks.h"

#ifndef QUILLO_THREADS
#define QUILLO_THREADS 1
#endif



/* A piece of 64 KiB, the unit an object counts what it holds in. */
#define PIECE ((size_t)65536)

static const char* golden_dir;
static const char* examples_dir;

static bytes read_file(const char* dir, const char* name) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  return read_path(path, 1);
}

static int same_as(const uint8_t* a, size_t a_size, const uint8_t* b, size_t b_size) {
  return a_size == b_size && (a_size == 0 || memcmp(a, b, a_size) == 0);
}

static uint32_t next_random(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

static void put_int32(uint8_t* at, int32_t value) {
  uint32_t bits = (uint32_t)value;
  at[0] = (uint8_t)bits;
  at[1] = (uint8_t)(bits >> 8);
  at[2] = (uint8_t)(bits >> 16);
  at[3] = (uint8_t)(bits >> 24);
}

static quillo_survey_result new_result(void) {
  quillo_survey_result r;
  memset(&r, 0xAB, sizeof r);
  r.size = sizeof r;
  return r;
}

/* ---- Feeding in pieces */

/* The sizes pieces are cut in: fixed, or (0) random from 1 to 9000 bytes. */
static const size_t piece_sizes[] = {1, 7, 4096, 0};

typedef struct pushed {
  quillo_status fed;      /* the first feed that was not QUILLO_OK, or QUILLO_OK */
  quillo_status finished; /* what finish gave */
  bytes out;              /* every byte taken, before finish and after */
  size_t before_finish;   /* of them, taken before finish */
  size_t most_held;       /* the largest quillo_push_held seen */
  int header_early;       /* an unpack object's header was there before finish */
  quillo_survey_result survey;
  int have_survey;
} pushed;

static void take_all(quillo_push* p, pushed* r) {
  static uint8_t piece[70000];
  size_t taken = 0;
  do {
    const size_t held = quillo_push_held(p);
    if (held > r->most_held) r->most_held = held;
    CHECK_STATUS(quillo_push_take(p, piece, sizeof piece, &taken), QUILLO_OK);
    if (taken > 0) {
      r->out.data = realloc(r->out.data, r->out.size + taken);
      memcpy(r->out.data + r->out.size, piece, taken);
      r->out.size += taken;
    }
  } while (taken > 0);
}

/* Feeds `in` in pieces of `piece` bytes (0: random ones from `seed`), taking what is
 * there after each feed, then finishes and takes the rest. */
static pushed push_in_pieces(int kind, const quillo_push_options* options, const uint8_t* in,
                             size_t size, size_t piece, uint32_t seed) {
  pushed r;
  quillo_push* p = NULL;
  size_t at = 0;
  quillo_header h;
  memset(&r, 0, sizeof r);
  r.fed = QUILLO_OK;
  CHECK_STATUS(quillo_push_new(kind, options, &p), QUILLO_OK);
  if (!p) return r;
  while (at < size) {
    size_t n = piece ? piece : 1 + next_random(&seed) % 9000;
    quillo_status status;
    if (n > size - at) n = size - at;
    status = quillo_push_feed(p, in + at, n);
    if (status != QUILLO_OK && r.fed == QUILLO_OK) r.fed = status;
    at += n;
    take_all(p, &r);
  }
  h.size = sizeof h;
  r.header_early = quillo_push_header(p, &h) == QUILLO_OK;
  r.before_finish = r.out.size;
  r.finished = quillo_push_finish(p);
  take_all(p, &r);
  r.survey = new_result();
  r.have_survey = quillo_push_survey_result(p, &r.survey) == QUILLO_OK;
  quillo_push_free(p);
  return r;
}

/* The memory call's answer for the same input. */
typedef struct expected {
  quillo_status status;
  bytes out;
  quillo_survey_result survey;
} expected;

static expected pack_in_memory(bytes wav) {
  expected e;
  e.out.data = malloc(wav.size + 1);
  e.out.size = 0;
  e.survey = new_result();
  e.status = quillo_pack_memory(wav.data, wav.size, NULL, e.out.data, wav.size, &e.out.size,
                                &e.survey);
  return e;
}

static expected unpack_in_memory(const uint8_t* data, size_t size, int32_t shift_hz) {
  expected e;
  quillo_header h;
  size_t capacity = 16;
  memset(&e.survey, 0, sizeof e.survey);
  h.size = sizeof h;
  if (quillo_read_header(data, size, &h) == QUILLO_OK && h.least_size <= (int64_t)size) {
    capacity = (size_t)h.unpacked_size;
  }
  e.out.data = malloc(capacity + 1);
  e.out.size = 0;
  e.status = quillo_unpack_memory(data, size, shift_hz, e.out.data, capacity, &e.out.size, NULL);
  if (e.status != QUILLO_OK) e.out.size = 0;
  return e;
}

/* ---- Through callbacks, for files whose header claims more than a buffer should hold:
 * the other calls' answer without a buffer sized by a damaged header. */

static expected unpack_by_callbacks(const uint8_t* data, size_t size, int32_t shift_hz) {
  expected e;
  bytes input;
  source src;
  sink out = make_sink();
  quillo_reader reader;
  quillo_writer writer;
  memset(&e, 0, sizeof e);
  input.data = (uint8_t*)data;
  input.size = size;
  src = make_source(input);
  src.chunk = (size_t)-1; /* each read as large as asked */
  out.chunk = (size_t)-1;
  reader = reader_of(&src);
  reader.rewind = NULL;
  writer = writer_of(&out);
  e.status = quillo_unpack_stream(&reader, &writer, shift_hz, NULL);
  e.out.data = out.data;
  e.out.size = out.size;
  return e;
}

static int same_survey(const quillo_survey_result* a, const quillo_survey_result* b) {
  return memcmp(a, b, sizeof *a) == 0;
}

/* Golden recordings and packed files, fed in pieces of 1, 7, 4096 and random sizes: the
 * bytes and the survey of the memory calls. */
static void push_pieces(void) {
  const char* recordings[] = {"keyed.WAV", "wide.WAV", "hiss.WAV"};
  const char* packed_names[] = {"keyed.QLO", "keyed.QLO", "wide.QLO"};
  const char* rebuilt_names[] = {"keyed-shift-0.WAV", "keyed-shift-500.WAV", "wide-unpacked.WAV"};
  const int32_t shifts[] = {0, 500, 0};
  size_t i, k;
  for (i = 0; i < COUNT(recordings); ++i) {
    bytes wav = read_file(examples_dir, recordings[i]);
    expected e = pack_in_memory(wav);
    quillo_survey_result surveyed = new_result();
    CHECK_STATUS(quillo_survey_memory(wav.data, wav.size, NULL, &surveyed), QUILLO_OK);
    for (k = 0; k < COUNT(piece_sizes); ++k) {
      pushed packed = push_in_pieces(QUILLO_PUSH_PACK, NULL, wav.data, wav.size, piece_sizes[k],
                                     (uint32_t)(17 + i));
      pushed survey = push_in_pieces(QUILLO_PUSH_SURVEY, NULL, wav.data, wav.size,
                                     piece_sizes[k], (uint32_t)(29 + i));
      CHECK_STATUS(packed.fed, QUILLO_OK);
      CHECK_STATUS(packed.finished, e.status);
      CHECK(same_as(packed.out.data, packed.out.size, e.out.data, e.out.size));
      CHECK(packed.before_finish == 0); /* the survey decides before the first byte */
      CHECK(packed.have_survey && same_survey(&packed.survey, &e.survey));
      CHECK_STATUS(survey.finished, QUILLO_OK);
      CHECK(survey.out.size == 0);
      CHECK(survey.have_survey && same_survey(&survey.survey, &surveyed));
      free(packed.out.data);
      free(survey.out.data);
    }
    /* The golden packed files themselves, so that the memory call is checked too. */
    if (i < 2) {
      bytes qlo = read_file(golden_dir, i == 0 ? "keyed.QLO" : "wide.QLO");
      CHECK_STATUS(e.status, QUILLO_OK);
      CHECK(same_as(e.out.data, e.out.size, qlo.data, qlo.size));
      free(qlo.data);
    } else {
      CHECK_STATUS(e.status, QUILLO_E_REFUSED);
    }
    free(e.out.data);
    free(wav.data);
  }
  for (i = 0; i < COUNT(packed_names); ++i) {
    bytes qlo = read_file(golden_dir, packed_names[i]);
    bytes wav = read_file(golden_dir, rebuilt_names[i]);
    quillo_push_options options;
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.shift_hz = shifts[i];
    for (k = 0; k < COUNT(piece_sizes); ++k) {
      pushed r = push_in_pieces(QUILLO_PUSH_UNPACK, &options, qlo.data, qlo.size,
                                piece_sizes[k], (uint32_t)(41 + i));
      CHECK_STATUS(r.fed, QUILLO_OK);
      CHECK_STATUS(r.finished, QUILLO_OK);
      CHECK(same_as(r.out.data, r.out.size, wav.data, wav.size));
#if QUILLO_THREADS
      /* Everything but what the last stored bytes rebuild came before finish. */
      CHECK(r.before_finish > wav.size / 2);
      CHECK(r.header_early);
#else
      CHECK(r.before_finish == 0);
#endif
      free(r.out.data);
    }
    free(qlo.data);
    free(wav.data);
  }
}

/* A band, fed in pieces: the bytes and the survey of the memory calls with that band. */
static void push_band(void) {
  bytes wav = read_file(examples_dir, "keyed.WAV");
  quillo_survey_result plain = new_result();
  quillo_pack_options pack_options;
  quillo_survey_options survey_options;
  quillo_push_options options;
  expected e;
  quillo_survey_result surveyed = new_result();
  size_t k;
  CHECK_STATUS(quillo_survey_memory(wav.data, wav.size, NULL, &plain), QUILLO_OK);
  memset(&pack_options, 0, sizeof pack_options);
  pack_options.size = sizeof pack_options;
  pack_options.flags = QUILLO_PACK_FOOTER;
  pack_options.has_band = 1;
  pack_options.band_low_hz = plain.rms_hz - 150;
  pack_options.band_high_hz = plain.rms_hz + 150;
  memset(&survey_options, 0, sizeof survey_options);
  survey_options.size = sizeof survey_options;
  survey_options.has_band = 1;
  survey_options.band_low_hz = pack_options.band_low_hz;
  survey_options.band_high_hz = pack_options.band_high_hz;
  memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.pack_flags = QUILLO_PACK_FOOTER;
  options.has_band = 1;
  options.band_low_hz = pack_options.band_low_hz;
  options.band_high_hz = pack_options.band_high_hz;
  e.out.data = malloc(wav.size + QUILLO_FOOTER_MAX_SIZE);
  e.survey = new_result();
  CHECK_STATUS(quillo_pack_memory(wav.data, wav.size, &pack_options, e.out.data,
                                  wav.size + QUILLO_FOOTER_MAX_SIZE, &e.out.size, &e.survey),
               QUILLO_OK);
  CHECK(e.survey.has_band == 1 && e.survey.decision == QUILLO_NARROW_BAND);
  CHECK_STATUS(quillo_survey_memory(wav.data, wav.size, &survey_options, &surveyed), QUILLO_OK);
  for (k = 0; k < COUNT(piece_sizes); ++k) {
    pushed packed = push_in_pieces(QUILLO_PUSH_PACK, &options, wav.data, wav.size,
                                   piece_sizes[k], (uint32_t)(5 + k));
    pushed survey = push_in_pieces(QUILLO_PUSH_SURVEY, &options, wav.data, wav.size,
                                   piece_sizes[k], (uint32_t)(9 + k));
    CHECK_STATUS(packed.finished, QUILLO_OK);
    CHECK(same_as(packed.out.data, packed.out.size, e.out.data, e.out.size));
    CHECK(packed.have_survey && same_survey(&packed.survey, &e.survey));
    CHECK_STATUS(survey.finished, QUILLO_OK);
    CHECK(survey.have_survey && same_survey(&survey.survey, &surveyed));
    free(packed.out.data);
    free(survey.out.data);
  }
  /* A band that cannot be is refused when the object is made. */
  {
    quillo_push* p = NULL;
    options.band_low_hz = 3000;
    options.band_high_hz = 2000;
    CHECK_STATUS(quillo_push_new(QUILLO_PUSH_PACK, &options, &p), QUILLO_E_ARGUMENT);
    CHECK(p == NULL);
  }
  free(e.out.data);
  free(wav.data);
}

/* An unpack object gives rebuilt bytes once the header and some stored samples are in,
 * long before the end: the source header first, then the samples as the memory call
 * rebuilds them. */
static void push_early_output(void) {
  bytes qlo = read_file(golden_dir, "keyed.QLO");
  bytes wav = read_file(golden_dir, "keyed-shift-0.WAV");
  quillo_push* p = NULL;
  quillo_header h;
#if QUILLO_THREADS
  uint8_t out[65536];
#endif
  size_t taken = 0;
  const size_t body = 600; /* 300 stored pairs of the 1250 or so */
  h.size = sizeof h;
  CHECK_STATUS(quillo_push_new(QUILLO_PUSH_UNPACK, NULL, &p), QUILLO_OK);
  CHECK_STATUS(quillo_push_header(p, &h), QUILLO_E_STATE);
  CHECK_STATUS(quillo_push_feed(p, qlo.data, 71 + body), QUILLO_OK);
#if QUILLO_THREADS
  CHECK(quillo_push_available(p) > QUILLO_WAV_HEADER_SIZE);
  CHECK_STATUS(quillo_push_header(p, &h), QUILLO_OK);
  CHECK(h.sample_count == 40000 && h.mode == 'N');
  CHECK_STATUS(quillo_push_take(p, out, sizeof out, &taken), QUILLO_OK);
  CHECK(taken > QUILLO_WAV_HEADER_SIZE && taken < wav.size);
  CHECK(taken <= wav.size && memcmp(out, wav.data, taken) == 0);
#else
  CHECK(quillo_push_available(p) == 0);
#endif
  CHECK_STATUS(quillo_push_feed(p, qlo.data + 71 + body, qlo.size - 71 - body), QUILLO_OK);
  CHECK_STATUS(quillo_push_finish(p), QUILLO_OK);
  {
    size_t more = 0;
    uint8_t* rest = malloc(wav.size + 1);
    CHECK_STATUS(quillo_push_take(p, rest, wav.size, &more), QUILLO_OK);
    CHECK(taken + more == wav.size);
    CHECK(taken + more == wav.size && memcmp(rest, wav.data + taken, more) == 0);
    free(rest);
  }
  quillo_push_free(p);
  free(qlo.data);
  free(wav.data);
}

/* ---- Bounded memory */

/* An hour of a narrow band: keyed.QLO's header claiming 3600 x 8000 samples, stored pairs
 * from a fixed sequence. */
static bytes hour_packed(void) {
  bytes keyed = read_file(golden_dir, "keyed.QLO");
  const int32_t count = 3600 * 8000;
  const int32_t factor = keyed.data[67] | keyed.data[68] << 8;
  const size_t pairs = (size_t)(count / factor) + 1;
  bytes b;
  size_t i;
  uint32_t state = 99;
  b.size = 71 + 2 * pairs;
  b.data = malloc(b.size);
  memcpy(b.data, keyed.data, 71);
  put_int32(b.data, count);
  for (i = 71; i < b.size; ++i) b.data[i] = (uint8_t)(128 + (int)(next_random(&state) % 61) - 30);
  free(keyed.data);
  return b;
}

/* A tone at 1000 Hz with a little noise, behind keyed.WAV's header. */
static bytes tone_recording(size_t samples) {
  bytes keyed = read_file(examples_dir, "keyed.WAV");
  bytes b;
  size_t i;
  uint32_t state = 7;
  /* One period of 8 samples at 1000 Hz, amplitude 60. */
  const int period[8] = {0, 42, 60, 42, 0, -42, -60, -42};
  b.size = QUILLO_WAV_HEADER_SIZE + samples;
  b.data = malloc(b.size);
  memcpy(b.data, keyed.data, QUILLO_WAV_HEADER_SIZE);
  for (i = 0; i < samples; ++i) {
    b.data[QUILLO_WAV_HEADER_SIZE + i] =
        (uint8_t)(128 + period[i % 8] + (int)(next_random(&state) % 5) - 2);
  }
  free(keyed.data);
  return b;
}

typedef struct checked_output {
  const bytes* want;
  size_t at;   /* bytes taken so far */
  int wrong;   /* a byte differed */
  size_t most_held;
} checked_output;

static void take_and_compare(quillo_push* p, checked_output* c) {
  static uint8_t piece[65536];
  size_t taken = 0;
  do {
    const size_t held = quillo_push_held(p);
    if (held > c->most_held) c->most_held = held;
    CHECK_STATUS(quillo_push_take(p, piece, sizeof piece, &taken), QUILLO_OK);
    if (c->at + taken > c->want->size || memcmp(piece, c->want->data + c->at, taken) != 0) {
      c->wrong = 1;
    }
    c->at += taken;
  } while (taken > 0);
}

/* Feeds the whole of `in` in pieces of `piece` bytes, taking after each feed. */
static checked_output unpack_checked(const bytes* in, const bytes* want, size_t piece) {
  checked_output c;
  quillo_push* p = NULL;
  size_t at = 0;
  memset(&c, 0, sizeof c);
  c.want = want;
  CHECK_STATUS(quillo_push_new(QUILLO_PUSH_UNPACK, NULL, &p), QUILLO_OK);
  while (at < in->size) {
    const size_t n = in->size - at < piece ? in->size - at : piece;
    const size_t held = quillo_push_held(p);
    CHECK_STATUS(quillo_push_feed(p, in->data + at, n), QUILLO_OK);
    at += n;
    if (held > c.most_held) c.most_held = held;
    if (quillo_push_held(p) > c.most_held) c.most_held = quillo_push_held(p);
    take_and_compare(p, &c);
  }
  CHECK_STATUS(quillo_push_finish(p), QUILLO_OK);
  take_and_compare(p, &c);
  quillo_push_free(p);
  return c;
}

/* An hour's packed file (1.8 MB rebuilding 28.8 MB), unpacked as it arrives, holds a few
 * pieces when its output is taken after every 4096 bytes, and the window, the piece fed
 * and a few pieces more when pieces of 1 MiB are fed; a survey object fed an hour's
 * recording holds two pieces; a pack object holds its recording and no more. Every byte
 * is that of the memory calls. */
static void push_bound(void) {
  bytes qlo = hour_packed();
  expected e = unpack_in_memory(qlo.data, qlo.size, 0);
  checked_output small, large;
  CHECK_STATUS(e.status, QUILLO_OK);
  CHECK(e.out.size == QUILLO_WAV_HEADER_SIZE + 3600u * 8000u);

  small = unpack_checked(&qlo, &e.out, 4096);
  CHECK(!small.wrong && small.at == e.out.size);
  large = unpack_checked(&qlo, &e.out, 1u << 20);
  CHECK(!large.wrong && large.at == e.out.size);
#if QUILLO_THREADS
  /* A piece of input being read, and the output of one 4096-byte feed (65536 samples at
   * factor 32) in its pieces. */
  CHECK(small.most_held <= 4 * PIECE);
  CHECK(large.most_held <= QUILLO_PUSH_WINDOW + (1u << 20) + 4 * PIECE);
  printf("unpacking an hour: held at most %zu bytes (4096-byte pieces), %zu (1 MiB pieces)\n",
         small.most_held, large.most_held);
#else
  CHECK(large.most_held >= qlo.size); /* the input is kept until finish */
#endif
  free(e.out.data);
  free(qlo.data);

  {
    bytes wav = tone_recording(3600u * 8000u);
    quillo_survey_result want = new_result();
    pushed r;
    CHECK_STATUS(quillo_survey_memory(wav.data, wav.size, NULL, &want), QUILLO_OK);
    r = push_in_pieces(QUILLO_PUSH_SURVEY, NULL, wav.data, wav.size, 65536, 1);
    CHECK_STATUS(r.finished, QUILLO_OK);
    CHECK(r.have_survey && same_survey(&r.survey, &want));
    CHECK(want.decision == QUILLO_NARROW_BAND);
#if QUILLO_THREADS
    CHECK(r.most_held <= 2 * PIECE);
    printf("surveying an hour: held at most %zu bytes\n", r.most_held);
#endif
    free(r.out.data);
    free(wav.data);
  }

  {
    /* Ten minutes packed: the recording is kept, in pieces, until the second reading. */
    bytes wav = tone_recording(600u * 8000u);
    expected want = pack_in_memory(wav);
    pushed r = push_in_pieces(QUILLO_PUSH_PACK, NULL, wav.data, wav.size, 4096, 2);
    CHECK_STATUS(want.status, QUILLO_OK);
    CHECK_STATUS(r.finished, QUILLO_OK);
    CHECK(same_as(r.out.data, r.out.size, want.out.data, want.out.size));
    /* Before finish the recording and a piece; after it, the packed file and a piece. */
    CHECK(r.most_held <= wav.size + PIECE);
    CHECK(r.most_held >= wav.size);
    printf("packing ten minutes (%zu bytes): held at most %zu bytes\n", wav.size, r.most_held);
    free(r.out.data);
    free(want.out.data);
    free(wav.data);
  }
}

/* ---- Failures */

/* Cut and damaged packed files, and cut recordings, fed in pieces: the status of the
 * memory call (for packed files, of the callbacks' call, whose output needs no buffer
 * sized by a damaged header), the same bytes where it succeeds, and no output left after a failure. */
static void push_faults(void) {
  const char* names[] = {"keyed.QLO", "wide.QLO"};
  uint32_t state = 4242;
  size_t n, k;
  for (n = 0; n < 2; ++n) {
    bytes qlo = read_file(golden_dir, names[n]);
    const size_t cuts[] = {0, 1, 57, 62, 63, 64, 70, 71, 72, 1000, qlo.size - 1, qlo.size};
    for (k = 0; k < COUNT(cuts); ++k) {
      expected e = unpack_by_callbacks(qlo.data, cuts[k], 0);
      pushed r = push_in_pieces(QUILLO_PUSH_UNPACK, NULL, qlo.data, cuts[k], 1 + k % 7, state);
      CHECK_STATUS(r.finished, e.status);
      if (e.status == QUILLO_OK) {
        CHECK(same_as(r.out.data, r.out.size, e.out.data, e.out.size));
      }
      if (r.finished != e.status) fprintf(stderr, "%s cut at %zu\n", names[n], cuts[k]);
      free(r.out.data);
      free(e.out.data);
    }
    free(qlo.data);
  }
  /* Damaged files, from a fixed sequence of changes, mostly to the header. */
  for (n = 0; n < 300; ++n) {
    bytes qlo = read_file(golden_dir, names[n % 2]);
    const int changes = 1 + (int)(next_random(&state) % 4);
    const int32_t shift = (int32_t)(n % 5) * 250 - 500;
    quillo_push_options options;
    expected e;
    pushed r;
    int i;
    for (i = 0; i < changes; ++i) {
      const uint32_t where = next_random(&state);
      qlo.data[where % ((where & 3) ? 72 : qlo.size)] = (uint8_t)next_random(&state);
    }
    if ((next_random(&state) & 7) == 0) qlo.size = next_random(&state) % qlo.size;
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.shift_hz = shift;
    e = unpack_by_callbacks(qlo.data, qlo.size, shift);
    r = push_in_pieces(QUILLO_PUSH_UNPACK, &options, qlo.data, qlo.size, piece_sizes[n % 4],
                       (uint32_t)n);
    CHECK_STATUS(r.finished, e.status);
    if (e.status == QUILLO_OK) {
      CHECK(same_as(r.out.data, r.out.size, e.out.data, e.out.size));
    } else {
      /* What was taken before the fault is all there is: no more after finish. */
      CHECK(r.out.size == r.before_finish);
    }
    free(r.out.data);
    free(e.out.data);
    free(qlo.data);
  }
  /* Cut recordings: refused as the memory call refuses them, with the same survey. */
  {
    bytes wav = read_file(examples_dir, "keyed.WAV");
    const size_t cuts[] = {0, 30, 58, 59, 58 + 9 * 1024 + 1023, 58 + 10 * 1024, 20000};
    for (k = 0; k < COUNT(cuts); ++k) {
      bytes cut = {wav.data, cuts[k]};
      expected e = pack_in_memory(cut);
      pushed r = push_in_pieces(QUILLO_PUSH_PACK, NULL, cut.data, cut.size, piece_sizes[k % 4],
                                (uint32_t)k);
      CHECK_STATUS(r.finished, e.status);
      CHECK(same_as(r.out.data, r.out.size, e.out.data, e.out.size));
      CHECK(r.have_survey && same_survey(&r.survey, &e.survey));
      free(r.out.data);
      free(e.out.data);
    }
    free(wav.data);
  }
  /* A packed file found damaged by its header: the work ends there, later bytes are
   * counted and dropped, and finish tells. */
  {
    bytes qlo = read_file(golden_dir, "keyed.QLO");
    quillo_push* p = NULL;
    quillo_push_options options;
    size_t at;
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.max_input = qlo.size;
    qlo.data[62] = 'X';
    CHECK_STATUS(quillo_push_new(QUILLO_PUSH_UNPACK, &options, &p), QUILLO_OK);
    for (at = 0; at < qlo.size; at += 100) {
      CHECK_STATUS(quillo_push_feed(p, qlo.data + at, qlo.size - at < 100 ? qlo.size - at : 100),
                   QUILLO_OK);
    }
    CHECK_STATUS(quillo_push_feed(p, qlo.data, 1), QUILLO_E_TOO_LARGE);
    CHECK(quillo_push_available(p) == 0);
    CHECK_STATUS(quillo_push_finish(p), QUILLO_E_BAD_MODE);
    CHECK_STATUS(quillo_push_finish(p), QUILLO_E_BAD_MODE);
    CHECK_STATUS(quillo_push_feed(p, qlo.data, 1), QUILLO_E_STATE);
    quillo_push_free(p);
    free(qlo.data);
  }
}

/* Freed at every moment: just made, waiting for input, with its output window full and
 * more input waiting, with output never taken, after a fault, and a pack object in the
 * middle of its recording. The sanitizer and valgrind runs check that nothing leaks and
 * no thread is left behind. */
static void push_free_anytime(void) {
  bytes qlo = read_file(golden_dir, "keyed.QLO");
  bytes wav = read_file(examples_dir, "keyed.WAV");
  bytes hour = hour_packed();
  quillo_push* p = NULL;
  int kind;
  for (kind = QUILLO_PUSH_SURVEY; kind <= QUILLO_PUSH_UNPACK; ++kind) {
    const bytes* in = kind == QUILLO_PUSH_UNPACK ? &qlo : &wav;
    CHECK_STATUS(quillo_push_new(kind, NULL, &p), QUILLO_OK);
    quillo_push_free(p); /* just made */
    CHECK_STATUS(quillo_push_new(kind, NULL, &p), QUILLO_OK);
    CHECK_STATUS(quillo_push_feed(p, in->data, in->size / 2), QUILLO_OK);
    quillo_push_free(p); /* half fed */
    CHECK_STATUS(quillo_push_new(kind, NULL, &p), QUILLO_OK);
    CHECK_STATUS(quillo_push_feed(p, in->data, in->size), QUILLO_OK);
    CHECK_STATUS(quillo_push_finish(p), QUILLO_OK);
    quillo_push_free(p); /* finished, output never taken */
  }
  /* The window full and input waiting, then freed. */
  CHECK_STATUS(quillo_push_new(QUILLO_PUSH_UNPACK, NULL, &p), QUILLO_OK);
  CHECK_STATUS(quillo_push_feed(p, hour.data, 400000), QUILLO_OK);
#if QUILLO_THREADS
  CHECK(quillo_push_available(p) >= QUILLO_PUSH_WINDOW);
  CHECK(quillo_push_available(p) <= QUILLO_PUSH_WINDOW + PIECE);
#endif
  CHECK_STATUS(quillo_push_feed(p, hour.data + 400000, 400000), QUILLO_OK);
#if QUILLO_THREADS
  /* Fed while the window is full: kept, not consumed. */
  CHECK(quillo_push_held(p) >= 400000 + QUILLO_PUSH_WINDOW);
  CHECK(quillo_push_available(p) <= QUILLO_PUSH_WINDOW + PIECE);
#endif
  quillo_push_free(p);
  /* After a fault. */
  CHECK_STATUS(quillo_push_new(QUILLO_PUSH_UNPACK, NULL, &p), QUILLO_OK);
  CHECK_STATUS(quillo_push_feed(p, wav.data, wav.size), QUILLO_OK); /* not a packed file */
  quillo_push_free(p);
  CHECK_STATUS(quillo_push_new(QUILLO_PUSH_UNPACK, NULL, &p), QUILLO_OK);
  CHECK_STATUS(quillo_push_feed(p, qlo.data, 71 + 100), QUILLO_OK);
  CHECK_STATUS(quillo_push_finish(p), QUILLO_E_TRUNCATED);
  CHECK(quillo_push_available(p) == 0);
  quillo_push_free(p);
  free(qlo.data);
  free(wav.data);
  free(hour.data);
}

/* ---- Many objects on many threads at once */

typedef struct push_job {
  int kind;
  int32_t shift_hz;
  const bytes* input;
  const bytes* expected;
  uint32_t seed;
  int wrong;
} push_job;

static void* run_push_job(void* arg) {
  push_job* j = arg;
  int round;
  uint8_t piece[5000];
  for (round = 0; round < 4; ++round) {
    quillo_push* p = NULL;
    quillo_push_options options;
    size_t at = 0, got = 0, taken = 0;
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.shift_hz = j->shift_hz;
    if (quillo_push_new(j->kind, &options, &p) != QUILLO_OK) {
      ++j->wrong;
      continue;
    }
    while (at <= j->input->size) {
      size_t n = 1 + next_random(&j->seed) % 3000;
      if (at == j->input->size) break;
      if (n > j->input->size - at) n = j->input->size - at;
      if (quillo_push_feed(p, j->input->data + at, n) != QUILLO_OK) ++j->wrong;
      at += n;
      do {
        quillo_push_take(p, piece, 1 + next_random(&j->seed) % sizeof piece, &taken);
        if (got + taken > j->expected->size || memcmp(piece, j->expected->data + got, taken)) {
          ++j->wrong;
        }
        got += taken;
      } while (taken > 0);
    }
    if (quillo_push_finish(p) != QUILLO_OK) ++j->wrong;
    do {
      quillo_push_take(p, piece, sizeof piece, &taken);
      if (got + taken > j->expected->size || memcmp(piece, j->expected->data + got, taken)) {
        ++j->wrong;
      }
      got += taken;
    } while (taken > 0);
    if (got != j->expected->size) ++j->wrong;
    quillo_push_free(p);
  }
  return NULL;
}

static void push_threads(void) {
  enum { kThreads = 24 };
  golden_pair pairs[golden_pairs];
  push_job jobs[kThreads];
  pthread_t ids[kThreads];
  int i;
  read_golden_pairs(examples_dir, golden_dir, pairs);
  for (i = 0; i < kThreads; ++i) {
    const golden_pair* pair = &pairs[i % golden_pairs];
    jobs[i].kind = pair->packing ? QUILLO_PUSH_PACK : QUILLO_PUSH_UNPACK;
    jobs[i].shift_hz = pair->shift_hz;
    jobs[i].input = &pair->input;
    jobs[i].expected = &pair->output;
    jobs[i].seed = (uint32_t)(1000 + i);
    jobs[i].wrong = 0;
    CHECK(pthread_create(&ids[i], NULL, run_push_job, &jobs[i]) == 0);
  }
  for (i = 0; i < kThreads; ++i) {
    pthread_join(ids[i], NULL);
    CHECK(jobs[i].wrong == 0);
  }
  free_golden_pairs(pairs);
}

/* ---- The objects' threads take no signal (Linux: each thread's blocked mask is in
 * /proc/self/task/N/status). */

#if defined(__linux__)
#include <dirent.h>
#include <signal.h>

/* Threads of this process that block SIGINT, SIGTERM, SIGUSR1 and SIGCHLD, or -1 when
 * the masks cannot be read. */
static int threads_blocking_signals(void) {
  DIR* tasks = opendir("/proc/self/task");
  struct dirent* entry;
  int count = 0;
  if (!tasks) return -1;
  while ((entry = readdir(tasks)) != NULL) {
    char path[300], line[256];
    FILE* f;
    if (entry->d_name[0] == '.') continue;
    snprintf(path, sizeof path, "/proc/self/task/%s/status", entry->d_name);
    f = fopen(path, "r");
    if (!f) continue;
    while (fgets(line, sizeof line, f)) {
      unsigned long long mask = 0;
      if (sscanf(line, "SigBlk: %llx", &mask) == 1) {
        const int signals[] = {SIGINT, SIGTERM, SIGUSR1, SIGCHLD};
        size_t i;
        int all = 1;
        for (i = 0; i < COUNT(signals); ++i) all &= (int)((mask >> (signals[i] - 1)) & 1u);
        count += all;
      }
    }
    fclose(f);
  }
  closedir(tasks);
  return count;
}

static void push_signals(void) {
  quillo_push* p[3] = {NULL, NULL, NULL};
  const int before = threads_blocking_signals();
  int i;
  CHECK(before >= 0);
  for (i = 0; i < 3; ++i) CHECK_STATUS(quillo_push_new(QUILLO_PUSH_SURVEY + i, NULL, &p[i]), QUILLO_OK);
  CHECK(threads_blocking_signals() == before + 3);
  for (i = 0; i < 3; ++i) quillo_push_free(p[i]);
  CHECK(threads_blocking_signals() == before);
  {
    /* The caller's own mask is as it was. */
    sigset_t now;
    CHECK(pthread_sigmask(SIG_SETMASK, NULL, &now) == 0);
    CHECK(!sigismember(&now, SIGINT) && !sigismember(&now, SIGUSR1));
  }
}
#else
static void push_signals(void) {}
#endif

static const group groups[] = {
    {"push_pieces", push_pieces},     {"push_band", push_band},
    {"push_early_output", push_early_output},
    {"push_bound", push_bound},       {"push_faults", push_faults},
    {"push_free_anytime", push_free_anytime}, {"push_threads", push_threads},
    {"push_signals", push_signals},
};

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: capi_push_test GROUP[,GROUP...] GOLDEN_DIR EXAMPLES_DIR\n");
    return 2;
  }
  golden_dir = argv[2];
  examples_dir = argv[3];
  return run_groups(argv[1], groups, COUNT(groups));
}
