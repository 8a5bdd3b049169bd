// The WebAssembly module under node, through the calls the page's worker makes
// (web/quillo_web.c): the golden files packed and unpacked to the program's bytes.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const webDir = process.env.QUILLO_WEB_DIR;
const sourceDir = process.env.QUILLO_SOURCE_DIR;
const golden = (name) => fs.readFileSync(path.join(sourceDir, 'tests/golden', name));
const example = (name) => fs.readFileSync(path.join(sourceDir, 'examples', name));

const require = createRequire(import.meta.url);
const createQuilloModule = require(path.join(webDir, 'quillo.js'));
const M = await createQuilloModule({ wasmBinary: fs.readFileSync(path.join(webDir, 'quillo.wasm')) });
M.quilloSources = {};
M.quilloSinks = {};

// A source over bytes in memory, read `chunk` bytes at a time at most.
function source(bytes, chunk = 4096) {
  let at = 0;
  let blocks = 0;
  return {
    read(dst) {
      const n = Math.min(dst.length, chunk, bytes.length - at);
      dst.set(bytes.subarray(at, at + n));
      at += n;
      return n;
    },
    rewind() { at = 0; return 0; },
    block() { ++blocks; },
    get blocks() { return blocks; },
  };
}

function sink() {
  const pieces = [];
  return {
    write(src) { pieces.push(Buffer.from(src)); return src.length; },
    bytes() { return Buffer.concat(pieces); },
  };
}

function run(fn, ...objects) {
  const fields = M._malloc(64 * 8);
  const wav = M._malloc(64);
  try {
    return fn(fields, wav);
  } finally {
    M._free(fields);
    M._free(wav);
  }
}

// Packs with a footer that names no name and no time, and no source format unless
// `classic` (8000 Hz 8-bit PCM mono, as it was); only the band [low, high] where one is given.
function pack(recording, band = null, classic = false) {
  M.quilloSources[1] = source(recording);
  M.quilloSinks[2] = sink();
  const format = M._malloc(7 * 4);
  M.HEAP32.set(classic ? [1, 8000, 8, 1, 1, 0, 0] : [0, 0, 0, 0, 0, 0, 0], format >> 2);
  const status = run((fields) => M._quillo_web_pack(1, 2, fields, format, 0, 0, 0, 0, 0, band ? 1 : 0,
                                                    band ? band[0] : 0, band ? band[1] : 0));
  M._free(format);
  return { status, bytes: M.quilloSinks[2].bytes() };
}

function unpack(packed, shift) {
  M.quilloSources[1] = source(packed);
  M.quilloSinks[2] = sink();
  const status = run((fields, wav) => M._quillo_web_unpack(1, 2, shift, fields, wav));
  return { status, bytes: M.quilloSinks[2].bytes() };
}

test('packing the keyed example gives the golden packed file, then the smallest footer', () => {
  const { status, bytes } = pack(example('keyed.WAV'));
  assert.equal(status, 0);
  const classic = golden('keyed.QLO');
  assert.ok(bytes.subarray(0, classic.length).equals(classic));
  // "QLOF", version 1, the data's CRC field (4 + 4), the band's (4 + 8), then the footer's
  // own CRC, its length and "QLOF": 38 bytes.
  const footer = bytes.subarray(classic.length);
  assert.equal(footer.length, 38);
  assert.equal(footer.subarray(0, 4).toString('latin1'), 'QLOF');
  assert.equal(footer.readUInt32LE(footer.length - 8), 38);
});

test('unpacking gives the golden recordings, shifted and not', () => {
  for (const [packed, shift, expected] of [['keyed.QLO', 0, 'keyed-shift-0.WAV'],
                                           ['keyed.QLO', 500, 'keyed-shift-500.WAV'],
                                           ['wide.QLO', 0, 'wide-unpacked.WAV']]) {
    const { status, bytes } = unpack(golden(packed), shift);
    assert.equal(status, 0, `${packed} ${shift}`);
    assert.ok(bytes.equals(golden(expected)), `${packed} shifted by ${shift} is not ${expected}`);
  }
});

test('the survey reports the keyed example as the program does, one block call per block', () => {
  const recording = example('keyed.WAV');
  const s = source(recording);
  M.quilloSources[1] = s;
  const sum = M._malloc(512 * 4);
  const peak = M._malloc(512 * 4);
  const f = run((fields) => {
    assert.equal(M._quillo_web_survey(1, sum, peak, fields, 0, 0, 0, 0), 0);
    return Array.from(M.HEAPF64.subarray(fields >> 3, (fields >> 3) + 23));
  });
  // quillo info: passband 664 to 757 Hz, peak 710 Hz, narrow band at 710 Hz, factor 32,
  // 2586 bytes; 40000 samples are 39 whole blocks of 1024.
  assert.equal(f[0], 40000);
  assert.equal(s.blocks, Math.floor(40000 / 1024));
  assert.deepEqual([f[7], f[8], f[10], f[17], f[18], f[19]], [664, 757, 710, 710, 32, 2586]);
  const sums = M.HEAPF32.subarray(sum >> 2, (sum >> 2) + 512);
  let strongest = 0;
  for (let i = 1; i < 512; ++i) if (sums[i] > sums[strongest]) strongest = i;
  assert.equal(Math.trunc((strongest + 1) * 8000 / 1024), 710);
  M._free(sum);
  M._free(peak);
});

test('damaged packed files are refused with their status', () => {
  const keyed = golden('keyed.QLO');
  const header = (bytes) => run((fields, wav) => {
    const data = M._malloc(bytes.length + 1);
    M.HEAPU8.set(bytes, data);
    const status = M._quillo_web_read_header(data, bytes.length, fields, wav);
    M._free(data);
    return status;
  });
  assert.equal(header(keyed.subarray(0, 71)), 0);
  assert.equal(header(keyed.subarray(0, 40)), 3);  // truncated
  const badMode = Buffer.from(keyed);
  badMode[62] = 'X'.charCodeAt(0);  // the mode byte follows the count and the source header
  assert.equal(header(badMode), 4);
  assert.equal(unpack(keyed.subarray(0, keyed.length - 100), 0).status, 3);
  // A read that fails is a read error, not a shorter file.
  M.quilloSources[1] = { read: () => -1, rewind: () => 0, block() {} };
  M.quilloSinks[2] = sink();
  assert.equal(run((fields, wav) => M._quillo_web_unpack(1, 2, 0, fields, wav)), 7);
  // A shift that moves the centre outside the band.
  assert.equal(unpack(keyed, 4000).status, 6);
});

test('one band packs as quillo pack --band packs it, and a band outside 0 ... 4000 Hz is refused', async () => {
  const recording = example('keyed.WAV');
  const { status, bytes } = pack(recording, [600, 800], true);
  assert.equal(status, 0);
  // A narrow band ('N' after the count and the source header), and a footer that records
  // the band kept around 600 ... 800 Hz: its fields (tag, length, value) after "QLOF" and
  // the version, before its own CRC, its length and "QLOF".
  assert.equal(bytes[62], 'N'.charCodeAt(0));
  assert.equal(bytes.subarray(bytes.length - 4).toString('latin1'), 'QLOF');
  const footer = bytes.subarray(bytes.length - bytes.readUInt32LE(bytes.length - 8));
  let band = null;
  for (let at = 6; at < footer.length - 12; at += 4 + footer.readUInt16LE(at + 2)) {
    if (footer.readUInt16LE(at) === 3) band = [footer.readUInt32LE(at + 4), footer.readUInt32LE(at + 8)];
  }
  assert.ok(band && band[0] <= 600 && band[1] >= 800 && band[1] - band[0] <= 600, `band kept ${band}`);
  if (process.env.QUILLO_NATIVE) {
    const { execFileSync } = await import('node:child_process');
    const os = await import('node:os');
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quillo-module-'));
    fs.writeFileSync(path.join(folder, 'in.WAV'), recording);
    // Standard input has no name or time of its own, as this footer has none.
    const native = execFileSync(process.env.QUILLO_NATIVE, ['pack', '-q', '--band', '600-800', '-o', '-', '-'],
                                { input: recording, cwd: folder });
    fs.rmSync(folder, { recursive: true, force: true });
    assert.ok(bytes.equals(native), 'the band packed differs from quillo pack --band 600-800');
  }
  assert.equal(pack(recording, [600, 4001]).status, 1);
  assert.equal(pack(recording, [800, 600]).status, 1);
});
