// The page in a real browser: headless Chromium loads it from a static server on the
// loopback address, files go in through its real file input, and what it offers for
// download is fetched and compared with the program's bytes.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { pathToFileURL } from 'node:url';
import { Browser } from './cdp.mjs';

const webDir = process.env.QUILLO_WEB_DIR;
const sourceDir = process.env.QUILLO_SOURCE_DIR;
const chromium = process.env.QUILLO_CHROMIUM || '/usr/bin/chromium';
const goldenPath = (name) => path.join(sourceDir, 'tests/golden', name);
const examplePath = (name) => path.join(sourceDir, 'examples', name);

const types = { '.html': 'text/html; charset=utf-8', '.css': 'text/css', '.js': 'text/javascript',
                '.wasm': 'application/wasm' };

// The page's folder, as any static server gives it; nothing else.
function serve(folder) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(folder, name);
    if (path.dirname(file) !== folder || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// A classic 8-bit mono 8000 Hz recording, its header written from the format's layout.
function classicRecording(samples) {
  const h = Buffer.alloc(58);
  h.write('RIFF', 0); h.writeUInt32LE(50 + samples.length, 4); h.write('WAVE', 8);
  h.write('fmt ', 12); h.writeUInt32LE(18, 16); h.writeUInt16LE(1, 20); h.writeUInt16LE(1, 22);
  h.writeUInt32LE(8000, 24); h.writeUInt32LE(8000, 28); h.writeUInt16LE(1, 32); h.writeUInt16LE(8, 34);
  h.write('fact', 38); h.writeUInt32LE(4, 42); h.writeUInt32LE(samples.length, 46);
  h.write('data', 50); h.writeUInt32LE(samples.length, 54);
  return Buffer.concat([h, samples]);
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quillo-page-'));
const server = await serve(webDir);
const url = `http://127.0.0.1:${server.address().port}/index.html`;
const browser = await Browser.launch(chromium);
const page = await browser.newPage();
await page.send('Emulation.setDeviceMetricsOverride', { width: 1100, height: 1500, deviceScaleFactor: 1, mobile: false });

test.after(async () => {
  await browser.close();
  server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

async function load(address = url) {
  await page.goto(address);
  await page.until(`document.body.dataset.ready === 'true'`);
}

// Picks a file through the input, and waits until the page has finished with it.
async function pick(file) {
  await page.evaluate(`delete document.body.dataset.state`);
  await page.setFiles('#file', [file]);
  await page.until(`['done', 'error'].includes(document.body.dataset.state)`);
}

// The bytes behind the download link, as the browser fetches them.
async function downloaded() {
  const text = await page.evaluate(`(async () => {
    const link = document.getElementById('download');
    if (link.hidden || !link.download) return null;
    const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { name: link.download, base64: btoa(s) };
  })()`);
  assert.ok(text, 'no download offered');
  return { name: text.name, bytes: Buffer.from(text.base64, 'base64') };
}

const textOf = (id) => page.evaluate(`document.getElementById('${id}').textContent`);

// keyed.QLO picked, unpacked, then again with a shift of 500 Hz, to the golden files.
async function unpackedAndShifted() {
  await pick(goldenPath('keyed.QLO'));
  assert.equal(await page.evaluate(`document.body.dataset.state`), 'done', await textOf('error'));
  assert.equal(await textOf('info'),
               'keyed.QLO: packed, narrow band at 711 Hz, factor 32\n' +
               '  40000 samples (5.0 s), unpacks to 40058 bytes\n' +
               '  source header: 8000 Hz, 8-bit, 1 channel\n' +
               '  no checksum (written by the dialogue or another program)');
  // The picture's title, as the --plot picture's.
  assert.equal(await page.evaluate(`document.getElementById('picture').getAttribute('aria-label')`),
               'Spectrum and waterfall: keyed.QLO  (5.0 s)  packed narrow band, factor 32');
  let result = await downloaded();
  assert.equal(result.name, 'keyed.WAV');
  assert.ok(result.bytes.equals(fs.readFileSync(goldenPath('keyed-shift-0.WAV'))));

  // The shift typed into its field, as a user would, and committed by leaving it.
  await page.evaluate(`delete document.body.dataset.state; document.getElementById('shift').select()`);
  await page.send('Input.insertText', { text: '500' });
  await page.evaluate(`document.getElementById('shift').blur()`);
  await page.until(`document.body.dataset.state === 'done' && document.getElementById('download').textContent.includes('shift 500 Hz')`);
  result = await downloaded();
  assert.ok(result.bytes.equals(fs.readFileSync(goldenPath('keyed-shift-500.WAV'))),
            'the download shifted by 500 Hz differs from tests/golden/keyed-shift-500.WAV');
}

test('a packed file picked is unpacked, then again with a shift of 500 Hz, to the program\'s bytes', async () => {
  await load();
  await unpackedAndShifted();
});

test('the single-file page, alone in a folder and opened from a file:// address, does the same offline', async () => {
  const folder = fs.mkdtempSync(path.join(scratch, 'single-'));
  const single = path.join(folder, 'quillo.html');
  fs.copyFileSync(process.env.QUILLO_WEB_SINGLE, single);
  await load(pathToFileURL(single).href);
  assert.match(await textOf('version'), /^libquillo .* \(WebAssembly, plain kernels\)$/);
  await unpackedAndShifted();
});

// The CRC-32 of zlib (reflected, polynomial 0xEDB88320), bit by bit.
function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; ++k) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// A footer as its layout is documented: "QLOF", version, fields (tag, length, value), its
// own CRC-32, its length and "QLOF" again; the fields by tag.
function parseFooter(bytes) {
  assert.equal(bytes.subarray(0, 4).toString('latin1'), 'QLOF');
  assert.equal(bytes.subarray(bytes.length - 4).toString('latin1'), 'QLOF');
  assert.equal(bytes.readUInt32LE(bytes.length - 8), bytes.length);
  assert.equal(bytes.readUInt32LE(bytes.length - 12), crc32(bytes.subarray(0, bytes.length - 12)));
  assert.equal(bytes.readUInt16LE(4), 1);
  const fields = {};
  for (let at = 6; at < bytes.length - 12;) {
    const tag = bytes.readUInt16LE(at);
    const length = bytes.readUInt16LE(at + 2);
    fields[tag] = bytes.subarray(at + 4, at + 4 + length);
    at += 4 + length;
  }
  return fields;
}

test('a recording picked is surveyed as quillo info reports it and packed to the program\'s bytes, footer included', async () => {
  // A copy whose modification time is a whole second, which a browser's File keeps exactly.
  const file = path.join(scratch, 'keyed.WAV');
  fs.copyFileSync(examplePath('keyed.WAV'), file);
  fs.utimesSync(file, 1700000000, 1700000000);
  await load();
  await pick(file);
  const result = await downloaded();
  assert.equal(result.name, 'keyed.QLO');
  assert.equal(await textOf('info'),
               'keyed.WAV: recording, 40000 samples (5.0 s) taken at 8000 Hz\n' +
               '  largest step between samples 49\n' +
               '  passband 656 to 750 Hz, peak at 703 Hz, max RMS at 703 Hz, bandwidth 2 %\n' +
               `  packs as narrow band at 703 Hz, factor 32 into ${result.bytes.length} bytes`);
  // The classic part is the golden file; the footer behind it checks that part and says
  // what the source was: 8000 Hz 8-bit PCM mono as it was, the band 656 to 750 Hz, the
  // name and the time.
  const golden = fs.readFileSync(goldenPath('keyed.QLO'));
  assert.ok(result.bytes.subarray(0, golden.length).equals(golden),
            'the classic part of the packed download differs from tests/golden/keyed.QLO');
  const fields = parseFooter(result.bytes.subarray(golden.length));
  assert.equal(fields[1].readUInt32LE(0), crc32(golden));
  assert.deepEqual([fields[2].readUInt32LE(0), fields[2].readUInt16LE(4), fields[2].readUInt16LE(6),
                    fields[2].readUInt16LE(8), fields[2].readUInt16LE(10), fields[2].readUInt16LE(12)],
                   [8000, 8, 1, 1, 0, 0]);
  assert.deepEqual([fields[3].readUInt32LE(0), fields[3].readUInt32LE(4)], [656, 750]);
  assert.equal(fields[4].toString('utf8'), 'keyed.WAV');
  assert.deepEqual([Number(fields[5].readBigInt64LE(0)), fields[5].readUInt32LE(8)], [1700000000, 0]);
  // Where the program is at hand (QUILLO_NATIVE, as .ci/run sets it), what it writes for
  // the same file, whole.
  if (process.env.QUILLO_NATIVE) {
    const folder = fs.mkdtempSync(path.join(scratch, 'native-'));
    fs.copyFileSync(file, path.join(folder, 'keyed.WAV'));
    fs.utimesSync(path.join(folder, 'keyed.WAV'), 1700000000, 1700000000);
    execFileSync(process.env.QUILLO_NATIVE, ['pack', '-q', 'keyed.WAV'], { cwd: folder });
    assert.ok(result.bytes.equals(fs.readFileSync(path.join(folder, 'keyed.QLO'))),
              'the packed download differs from what quillo pack writes');
  }
});

test('a packed file with a footer is checked as quillo info checks it, and unpacked', async () => {
  const file = path.join(scratch, 'keyed.WAV');
  fs.copyFileSync(examplePath('keyed.WAV'), file);
  fs.utimesSync(file, 1700000000, 1700000000);
  await load();
  await pick(file);
  const packed = (await downloaded()).bytes;
  const footed = path.join(scratch, 'footed.QLO');
  fs.writeFileSync(footed, packed);
  await pick(footed);
  assert.equal(await textOf('info'),
               'footed.QLO: packed, narrow band at 711 Hz, factor 32\n' +
               '  40000 samples (5.0 s), unpacks to 40058 bytes\n' +
               '  source header: 8000 Hz, 8-bit, 1 channel\n' +
               '  source before packing: 8000 Hz 8-bit PCM, mono, packed as it was\n' +
               '  band kept 656 to 750 Hz\n' +
               '  packed from keyed.WAV\n' +
               '  source modified 2023-11-14 22:13:20 UTC\n' +
               '  checksum ok');
  assert.ok((await downloaded()).bytes.equals(fs.readFileSync(goldenPath('keyed-shift-0.WAV'))));
  // One byte of the body changed: the checksum no longer matches, and nothing is unpacked.
  const changed = Buffer.from(packed);
  changed[100] ^= 0x40;
  const changedFile = path.join(scratch, 'changed.QLO');
  fs.writeFileSync(changedFile, changed);
  await pick(changedFile);
  assert.equal(await page.evaluate(`document.body.dataset.state`), 'error');
  assert.equal(await textOf('error'),
               'changed.QLO: checksum mismatch: the bytes before the footer are not those it was written with; nothing unpacked');
  assert.match(await textOf('info'), /\n  checksum mismatch: the bytes before the footer are not those it was written with$/);
  assert.equal(await page.evaluate(`document.getElementById('download').hidden`), true);
});

test('damaged packed files are refused with a clear message and nothing to download', async () => {
  const keyed = fs.readFileSync(goldenPath('keyed.QLO'));
  const badMode = Buffer.from(keyed);
  badMode[62] = 'X'.charCodeAt(0);
  const huge = Buffer.from(keyed);
  huge.writeInt32LE(2147483647, 0);
  const cases = [
    ['cut-header.QLO', keyed.subarray(0, 40), 'cut-header.QLO: not a packed file that can be read: the packed data ends inside its header or body'],
    ['cut-body.QLO', keyed.subarray(0, keyed.length - 200),
     'cut-body.QLO: truncated: the file ends at byte 2386 of the 2586 its header asks for, at 4.6 s of 5.0 s; nothing unpacked'],
    ['bad-mode.QLO', badMode, 'bad-mode.QLO: not a packed file that can be read: not a packed file (unknown pack mode)'],
    // A count of 2147483647 samples: 2 GiB rebuilt, refused before any of it is made.
    ['huge.QLO', huge, 'huge.QLO: the rebuilt recording is larger than this page can hold (512 MiB); unpack it with the quillo program'],
  ];
  await load();
  for (const [name, bytes, message] of cases) {
    const file = path.join(scratch, name);
    fs.writeFileSync(file, bytes);
    await pick(file);
    assert.equal(await page.evaluate(`document.body.dataset.state`), 'error', name);
    assert.equal(await textOf('error'), message);
    assert.equal(await page.evaluate(`document.getElementById('download').hidden`), true, name);
  }
});

test('the picture is drawn: a 700 Hz tone is brightest in the waterfall at 700 Hz', async () => {
  const count = 8000 * 6;
  const samples = Buffer.alloc(count);
  for (let j = 0; j < count; ++j) samples[j] = Math.round(128 + 90 * Math.cos(2 * Math.PI * 700 * j / 8000));
  const file = path.join(scratch, 'tone.WAV');
  fs.writeFileSync(file, classicRecording(samples));
  await load();
  await pick(file);
  assert.equal(await page.evaluate(`document.body.dataset.state`), 'done', await textOf('error'));
  // The panels as the --plot picture places them: the spectrum at (70, 44), 860 x 300,
  // the waterfall at (70, 392), 860 x 270, both 0 Hz at the left edge to 4000 Hz at the right.
  const found = await page.evaluate(`(() => {
    const cx = document.getElementById('picture').getContext('2d');
    const spectrum = cx.getImageData(70, 44, 860, 300).data;
    let inked = 0;
    for (let i = 0; i < spectrum.length; i += 4) if (spectrum[i] + spectrum[i + 1] + spectrum[i + 2] < 600) ++inked;
    const w = cx.getImageData(70, 392, 860, 270).data;
    const columns = new Float64Array(860);
    for (let i = 0; i < w.length; i += 4) columns[(i / 4) % 860] += w[i] + w[i + 1] + w[i + 2];
    let brightest = 0;
    for (let x = 1; x < 860; ++x) if (columns[x] > columns[brightest]) brightest = x;
    return { inked, brightest, bright: columns[brightest], dark: columns[10] };
  })()`);
  assert.ok(found.inked > 2000, `the spectrum panel is nearly blank (${found.inked} pixels inked)`);
  const hz = (found.brightest + 0.5) * 4000 / 860;
  assert.ok(Math.abs(hz - 700) <= 8000 / 1024, `the brightest column is at ${hz} Hz`);
  // 100 Hz, far from the tone, holds only the rounding noise of 8-bit samples, deep blue.
  assert.ok(found.dark < found.bright / 4, `the waterfall is as bright away from the tone (${found.dark} against ${found.bright})`);
});

test('playing: a click starts the audio at the context\'s own rate, and the resampler keeps a tone\'s pitch and level', async () => {
  await load();
  await pick(goldenPath('keyed.QLO'));
  // A real click (a user's gesture, which the browser asks for before it plays).
  const box = await page.evaluate(`(() => { const r = document.getElementById('play').getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
  for (const type of ['mousePressed', 'mouseReleased']) {
    await page.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
  }
  await page.until(`document.body.dataset.playing === 'true'`);
  const playing = await page.evaluate(`(() => {
    const p = window.quilloPlayer;
    return { state: p.context.state, rate: p.context.sampleRate, buffers: p.sources.map((s) => s.buffer.sampleRate) };
  })()`);
  assert.equal(playing.state, 'running');
  assert.ok(playing.buffers.length > 0);
  assert.ok(playing.buffers.every((rate) => rate === playing.rate), JSON.stringify(playing));
  await page.evaluate(`document.getElementById('stop').click()`);
  assert.equal(await page.evaluate(`document.body.dataset.playing === undefined && document.getElementById('stop').disabled`), true);

  // A 700 Hz tone of amplitude 100 resampled: count its rising zero crossings over half a
  // second from its middle, and take its largest value.
  const measured = await page.evaluate(`(() => {
    const p = window.quilloPlayer;
    const samples = new Uint8Array(8000);
    for (let j = 0; j < samples.length; ++j) samples[j] = Math.round(128 + 100 * Math.cos(2 * Math.PI * 700 * j / 8000));
    p.samples = samples;
    p.rate = 48000;
    const out = new Float32Array(24000);
    p.resample(out, 12000);
    let rising = 0, largest = 0;
    for (let i = 1; i < out.length; ++i) {
      if (out[i - 1] < 0 && out[i] >= 0) ++rising;
      largest = Math.max(largest, Math.abs(out[i]));
    }
    return { rising, largest };
  })()`);
  assert.ok(Math.abs(measured.rising - 350) <= 1, `${measured.rising} crossings in 0.5 s`);
  assert.ok(Math.abs(measured.largest - 100 / 128) < 0.02, `largest value ${measured.largest}`);
});

test('a file dropped on the page is taken as one picked', async () => {
  await load();
  await page.evaluate(`delete document.body.dataset.state`);
  const box = await page.evaluate(`(() => { const r = document.getElementById('drop').getBoundingClientRect(); return { x: r.x + 20, y: r.y + 20 }; })()`);
  const data = { items: [], files: [goldenPath('keyed.QLO')], dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await page.send('Input.dispatchDragEvent', { type, x: box.x, y: box.y, data });
  }
  await page.until(`['done', 'error'].includes(document.body.dataset.state)`);
  assert.equal(await page.evaluate(`document.body.dataset.state`), 'done', await textOf('error'));
  const result = await downloaded();
  assert.ok(result.bytes.equals(fs.readFileSync(goldenPath('keyed-shift-0.WAV'))));
});

test('a recording in another format is decoded by the browser, with a note that its bytes may differ', async () => {
  // 16-bit stereo at 22050 Hz, a 1000 Hz tone in both channels, 4 s.
  const rate = 22050;
  const frames = rate * 4;
  const body = Buffer.alloc(frames * 4);
  for (let j = 0; j < frames; ++j) {
    const v = Math.round(12000 * Math.sin(2 * Math.PI * 1000 * j / rate));
    body.writeInt16LE(v, 4 * j);
    body.writeInt16LE(v, 4 * j + 2);
  }
  const h = Buffer.alloc(44);
  h.write('RIFF', 0); h.writeUInt32LE(36 + body.length, 4); h.write('WAVE', 8);
  h.write('fmt ', 12); h.writeUInt32LE(16, 16); h.writeUInt16LE(1, 20); h.writeUInt16LE(2, 22);
  h.writeUInt32LE(rate, 24); h.writeUInt32LE(rate * 4, 28); h.writeUInt16LE(4, 32); h.writeUInt16LE(16, 34);
  h.write('data', 36); h.writeUInt32LE(body.length, 40);
  const file = path.join(scratch, 'stereo.wav');
  fs.writeFileSync(file, Buffer.concat([h, body]));
  await load();
  await pick(file);
  assert.equal(await page.evaluate(`document.body.dataset.state`), 'done', await textOf('error'));
  assert.equal(await page.evaluate(`document.getElementById('note').hidden`), false);
  assert.match(await textOf('note'), /may differ/);
  const info = await textOf('info');
  assert.match(info, /^stereo\.wav: recording, 32000 samples \(4\.0 s\) taken at 8000 Hz\n/);
  const peak = Number(/peak at (\d+) Hz/.exec(info)[1]);
  assert.ok(Math.abs(peak - 1000) <= 8, info);
  const result = await downloaded();
  assert.equal(result.name, 'stereo.QLO');
  assert.equal(result.bytes[62], 'N'.charCodeAt(0));
});

test('every control is labelled, and the keyboard reaches each one in order', async () => {
  await load();
  await pick(goldenPath('keyed.QLO'));
  await page.send('Accessibility.enable');
  const { nodes } = await page.send('Accessibility.getFullAXTree');
  const controls = nodes.filter((n) => !n.ignored && ['button', 'spinbutton', 'link', 'progressbar', 'image'].includes(n.role?.value));
  assert.ok(controls.length >= 5, JSON.stringify(controls.map((n) => n.role.value)));
  for (const n of controls) assert.ok(n.name?.value?.trim(), `a ${n.role.value} without a name`);
  // Tab from the top: the file input, the report, the shift, Play, the download link.
  await page.evaluate(`document.activeElement.blur(); window.focus()`);
  const reached = [];
  for (let i = 0; i < 5; ++i) {
    await page.send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9 });
    await page.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9 });
    reached.push(await page.evaluate(`document.activeElement.id`));
  }
  assert.deepEqual(reached, ['file', 'info', 'shift', 'play', 'download']);
});

// Tones summed on 128 (and on extra(j)), rounded and kept within 0 ... 255: [[hertz, amplitude], ...].
function tones(count, parts, extra = () => 0) {
  const samples = Buffer.alloc(count);
  for (let j = 0; j < count; ++j) {
    let v = 128 + extra(j);
    for (const [hz, amplitude] of parts) v += amplitude * Math.cos(2 * Math.PI * hz * j / 8000);
    samples[j] = Math.min(255, Math.max(0, Math.round(v)));
  }
  return samples;
}

test('the report is what quillo info prints, for every kind of decision', async () => {
  const made = (name, samples) => {
    const file = path.join(scratch, name);
    fs.writeFileSync(file, classicRecording(samples));
    return file;
  };
  // The texts as the program prints them for the same files.
  const cases = [
    [goldenPath('wide.QLO'), 'wide.QLO: packed, wide band, factor 2\n' +
      '  40000 samples (5.0 s), unpacks to 40058 bytes\n  source header: 8000 Hz, 8-bit, 1 channel\n' +
      '  no checksum (written by the dialogue or another program)'],
    [examplePath('wide.WAV'), 'wide.WAV: recording, 40000 samples (5.0 s) taken at 8000 Hz\n' +
      '  largest step between samples 88\n' +
      '  passband 602 to 1523 Hz, peak at 930 Hz, max RMS at 1047 Hz, bandwidth 23 %\n' +
      '  packs as wide band, factor 2 into 20157 bytes'],
    [examplePath('hiss.WAV'), 'hiss.WAV: recording, 40000 samples (5.0 s) taken at 8000 Hz\n' +
      '  largest step between samples 120\n' +
      '  passband 16 to 3992 Hz, peak at 914 Hz, max RMS at 2344 Hz, bandwidth 99 %\n' +
      '  refused: bandwidth 99 %, too wide to pack'],
    [made('short.WAV', tones(5000, [[700, 90]])), 'short.WAV: recording, 5000 samples (0.6 s) taken at 8000 Hz\n' +
      '  refused: too short to pack (5000 samples; at least 10 blocks of 1024 are needed)'],
    [made('two.WAV', tones(40000, [[700, 60], [1500, 40]])), 'two.WAV: recording, 40000 samples (5.0 s) taken at 8000 Hz\n' +
      '  largest step between samples 72\n' +
      '  passband 672 to 727 Hz, peak at 703 Hz, max RMS at 703 Hz, bandwidth 1 %\n' +
      '  refused: a burst at 1500 Hz (-1 dB) stands outside the passband 672 to 727 Hz, cannot pack; ' +
      'try --band 610-790 to keep the signal at 703 Hz'],
    [made('silent.WAV', Buffer.alloc(40000, 128)), 'silent.WAV: recording, 40000 samples (5.0 s) taken at 8000 Hz\n' +
      '  largest step between samples 0\n  refused: too weak to pack: every sample is the same, no signal at all'],
  ];
  await load();
  for (const [file, expected] of cases) {
    await pick(file);
    assert.equal(await textOf('info'), expected, file);
    // A refused recording has nothing to download.
    const refused = expected.includes('refused:');
    assert.equal(await page.evaluate(`document.getElementById('download').hidden`), refused, file);
  }
  // The last but one refusal's crossing bin (1500 Hz) is marked in red, above and below
  // the spectrum, at its place on the frequency axis.
  await pick(path.join(scratch, 'two.WAV'));
  const red = await page.evaluate(`(() => {
    const row = document.getElementById('picture').getContext('2d').getImageData(0, 44 - 5, 1000, 1).data;
    const xs = [];
    for (let x = 0; x < 1000; ++x) if (row[4 * x] > 200 && row[4 * x + 1] < 40 && row[4 * x + 2] < 40) xs.push(x);
    return xs;
  })()`);
  assert.ok(red.length > 0, 'no red tick above the spectrum');
  // Bin 193 is drawn at the centre of transform term 192, 1500 Hz.
  const hz = (red[0] + red[red.length - 1] + 1) / 2 * 4000 / 860 - 70 * 4000 / 860;
  assert.ok(Math.abs(hz - 1500) < 8000 / 1024, `the red tick is at ${hz} Hz`);
});

test('an hour is streamed from the file: packed to the program\'s bytes with progress shown, the module\'s memory staying small', async () => {
  const count = 8000 * 3600;
  const samples = Buffer.alloc(count);
  const period = tones(8000, [[700, 50]]);  // 700 Hz repeats every 80 samples, so every 8000
  for (let at = 0; at < count; at += period.length) period.copy(samples, at);
  const file = path.join(scratch, 'hour.WAV');
  fs.writeFileSync(file, classicRecording(samples));
  await load();
  await page.evaluate(`delete document.body.dataset.progressSeen`);
  await pick(file);
  assert.equal(await page.evaluate(`document.body.dataset.state`), 'done', await textOf('error'));
  assert.equal(await page.evaluate(`document.body.dataset.progressSeen`), 'true');
  const result = await downloaded();
  assert.match(await textOf('info'), /^hour\.WAV: recording, 28800000 samples \(3600\.0 s\) taken at 8000 Hz\n/);
  // 28.8 MB read three times through a module that never grew past the 16 MiB it starts
  // with: the file was never copied into it.
  const moduleBytes = Number(await page.evaluate(`document.body.dataset.moduleBytes`));
  assert.ok(moduleBytes <= 16 * 1048576 && moduleBytes < count, `the module grew to ${moduleBytes} bytes`);
  if (process.env.QUILLO_NATIVE) {
    const folder = fs.mkdtempSync(path.join(scratch, 'native-'));
    fs.renameSync(file, path.join(folder, 'hour.WAV'));
    execFileSync(process.env.QUILLO_NATIVE, ['pack', '-q', 'hour.WAV'], { cwd: folder });
    const native = fs.readFileSync(path.join(folder, 'hour.QLO'));
    // The classic part whole; the footer's time may have a finer part than a File keeps.
    const classic = native.length - parseFooterLength(native);
    assert.ok(result.bytes.subarray(0, classic).equals(native.subarray(0, classic)),
              'the packed hour differs from what quillo pack writes');
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

// The length of the footer at the end of a packed file, from its last eight bytes.
function parseFooterLength(bytes) {
  assert.equal(bytes.subarray(bytes.length - 4).toString('latin1'), 'QLOF');
  return bytes.readUInt32LE(bytes.length - 8);
}

// A recording written into a folder of its own, its time a whole second (which a
// browser's File keeps exactly), so that the program can be run beside it.
function recordingFile(name, samples) {
  const folder = fs.mkdtempSync(path.join(scratch, 'made-'));
  const file = path.join(folder, name);
  fs.writeFileSync(file, classicRecording(samples));
  fs.utimesSync(file, 1700000000, 1700000000);
  return file;
}

// What the program prints or writes for a file (`quillo ARGS NAME` in its folder), where
// it is at hand (QUILLO_NATIVE, as .ci/run sets it); null otherwise.
function native(file, args) {
  if (!process.env.QUILLO_NATIVE) return null;
  return execFileSync(process.env.QUILLO_NATIVE, [...args, path.basename(file)], { cwd: path.dirname(file) });
}
const nativeInfo = (file, band) => native(file, ['info', ...(band ? ['--band', band] : [])])?.toString().replace(/\n$/, '');

// Packs one band of the recording open now from the keyboard: its edges typed into the
// band's two fields (Tab from one to the other), then Enter.
async function packBand(low, high) {
  const key = (type, name, code) => page.send('Input.dispatchKeyEvent', { type, key: name, code: name, windowsVirtualKeyCode: code });
  await page.evaluate(`delete document.body.dataset.state; document.getElementById('band-low').select()`);
  await page.send('Input.insertText', { text: String(low) });
  await key('keyDown', 'Tab', 9);
  await key('keyUp', 'Tab', 9);
  assert.equal(await page.evaluate(`document.activeElement.id`), 'band-high');
  await page.evaluate(`document.getElementById('band-high').select()`);
  await page.send('Input.insertText', { text: String(high) });
  await key('keyDown', 'Enter', 13);
  await key('keyUp', 'Enter', 13);
  await page.until(`['done', 'error'].includes(document.body.dataset.state)`);
}

// The 50 Hz hum, a weak tone at 350 Hz, the wanted one at 700 Hz and another as strong at 1500 Hz.
const busy = () => tones(40000, [[50, 30], [350, 10], [700, 40], [1500, 30]]);
const droppedLine = '  dropped: hum at 47 Hz (-3 dB), signals at 352 Hz (-10 dB), 1500 Hz (0 dB)\n';

test('a band dragged across the spectrum is packed to the bytes of quillo pack --band, its dropped signals listed', async () => {
  const file = recordingFile('busy.WAV', busy());
  await load();
  await pick(file);
  assert.match(await textOf('info'), /refused: a signal at 1500 Hz \(0 dB\) stands outside/);
  // Pressed at 600 Hz on the spectrum, moved, released at 800 Hz.
  const at = await page.evaluate(`(() => {
    const r = document.getElementById('picture').getBoundingClientRect();
    return { left: r.left, top: r.top, scale: r.width / 1000 };
  })()`);
  const x = (hz) => at.left + (70 + 860 * hz / 4000) * at.scale;
  const y = at.top + (44 + 150) * at.scale;
  await page.evaluate(`delete document.body.dataset.state`);
  await page.send('Input.dispatchMouseEvent', { type: 'mousePressed', x: x(600), y, button: 'left', buttons: 1, clickCount: 1 });
  for (const hz of [650, 700, 750, 800]) {
    await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: x(hz), y, button: 'left', buttons: 1 });
  }
  assert.equal(await page.evaluate(`document.getElementById('band-pick').hidden`), false, 'the band is not shown while dragging');
  await page.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x: x(800), y, button: 'left', buttons: 0, clickCount: 1 });
  await page.until(`['done', 'error'].includes(document.body.dataset.state)`);
  assert.equal(await page.evaluate(`document.body.dataset.state`), 'done', await textOf('error'));
  const low = Number(await page.evaluate(`document.getElementById('band-low').value`));
  const high = Number(await page.evaluate(`document.getElementById('band-high').value`));
  // A pixel of the picture is 4.65 Hz: the band is the one dragged, in whole hertz.
  assert.ok(Number.isInteger(low) && Number.isInteger(high) && Math.abs(low - 600) <= 5 && Math.abs(high - 800) <= 5,
            `band ${low}-${high}`);
  const info = await textOf('info');
  const result = await downloaded();
  assert.equal(result.name, 'busy.QLO');
  assert.match(info, new RegExp(`\n  band ${low}-${high} Hz asked for, [0-9]+\\.[0-9]{2} steps rms in it\n` +
                                `${droppedLine.replace(/[()]/g, '\\$&')}  packs as narrow band at 703 Hz, factor 8 into ${result.bytes.length} bytes$`));
  // The band is drawn as the passband: the shade spans it, and nothing else of the panel.
  const shaded = await page.evaluate(`(() => {
    const row = document.getElementById('picture').getContext('2d').getImageData(70, 300, 860, 1).data;
    const xs = [];
    for (let i = 0; i < 860; ++i) if (row[4 * i] === 217 && row[4 * i + 1] === 242 && row[4 * i + 2] === 217) xs.push(i);
    return xs.length ? [xs[0], xs[xs.length - 1]] : null;
  })()`);
  assert.ok(shaded && Math.abs(shaded[0] * 4000 / 860 - low) < 12 && Math.abs(shaded[1] * 4000 / 860 - high) < 12,
            `shade ${JSON.stringify(shaded)}`);
  // The band kept, as the footer records it (its tag 3), is named beside the result.
  const band = parseFooter(result.bytes.subarray(result.bytes.length - parseFooterLength(result.bytes)))[3];
  assert.equal(await textOf('status'),
               `busy.WAV, band ${low}-${high} Hz: packed, the file keeps ${band.readUInt32LE(0)} to ${band.readUInt32LE(4)} Hz`);
  if (process.env.QUILLO_SCREENSHOT) {
    const shot = await page.send('Page.captureScreenshot', { format: 'png', captureBeyondViewport: true });
    fs.writeFileSync(process.env.QUILLO_SCREENSHOT, Buffer.from(shot.data, 'base64'));
  }
  const expected = native(file, ['pack', '-q', '-o', 'native.QLO', '--band', `${low}-${high}`]) &&
                   fs.readFileSync(path.join(path.dirname(file), 'native.QLO'));
  if (expected) {
    assert.ok(result.bytes.equals(expected), 'the band\'s download differs from what quillo pack --band writes');
    assert.equal(info, nativeInfo(file, `${low}-${high}`));
  }
  // Cleared, the whole recording's refusal and nothing to download again.
  await page.evaluate(`document.getElementById('band-clear').click()`);
  assert.match(await textOf('info'), /refused: a signal at 1500 Hz/);
  assert.equal(await page.evaluate(`document.getElementById('download').hidden`), true);
});

test('refusals are worded as quillo info words them, and the band suggested packs with a click', async () => {
  let seed = 1;
  const dither = () => { seed = (Math.imul(seed, 1103515245) + 12345) >>> 0; return [-1, 0, 0, 1][(seed >>> 16) & 3]; };
  const burst = (j) => (j >= 20480 && j < 21504 ? 60 * Math.cos(2 * Math.PI * 1203 * j / 8000) : 0);
  const head = (name, step) => `${name}: recording, 40000 samples (5.0 s) taken at 8000 Hz\n  largest step between samples ${step}\n`;
  const suggestion = '; try --band 610-790 to keep the signal at 703 Hz';
  const hum = recordingFile('hum.WAV', tones(40000, [[50, 60], [700, 20]]));
  const busyFile = recordingFile('busy.WAV', busy());
  const cases = [
    [hum, null, `${head('hum.WAV', 13)}  passband 23 to 78 Hz, peak at 47 Hz, max RMS at 47 Hz, bandwidth 1 %\n` +
      `  refused: hum at 47 Hz is the strongest signal (the passband 23 to 78 Hz holds it), cannot pack${suggestion}`],
    [recordingFile('burst.WAV', tones(40000, [[700, 40]], burst)), null,
     `${head('burst.WAV', 77)}  passband 672 to 727 Hz, peak at 1203 Hz, max RMS at 703 Hz, bandwidth 1 %\n` +
      `  refused: a burst at 1203 Hz (0 dB) stands outside the passband 672 to 727 Hz, cannot pack${suggestion}`],
    [recordingFile('quiet.WAV', tones(40000, [], dither)), null,
     `${head('quiet.WAV', 2)}  passband 16 to 3992 Hz, peak at 477 Hz, max RMS at 3805 Hz, bandwidth 99 %\n` +
      '  refused: too weak to pack: 0.7 steps rms, near silence'],
    [busyFile, null, `${head('busy.WAV', 55)}  passband 672 to 727 Hz, peak at 703 Hz, max RMS at 703 Hz, bandwidth 1 %\n` +
      `  refused: a signal at 1500 Hz (0 dB) stands outside the passband 672 to 727 Hz, cannot pack${suggestion}`],
    [busyFile, [2500, 3000], `${head('busy.WAV', 55)}  band 2500-3000 Hz asked for, 0.15 steps rms in it\n` +
      '  refused: nothing in the band 2500-3000 Hz stands above the rounding of the 8-bit samples (0.15 steps rms), too weak to pack'],
    [busyFile, [1800, 2400], `${head('busy.WAV', 55)}  band 1800-2400 Hz asked for, 0.22 steps rms in it\n` +
      '  refused: band 1800-2400 Hz reaches above 2000 Hz, and packed narrow at factor 4 the mirror image of a signal in it ' +
      'would stay only -35 dB below it, cannot pack (a narrower band packs at a higher factor)'],
    [busyFile, [1400, 2600], `${head('busy.WAV', 55)}  band 1400-2600 Hz asked for, 21.24 steps rms in it\n` +
      '  refused: band 1400-2600 Hz reaches above 2000 Hz and is too wide for narrow band (at most 1000 Hz wide there), cannot pack'],
  ];
  await load();
  let open = null;
  for (const [file, band, expected] of cases) {
    // One file picked again is no change to the input: its bands are asked of it as it is.
    if (file !== open) await pick(file);
    open = file;
    if (band) await packBand(...band);
    const info = await textOf('info');
    assert.equal(info, expected, file);
    const printed = nativeInfo(file, band && band.join('-'));
    if (printed !== undefined) assert.equal(info, printed, `${file} ${band}: not what quillo info prints`);
    assert.equal(await page.evaluate(`document.getElementById('download').hidden`), true, file);
  }
  // The suggestion is a button: a click packs that band, as quillo pack --band 610-790 does.
  await pick(hum);
  await page.evaluate(`delete document.body.dataset.state; document.getElementById('suggestion').click()`);
  await page.until(`['done', 'error'].includes(document.body.dataset.state)`);
  assert.deepEqual(await page.evaluate(`[document.getElementById('band-low').value, document.getElementById('band-high').value]`),
                   ['610', '790']);
  const result = await downloaded();
  assert.equal(await textOf('info'), `${head('hum.WAV', 13)}  band 610-790 Hz asked for, 14.13 steps rms in it\n` +
               `  dropped: hum at 47 Hz (9 dB)\n  packs as narrow band at 703 Hz, factor 8 into ${result.bytes.length} bytes`);
  const expected = native(hum, ['pack', '-q', '-o', 'native.QLO', '--band', '610-790']) &&
                   fs.readFileSync(path.join(path.dirname(hum), 'native.QLO'));
  if (expected) assert.ok(result.bytes.equals(expected), 'the suggested band\'s download differs from quillo pack --band 610-790');
  // A band the command line would not take is refused with its reason, and nothing packed.
  await packBand(900, 900);
  assert.equal(await textOf('error'), 'band 900-900 Hz is empty: its low edge must lie below its high edge');
});
