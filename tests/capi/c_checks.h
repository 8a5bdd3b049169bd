/* What the C tests of the library share: checks that count and report without stopping,
 * and whole files read into memory. Each test program includes it once, beside quillo.h
 * (CHECK_STATUS names a status by quillo_status_text). */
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

#endif /* QUILLO_C_CHECKS_H */
