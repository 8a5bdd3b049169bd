/* The page's side of libquillo: the C interface's streaming calls, with their readers and
 * writers served by JavaScript (the worker reads a File in slices, and collects what is
 * written), and the results copied into flat arrays whose order the worker knows.
 *
 * A source or a sink is a number the worker chose; Module.quilloSources[n] and
 * Module.quilloSinks[n] are its objects (see web/quillo_worker.js). */
#include <emscripten.h>
#include <stdint.h>
#include <string.h>

#include "capi/quillo.h"

/* Up to `size` bytes of source `source` into dst: the count, 0 at the end, -1 on an error. */
EM_JS(int, quillo_web_js_read, (int source, uint8_t* dst, int size), {
  return Module.quilloSources[source].read(HEAPU8.subarray(dst, dst + size));
});
EM_JS(int, quillo_web_js_rewind, (int source), { return Module.quilloSources[source].rewind(); });
EM_JS(int, quillo_web_js_write, (int sink, const uint8_t* src, int size), {
  return Module.quilloSinks[sink].write(HEAPU8.subarray(src, src + size));
});
/* The 512 powers of one block, for the waterfall. */
EM_JS(void, quillo_web_js_block, (int source, const float* powers), {
  Module.quilloSources[source].block(HEAPF32.subarray(powers >> 2, (powers >> 2) + 512));
});

/* Reads ask for no more than this at a time, so that a count always fits an int. */
#define QUILLO_WEB_MAX_READ (1 << 24)

static int64_t readSource(void* user, uint8_t* dst, size_t size) {
  if (size > QUILLO_WEB_MAX_READ) size = QUILLO_WEB_MAX_READ;
  return quillo_web_js_read((int)(intptr_t)user, dst, (int)size);
}

static int rewindSource(void* user) { return quillo_web_js_rewind((int)(intptr_t)user); }

static int64_t writeSink(void* user, const uint8_t* src, size_t size) {
  if (size > QUILLO_WEB_MAX_READ) size = QUILLO_WEB_MAX_READ;
  return quillo_web_js_write((int)(intptr_t)user, src, (int)size);
}

static void blockOf(void* user, const float* powers) {
  quillo_web_js_block((int)(intptr_t)user, powers);
}

static quillo_reader readerOf(int source) {
  quillo_reader reader = {readSource, rewindSource, (void*)(intptr_t)source};
  return reader;
}

/* The survey's fields, in this order, as doubles. */
enum { QUILLO_WEB_SURVEY_FIELDS = 23 };

static void surveyFields(const quillo_survey_result* r, double* out) {
  const double fields[QUILLO_WEB_SURVEY_FIELDS] = {
      (double)r->sample_count, r->block_count, r->decision, r->refusal, r->max_step,
      r->passband_low_bin, r->passband_high_bin, r->passband_low_hz, r->passband_high_hz,
      r->peak_bin, r->peak_hz, r->rms_bin, r->rms_hz, r->bandwidth_percent,
      r->crossing_bin, r->crossing_hz, r->center_bin, r->center_hz, r->factor,
      (double)r->packed_size, r->sum_max, r->peak_max, 1.0};
  memcpy(out, fields, sizeof fields);
}

/* The header's fields, in this order, then its 58 source header bytes in `wav`. */
enum { QUILLO_WEB_HEADER_FIELDS = 7 };

static void headerFields(const quillo_header* h, double* out, uint8_t* wav) {
  const double fields[QUILLO_WEB_HEADER_FIELDS] = {
      h->sample_count, h->mode, h->center_bin, h->center_hz, h->factor, h->body_offset,
      (double)h->unpacked_size};
  memcpy(out, fields, sizeof fields);
  memcpy(wav, h->wav_header, QUILLO_WAV_HEADER_SIZE);
}

/* The survey of a recording read from `source`: its fields, the summed and peak spectra
 * (512 floats each) and every block's powers through the source's block handler. */
EMSCRIPTEN_KEEPALIVE int quillo_web_survey(int source, float* sum, float* peak, double* fields) {
  quillo_reader reader = readerOf(source);
  quillo_survey_options options;
  memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.power_sum = sum;
  options.power_peak = peak;
  options.block = blockOf;
  options.user = (void*)(intptr_t)source;
  quillo_survey_result result;
  memset(&result, 0, sizeof result);
  result.size = sizeof result;
  const quillo_status status = quillo_survey_reader(&reader, &options, &result);
  surveyFields(&result, fields);
  return status;
}

/* Packs the recording of `source` (read twice) into `sink`. */
EMSCRIPTEN_KEEPALIVE int quillo_web_pack(int source, int sink, double* fields) {
  quillo_reader reader = readerOf(source);
  quillo_writer writer = {writeSink, (void*)(intptr_t)sink};
  quillo_survey_result result;
  memset(&result, 0, sizeof result);
  result.size = sizeof result;
  const quillo_status status = quillo_pack_stream(&reader, &writer, NULL, &result);
  surveyFields(&result, fields);
  return status;
}

/* The header at the start of `size` bytes at `data`. */
EMSCRIPTEN_KEEPALIVE int quillo_web_read_header(const uint8_t* data, int size, double* fields,
                                                uint8_t* wav) {
  quillo_header header;
  memset(&header, 0, sizeof header);
  header.size = sizeof header;
  const quillo_status status = quillo_read_header(data, (size_t)size, &header);
  headerFields(&header, fields, wav);
  return status;
}

/* Unpacks the packed file of `source` into `sink`, moved by `shift_hz`. */
EMSCRIPTEN_KEEPALIVE int quillo_web_unpack(int source, int sink, int shift_hz, double* fields,
                                           uint8_t* wav) {
  quillo_reader reader = readerOf(source);
  quillo_writer writer = {writeSink, (void*)(intptr_t)sink};
  quillo_header header;
  memset(&header, 0, sizeof header);
  header.size = sizeof header;
  const quillo_status status = quillo_unpack_stream(&reader, &writer, shift_hz, &header);
  headerFields(&header, fields, wav);
  return status;
}
