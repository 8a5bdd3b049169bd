/* The C interface, used from C: the golden files through every way in and out, every
 * status a caller can meet, callbacks that fail at each of their calls, and many threads
 * at once. Each group is one CTest case: capi_test GROUP GOLDEN_DIR EXAMPLES_DIR. */
#define _POSIX_C_SOURCE 200809L

#include <math.h>
#include <fcntl.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quillo.h"
#include "c_checks.h"


/* Both directories are set once, in main before a group runs, and are only read after that, so the
   thread group can share them without a lock. */
static const char* golden_dir;
static const char* examples_dir;

/* Joins directory and name and loads the whole file. The caller owns the returned data and frees
   it. */
static bytes read_file(const char* dir, const char* name) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  return read_path(path, 1);
}

/* Gives a separate allocation with the same bytes, which the caller frees. The extra byte keeps
   malloc from being asked for zero bytes when the input is empty. */
static bytes copy_of(bytes b) {
  bytes c;
  c.data = malloc(b.size + 1);
  c.size = b.size;
  memcpy(c.data, b.data, b.size);
  return c;
}

/* ---- Callbacks over memory, which can be told to fail at their n-th call. */

static quillo_survey_result new_result(void) {
  quillo_survey_result r;
  memset(&r, 0xAB, sizeof r); /* whatever the library does not fill shows */
  /* The size goes in after the fill, which would otherwise overwrite it. The library checks this
     member: a value that is too small earns QUILLO_E_ARGUMENT, as the arguments group shows. */
  r.size = sizeof r;
  return r;
}

/* The same pattern as new_result. A member the library leaves alone keeps its 0xAB bytes, so
   comparing it with a real figure or with 0 fails. */
static quillo_header new_header(void) {
  quillo_header h;
  memset(&h, 0xAB, sizeof h);
  h.size = sizeof h;
  return h;
}

/* ---- The golden files */

typedef struct pack_case {
  const char* recording; /* in examples/ */
  const char* packed;    /* in tests/golden/ */
} pack_case;

/* One recording of each kind: the survey group finds keyed.WAV narrow band and wide.WAV wide band,
   so a loop over this table runs both packed layouts. */
static const pack_case pack_cases[] = {{"keyed.WAV", "keyed.QLO"}, {"wide.WAV", "wide.QLO"}};

typedef struct unpack_case {
  const char* packed; /* in tests/golden/ */
  int32_t shift_hz;
  const char* rebuilt; /* in tests/golden/ */
} unpack_case;

/* Only the narrow file appears with a nonzero shift, because a wide band cannot be shifted: the
   damaged cases expect QUILLO_E_SHIFT for that. */
static const unpack_case unpack_cases[] = {{"keyed.QLO", 0, "keyed-shift-0.WAV"},
                                           {"keyed.QLO", 500, "keyed-shift-500.WAV"},
                                           {"wide.QLO", 0, "wide-unpacked.WAV"}};


/* mkstemp replaces the X's and creates the file, so the name is reserved and later opens need no
   O_CREAT. The caller must unlink the file. Returning the buffer lets the call sit inside a
   write_path argument. Without a temporary file no group can go on, hence the exit. */
static char* temp_path(char* buffer, size_t size) {
  const char* dir = getenv("TMPDIR");
  int fd;
  snprintf(buffer, size, "%s/quillo-capi-XXXXXX", dir && *dir ? dir : "/tmp");
  fd = mkstemp(buffer);
  if (fd < 0) {
    perror("mkstemp");
    exit(2);
  }
  close(fd);
  return buffer;
}

/* Replaces whatever the path held, so descriptors can use one temporary file first for a recording
   and then for a packed file. */
static void write_path(const char* path, bytes b) {
  FILE* f = fopen(path, "wb");
  fwrite(b.data, 1, b.size, f);
  fclose(f);
}

/* Packs through memory, bare samples, callbacks, descriptors and the push interface. */
static void golden_pack(void) {
  size_t i;
  for (i = 0; i < COUNT(pack_cases); ++i) {
    bytes wav = read_file(examples_dir, pack_cases[i].recording);
    bytes qlo = read_file(golden_dir, pack_cases[i].packed);
    /* The recording's size is ample room for the result: 40058 bytes of keyed.WAV pack into 2586. */
    uint8_t* out = malloc(wav.size);
    size_t out_size = 0;
    source s = make_source(wav);
    quillo_reader r = reader_of(&s);
    sink k = make_sink();
    quillo_writer w = writer_of(&k);
    char in_path[4096], out_path[4096];
    int in_fd, out_fd;
    bytes written;
    quillo_push* push = NULL;
    uint8_t piece[1000];
    size_t taken = 0, fed;
    bytes pushed = {NULL, 0};

    CHECK_STATUS(quillo_pack_memory(wav.data, wav.size, NULL, out, wav.size, &out_size, NULL),
                 QUILLO_OK);
    CHECK(same(out, out_size, qlo));

    /* Wipes the first result, so that the next comparison cannot pass on bytes left over from it. */
    memset(out, 0, wav.size);
    /* The samples start after the 58-byte WAV header: 40058 bytes of keyed.WAV leave 40000
       samples. Given the samples alone, the library supplies the header itself, and the output
       must still match the golden file. */
    CHECK_STATUS(quillo_pack_samples(wav.data + 58, wav.size - 58, NULL, out, wav.size,
                                     &out_size, NULL),
                 QUILLO_OK);
    CHECK(same(out, out_size, qlo)); /* the examples carry the classic header */

    CHECK_STATUS(quillo_pack_stream(&r, &w, NULL, NULL), QUILLO_OK);
    CHECK(same(k.data, k.size, qlo));

    write_path(temp_path(in_path, sizeof in_path), wav);
    temp_path(out_path, sizeof out_path);
    in_fd = open(in_path, O_RDONLY);
    /* temp_path has already created the file, so opening it for writing needs only O_TRUNC. */
    out_fd = open(out_path, O_WRONLY | O_TRUNC);
    CHECK_STATUS(quillo_pack_fd(in_fd, out_fd, NULL, NULL), QUILLO_OK);
    close(in_fd);
    close(out_fd);
    written = read_path(out_path, 0);
    CHECK(same(written.data, written.size, qlo));
    unlink(in_path);
    unlink(out_path);

    CHECK_STATUS(quillo_push_new(QUILLO_PUSH_PACK, NULL, &push), QUILLO_OK);
    /* Feeds in pieces that fit no block or header size. For the 40058 bytes of keyed.WAV that is
       51 pieces of 777 bytes and a last one of 431. */
    for (fed = 0; fed < wav.size; fed += 777) {
      size_t n = wav.size - fed < 777 ? wav.size - fed : 777;
      CHECK_STATUS(quillo_push_feed(push, wav.data + fed, n), QUILLO_OK);
    }
    /* Nothing can come out before finish, since the layout and factor depend on a survey of the
       whole recording. */
    CHECK(quillo_push_available(push) == 0);
    CHECK_STATUS(quillo_push_finish(push), QUILLO_OK);
    CHECK(quillo_push_available(push) == qlo.size);
    /* The loop below takes another piece while no more than qlo.size bytes have arrived, so the
       last copy can end at most one piece beyond qlo.size. This allocation covers exactly that. */
    pushed.data = malloc(qlo.size + sizeof piece);
    /* For the 2586 bytes of keyed.QLO the takes give 1000, 1000, 586 and then 0, which ends the
       loop. Output that is too long ends it through the size test and then fails the comparison. */
    do {
      CHECK_STATUS(quillo_push_take(push, piece, sizeof piece, &taken), QUILLO_OK);
      memcpy(pushed.data + pushed.size, piece, taken);
      pushed.size += taken;
    } while (taken > 0 && pushed.size <= qlo.size);
    CHECK(same(pushed.data, pushed.size, qlo));
    quillo_push_free(push);

    free(wav.data);
    free(qlo.data);
    free(out);
    free(k.data);
    free(written.data);
    free(pushed.data);
  }
}

/* Rebuilds each case through memory, callbacks, descriptors and the push interface, and compares
   the four results with one golden recording. The out buffer has exactly the recording's size, so
   an exact fit has to be accepted. */
static void golden_unpack(void) {
  size_t i;
  for (i = 0; i < COUNT(unpack_cases); ++i) {
    const unpack_case* c = &unpack_cases[i];
    bytes qlo = read_file(golden_dir, c->packed);
    bytes wav = read_file(golden_dir, c->rebuilt);
    uint8_t* out = malloc(wav.size);
    size_t out_size = 0;
    quillo_header h = new_header();
    source s = make_source(qlo);
    quillo_reader r = reader_of(&s);
    sink k = make_sink();
    quillo_writer w = writer_of(&k);
    char in_path[4096], out_path[4096];
    int in_fd, out_fd;
    bytes written;
    quillo_push* push = NULL;
    quillo_push_options options;
    uint8_t* pushed = malloc(wav.size);
    size_t taken = 0;

    CHECK_STATUS(quillo_unpack_memory(qlo.data, qlo.size, c->shift_hz, out, wav.size, &out_size, &h),
                 QUILLO_OK);
    CHECK(same(out, out_size, wav));
    /* The header gives the size of the whole rebuilt file, the 58-byte WAV header included, so a
       caller can size a buffer from it. */
    CHECK(h.unpacked_size == (int64_t)wav.size);

    CHECK_STATUS(quillo_unpack_stream(&r, &w, c->shift_hz, NULL), QUILLO_OK);
    CHECK(same(k.data, k.size, wav));

    write_path(temp_path(in_path, sizeof in_path), qlo);
    temp_path(out_path, sizeof out_path);
    in_fd = open(in_path, O_RDONLY);
    out_fd = open(out_path, O_WRONLY | O_TRUNC);
    CHECK_STATUS(quillo_unpack_fd(in_fd, out_fd, c->shift_hz, NULL), QUILLO_OK);
    close(in_fd);
    close(out_fd);
    written = read_path(out_path, 0);
    CHECK(same(written.data, written.size, wav));
    unlink(in_path);
    unlink(out_path);

    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.shift_hz = c->shift_hz;
    CHECK_STATUS(quillo_push_new(QUILLO_PUSH_UNPACK, &options, &push), QUILLO_OK);
    /* The first piece ends a little way into the body, past the 71 bytes of a narrow header, so
       the object has to carry its state from one feed to the next. */
    CHECK_STATUS(quillo_push_feed(push, qlo.data, 100), QUILLO_OK);
    CHECK_STATUS(quillo_push_feed(push, qlo.data + 100, qlo.size - 100), QUILLO_OK);
    CHECK_STATUS(quillo_push_finish(push), QUILLO_OK);
    CHECK_STATUS(quillo_push_take(push, pushed, wav.size, &taken), QUILLO_OK);
    CHECK(same(pushed, taken, wav));
    /* Taking from a drained object is not an error: it succeeds and gives zero bytes, which is how
       a loop of takes knows it is done. */
    CHECK_STATUS(quillo_push_take(push, pushed, wav.size, &taken), QUILLO_OK);
    CHECK(taken == 0);
    /* A fresh struct, so that the count below can only come from the push object and not from the
       earlier unpack_memory call. */
    h = new_header();
    CHECK_STATUS(quillo_push_header(push, &h), QUILLO_OK);
    CHECK(h.sample_count == 40000);
    quillo_push_free(push);

    free(qlo.data);
    free(wav.data);
    free(out);
    free(k.data);
    free(written.data);
    free(pushed);
  }
}

/* ---- The survey and the header, against the figures the program shows for the examples. */

typedef struct block_sums {
  /* Filled by the callbacks below as a second, independent account of the survey. Entry bin - 1
     belongs to bin, as in the library's own arrays. The peaks start from zero, so an instance must
     be zeroed before use. */
  float sum[QUILLO_BINS];
  float peak[QUILLO_BINS];
  int32_t blocks;
  int64_t last_progress;
} block_sums;

/* Called by the survey once for each block, with user pointing at the block_sums. It repeats the
   library's accumulation step by step, so that survey_and_header can compare the totals for
   equality. */
static void add_block(void* user, const float* powers) {
  block_sums* b = user;
  int bin;
  /* Bins 1 to 3 are never accumulated; bin n is term n - 1. */
  for (bin = 4; bin <= QUILLO_BINS; ++bin) {
    const float p = powers[bin - 1];
    b->sum[bin - 1] += p;
    if (p > b->peak[bin - 1]) b->peak[bin - 1] = p;
  }
  ++b->blocks;
}

/* Keeps the latest figure alone. After the survey it must equal the sample count, even when the
   last samples fill no whole block. */
static void note_progress(void* user, int64_t samples) { ((block_sums*)user)->last_progress = samples; }

static void survey_and_header(void) {
  bytes keyed = read_file(examples_dir, "keyed.WAV");
  bytes wide = read_file(examples_dir, "wide.WAV");
  bytes hiss = read_file(examples_dir, "hiss.WAV");
  bytes qlo = read_file(golden_dir, "keyed.QLO");
  quillo_survey_result r = new_result();
  quillo_survey_options options;
  /* Static storage starts at zero, which the sums and peaks in add_block rely on, and it keeps
     these arrays off the stack. */
  static float sum[QUILLO_BINS], peak[QUILLO_BINS];
  static block_sums blocks;
  quillo_header h = new_header();
  int bin, strongest = 4;

  /* Clearing the struct leaves unused options null or zero. The size must then be set, since
     options with size 0 are rejected, as the arguments group checks. */
  memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.power_sum = sum;
  options.power_peak = peak;
  options.block = add_block;
  options.progress = note_progress;
  options.user = &blocks;
  CHECK_STATUS(quillo_survey_memory(keyed.data, keyed.size, &options, &r), QUILLO_OK);
  CHECK(r.size == sizeof r);
  /* Blocks are 1024 samples and only whole ones count: 40000 / 1024 = 39.06 gives 39, and the last
     64 samples belong to no block. */
  CHECK(r.sample_count == 40000 && r.block_count == 39 && r.max_step == 49);
  CHECK(r.decision == QUILLO_NARROW_BAND && r.refusal == QUILLO_REFUSAL_NONE);
  /* At 8000 samples a second and 1024 samples a block, one bin is 7.8125 Hz, and the figures in Hz
     are cut to whole numbers: 85 x 7.8125 = 664.06 gives 664, and 97 x 7.8125 = 757.8 gives 757. */
  CHECK(r.passband_low_hz == 664 && r.passband_high_hz == 757);
  CHECK(r.peak_hz == 710 && r.rms_hz == 710 && r.bandwidth_percent == 2);
  /* The centre is 91 x 7.8125 = 710.9, cut to 710. The packed size is 71 header bytes, 1251 pairs
     of 2 bytes and 13 closing bytes: 71 + 2502 + 13 = 2586. */
  CHECK(r.center_hz == 710 && r.center_bin == 91 && r.factor == 32 && r.packed_size == 2586);
  CHECK(r.crossing_bin == 0);
  /* The spectra are the blocks' powers summed and maximised, in the blocks' order. */
  CHECK(blocks.blocks == 39 && blocks.last_progress == 40000);
  /* Exact equality of floats is fair here because add_block adds the same values in the same
     order, and adding them in another order could round differently. The loop covers bins 1 to 3
     too, so the library must leave those at zero. */
  for (bin = 1; bin <= QUILLO_BINS; ++bin) {
    CHECK(sum[bin - 1] == blocks.sum[bin - 1]);
    CHECK(peak[bin - 1] == blocks.peak[bin - 1]);
    /* The strict comparison keeps the lower bin on a tie. The search starts from bin 4 because the
       bins below it stay at zero. */
    if (sum[bin - 1] > sum[strongest - 1]) strongest = bin;
  }
  CHECK(strongest == r.rms_bin && sum[strongest - 1] == r.sum_max);

  r = new_result();
  CHECK_STATUS(quillo_survey_memory(wide.data, wide.size, NULL, &r), QUILLO_OK);
  CHECK(r.decision == QUILLO_WIDE_BAND && r.max_step == 88);
  CHECK(r.passband_low_hz == 609 && r.passband_high_hz == 1531);
  CHECK(r.peak_hz == 937 && r.rms_hz == 1054 && r.bandwidth_percent == 23);
  /* center_bin is 0 because a wide band has no centre to store. The struct was filled with 0xAB,
     so the zero shows that the library wrote it. */
  CHECK(r.factor == 2 && r.packed_size == 20073 && r.center_bin == 0);

  r = new_result();
  CHECK_STATUS(quillo_survey_samples(hiss.data + 58, hiss.size - 58, NULL, &r), QUILLO_OK);
  CHECK(r.decision == QUILLO_REFUSED && r.refusal == QUILLO_REFUSAL_TOO_WIDE);
  /* A refused recording has no packed form, so size and factor must be written as zero and not
     left as they were. */
  CHECK(r.bandwidth_percent == 99 && r.packed_size == 0 && r.factor == 0);

  CHECK_STATUS(quillo_read_header(qlo.data, qlo.size, &h), QUILLO_OK);
  CHECK(h.size == sizeof h && h.sample_count == 40000 && h.mode == 'N');
  CHECK(h.center_bin == 91 && h.center_hz == 710 && h.factor == 32);
  /* A narrow header is 4 bytes of sample count, 58 of WAV header, 1 of mode, 4 of centre and 4 of
     factor, 71 in all. The rebuilt file is 58 + 40000 = 40058 bytes. */
  CHECK(h.body_offset == 71 && h.unpacked_size == 40058);
  /* 1250 pairs at least; the file holds 1251, a tail and a trailer. */
  CHECK(h.least_size == 71 + 2 * 1250 && h.least_size <= (int64_t)qlo.size);
  CHECK(memcmp(h.wav_header, keyed.data, 58) == 0);

  /* Compares the version of the library that is linked with that of the header this test was
     compiled with, so a mismatched pair is noticed. */
  CHECK(quillo_version() == QUILLO_API_VERSION);
  CHECK(QUILLO_API_VERSION_MAJOR(quillo_version()) == 1);
  CHECK(strlen(quillo_version_string()) > 0);
  CHECK(strcmp(quillo_kernels_name(), "plain") == 0 || strcmp(quillo_kernels_name(), "avx2") == 0);
  /* The environment variable must be able to force the plain kernels, even on a machine that could
     run the others. */
  if (getenv("QUILLO_KERNELS") && strcmp(getenv("QUILLO_KERNELS"), "plain") == 0) {
    CHECK(strcmp(quillo_kernels_name(), "plain") == 0);
  }

  free(keyed.data);
  free(wide.data);
  free(hiss.data);
  free(qlo.data);
}

/* ---- Every status */

static void put_int32(uint8_t* at, int32_t value) {
  uint32_t bits = (uint32_t)value;
  at[0] = (uint8_t)bits;
  at[1] = (uint8_t)(bits >> 8);
  at[2] = (uint8_t)(bits >> 16);
  at[3] = (uint8_t)(bits >> 24);
}

/* One way to harm a golden file, and the status it must earn. The file is first cut to keep bytes
   and then changed at offset, so with both in use the offset has to lie below keep to have an
   effect: the "mode n" case keeps 63 bytes and changes the last of them, 62. */
typedef struct damaged_case {
  const char* name;
  const char* packed;
  size_t keep;     /* bytes kept, or 0 for all */
  long offset;     /* where `value` goes, or -1 */
  int value_bytes; /* 1 or 4 */
  int32_t value;
  int32_t shift_hz;
  quillo_status want;
} damaged_case;

/* The offsets follow the packed header: the sample count at 0, the WAV header at 4 and the mode at
   62. A narrow file has its centre at 63 and its factor at 67, four bytes each; a wide file has
   one factor character at 63. The shift limits surround keyed.QLO's centre, 710.9 Hz: 3289 stays
   below 4000 Hz and 3290 does not, while -711 ends within one bin of zero and -719 more than a bin
   below it. */
static const damaged_case damaged_cases[] = {
    {"no sample count", "keyed.QLO", 3, -1, 0, 0, 0, QUILLO_E_TRUNCATED},
    {"inside the source header", "keyed.QLO", 30, -1, 0, 0, 0, QUILLO_E_TRUNCATED},
    {"no narrow factor", "keyed.QLO", 69, -1, 0, 0, 0, QUILLO_E_TRUNCATED},
    {"no wide factor", "wide.QLO", 63, -1, 0, 0, 0, QUILLO_E_TRUNCATED},
    {"inside a narrow body", "keyed.QLO", 1000, -1, 0, 0, 0, QUILLO_E_TRUNCATED},
    {"inside a wide body", "wide.QLO", 5000, -1, 0, 0, 0, QUILLO_E_TRUNCATED},
    {"mode X", "keyed.QLO", 0, 62, 1, 'X', 0, QUILLO_E_BAD_MODE},
    {"mode n", "wide.QLO", 63, 62, 1, 'n', 0, QUILLO_E_BAD_MODE},
    {"narrow factor 1", "keyed.QLO", 0, 67, 4, 1, 0, QUILLO_E_BAD_FACTOR},
    {"narrow factor 1366", "keyed.QLO", 0, 67, 4, 1366, 0, QUILLO_E_BAD_FACTOR},
    {"narrow factor -32", "keyed.QLO", 0, 67, 4, -32, 0, QUILLO_E_BAD_FACTOR},
    {"wide factor 5", "wide.QLO", 0, 63, 1, '5', 0, QUILLO_E_BAD_FACTOR},
    {"wide factor 1", "wide.QLO", 0, 63, 1, '1', 0, QUILLO_E_BAD_FACTOR},
    {"shift to 4000 Hz", "keyed.QLO", 0, -1, 0, 0, 3290, QUILLO_E_SHIFT},
    {"shift below 0 Hz", "keyed.QLO", 0, -1, 0, 0, -719, QUILLO_E_SHIFT},
    {"largest shift", "keyed.QLO", 0, -1, 0, 0, INT32_MAX, QUILLO_E_SHIFT},
    {"wide band shifted", "wide.QLO", 0, -1, 0, 0, 8, QUILLO_E_SHIFT},
    {"centre far outside", "keyed.QLO", 0, 63, 4, INT32_MIN, 0, QUILLO_E_SHIFT},
    {"shift to 3999 Hz", "keyed.QLO", 0, -1, 0, 0, 3289, QUILLO_OK},
    {"shift to 0 Hz", "keyed.QLO", 0, -1, 0, 0, -711, QUILLO_OK},
};

/* Sends each case through memory, the header reader, callbacks and the push object. All the
   unpacking ways must agree on the status, so a check added to only one of them shows up here. */
static void damaged_files(void) {
  size_t i;
  for (i = 0; i < COUNT(damaged_cases); ++i) {
    const damaged_case* c = &damaged_cases[i];
    bytes qlo = read_file(golden_dir, c->packed);
    /* 131072 bytes are far more than the 40058 a golden file rebuilds, so
       QUILLO_E_BUFFER_TOO_SMALL cannot hide the status a case wants. */
    static uint8_t out[1 << 17];
    /* A value other than zero, so that the check for 0 after a failure proves the library wrote
       it. */
    size_t out_size = 12345;
    quillo_header h = new_header();
    source s;
    quillo_reader r;
    sink k = make_sink();
    quillo_writer w = writer_of(&k);
    quillo_push* push = NULL;
    quillo_push_options options;
    /* quillo_read_header looks at the header alone, so it reports a bad mode, a bad factor or a
       cut inside the header. The cuts at 1000 and 5000 bytes lie in the body, and shifts are no
       concern of the header, so for those it must return QUILLO_OK. */
    const int header_fault = c->want == QUILLO_E_BAD_MODE || c->want == QUILLO_E_BAD_FACTOR ||
                             (c->want == QUILLO_E_TRUNCATED && c->keep < 72);
    if (c->keep > 0) qlo.size = c->keep;
    if (c->offset >= 0) {
      if (c->value_bytes == 1) {
        qlo.data[c->offset] = (uint8_t)c->value;
      } else {
        put_int32(qlo.data + c->offset, c->value);
      }
    }
    /* Remembered so that the case's name is printed below only when one of its own checks failed. */
    const int failed_before = failures;
    CHECK_STATUS(quillo_unpack_memory(qlo.data, qlo.size, c->shift_hz, out, sizeof out, &out_size, &h),
                 c->want);
    if (c->want != QUILLO_OK) CHECK(out_size == 0);
    CHECK_STATUS(quillo_read_header(qlo.data, qlo.size, &h), header_fault ? c->want : QUILLO_OK);
    s = make_source(qlo);
    r = reader_of(&s);
    CHECK_STATUS(quillo_unpack_stream(&r, &w, c->shift_hz, NULL), c->want);
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.shift_hz = c->shift_hz;
    CHECK_STATUS(quillo_push_new(QUILLO_PUSH_UNPACK, &options, &push), QUILLO_OK);
    /* Feeding succeeds whatever the bytes are: the fault is reported by finish. */
    CHECK_STATUS(quillo_push_feed(push, qlo.data, qlo.size), QUILLO_OK);
    CHECK_STATUS(quillo_push_finish(push), c->want);
    /* The second call must repeat the first one's status: finishing again neither clears an error
       nor turns success into one. */
    CHECK_STATUS(quillo_push_finish(push), c->want);
    if (c->want != QUILLO_OK) CHECK(quillo_push_available(push) == 0);
    quillo_push_free(push);
    free(qlo.data);
    free(k.data);
    if (failures != failed_before) fprintf(stderr, "  in the case: %s\n", c->name);
  }
}

/* `count` samples (and one more behind them): silence, or a tone at 1000 Hz. */
static bytes recording_of(size_t count, int kind) {
  bytes b;
  size_t n;
  b.size = count;
  b.data = malloc(count + 1);
  for (n = 0; n <= count; ++n) {
    /* At 8000 samples a second the tone repeats after 8 samples. Sample 2 is a quarter turn, 128.5
       + 60 = 188.5, stored as 188, and sample 6 is its opposite, 68. Silence is 128, the middle of
       the unsigned 8-bit range. */
    const double turn = 2.0 * 3.14159265358979 * 1000.0 * (double)n / 8000.0;
    b.data[n] = kind == 0 ? 128 : (uint8_t)(128.5 + 60.0 * sin(turn));
  }
  return b;
}

/* Meets refusals for width, a missing header, silence and shortness, then the sizes reported for a
   small buffer, then refusals through the push object. A refusal is a status of its own, and the
   survey result tells the reason. */
static void refusals(void) {
  bytes keyed = read_file(examples_dir, "keyed.WAV");
  bytes hiss = read_file(examples_dir, "hiss.WAV");
  bytes silence = recording_of(20000, 0);
  /* 10239 samples hold only 9 whole blocks of 1024, one sample short of the tenth. recording_of
     stores one more sample behind them, which the last pack call below uses. */
  bytes shortRecording = recording_of(10 * 1024 - 1, 1);
  uint8_t* out = malloc(keyed.size);
  size_t out_size = 99;
  quillo_survey_result r = new_result();
  quillo_push* push = NULL;

  CHECK_STATUS(quillo_pack_memory(hiss.data, hiss.size, NULL, out, hiss.size, &out_size, &r),
               QUILLO_E_REFUSED);
  CHECK(out_size == 0 && r.refusal == QUILLO_REFUSAL_TOO_WIDE && r.decision == QUILLO_REFUSED);
  /* 57 bytes are one fewer than the WAV header needs, so there are no samples to count. */
  CHECK_STATUS(quillo_pack_memory(keyed.data, 57, NULL, out, keyed.size, &out_size, &r),
               QUILLO_E_REFUSED);
  CHECK(r.refusal == QUILLO_REFUSAL_NO_HEADER && r.sample_count == 0);
  CHECK_STATUS(quillo_pack_samples(silence.data, silence.size, NULL, out, keyed.size, &out_size, &r),
               QUILLO_E_REFUSED);
  CHECK(r.refusal == QUILLO_REFUSAL_NO_SIGNAL && r.sample_count == 20000);
  CHECK_STATUS(quillo_pack_samples(shortRecording.data, shortRecording.size, NULL, out, keyed.size,
                                   &out_size, &r),
               QUILLO_E_REFUSED);
  CHECK(r.refusal == QUILLO_REFUSAL_TOO_SHORT && r.block_count == 9);
  /* With the spare sample the recording has 10240 samples, exactly 10 blocks, and is accepted.
     Together with the call before, this fixes the limit to the sample. */
  CHECK_STATUS(quillo_pack_samples(shortRecording.data, shortRecording.size + 1, NULL, out,
                                   keyed.size, &out_size, &r),
               QUILLO_OK);
  CHECK(r.decision == QUILLO_NARROW_BAND && r.center_hz > 950 && r.center_hz < 1050);
  CHECK(out_size == (size_t)r.packed_size);

  /* Too small a buffer: the size needed, and nothing written. */
  memset(out, 0x55, keyed.size);
  /* One byte less than the 2586 needed. The marker 0x55 in the first byte shows that the size is
     settled before anything is written. */
  CHECK_STATUS(quillo_pack_memory(keyed.data, keyed.size, NULL, out, 2585, &out_size, NULL),
               QUILLO_E_BUFFER_TOO_SMALL);
  CHECK(out_size == 2586 && out[0] == 0x55);
  /* A null buffer of size 0 is allowed and serves to ask for the size. */
  CHECK_STATUS(quillo_pack_memory(keyed.data, keyed.size, NULL, NULL, 0, &out_size, NULL),
               QUILLO_E_BUFFER_TOO_SMALL);
  CHECK(out_size == 2586);

  /* The push survey spools and surveys at the end. */
  CHECK_STATUS(quillo_push_new(QUILLO_PUSH_SURVEY, NULL, &push), QUILLO_OK);
  CHECK_STATUS(quillo_push_survey_result(push, &r), QUILLO_E_STATE);
  CHECK_STATUS(quillo_push_feed(push, hiss.data, hiss.size), QUILLO_OK);
  CHECK_STATUS(quillo_push_finish(push), QUILLO_OK);
  /* Once finished, the object takes no more input, not even one byte. */
  CHECK_STATUS(quillo_push_feed(push, hiss.data, 1), QUILLO_E_STATE);
  CHECK_STATUS(quillo_push_survey_result(push, &r), QUILLO_OK);
  CHECK(r.refusal == QUILLO_REFUSAL_TOO_WIDE && r.sample_count == 40000);
  CHECK(quillo_push_available(push) == 0);
  quillo_push_free(push);

  CHECK_STATUS(quillo_push_new(QUILLO_PUSH_PACK, NULL, &push), QUILLO_OK);
  CHECK_STATUS(quillo_push_feed(push, hiss.data, hiss.size), QUILLO_OK);
  /* Finishing a pack of a refused recording fails, whereas finishing a survey of the same
     recording above succeeds, because there the refusal is the answer. After either one the survey
     result can be read for the reason. */
  CHECK_STATUS(quillo_push_finish(push), QUILLO_E_REFUSED);
  CHECK_STATUS(quillo_push_survey_result(push, &r), QUILLO_OK);
  CHECK(r.refusal == QUILLO_REFUSAL_TOO_WIDE);
  CHECK(quillo_push_available(push) == 0);
  quillo_push_free(push);

  free(keyed.data);
  free(hiss.data);
  free(silence.data);
  free(shortRecording.data);
  free(out);
}

/* Calls that are wrong in themselves must be turned away with QUILLO_E_ARGUMENT, and calls that
   come too early with QUILLO_E_STATE. The end of the group checks the texts for statuses and
   refusals. */
static void arguments(void) {
  bytes keyed = read_file(examples_dir, "keyed.WAV");
  uint8_t out[64];
  size_t out_size;
  quillo_survey_result r = new_result();
  quillo_survey_result small = new_result();
  quillo_header h = new_header();
  quillo_pack_options pack_options;
  quillo_survey_options survey_options;
  quillo_push_options push_options;
  quillo_push* push = NULL;
  quillo_reader no_rewind;
  quillo_writer w;
  sink k = make_sink();
  source s = make_source(keyed);
  int code;

  /* Smaller than the first version's struct (which ended before has_band). */
  small.size = offsetof(quillo_survey_result, has_band) - 1;
  CHECK_STATUS(quillo_survey_memory(keyed.data, keyed.size, NULL, NULL), QUILLO_E_ARGUMENT);
  CHECK_STATUS(quillo_survey_memory(keyed.data, keyed.size, NULL, &small), QUILLO_E_ARGUMENT);
  CHECK_STATUS(quillo_survey_memory(NULL, 10, NULL, &r), QUILLO_E_ARGUMENT);
  memset(&survey_options, 0, sizeof survey_options);
  /* These options are cleared but their size was left at 0, and that alone makes them invalid. */
  CHECK_STATUS(quillo_survey_memory(keyed.data, keyed.size, &survey_options, &r), QUILLO_E_ARGUMENT);
  memset(&pack_options, 0, sizeof pack_options);
  pack_options.size = sizeof pack_options;
  pack_options.flags = 2; /* no layout of this version */
  CHECK_STATUS(quillo_pack_memory(keyed.data, keyed.size, &pack_options, out, sizeof out, &out_size, NULL),
               QUILLO_E_ARGUMENT);
  CHECK_STATUS(quillo_pack_memory(keyed.data, keyed.size, NULL, out, sizeof out, NULL, NULL),
               QUILLO_E_ARGUMENT);
  CHECK_STATUS(quillo_read_header(keyed.data, keyed.size, NULL), QUILLO_E_ARGUMENT);
  h.size = 8;
  CHECK_STATUS(quillo_read_header(keyed.data, keyed.size, &h), QUILLO_E_ARGUMENT);
  /* A negative descriptor counts as a bad argument, not as a failed read. */
  CHECK_STATUS(quillo_survey_fd(-1, NULL, &r), QUILLO_E_ARGUMENT);
  no_rewind = reader_of(&s);
  /* Packing reads its source twice, first to survey it and then to pack it, so a reader that
     cannot go back is rejected at the start. */
  no_rewind.rewind = NULL;
  w = writer_of(&k);
  CHECK_STATUS(quillo_pack_stream(&no_rewind, &w, NULL, NULL), QUILLO_E_ARGUMENT);
  CHECK_STATUS(quillo_survey_reader(&no_rewind, NULL, &r), QUILLO_OK); /* one pass is enough */
  CHECK_STATUS(quillo_push_new(7, NULL, &push), QUILLO_E_ARGUMENT);
  /* A failed quillo_push_new leaves the pointer as it was, so there is nothing to free. */
  CHECK(push == NULL);
  CHECK_STATUS(quillo_push_new(QUILLO_PUSH_PACK, NULL, NULL), QUILLO_E_ARGUMENT);
  memset(&push_options, 0, sizeof push_options);
  push_options.size = sizeof push_options;
  push_options.max_input = 100;
  CHECK_STATUS(quillo_push_new(QUILLO_PUSH_PACK, &push_options, &push), QUILLO_OK);
  CHECK_STATUS(quillo_push_feed(push, keyed.data, 60), QUILLO_OK);
  /* 60 + 41 = 101 bytes would pass the limit of 100. The rejected piece is not counted, so the
     next 40 bytes bring the total to exactly 100 and are accepted. */
  CHECK_STATUS(quillo_push_feed(push, keyed.data, 41), QUILLO_E_TOO_LARGE);
  CHECK_STATUS(quillo_push_feed(push, keyed.data, 40), QUILLO_OK);
  CHECK_STATUS(quillo_push_header(push, &h), QUILLO_E_ARGUMENT); /* h.size is 8 */
  h.size = sizeof h;
  /* The call before this one fails on the size although the state is wrong too, so arguments are
     checked before state. With the size right, a pack object has no packed header to give. */
  CHECK_STATUS(quillo_push_header(push, &h), QUILLO_E_STATE);
  /* 100 bytes are a 58-byte header and 42 samples, far too few to pack. */
  CHECK_STATUS(quillo_push_finish(push), QUILLO_E_REFUSED);
  quillo_push_free(push);
  quillo_push_free(NULL);

  /* Every status has its own text. */
  for (code = QUILLO_OK; code <= QUILLO_E_INTERNAL; ++code) {
    int other;
    CHECK(strcmp(quillo_status_text(code), "unknown status") != 0);
    for (other = QUILLO_OK; other < code; ++other) {
      CHECK(strcmp(quillo_status_text(code), quillo_status_text(other)) != 0);
    }
  }
  CHECK(strcmp(quillo_status_text(-1), "unknown status") == 0);
  CHECK(strcmp(quillo_status_text(QUILLO_E_INTERNAL + 1), "unknown status") == 0);
  /* Weaker than the loop above: a refusal needs a known text, but two refusals may share one. */
  for (code = QUILLO_REFUSAL_NONE; code <= QUILLO_REFUSAL_ABOVE_LIMIT; ++code) {
    CHECK(strcmp(quillo_refusal_text(code), "unknown refusal") != 0);
  }
  CHECK(strcmp(quillo_refusal_text(99), "unknown refusal") == 0);
  free(keyed.data);
  free(k.data);
}

/* ---- Callbacks that fail: at every call, in turn. */

static void failing_callbacks(void) {
  /* A first clean run counts the reads and writes. Each later run fails at one of them, from the
     first to the last, and must return the read or write status, not success. */
  size_t i;
  for (i = 0; i < COUNT(pack_cases); ++i) {
    bytes wav = read_file(examples_dir, pack_cases[i].recording);
    bytes qlo = read_file(golden_dir, pack_cases[i].packed);
    source s = make_source(wav);
    quillo_reader r = reader_of(&s);
    sink k = make_sink();
    quillo_writer w = writer_of(&k);
    long reads, writes, n;

    /* Small writes: every header field and every piece of the body is a call. */
    k.chunk = 500;
    CHECK_STATUS(quillo_pack_stream(&r, &w, NULL, NULL), QUILLO_OK);
    CHECK(same(k.data, k.size, qlo));
    reads = s.calls;
    writes = k.calls;
    CHECK(reads > 80 && writes > 5);
    for (n = 1; n <= reads; ++n) {
      /* The reader holds the address of s, so assigning a new source in place resets the position
         and the count without building the reader again. */
      s = make_source(wav);
      s.fail_at = n;
      /* The sink is emptied by hand and not made anew, which would lose its chunk size and its
         buffer. */
      k.size = 0;
      k.calls = 0;
      CHECK_STATUS(quillo_pack_stream(&r, &w, NULL, NULL), QUILLO_E_READ);
    }
    for (n = 1; n <= writes; ++n) {
      s = make_source(wav);
      k.size = 0;
      k.calls = 0;
      k.fail_at = n;
      CHECK_STATUS(quillo_pack_stream(&r, &w, NULL, NULL), QUILLO_E_WRITE);
    }
    /* Still set from the last round of the loop. Left there, it could make the sink fail in the
       runs that follow, which expect other results. */
    k.fail_at = 0;
    /* The second reading gives fewer samples than the first. */
    s = make_source(wav);
    s.shorten_after = 1;
    CHECK_STATUS(quillo_pack_stream(&r, &w, NULL, NULL), QUILLO_E_READ);
    free(wav.data);

    /* Unpacking reads once. */
    s = make_source(qlo);
    k.size = 0;
    k.calls = 0;
    CHECK_STATUS(quillo_unpack_stream(&r, &w, 0, NULL), QUILLO_OK);
    reads = s.calls;
    writes = k.calls;
    CHECK(reads > 2 && writes > 5);
    for (n = 1; n <= reads; ++n) {
      s = make_source(qlo);
      s.fail_at = n;
      /* The sink is not emptied here. Its failure point is off, and nothing looks at the bytes it
         gathers. */
      CHECK_STATUS(quillo_unpack_stream(&r, &w, 0, NULL), QUILLO_E_READ);
    }
    for (n = 1; n <= writes; ++n) {
      s = make_source(qlo);
      k.calls = 0;
      k.fail_at = n;
      CHECK_STATUS(quillo_unpack_stream(&r, &w, 0, NULL), QUILLO_E_WRITE);
    }
    free(qlo.data);
    free(k.data);
  }
}

/* Descriptors: a pipe cannot be read a second time, a full device cannot be written. */
static void descriptors(void) {
  /* Uses real descriptors to meet the failures the system itself produces: an input that cannot be
     rewound, one that cannot be read, and an output with no room. */
  bytes keyed = read_file(examples_dir, "keyed.WAV");
  bytes qlo = read_file(golden_dir, "keyed.QLO");
  int fds[2];
  pid_t child;
  int status;
  int full;
  char path[4096];
  int in_fd;
  quillo_survey_result r = new_result();

  /* The survey reads a pipe to its end; packing then cannot rewind it. */
  for (status = 0; status < 2; ++status) {
    CHECK(pipe(fds) == 0);
    /* A pipe may hold less than the recording, so a child writes it while this process reads.
       Writing it all first from here could block for good. */
    child = fork();
    if (child == 0) {
      size_t done = 0;
      /* With the child's copy of the reading end closed, a write fails once the parent has closed
         its own, so the child does not hang. */
      close(fds[0]);
      while (done < keyed.size) {
        ssize_t n = write(fds[1], keyed.data + done, keyed.size - done);
        if (n <= 0) _exit(1);
        done += (size_t)n;
      }
      /* _exit leaves out the exit handlers and the stream buffers copied by fork, whose contents
         would otherwise be printed twice. */
      _exit(0);
    }
    /* The reader meets the end of the pipe only when every copy of the writing end is closed, this
       one included. */
    close(fds[1]);
    if (status == 0) {
      CHECK_STATUS(quillo_survey_fd(fds[0], NULL, &r), QUILLO_OK);
      CHECK(r.packed_size == 2586);
    } else {
      int out_fd = open("/dev/null", O_WRONLY);
      /* The first pass surveys the pipe to its end. The rewind before the second pass then fails
         and is reported as a read error. */
      CHECK_STATUS(quillo_pack_fd(fds[0], out_fd, NULL, &r), QUILLO_E_READ);
      close(out_fd);
    }
    /* Closed before the wait, so that a child still blocked in a write is released and can end. */
    close(fds[0]);
    waitpid(child, NULL, 0);
  }

  /* Reading a descriptor open only for writing fails at once. */
  write_path(temp_path(path, sizeof path), keyed);
  in_fd = open(path, O_WRONLY);
  CHECK_STATUS(quillo_survey_fd(in_fd, NULL, &r), QUILLO_E_READ);
  close(in_fd);

  /* /dev/full accepts an open but fails writes for lack of space. Where the system has no such
     device, these two checks are skipped. */
  full = open("/dev/full", O_WRONLY);
  if (full >= 0) {
    in_fd = open(path, O_RDONLY);
    CHECK_STATUS(quillo_pack_fd(in_fd, full, NULL, NULL), QUILLO_E_WRITE);
    close(in_fd);
    write_path(path, qlo);
    in_fd = open(path, O_RDONLY);
    CHECK_STATUS(quillo_unpack_fd(in_fd, full, 0, NULL), QUILLO_E_WRITE);
    close(in_fd);
    close(full);
  }
  unlink(path);
  free(keyed.data);
  free(qlo.data);
}

/* Running out of memory is a status, in a child whose address space is small. */
static void out_of_memory(void) {
  /* The limit on address space holds for a whole process, so a child sets it and the other groups
     keep their memory. */
  pid_t child = fork();
  int status = 0;
  if (child == 0) {
    /* A narrow band of the largest factor rebuilds 1365 samples from every stored pair:
     * 400 MB from these 0.6 MB, and the push object holds all it rebuilds, which a
     * 256 MiB address space cannot. */
    const int32_t count = 400000000, factor = 1365;
    /* 400000000 / 1365 = 293040 in whole numbers, and one more makes 293041 pairs. The file is
       then 71 + 586082 + 13 = 586166 bytes, the same layout as keyed.QLO. */
    const size_t pairs = (size_t)(count / factor) + 1;
    bytes keyed = read_file(golden_dir, "keyed.QLO");
    bytes qlo;
    struct rlimit limit;
    quillo_push* push = NULL;
    int got;
    qlo.size = 71 + 2 * pairs + 13;
    qlo.data = malloc(qlo.size);
    /* Borrows a valid narrow header for its mode and centre. The count at 0 and the factor at 67
       are replaced below, after the copy. */
    memcpy(qlo.data, keyed.data, 71);
    memset(qlo.data + 71, 0x80, qlo.size - 71);
    put_int32(qlo.data, count);
    put_int32(qlo.data + 67, factor);
    limit.rlim_cur = limit.rlim_max = 256u << 20;
    /* Set only once the input is built, so the limit weighs on the library's work and not on the
       preparation. Each step has its own exit code, which the parent prints: 3 for the limit, 4
       for creation, 5 for feeding, and 10 plus the status for an unexpected finish. */
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    if (quillo_push_new(QUILLO_PUSH_UNPACK, NULL, &push) != QUILLO_OK) _exit(4);
    if (quillo_push_feed(push, qlo.data, qlo.size) != QUILLO_OK) _exit(5);
    got = quillo_push_finish(push);
    quillo_push_free(push);
    _exit(got == QUILLO_E_NO_MEMORY ? 0 : 10 + got);
  }
  waitpid(child, &status, 0);
  /* A child killed by a signal has no exit code, so a crash fails here, apart from a wrong status. */
  CHECK(WIFEXITED(status));
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    fprintf(stderr, "the child ended with %d\n", WEXITSTATUS(status));
  }
  CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

/* Damaged files of every sort, from a fixed sequence of changes to the golden ones: each
 * is one of the statuses a packed file can earn, and nothing is written past the buffer
 * (the sanitizer build checks every access). */
static void mutations(void) {
  const char* names[] = {"keyed.QLO", "wide.QLO"};
  /* A fixed start makes each run try the same 2000 files, so a failure can be repeated. */
  uint32_t state = 12345;
  size_t n;
  /* Room for 50000 bytes, the capacity given to the library, and 16 guard bytes behind it. The
     rebuilt golden files fit, while a damaged count may ask for more. */
  static uint8_t out[50000 + 16];
  for (n = 0; n < 2000; ++n) {
    bytes qlo = read_file(golden_dir, names[n % 2]);
    size_t out_size = 0;
    int changes, i;
    quillo_status status;
    quillo_header h = new_header();
    /* A linear congruential step; unsigned arithmetic wraps at 32 bits by definition. The first
       state is 87628868. */
    state = state * 1664525u + 1013904223u;
    /* The top four bits give 1 to 16 changes. The first state lies below 2 to the power 28, so the
       first file gets one change. */
    changes = 1 + (int)(state >> 28);
    for (i = 0; i < changes; ++i) {
      state = state * 1664525u + 1013904223u;
      /* Mostly the header's 72 bytes, sometimes anywhere. */
      qlo.data[(state >> 8) % ((state & 3) ? 72 : qlo.size)] = (uint8_t)(state >> 24);
    }
    state = state * 1664525u + 1013904223u;
    /* One state in eight also cuts the file, to any length from 0 to one byte less than it had. */
    if ((state & 7) == 0) qlo.size = (state >> 8) % qlo.size;
    memset(out + 50000, 0xEE, 16);
    /* The shift runs through -300, -200 and so on up to 300 Hz, so undamaged wide files also meet
       a forbidden shift. */
    status = quillo_unpack_memory(qlo.data, qlo.size, (int32_t)(n % 7) * 100 - 300, out, 50000,
                                  &out_size, &h);
    CHECK(status == QUILLO_OK || status == QUILLO_E_TRUNCATED || status == QUILLO_E_BAD_MODE ||
          status == QUILLO_E_BAD_FACTOR || status == QUILLO_E_SHIFT ||
          status == QUILLO_E_BUFFER_TOO_SMALL);
    /* When the buffer is too small, out_size is the size needed and may well pass 50000. In the
       other cases it must stay within the buffer. */
    CHECK(status == QUILLO_E_BUFFER_TOO_SMALL || out_size <= 50000);
    if (status == QUILLO_OK) {
      CHECK((int64_t)out_size == h.unpacked_size);
      CHECK(h.least_size > 0 && (int64_t)qlo.size >= h.least_size);
      /* The rebuilt file starts with the WAV header stored in the packed one, damaged or not, so
         the comparison is with h and not with the original recording. */
      CHECK(memcmp(out, h.wav_header, 58) == 0);
    }
    for (i = 0; i < 16; ++i) CHECK(out[50000 + i] == 0xEE);
    /* Reading the header must succeed when the fault lies beyond it: a shift, a small buffer, or a
       cut after the start of the body. Otherwise it must return the status unpacking gave, so the
       two ways of reading a header cannot drift apart. */
    CHECK_STATUS(quillo_read_header(qlo.data, qlo.size, &h),
                 status == QUILLO_E_SHIFT || status == QUILLO_E_BUFFER_TOO_SMALL ||
                         (status == QUILLO_E_TRUNCATED && qlo.size >= (size_t)h.body_offset &&
                          h.body_offset > 0)
                     ? QUILLO_OK
                     : status);
    free(qlo.data);
  }
}

/* ---- The footer and the check */

static quillo_pack_options footer_options(const char* name, int has_time, int64_t seconds,
                                          uint32_t nanoseconds) {
  /* Sets the footer flag and the source details; everything else stays zero. The struct keeps the
     name's pointer and not a copy, so the string must outlive it. */
  quillo_pack_options o;
  memset(&o, 0, sizeof o);
  o.size = sizeof o;
  o.flags = QUILLO_PACK_FOOTER;
  o.source_name = name;
  o.has_source_time = has_time;
  o.source_time_seconds = seconds;
  o.source_time_nanoseconds = nanoseconds;
  return o;
}

static quillo_check_result new_check(void) {
  /* Filled with 0xAB like the other result structs, so a member the check leaves out is noticed. */
  quillo_check_result c;
  memset(&c, 0xAB, sizeof c);
  c.size = sizeof c;
  return c;
}

/* Packs with a footer and reads it back, then damages the file in several ways to see which
   verdict each one gets. Later steps compare against plain_size and the current contents of out,
   so their order matters. */
static void footer(void) {
  bytes keyed = read_file(examples_dir, "keyed.WAV");
  bytes qlo = read_file(golden_dir, "keyed.QLO");
  bytes rebuilt = read_file(golden_dir, "keyed-shift-0.WAV");
  const size_t capacity = keyed.size + QUILLO_FOOTER_MAX_SIZE;
  uint8_t* out = malloc(capacity);
  uint8_t* wav = malloc(rebuilt.size);
  size_t out_size = 0, plain_size = 0, wav_size = 0;
  quillo_pack_options plain = footer_options(NULL, 0, 0, 0);
  /* A negative time lies before 1970, and 999999999 is the largest count of nanoseconds in a
     second. The options below use one more, the first value that must be rejected. */
  quillo_pack_options named = footer_options("keyed.WAV", 1, -1234567890123LL, 999999999u);
  quillo_pack_options bad = footer_options(NULL, 1, 0, 1000000000u);
  quillo_check_result c = new_check();
  quillo_survey_result r = new_result();
  quillo_push* push = NULL;
  quillo_push_options push_options;
  uint8_t* pushed = malloc(capacity);
  size_t taken = 0;
  source s;
  quillo_reader reader;

  /* The classic bytes, then a footer that checks, with the band and the source. */
  CHECK_STATUS(quillo_pack_memory(keyed.data, keyed.size, &plain, out, capacity, &out_size, &r),
               QUILLO_OK);
  plain_size = out_size;
  CHECK(out_size > qlo.size + 18 && out_size <= qlo.size + QUILLO_FOOTER_MAX_SIZE);
  CHECK(memcmp(out, qlo.data, qlo.size) == 0);
  CHECK(memcmp(out + qlo.size, "QLOF", 4) == 0 && memcmp(out + out_size - 4, "QLOF", 4) == 0);
  /* packed_size counts the classic part alone, so a buffer sized from it has no room for the
     footer. */
  CHECK(r.packed_size == (int64_t)qlo.size);
  CHECK_STATUS(quillo_check_memory(out, out_size, &c), QUILLO_OK);
  CHECK(c.size == sizeof c && c.verdict == QUILLO_CHECKSUM_OK && c.has_footer == 1);
  CHECK(c.file_size == out_size && c.data_end == qlo.size && c.readable_samples == 40000);
  CHECK(c.data_crc == c.footer_data_crc);
  CHECK(c.has_source == 1 && c.source_rate == 8000 && c.source_bits == 8);
  CHECK(c.source_channels == 1 && c.source_channel_taken == 0 && c.source_converted == 0);
  CHECK(c.source_encoding == 1);
  /* The footer's band lies one bin under the survey's 664 and 757 Hz: 84 x 7.8125 = 656.25, cut to
     656, and 96 x 7.8125 = 750. */
  CHECK(c.has_band == 1 && c.band_low_hz == 656 && c.band_high_hz == 750);
  CHECK(c.has_source_time == 0 && c.source_name[0] == 0);
  /* Unpacking reads the classic part alone. */
  CHECK_STATUS(quillo_unpack_memory(out, out_size, 0, wav, rebuilt.size, &wav_size, NULL), QUILLO_OK);
  CHECK(same(wav, wav_size, rebuilt));

  /* A name and a time, read back. */
  c = new_check();
  CHECK_STATUS(quillo_pack_memory(keyed.data, keyed.size, &named, out, capacity, &out_size, NULL),
               QUILLO_OK);
  /* Each item costs 4 bytes besides its content: 4 + 9 for the name and 4 + 12 for the time, 29
     more than the plain footer. */
  CHECK(out_size == plain_size + 4 + 9 + 4 + 12);
  CHECK_STATUS(quillo_check_memory(out, out_size, &c), QUILLO_OK);
  CHECK(c.verdict == QUILLO_CHECKSUM_OK && strcmp(c.source_name, "keyed.WAV") == 0);
  CHECK(c.has_source_time == 1 && c.source_time_seconds == -1234567890123LL);
  CHECK(c.source_time_nanoseconds == 999999999u);

  /* Damage anywhere is seen. */
  out[100] ^= 1;
  /* The check itself succeeds on a damaged file, and the harm is told by the verdict. A status
     other than QUILLO_OK is kept for a check that could not be made, such as a failed read. */
  CHECK_STATUS(quillo_check_memory(out, out_size, &c), QUILLO_OK);
  CHECK(c.verdict == QUILLO_CHECKSUM_MISMATCH && c.data_crc != c.footer_data_crc);
  /* Flipping the same bit again repairs the file, so the next verdict comes from the missing last
     byte alone. */
  out[100] ^= 1;
  CHECK_STATUS(quillo_check_memory(out, out_size - 1, &c), QUILLO_OK);
  CHECK(c.verdict == QUILLO_FOOTER_DAMAGED);
  /* Harms the footer and not the data. It is not undone, since out is packed afresh before its
     next use. */
  out[out_size - 20] ^= 0x40;
  CHECK_STATUS(quillo_check_memory(out, out_size, &c), QUILLO_OK);
  CHECK(c.verdict == QUILLO_FOOTER_DAMAGED);
  CHECK_STATUS(quillo_check_memory(qlo.data, qlo.size, &c), QUILLO_OK);
  CHECK(c.verdict == QUILLO_NO_CHECKSUM && c.has_footer == 0 && c.data_end == qlo.size);
  /* Without a footer, a missing last byte shows as truncation, because the header tells how long
     the data should be. */
  CHECK_STATUS(quillo_check_memory(qlo.data, qlo.size - 1, &c), QUILLO_OK);
  CHECK(c.verdict == QUILLO_CHECK_TRUNCATED);
  CHECK_STATUS(quillo_check_memory(keyed.data, keyed.size, &c), QUILLO_OK);
  CHECK(c.verdict == QUILLO_NOT_PACKED);

  /* Through a reader, in small pieces; a read that fails is a status. */
  CHECK_STATUS(quillo_pack_memory(keyed.data, keyed.size, &plain, out, capacity, &out_size, NULL),
               QUILLO_OK);
  /* The source is filled in by hand to read from out, 333 bytes at a time, so the footer and the
     data arrive in several calls. */
  s.data = out;
  s.size = out_size;
  s.at = 0;
  s.chunk = 333;
  s.calls = 0;
  s.fail_at = 0;
  s.shorten_after = 0;
  s.rewound = 0;
  reader = reader_of(&s);
  CHECK_STATUS(quillo_check_reader(&reader, &c), QUILLO_OK);
  CHECK(c.verdict == QUILLO_CHECKSUM_OK && c.file_size == out_size);
  /* The first check has read to the end, so the position and the count go back to the start before
     the third call is made to fail. */
  s.at = 0;
  s.calls = 0;
  s.fail_at = 3;
  CHECK_STATUS(quillo_check_reader(&reader, &c), QUILLO_E_READ);

  /* The size needed includes the footer; the push object writes the same bytes. */
  CHECK_STATUS(quillo_pack_memory(keyed.data, keyed.size, &plain, out, qlo.size, &out_size, NULL),
               QUILLO_E_BUFFER_TOO_SMALL);
  CHECK(out_size == plain_size);
  /* Fills out again, because the push object's bytes are compared with it below. */
  CHECK_STATUS(quillo_pack_memory(keyed.data, keyed.size, &plain, out, capacity, &out_size, NULL),
               QUILLO_OK);
  memset(&push_options, 0, sizeof push_options);
  push_options.size = sizeof push_options;
  push_options.pack_flags = QUILLO_PACK_FOOTER;
  CHECK_STATUS(quillo_push_new(QUILLO_PUSH_PACK, &push_options, &push), QUILLO_OK);
  CHECK_STATUS(quillo_push_feed(push, keyed.data, keyed.size), QUILLO_OK);
  CHECK_STATUS(quillo_push_finish(push), QUILLO_OK);
  CHECK_STATUS(quillo_push_take(push, pushed, capacity, &taken), QUILLO_OK);
  CHECK(taken == out_size && memcmp(pushed, out, out_size) == 0);
  quillo_push_free(push);
  push_options.pack_flags = 2;
  CHECK_STATUS(quillo_push_new(QUILLO_PUSH_PACK, &push_options, &push), QUILLO_E_ARGUMENT);

  /* Flags and times out of range. */
  CHECK_STATUS(quillo_pack_memory(keyed.data, keyed.size, &bad, out, capacity, &out_size, NULL),
               QUILLO_E_ARGUMENT);
  bad = footer_options(NULL, 0, 0, 0);
  bad.flags = QUILLO_PACK_FOOTER | 4;
  CHECK_STATUS(quillo_pack_memory(keyed.data, keyed.size, &bad, out, capacity, &out_size, NULL),
               QUILLO_E_ARGUMENT);
  /* A name the footer cannot hold is left out. */
  bad = footer_options("no/slash", 0, 0, 0);
  CHECK_STATUS(quillo_pack_memory(keyed.data, keyed.size, &bad, out, capacity, &out_size, NULL),
               QUILLO_OK);
  /* The size of the plain footer shows that both the name and its 4 extra bytes are gone, while
     packing still succeeds. */
  CHECK(out_size == plain_size);
  CHECK_STATUS(quillo_check_memory(out, out_size, NULL), QUILLO_E_ARGUMENT);

  free(keyed.data);
  free(qlo.data);
  free(rebuilt.data);
  free(out);
  free(wav);
  free(pushed);
}

/* The footer's bytes are those `quillo pack` writes: the program packs a copy of each
 * example, and the library, given the copy's name and time, gives the same file. */
static const char* quillo_binary;

static void like_the_program(void) {
  size_t i;
  for (i = 0; i < COUNT(pack_cases); ++i) {
    bytes wav = read_file(examples_dir, pack_cases[i].recording);
    char folder[4096], source_path[4200], result_path[4200], command[13000];
    const char* dir = getenv("TMPDIR");
    struct stat st;
    bytes made;
    quillo_pack_options options;
    uint8_t* out = malloc(wav.size + QUILLO_FOOTER_MAX_SIZE);
    size_t out_size = 0;
    /* A folder of its own lets the copy keep the recording's name. The footer stores that name, so
       a random one from mkstemp would not serve. */
    snprintf(folder, sizeof folder, "%s/quillo-capi-XXXXXX", dir && *dir ? dir : "/tmp");
    if (!mkdtemp(folder)) {
      perror("mkdtemp");
      exit(2);
    }
    snprintf(source_path, sizeof source_path, "%s/%s", folder, pack_cases[i].recording);
    snprintf(result_path, sizeof result_path, "%s/result.QLO", folder);
    write_path(source_path, wav);
    /* The single quotes keep a path with spaces in one piece for the shell. */
    snprintf(command, sizeof command, "'%s' pack -q -o '%s' '%s'", quillo_binary, result_path,
             source_path);
    CHECK(system(command) == 0);
    made = read_path(result_path, 0);
    CHECK(stat(source_path, &st) == 0);
    /* The time comes from the copy on disk, not from the original, and with its nanoseconds,
       because the footer stores both parts. */
    options = footer_options(pack_cases[i].recording, 1, (int64_t)st.st_mtim.tv_sec,
                             (uint32_t)st.st_mtim.tv_nsec);
    CHECK_STATUS(quillo_pack_memory(wav.data, wav.size, &options, out,
                                    wav.size + QUILLO_FOOTER_MAX_SIZE, &out_size, NULL),
                 QUILLO_OK);
    /* Asks for a nonempty file as well, so a program that wrote nothing cannot count as a match. */
    CHECK(made.size > 0 && same(out, out_size, made));
    unlink(source_path);
    unlink(result_path);
    rmdir(folder);
    free(wav.data);
    free(made.data);
    free(out);
  }
}

/* ---- Many threads at once, each on its own inputs, give the bytes one thread gives. */

typedef struct job {
  /* The work for one thread. Expected outputs are shared between jobs but only read; wrong is
     written by the job's own thread and read after the join, so no lock is needed. */
  const bytes* input;
  int packing;
  int32_t shift_hz;
  const bytes* expected;
  int rounds;
  int wrong;
} job;

/* Packs or unpacks the same input again and again into one buffer and counts the results that
   differ. The capacity passed is the exact expected size, so one byte too many is an error.
   Mismatches are counted here and checked by the main thread. */
static void* run_job(void* arg) {
  job* j = arg;
  int round;
  uint8_t* out = malloc(j->expected->size + 1);
  for (round = 0; round < j->rounds; ++round) {
    size_t out_size = 0;
    quillo_status status;
    if (j->packing) {
      status = quillo_pack_memory(j->input->data, j->input->size, NULL, out, j->expected->size,
                                  &out_size, NULL);
    } else {
      status = quillo_unpack_memory(j->input->data, j->input->size, j->shift_hz, out,
                                    j->expected->size, &out_size, NULL);
    }
    if (status != QUILLO_OK || !same(out, out_size, *j->expected)) ++j->wrong;
  }
  free(out);
  return NULL;
}

static void threads(void) {
  enum { kThreads = 12 };
  golden_pair pairs[golden_pairs];
  job jobs[kThreads];
  pthread_t ids[kThreads];
  int i;
  read_golden_pairs(examples_dir, golden_dir, pairs);
  /* The remainder reuses the pairs when there are more threads than pairs, so different kinds of
     work run side by side. */
  for (i = 0; i < kThreads; ++i) {
    const golden_pair* pair = &pairs[i % golden_pairs];
    /* Each thread has inputs of its own, not shared with another. */
    bytes* input = malloc(sizeof *input);
    *input = copy_of(pair->input);
    jobs[i].input = input;
    jobs[i].packing = pair->packing;
    jobs[i].shift_hz = pair->shift_hz;
    jobs[i].expected = &pair->output;
    jobs[i].rounds = 6;
    jobs[i].wrong = 0;
    CHECK(pthread_create(&ids[i], NULL, run_job, &jobs[i]) == 0);
  }
  for (i = 0; i < kThreads; ++i) {
    /* The join must come first: until then the thread may still read its input and change wrong. */
    pthread_join(ids[i], NULL);
    CHECK(jobs[i].wrong == 0);
    free(jobs[i].input->data);
    free((void*)jobs[i].input);
  }
  /* Freed after all the joins, because the jobs point into these pairs for their expected bytes. */
  free_golden_pairs(pairs);
}

/* Nothing reaches the standard streams from the library: the other groups run with both
 * going to files, which stay empty (the checks print only when they fail). */
static void damaged_files(void);
static void refusals(void);
static void failing_callbacks(void);

/* Points descriptors 1 and 2 at temporary files, runs five of the groups again and puts the
   descriptors back. Working on descriptors and not on stdout and stderr also catches output
   written past the C streams. */
static void quiet(void) {
  char out_path[4096], err_path[4096];
  const int saved_out = dup(1), saved_err = dup(2);
  const int failed_before = failures;
  int out_fd, err_fd;
  bytes out, err;
  temp_path(out_path, sizeof out_path);
  temp_path(err_path, sizeof err_path);
  out_fd = open(out_path, O_WRONLY | O_TRUNC);
  err_fd = open(err_path, O_WRONLY | O_TRUNC);
  /* Text still buffered from before must go to the real streams, or it would land in the files and
     look like the library's. */
  fflush(stdout);
  fflush(stderr);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  golden_pack();
  golden_unpack();
  damaged_files();
  refusals();
  failing_callbacks();
  /* Flushed while the files are still in place, so late text is caught there and does not slip out
     after the descriptors are restored. */
  fflush(stdout);
  fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(out_fd);
  close(err_fd);
  close(saved_out);
  close(saved_err);
  out = read_path(out_path, 0);
  err = read_path(err_path, 0);
  CHECK(out.size == 0);
  /* What the failing checks wrote is theirs, not the library's. */
  CHECK(err.size == 0 || failures != failed_before);
  /* Shows the messages of failed checks on the real stream, since the file that caught them is
     deleted next. */
  if (err.size > 0) fwrite(err.data, 1, err.size, stderr);
  unlink(out_path);
  unlink(err_path);
  free(out.data);
  free(err.data);
}

/* Ties the names given on the command line to the functions. A new group can be run only once it
   has an entry here. */
static const group groups[] = {
    {"golden_pack", golden_pack},       {"golden_unpack", golden_unpack},
    {"survey_and_header", survey_and_header}, {"damaged_files", damaged_files},
    {"refusals", refusals},             {"arguments", arguments},
    {"failing_callbacks", failing_callbacks}, {"descriptors", descriptors},
    {"out_of_memory", out_of_memory},   {"threads", threads},
    {"quiet", quiet},                   {"mutations", mutations},
    {"footer", footer},                 {"like_the_program", like_the_program},
};

int main(int argc, char** argv) {
  /* The program's name, the groups and the two directories make 4; the path of the quillo program
     is a fifth that only like_the_program uses. Wrong usage returns 2, the same code as a failure
     to create temporary files. */
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: capi_test GROUP[,GROUP...] GOLDEN_DIR EXAMPLES_DIR [QUILLO]\n");
    return 2;
  }
  golden_dir = argv[2];
  examples_dir = argv[3];
  quillo_binary = argc == 5 ? argv[4] : "quillo";
  return run_groups(argv[1], groups, COUNT(groups));
}
