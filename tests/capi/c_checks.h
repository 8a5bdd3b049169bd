/* What the C tests of the library share: checks that count and report without stopping,
 * whole files read into memory, readers and writers over memory, and the groups a
 * program runs. Each test program includes it once, after quillo.h, whose types and
 * quillo_status_text it uses. */
#ifndef QUILLO_C_CHECKS_H
#define QUILLO_C_CHECKS_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;
static int checks = 0;

#define CHECK(cond)                                                              \
  do {                                                                           \
    ++checks;                                                                    \
    if (!(cond)) {                                                               \
      ++failures;                                                                \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);   \
    }                                                                            \
  } while (0)

#define CHECK_STATUS(got, want)                                                      \
  do {                                                                               \
    int got_ = (int)(got);                                                           \
    ++checks;                                                                        \
    if (got_ != (int)(want)) {                                                       \
      ++failures;                                                                    \
      fprintf(stderr, "%s:%d: %s gave %d (%s), not %s (%d)\n", __FILE__, __LINE__,   \
              #got, got_, quillo_status_text(got_), #want, (int)(want));             \
    }                                                                                \
  } while (0)

#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

typedef struct bytes {
  uint8_t* data;
  size_t size;
} bytes;

/* The whole file at `path`, with a NUL after its last byte; a file that cannot be read is
 * no bytes (data NULL), or, where `must` is set, ends the test program with 2. */
static inline bytes read_path(const char* path, int must) {
  bytes b = {NULL, 0};
  FILE* f = fopen(path, "rb");
  long size = -1;
  if (f && fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (f && size >= 0 && fseek(f, 0, SEEK_SET) == 0) b.data = malloc((size_t)size + 1);
  if (b.data) {
    b.size = fread(b.data, 1, (size_t)size, f);
    b.data[b.size] = 0;
  }
  if (f) fclose(f);
  if (!b.data && must) {
    fprintf(stderr, "cannot read %s\n", path);
    exit(2);
  }
  return b;
}

static inline int same(const uint8_t* a, size_t a_size, bytes b) {
  return a_size == b.size && memcmp(a, b.data, b.size) == 0;
}

/* A reader over bytes in memory that gives at most `chunk` bytes a read, and can fail
 * at a chosen call or end early after a rewind; a writer into memory that takes at most
 * `chunk` bytes a write, and can fail at a chosen call. */
typedef struct source {
  const uint8_t* data;
  size_t size;
  size_t at;
  size_t chunk;       /* the most bytes one read gives */
  long calls;         /* reads and rewinds so far */
  long fail_at;       /* the call that fails (1 = the first), or 0 for none */
  long shorten_after; /* after a rewind the data ends this many bytes early */
  int rewound;
} source;

static inline int64_t source_read(void* user, uint8_t* dst, size_t size) {
  source* s = user;
  size_t end = s->size;
  size_t n;
  if (++s->calls == s->fail_at) return -1;
  if (s->rewound && s->shorten_after > 0) end -= (size_t)s->shorten_after;
  n = end - s->at;
  if (n > size) n = size;
  if (n > s->chunk) n = s->chunk;
  memcpy(dst, s->data + s->at, n);
  s->at += n;
  return (int64_t)n;
}

static inline int source_rewind(void* user) {
  source* s = user;
  if (++s->calls == s->fail_at) return -1;
  s->at = 0;
  s->rewound = 1;
  return 0;
}

static inline source make_source(bytes b) {
  source s;
  memset(&s, 0, sizeof s);
  s.data = b.data;
  s.size = b.size;
  s.chunk = 1000;
  return s;
}

static inline quillo_reader reader_of(source* s) {
  quillo_reader r;
  r.read = source_read;
  r.rewind = source_rewind;
  r.user = s;
  return r;
}

typedef struct sink {
  uint8_t* data;
  size_t size;
  size_t capacity;
  size_t chunk; /* the most bytes one write takes */
  long calls;
  long fail_at;
} sink;

static inline int64_t sink_write(void* user, const uint8_t* src, size_t size) {
  sink* k = user;
  size_t n = size < k->chunk ? size : k->chunk;
  if (++k->calls == k->fail_at) return -1;
  if (k->size + n > k->capacity) {
    k->capacity = (k->size + n) * 2;
    k->data = realloc(k->data, k->capacity);
  }
  memcpy(k->data + k->size, src, n);
  k->size += n;
  return (int64_t)n;
}

static inline sink make_sink(void) {
  sink k;
  memset(&k, 0, sizeof k);
  k.chunk = 4096;
  return k;
}

static inline quillo_writer writer_of(sink* k) {
  quillo_writer w;
  w.write = sink_write;
  w.user = k;
  return w;
}

/* The golden pairs that many threads at once are held to: two recordings with their
 * packed files, and three packed files with what they unpack to at the shift given. */
enum { golden_pairs = 5 };
typedef struct golden_pair {
  bytes input;
  bytes output;
  int packing;       /* 1: input is a recording, output its packed file */
  int32_t shift_hz;  /* unpacking: the shift */
} golden_pair;

static inline void read_golden_pairs(const char* examples_dir, const char* golden_dir,
                                     golden_pair pairs[golden_pairs]) {
  static const struct {
    int input_is_example;
    const char* input;
    const char* output;
    int32_t shift_hz;
  } names[golden_pairs] = {{1, "keyed.WAV", "keyed.QLO", 0},
                           {1, "wide.WAV", "wide.QLO", 0},
                           {0, "keyed.QLO", "keyed-shift-0.WAV", 0},
                           {0, "keyed.QLO", "keyed-shift-500.WAV", 500},
                           {0, "wide.QLO", "wide-unpacked.WAV", 0}};
  char path[4096];
  int i;
  for (i = 0; i < golden_pairs; ++i) {
    snprintf(path, sizeof path, "%s/%s", names[i].input_is_example ? examples_dir : golden_dir,
             names[i].input);
    pairs[i].input = read_path(path, 1);
    snprintf(path, sizeof path, "%s/%s", golden_dir, names[i].output);
    pairs[i].output = read_path(path, 1);
    pairs[i].packing = names[i].input_is_example;
    pairs[i].shift_hz = names[i].shift_hz;
  }
}

static inline void free_golden_pairs(golden_pair pairs[golden_pairs]) {
  int i;
  for (i = 0; i < golden_pairs; ++i) {
    free(pairs[i].input.data);
    free(pairs[i].output.data);
  }
}

/* The line every test program ends with, and its exit status. */
static inline int check_summary(const char* group) {
  printf("%s: %d checks, %d failed\n", group, checks, failures);
  return failures == 0 ? 0 : 1;
}

/* The groups of a test program, one CTest case each: run_groups runs every group that
 * NAMES lists (separated by commas) and ends with check_summary, or says there is none. */
typedef struct group {
  const char* name;
  void (*run)(void);
} group;

static inline int run_groups(const char* names, const group* groups, size_t count) {
  size_t i;
  int ran = 0;
  for (i = 0; i < count; ++i) {
    const char* at = names;
    const size_t length = strlen(groups[i].name);
    while (at) {
      if (strncmp(at, groups[i].name, length) == 0 && (at[length] == ',' || at[length] == 0)) {
        groups[i].run();
        ++ran;
        break;
      }
      at = strchr(at, ',');
      if (at) ++at;
    }
  }
  if (ran == 0) {
    fprintf(stderr, "no group %s\n", names);
    return 2;
  }
  return check_summary(names);
}

#endif /* QUILLO_C_CHECKS_H */
