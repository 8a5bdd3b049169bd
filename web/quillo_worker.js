// The page's worker: every survey, pack and unpack runs here, through the C library built
// to WebAssembly (quillo.js, quillo.wasm), so that the page never freezes. Files are read
// in slices straight from the File the page hands over (FileReaderSync), a second time
// where packing needs it, so that an hour's recording is never copied into the module's
// memory. Results go back as typed arrays whose buffers are transferred.
'use strict';

// The single-file page (web/single_file.mjs) carries the module's loader and its bytes in
// the same script as this one; the folder's page loads both from beside it.
if (typeof createQuilloModule === 'undefined') importScripts('quillo.js');

const SLICE_BYTES = 1 << 20;      // read from the File a mebibyte at a time
const BINS = 512;                 // powers per block
const WATERFALL_ROWS = 256;       // rows the waterfall keeps, whatever the length
const PACKED_HEADER_BYTES = 71;   // the longest packed header (narrow band)
const SURVEY_FIELDS = 42;         // the order of web/quillo_web.cpp
const MOST_SIGNALS = 512;         // room for the signals a pack drops
const HEADER_FIELDS = 7;
const PROGRESS_MS = 100;
// The most a rebuilt recording may take in the page's memory (about 18 hours); the program
// itself unpacks anything.
const MAX_UNPACKED_BYTES = 512 * 1024 * 1024;

const inlineWasm = self.quilloWasmBase64 ? Uint8Array.from(atob(self.quilloWasmBase64), (c) => c.charCodeAt(0)) : null;
const modulePromise = createQuilloModule(inlineWasm ? { wasmBinary: inlineWasm } : {});
modulePromise.catch((error) => postMessage({ type: 'fatal', message: `the module could not be loaded: ${error.message || error}` }));

// The rows of the waterfall in constant memory, as the --plot picture keeps them: each
// row is the mean of a run of blocks; when all rows are full, neighbours merge pairwise
// and each row from then on holds twice as many blocks.
class WaterfallRows {
  constructor(maxRows) {
    this.maxRows = maxRows;
    this.sums = new Float64Array(maxRows * BINS);
    this.fullRows = 0;
    this.pending = 0;
    this.perRow = 1;
    this.total = 0;
  }
  addBlock(powers) {
    const base = this.fullRows * BINS;
    for (let k = 0; k < BINS; ++k) this.sums[base + k] += powers[k];
    ++this.total;
    if (++this.pending < this.perRow) return;
    this.pending = 0;
    if (++this.fullRows < this.maxRows) return;
    const half = this.maxRows / 2;
    for (let r = 0; r < half; ++r) {
      for (let k = 0; k < BINS; ++k) {
        this.sums[r * BINS + k] = this.sums[2 * r * BINS + k] + this.sums[(2 * r + 1) * BINS + k];
      }
    }
    this.sums.fill(0, half * BINS);
    this.fullRows = half;
    this.perRow *= 2;
  }
  rowCount() { return this.fullRows + (this.pending > 0 ? 1 : 0); }
  // Every row's mean power, row r's term k at r * 512 + k.
  means() {
    const count = this.rowCount();
    const out = new Float32Array(count * BINS);
    for (let r = 0; r < count; ++r) {
      const blocks = r < this.fullRows ? this.perRow : this.pending;
      for (let k = 0; k < BINS; ++k) out[r * BINS + k] = this.sums[r * BINS + k] / blocks;
    }
    return out;
  }
}

// A Blob read in slices, rewound for another pass; it counts what it has read so that
// progress can be shown across all the passes of a job.
class BlobSource {
  constructor(blob, job) {
    this.blob = blob;
    this.job = job;
    this.reader = new FileReaderSync();
    this.position = 0;
    this.slice = null;
    this.sliceStart = 0;
    this.rows = null;
    this.failed = false;
  }
  read(dst) {
    try {
      if (this.position >= this.blob.size) return 0;
      if (!this.slice || this.position < this.sliceStart ||
          this.position >= this.sliceStart + this.slice.length) {
        const end = Math.min(this.blob.size, this.position + SLICE_BYTES);
        this.slice = new Uint8Array(this.reader.readAsArrayBuffer(this.blob.slice(this.position, end)));
        this.sliceStart = this.position;
        if (this.slice.length === 0) return 0;
      }
      const offset = this.position - this.sliceStart;
      const n = Math.min(dst.length, this.slice.length - offset);
      dst.set(this.slice.subarray(offset, offset + n));
      this.position += n;
      this.job.advance(n);
      return n;
    } catch (error) {
      this.failed = true;
      return -1;
    }
  }
  rewind() {
    this.position = 0;
    return 0;
  }
  block(powers) {
    if (this.rows) this.rows.addBlock(powers);
  }
}

// What the library writes, kept in pieces and joined at the end; past `limit` bytes a
// write fails, and `overflowed` says why.
class ByteSink {
  constructor(limit = MAX_UNPACKED_BYTES) {
    this.pieces = [];
    this.length = 0;
    this.limit = limit;
    this.overflowed = false;
  }
  write(src) {
    if (this.length + src.length > this.limit) {
      this.overflowed = true;
      return -1;
    }
    this.pieces.push(src.slice());
    this.length += src.length;
    return src.length;
  }
  bytes() {
    const out = new Uint8Array(this.length);
    let at = 0;
    for (const piece of this.pieces) {
      out.set(piece, at);
      at += piece.length;
    }
    return out;
  }
}

// One piece of work: how many bytes its passes read in all, and the progress messages.
class Job {
  constructor(stage, totalBytes) {
    this.stage = stage;
    this.total = Math.max(totalBytes, 1);
    this.done = 0;
    this.last = 0;
  }
  advance(n) {
    this.done += n;
    const now = Date.now();
    if (now - this.last >= PROGRESS_MS) {
      this.last = now;
      postMessage({ type: 'progress', stage: this.stage, fraction: Math.min(this.done / this.total, 1) });
    }
  }
}

let nextHandle = 1;

// Runs fn(call) with sources and sinks registered under fresh numbers, and scratch
// memory in the module that is freed afterwards.
function withModule(M, fn) {
  M.quilloSources = M.quilloSources || {};
  M.quilloSinks = M.quilloSinks || {};
  const handles = [];
  const blocks = [];
  const scope = {
    source(object) { const h = nextHandle++; M.quilloSources[h] = object; handles.push(['s', h]); return h; },
    sink(object) { const h = nextHandle++; M.quilloSinks[h] = object; handles.push(['k', h]); return h; },
    alloc(bytes) { const p = M._malloc(Math.max(bytes, 8)); if (!p) throw new Error('out of memory'); blocks.push(p); return p; },
  };
  try {
    return fn(scope);
  } finally {
    for (const [kind, h] of handles) delete (kind === 's' ? M.quilloSources : M.quilloSinks)[h];
    for (const p of blocks) M._free(p);
  }
}

function surveyFields(M, pointer) {
  const f = M.HEAPF64.subarray(pointer >> 3, (pointer >> 3) + SURVEY_FIELDS);
  return {
    sampleCount: f[0], blockCount: f[1], decision: f[2], refusal: f[3], maxStep: f[4],
    passbandLowBin: f[5], passbandHighBin: f[6], passbandLowHz: f[7], passbandHighHz: f[8],
    peakBin: f[9], peakHz: f[10], rmsBin: f[11], rmsHz: f[12], bandwidthPercent: f[13],
    crossingBin: f[14], crossingHz: f[15], centerBin: f[16], centerHz: f[17], factor: f[18],
    packedSize: f[19], sumMax: f[20], peakMax: f[21],
    hasBand: f[23] === 1, bandLowHz: f[24], bandHighHz: f[25], keptLowHz: f[26], keptHighHz: f[27],
    bandRmsSteps: f[28], rmsSteps: f[29], noiseRmsSteps: f[30], signalCount: f[31], strongestHz: f[32],
    droppedCount: f[33], detail: f[34], detailHz: f[35], detailDb: f[36], suggestedLowHz: f[37],
    suggestedHighHz: f[38], widestFactor: f[39], imageDb: f[40], suggestedHz: f[41],
  };
}

// The signals a pack drops, in the order of their bins.
function droppedSignals(M, pointer, count) {
  const f = M.HEAPF64.subarray(pointer >> 3, (pointer >> 3) + 4 * Math.min(count, MOST_SIGNALS));
  const list = [];
  for (let i = 0; i < f.length; i += 4) list.push({ bin: f[i], hz: f[i + 1], db: f[i + 2], hum: f[i + 3] === 1 });
  return list;
}

function headerFields(M, pointer, wavPointer) {
  const f = M.HEAPF64.subarray(pointer >> 3, (pointer >> 3) + HEADER_FIELDS);
  return {
    sampleCount: f[0], mode: String.fromCharCode(f[1] || 32).trim(), centerBin: f[2],
    centerHz: f[3], factor: f[4], bodyOffset: f[5], unpackedSize: f[6],
    wavHeader: M.HEAPU8.slice(wavPointer, wavPointer + 58),
  };
}

function statusText(M, status) { return M.UTF8ToString(M._quillo_status_text(status)); }

class QuilloFailure extends Error {}

const tooLargeText = () => `the rebuilt recording is larger than this page can hold ` +
  `(${MAX_UNPACKED_BYTES / 1048576} MiB); unpack it with the quillo program`;

// The survey of a recording, of one band of it where `band` ({ low, high }) is given: its
// fields, the signals a pack drops, the two spectra and (without a band, whose spectra are
// the recording's as it is) the waterfall's rows.
function survey(M, blob, job, band = null) {
  return withModule(M, (scope) => {
    const source = new BlobSource(blob, job);
    if (!band) source.rows = new WaterfallRows(WATERFALL_ROWS);
    const handle = scope.source(source);
    const sum = scope.alloc(BINS * 4);
    const peak = scope.alloc(BINS * 4);
    const fields = scope.alloc(SURVEY_FIELDS * 8);
    const dropped = scope.alloc(MOST_SIGNALS * 4 * 8);
    const status = M._quillo_web_survey(handle, sum, peak, fields, band ? 1 : 0, band ? band.low : 0,
                                        band ? band.high : 0, dropped);
    if (status !== 0) throw new QuilloFailure(statusText(M, status));
    const fieldsRead = surveyFields(M, fields);
    if (band) return { survey: fieldsRead, dropped: droppedSignals(M, dropped, fieldsRead.droppedCount) };
    return {
      survey: fieldsRead,
      dropped: droppedSignals(M, dropped, fieldsRead.droppedCount),
      powerSum: M.HEAPF32.slice(sum >> 2, (sum >> 2) + BINS),
      powerPeak: M.HEAPF32.slice(peak >> 2, (peak >> 2) + BINS),
      waterfall: { means: source.rows.means(), rows: source.rows.rowCount(),
                   perRow: source.rows.perRow, totalBlocks: source.rows.total },
    };
  });
}

// Packs with the footer quillo pack writes: `source` is the recording's format before any
// conversion (null when not known), `name` its base name, `modified` its time in ms; only
// `band` ({ low, high }), band-passed, where it is given.
function pack(M, blob, job, source, name, modified, band = null) {
  return withModule(M, (scope) => {
    const sink = new ByteSink();
    const fields = scope.alloc((SURVEY_FIELDS + 1) * 8);
    const format = scope.alloc(7 * 4);
    M.HEAP32.set(source ? [1, source.rate, source.bits, source.coding, source.channels, 0, source.converted ? 1 : 0]
                        : [0, 0, 0, 0, 0, 0, 0], format >> 2);
    const nameBytes = new TextEncoder().encode(name);
    const namePointer = scope.alloc(nameBytes.length);
    M.HEAPU8.set(nameBytes, namePointer);
    const hasTime = Number.isFinite(modified);
    const seconds = hasTime ? Math.floor(modified / 1000) : 0;
    const nanoseconds = hasTime ? Math.round((modified - seconds * 1000) * 1e6) : 0;
    const status = M._quillo_web_pack(scope.source(new BlobSource(blob, job)), scope.sink(sink), fields, format,
                                      namePointer, nameBytes.length, hasTime ? 1 : 0, seconds, nanoseconds,
                                      band ? 1 : 0, band ? band.low : 0, band ? band.high : 0);
    if (status !== 0) throw new QuilloFailure(statusText(M, status));
    return sink.bytes();
  });
}

const CHECK_FIELDS = 28;

// The check quillo info makes of a packed file: its verdict and what its footer holds.
function check(M, blob, job) {
  return withModule(M, (scope) => {
    const out = scope.alloc(CHECK_FIELDS * 8);
    const name = scope.alloc(1024);
    if (M._quillo_web_check(scope.source(new BlobSource(blob, job)), out, name) !== 0) {
      throw new QuilloFailure('read error');
    }
    const v = Array.from(M.HEAPF64.subarray(out >> 3, (out >> 3) + CHECK_FIELDS));
    return {
      verdict: v[0], fileSize: v[1], dataEnd: v[2], headerState: v[3], sampleCount: v[4],
      expectedSize: v[5], readableSamples: v[6], footerProblem: v[7], hasFooter: v[8] === 1,
      source: v[9] ? { rate: v[10], bits: v[11], coding: v[12], channels: v[13], taken: v[14], converted: v[15] === 1 } : null,
      band: v[16] ? { low: v[17], high: v[18] } : null,
      name: v[19] >= 0 ? new TextDecoder().decode(M.HEAPU8.slice(name, name + v[19])) : null,
      time: v[20] ? { seconds: v[21], nanoseconds: v[22] } : null,
    };
  });
}

function readHeader(M, bytes) {
  return withModule(M, (scope) => {
    const data = scope.alloc(bytes.length);
    M.HEAPU8.set(bytes, data);
    const fields = scope.alloc(HEADER_FIELDS * 8);
    const wav = scope.alloc(58);
    const status = M._quillo_web_read_header(data, bytes.length, fields, wav);
    return { status, header: headerFields(M, fields, wav) };
  });
}

function unpack(M, blob, shift, job) {
  return withModule(M, (scope) => {
    const sink = new ByteSink();
    const fields = scope.alloc(HEADER_FIELDS * 8);
    const wav = scope.alloc(58);
    const status = M._quillo_web_unpack(scope.source(new BlobSource(blob, job)), scope.sink(sink),
                                        shift, fields, wav);
    if (sink.overflowed) throw new QuilloFailure(tooLargeText());
    if (status !== 0) throw new QuilloFailure(statusText(M, status));
    return sink.bytes();
  });
}

// The packed file open now, unpacked again whenever the shift changes; or the recording
// open now, packed again whenever a band is asked for.
let current = null;
let recording = null;

function isPackedName(name) { return /\.qlo$/i.test(name); }

function openPacked(M, file, name, shift) {
  const start = new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(0, PACKED_HEADER_BYTES)));
  const { status, header } = readHeader(M, start);
  if (status !== 0) {
    throw new QuilloFailure(`not a packed file that can be read: ${statusText(M, status)}`);
  }
  if (header.unpackedSize > MAX_UNPACKED_BYTES) throw new QuilloFailure(tooLargeText());
  // The check first, as quillo info and unpack make it: a damaged file is not unpacked.
  const checked = check(M, file, new Job('checking', file.size));
  if (checked.verdict > 1) return { kind: 'packed', name, header, check: checked, damaged: true };
  // The picture shows the signal as packed (no shift), surveyed as the program does.
  const unpackedBytes = Math.max(header.unpackedSize, 58);
  const job = new Job('unpacking', file.size * (shift ? 2 : 1) + unpackedBytes);
  const plain = unpack(M, file, 0, job);
  job.stage = 'surveying';
  const seen = survey(M, new Blob([plain]), job);
  job.stage = 'unpacking';
  const wav = shift ? unpack(M, file, shift, job) : plain;
  current = { file, name, header };
  return { kind: 'packed', name, header, check: checked, ...seen, wav, shift };
}

function openRecording(M, file, name, source, modified) {
  const job = new Job('surveying', file.size * 3);
  const seen = survey(M, file, job);
  let packed = null;
  if (seen.survey.decision !== 0) {
    job.stage = 'packing';
    packed = pack(M, file, job, source, name, modified);
  }
  current = null;
  recording = { file, name, source, modified };
  return { kind: 'recording', name, ...seen, packed };
}

// The recording open now, one band of it: surveyed with the band, and packed with it
// where it can be.
function packBand(M, band) {
  const { file, name, source, modified } = recording;
  const job = new Job('surveying', file.size * 3);
  const seen = survey(M, file, job, band);
  let packed = null;
  if (seen.survey.decision !== 0) {
    job.stage = 'packing';
    packed = pack(M, file, job, source, name, modified, band);
  }
  return { kind: 'band', name, band, ...seen, packed };
}

function transferables(result) {
  if (result.damaged) return [];
  const list = [result.powerSum.buffer, result.powerPeak.buffer, result.waterfall.means.buffer];
  if (result.wav) list.push(result.wav.buffer);
  if (result.packed) list.push(result.packed.buffer);
  return list;
}

async function handle(message) {
  const M = await modulePromise;
  if (message.type === 'hello') {
    postMessage({ type: 'ready', version: M.UTF8ToString(M._quillo_version_string()),
                  kernels: M.UTF8ToString(M._quillo_kernels_name()) });
    return;
  }
  try {
    if (message.type === 'open') {
      // Whatever was open before is closed, even if this file fails.
      current = null;
      recording = null;
      const name = message.name;
      const result = isPackedName(name) ? openPacked(M, message.file, name, message.shift | 0)
                                        : openRecording(M, message.file, name, message.source, message.modified);
      result.converted = !!message.converted;
      // The module's memory after the work: a long file streamed through it leaves it small.
      result.moduleBytes = M.HEAPU8.length;
      postMessage({ type: 'result', id: message.id, result }, transferables(result));
    } else if (message.type === 'shift') {
      if (!current) return;
      const shift = message.shift | 0;
      const job = new Job('unpacking', current.file.size);
      const wav = unpack(M, current.file, shift, job);
      postMessage({ type: 'unpacked', id: message.id, shift, wav }, [wav.buffer]);
    } else if (message.type === 'band') {
      if (!recording) throw new QuilloFailure('no recording is open');
      const result = packBand(M, { low: message.low | 0, high: message.high | 0 });
      postMessage({ type: 'result', id: message.id, result }, result.packed ? [result.packed.buffer] : []);
    }
  } catch (error) {
    const text = error instanceof QuilloFailure ? error.message : `unexpected failure: ${error.message || error}`;
    const name = message.type === 'open' ? message.name : (current || recording)?.name;
    postMessage({ type: 'error', id: message.id, request: message.type, message: name ? `${name}: ${text}` : text });
  }
}

// One message at a time, in order.
let queue = Promise.resolve();
self.onmessage = (event) => { queue = queue.then(() => handle(event.data)); };
