// The page: takes a file, hands it to the worker (quillo_worker.js), shows the report and
// the picture, plays the signal and offers the result for download.
'use strict';

const SAMPLE_RATE = 8000;
const BIN_HZ = SAMPLE_RATE / 1024;  // 7.8125 Hz, the spacing of the transform's terms
const BINS = 512;
const HEADER_BYTES = 58;
const MAX_SAMPLES = 2147483647;
const DECISION = { refused: 0, narrow: 1, wide: 2 };
const REFUSAL = { none: 0, noHeader: 1, tooShort: 2, tooLong: 3, noSignal: 4, strongOutside: 5,
                  tooWide: 6, aboveLimit: 7, bandTooWide: 8, bandMirror: 9, bandTooWeak: 10 };
// The finding behind a refusal, as the C library names it.
const DETAIL = { none: 0, silent: 1, humStrongest: 2, outsideSignal: 3, outsideHum: 4, outsideBurst: 5,
                 nearSilence: 6, tooWide: 7 };
const TOP_HZ = SAMPLE_RATE / 2;
const MOST_DROPPED = 6;  // the strongest dropped signals a line names

// The command line's frequencies: a survey bin n at its true (n - 1) x 7.8125 Hz, and a
// packed file's carrier at centre x 7.8125 Hz, each rounded to whole hertz.
const roundHz = (hz) => Math.sign(hz) * Math.round(Math.abs(hz));
const trueHz = (bin) => roundHz((bin - 1) * BIN_HZ);
const carrierHz = (centre) => roundHz(centre * BIN_HZ);

const $ = (id) => document.getElementById(id);
const ui = {
  drop: $('drop'), file: $('file'), progressLine: $('progress-line'), progress: $('progress'),
  progressLabel: $('progress-label'), status: $('status'), error: $('error'), note: $('note'),
  info: $('info'), canvas: $('picture'), shift: $('shift'), shiftNote: $('shift-note'),
  play: $('play'), stop: $('stop'), download: $('download'), version: $('version'),
  bandLow: $('band-low'), bandHigh: $('band-high'), bandPack: $('band-pack'), bandClear: $('band-clear'),
  pick: $('band-pick'),
};

// ---- The worker, one request at a time. The folder's page, opened from a file://
// address, cannot start one (it must be served: python3 -m http.server, see the README);
// the single-file page carries the worker's script within it and starts it from a Blob.
const worker = startWorker();
let requestId = 0;
const pending = new Map();

function ask(message) {
  message.id = ++requestId;
  return new Promise((resolve, reject) => {
    pending.set(message.id, { resolve, reject });
    worker.postMessage(message);
  });
}

function startWorker() {
  try {
    const inline = document.getElementById('quillo-worker');
    if (inline) return new Worker(URL.createObjectURL(new Blob([inline.textContent], { type: 'text/javascript' })));
    return new Worker('quillo_worker.js');
  } catch (error) {
    setTimeout(() => showError(`the page cannot start its worker (${error.message}); serve its folder, ` +
                               'for instance with python3 -m http.server, and open it from there'), 0);
    return { postMessage() {} };
  }
}

worker.onmessage = (event) => {
  const m = event.data;
  if (m.type === 'fatal') {
    showError(m.message);
    return;
  }
  if (m.type === 'ready') {
    ui.version.textContent = `libquillo ${m.version} (WebAssembly, ${m.kernels} kernels)`;
    document.body.dataset.ready = 'true';
    return;
  }
  if (m.type === 'progress') {
    ui.progressLine.hidden = false;
    document.body.dataset.progressSeen = 'true';
    ui.progressLabel.textContent = m.stage.charAt(0).toUpperCase() + m.stage.slice(1);
    ui.progress.value = m.fraction;
    return;
  }
  const waiting = pending.get(m.id);
  if (!waiting) return;
  pending.delete(m.id);
  if (m.type === 'error') waiting.reject(new Error(m.message));
  else waiting.resolve(m);
};
worker.onerror = (event) => showError(`the worker failed: ${event.message || 'it could not start'}`);
worker.postMessage({ type: 'hello' });

// ---- What is open now.
// `whole` is the recording as opened; `result` what is shown, the recording or one band of it.
const state = { file: null, name: '', result: null, whole: null, samples: null, downloadUrl: null, busy: false };

function showError(text) {
  ui.error.textContent = text;
  ui.error.hidden = false;
  document.body.dataset.state = 'error';
}

function clearMessages() {
  ui.error.hidden = true;
  ui.error.textContent = '';
  ui.note.hidden = true;
  ui.note.textContent = '';
}

// ---- WAV headers, read as the program's audio layer reads them.
// 'classic' (8-bit mono PCM at 8000 Hz, samples from byte 58 or before: read as it is),
// 'convert' (any other WAVE file) or 'opaque' (not a RIFF/WAVE file, or no usable fmt).
function classifyWav(bytes, cutShort) {
  const result = { kind: 'opaque', format: null };
  if (bytes.length < 12) return result;
  const tag = (at) => String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
  const head = tag(0);
  if (!['RIFF', 'RIFX', 'RF64'].includes(head) || tag(8) !== 'WAVE') return result;
  const big = head === 'RIFX';
  const u16 = (at) => (big ? (bytes[at] << 8) | bytes[at + 1] : bytes[at] | (bytes[at + 1] << 8));
  const u32 = (at) => (big ? u16(at) * 65536 + u16(at + 2) : u16(at) + u16(at + 2) * 65536);
  let format = null;
  let dataOffset = -1;
  for (let at = 12; at + 8 <= bytes.length;) {
    const length = u32(at + 4);
    const body = at + 8;
    const whole = body + length <= bytes.length;
    if (tag(at) === 'data') { dataOffset = body; break; }
    if (tag(at) === 'fmt ' && !format) {
      if (!whole && !cutShort) break;
      const available = whole ? length : bytes.length - body;
      if (length < 16 || available < 16) return result;
      let formatTag = u16(body);
      const extensible = formatTag === 0xfffe;
      if (extensible) formatTag = length >= 40 && available >= 26 && u16(body + 16) >= 22 ? u16(body + 24) : 0;
      format = { formatTag, extensible, channels: u16(body + 2), sampleRate: u32(body + 4), bits: u16(body + 14) };
    }
    at = body + length + (length & 1);
  }
  if (!format) return result;
  result.format = format;
  const classic = format.formatTag === 1 && !format.extensible && format.channels === 1 &&
                  format.sampleRate === SAMPLE_RATE && format.bits === 8;
  result.kind = classic && dataOffset <= HEADER_BYTES ? 'classic' : 'convert';
  return result;
}

// The classic 58-byte header of an 8-bit mono 8000 Hz recording of `count` samples.
function classicHeader(count) {
  const h = new Uint8Array(HEADER_BYTES);
  const view = new DataView(h.buffer);
  const tag = (at, text) => { for (let i = 0; i < 4; ++i) h[at + i] = text.charCodeAt(i); };
  tag(0, 'RIFF'); view.setUint32(4, (50 + count) >>> 0, true); tag(8, 'WAVE');
  tag(12, 'fmt '); view.setUint32(16, 18, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
  view.setUint32(24, SAMPLE_RATE, true); view.setUint32(28, SAMPLE_RATE, true);
  view.setUint16(32, 1, true); view.setUint16(34, 8, true); view.setUint16(36, 0, true);
  tag(38, 'fact'); view.setUint32(42, 4, true); view.setUint32(46, count, true);
  tag(50, 'data'); view.setUint32(54, count, true);
  return h;
}

// Another format, decoded by the browser at 8000 Hz, its channels mixed and quantised to
// 8 bits: a classic recording, whose bytes may differ from those the program converts.
async function convertRecording(file) {
  const context = new OfflineAudioContext(1, 1, SAMPLE_RATE);
  const audio = await context.decodeAudioData(await file.arrayBuffer());
  const count = Math.min(audio.length, MAX_SAMPLES);
  const samples = new Uint8Array(count);
  const channels = [];
  for (let c = 0; c < audio.numberOfChannels; ++c) channels.push(audio.getChannelData(c));
  for (let j = 0; j < count; ++j) {
    let sum = 0;
    for (const data of channels) sum += data[j];
    const v = Math.round(128 + 127 * (sum / channels.length));
    samples[j] = v < 0 ? 0 : v > 255 ? 255 : v;
  }
  return { blob: new Blob([classicHeader(count), samples]), audio };
}

// ---- Texts, as `quillo info` prints them.
const oneDecimal = (seconds) => `${seconds.toFixed(1)} s`;
// The footer's codes of a WAV file's format tags: PCM, float, mu-law, A-law, ADPCM.
const CODING_OF_TAG = { 1: 1, 3: 2, 7: 3, 6: 4, 2: 5, 0x11: 5 };
const planPhrase = (narrow, centerHz, factor) =>
  (narrow ? `narrow band at ${centerHz} Hz, factor ${factor}` : `wide band, factor ${factor}`);

// A number with `places` decimals as C's printf writes it: toFixed but for a value exactly
// half way, which printf takes to the even neighbour and toFixed away from zero.
function printfFixed(x, places) {
  const text = x.toFixed(places);
  const exact = Math.abs(x).toFixed(100);  // every digit of any value that can be half way here
  const cut = exact.indexOf('.') + 1 + places;
  if (exact[cut] !== '5' || !/^0*$/.test(exact.slice(cut + 1))) return text;
  const down = exact.slice(0, cut).replace(/\.$/, '');
  return Number(down[down.length - 1]) % 2 === 0 ? `${x < 0 ? '-' : ''}${down}` : text;
}
// A level in whole decibels ("-0" is 0).
const dbText = (db) => { const t = printfFixed(db, 0); return t === '-0' ? '0' : t; };

// "try --band 610-790 to keep the signal at 703 Hz", or empty.
function suggestionText(s) {
  if (!(s.suggestedHighHz > 0)) return '';
  return `try --band ${s.suggestedLowHz}-${s.suggestedHighHz} to keep the signal at ${s.suggestedHz} Hz`;
}

// Why a recording is refused, in the words of quillo info: the finding behind the survey's
// refusal where it has one, a band's own refusals, and else the survey's reason.
function refusalText(s) {
  const low = trueHz(s.passbandLowBin);
  const high = trueHz(s.passbandHighBin);
  const suggested = (text) => { const t = suggestionText(s); return t ? `${text}; ${t}` : text; };
  const band = `band ${s.bandLowHz}-${s.bandHighHz} Hz`;
  switch (s.refusal) {
    case REFUSAL.noSignal: if (s.detail === DETAIL.silent) return 'too weak to pack: every sample is the same, no signal at all'; break;
    case REFUSAL.strongOutside:
      switch (s.detail) {
        case DETAIL.humStrongest:
          return suggested(`hum at ${s.detailHz} Hz is the strongest signal (the passband ${low} to ${high} Hz holds it), cannot pack`);
        case DETAIL.outsideSignal: case DETAIL.outsideHum: case DETAIL.outsideBurst: {
          const what = s.detail === DETAIL.outsideHum ? 'hum' : s.detail === DETAIL.outsideBurst ? 'a burst' : 'a signal';
          return suggested(`${what} at ${s.detailHz} Hz (${dbText(s.detailDb)} dB) stands outside the passband ${low} to ${high} Hz, cannot pack`);
        }
        default: break;
      }
      break;
    case REFUSAL.tooWide:
      if (s.detail === DETAIL.nearSilence) return `too weak to pack: ${printfFixed(s.rmsSteps, 1)} steps rms, near silence`;
      if (s.detail === DETAIL.tooWide) return suggested(`bandwidth ${s.bandwidthPercent} %, too wide to pack`);
      break;
    case REFUSAL.bandTooWide:
      return `${band} reaches above 2000 Hz and is too wide for narrow band (at most 1000 Hz wide there), cannot pack`;
    case REFUSAL.bandMirror:
      return `${band} reaches above 2000 Hz, and packed narrow at factor ${s.widestFactor} the mirror image of a ` +
             `signal in it would stay only ${printfFixed(s.imageDb, 0)} dB below it, cannot pack (a narrower band packs at a higher factor)`;
    case REFUSAL.bandTooWeak:
      return `nothing in the ${band} stands above the rounding of the 8-bit samples (${printfFixed(s.bandRmsSteps, 2)} steps rms), too weak to pack`;
    default: break;
  }
  return plainRefusalText(s);
}

// The survey's own reason, where there is no finding behind it.
function plainRefusalText(s) {
  switch (s.refusal) {
    case REFUSAL.noHeader: return `too short to pack (no ${HEADER_BYTES}-byte header)`;
    case REFUSAL.tooShort: return `too short to pack (${s.sampleCount} samples; at least 10 blocks of 1024 are needed)`;
    case REFUSAL.tooLong: return `too long to pack (more than ${MAX_SAMPLES} samples)`;
    case REFUSAL.noSignal: return 'too weak to pack: every sample is the same, no signal at all';
    case REFUSAL.strongOutside:
      return `strong signal at ${trueHz(s.crossingBin)} Hz outside the passband ${trueHz(s.passbandLowBin)} to ` +
             `${trueHz(s.passbandHighBin)} Hz, cannot pack`;
    case REFUSAL.tooWide: return `bandwidth ${s.bandwidthPercent} %, too wide to pack`;
    case REFUSAL.aboveLimit:
      return `passband ${trueHz(s.passbandLowBin)} to ${trueHz(s.passbandHighBin)} Hz reaches above 2000 Hz, too wide to pack`;
    default: return 'refused';
  }
}

// "dropped: hum at 50 Hz (-6 dB), signals at 350 Hz (-18 dB), 1203 Hz (-4 dB)": the
// strongest few of the signals left out, in the order of their frequencies; or empty.
function droppedText(dropped) {
  if (!dropped || dropped.length === 0) return '';
  let shown = dropped;
  if (shown.length > MOST_DROPPED) {
    shown = [...dropped].sort((a, b) => b.db - a.db).slice(0, MOST_DROPPED).sort((a, b) => a.bin - b.bin);
  }
  const signals = shown.filter((d) => !d.hum).length;
  let named = false;
  const parts = shown.map((d) => {
    const level = `${d.hz} Hz (${dbText(d.db)} dB)`;
    if (d.hum) return `hum at ${level}`;
    if (named) return level;
    named = true;
    return signals > 1 ? `signals at ${level}` : `a signal at ${level}`;
  });
  return `dropped: ${parts.join(', ')}`;
}

// Whether the survey got as far as its spectra (at least ten blocks, not too long).
const spectraMade = (s) => ![REFUSAL.noHeader, REFUSAL.tooShort, REFUSAL.tooLong].includes(s.refusal);

const recordingLine = (name, s) =>
  `${name}: recording, ${s.sampleCount} samples (${oneDecimal(s.sampleCount / SAMPLE_RATE)}) taken at ${SAMPLE_RATE} Hz`;

function recordingText(name, s, packedBytes, dropped) {
  let text = recordingLine(name, s);
  if (spectraMade(s)) {
    text += `\n  largest step between samples ${s.maxStep}`;
    const list = s.decision !== DECISION.refused ? droppedText(dropped) : '';
    if (list) text += `\n  ${list}`;
    if (s.refusal !== REFUSAL.noSignal) {
      text += `\n  passband ${trueHz(s.passbandLowBin)} to ${trueHz(s.passbandHighBin)} Hz, peak at ${trueHz(s.peakBin)} Hz, ` +
              `max RMS at ${trueHz(s.rmsBin)} Hz, bandwidth ${s.bandwidthPercent} %`;
    }
  }
  if (s.decision === DECISION.refused) return `${text}\n  refused: ${refusalText(s)}`;
  const narrow = s.decision === DECISION.narrow;
  // A plan's centre is named as a survey bin (quillo info does so), a packed file's as its
  // carrier.
  return `${text}\n  packs as ${planPhrase(narrow, trueHz(s.centerBin), s.factor)} into ${packedBytes ?? s.packedSize} bytes`;
}

// One band of a recording, as quillo info --band reports it: the band asked for and what
// it holds, the signals it drops, and its plan or its refusal.
function bandText(name, s, packedBytes, dropped) {
  let text = recordingLine(name, s);
  if (spectraMade(s)) text += `\n  largest step between samples ${s.maxStep}`;
  text += `\n  band ${s.bandLowHz}-${s.bandHighHz} Hz asked for`;
  if (spectraMade(s)) text += `, ${printfFixed(s.bandRmsSteps, 2)} steps rms in it`;
  if (s.decision === DECISION.refused) return `${text}\n  refused: ${refusalText(s)}`;
  const list = droppedText(dropped);
  if (list) text += `\n  ${list}`;
  // The band's centre is its carrier, as the plan names it.
  const narrow = s.decision === DECISION.narrow;
  return `${text}\n  packs as ${planPhrase(narrow, carrierHz(s.centerBin), s.factor)} into ${packedBytes ?? s.packedSize} bytes`;
}

// ---- What a packed file's footer holds, and the check's verdict, as quillo info says them.
const CODINGS = ['unknown coding', 'PCM', 'float', 'mu-law', 'A-law', 'ADPCM', 'GSM 6.10', 'MPEG audio',
                 'Vorbis', 'Opus', 'FLAC', 'ALAC'];
const VERDICT = { ok: 0, none: 1, truncated: 2, mismatch: 3, footerDamaged: 4, notPacked: 5 };
const FOOTER_PROBLEMS = ['', 'its length is impossible', 'it does not begin where its length says',
                         'its own checksum does not match', 'its version is 0', 'a field is malformed',
                         'it holds no checksum of the data', 'the file ends inside it',
                         'it does not follow the classic trailer'];
const HEADER_COMPLETE = 3;

const channelWords = (n) => (n === 1 ? 'mono' : n === 2 ? 'stereo' : `${n}-channel`);
const samplesText = (samples) => `${(samples / SAMPLE_RATE).toFixed(1)} s`;

function sourcePhrase(f) {
  let phrase = `${f.rate} Hz`;
  if (f.bits > 0) phrase += ` ${f.bits}-bit`;
  phrase += ` ${CODINGS[f.coding] ?? `coding ${f.coding}`}, ${channelWords(f.channels)}`;
  if (f.channels > 1) phrase += f.taken === 0 ? ', mixed' : `, channel ${f.taken}`;
  if (!f.converted) phrase += ', packed as it was';
  return phrase;
}

// Seconds since 1970 as a UTC date and time, by the civil calendar.
function timeText(seconds) {
  if (Math.abs(seconds) >= 2 ** 40) return String(seconds);
  const days = Math.floor(seconds / 86400);
  const rest = seconds - days * 86400;
  const z = days + 719468;
  const era = Math.floor(z / 146097);
  const doe = z - era * 146097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const day = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const month = mp < 10 ? mp + 3 : mp - 9;
  const year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const two = (n) => String(n).padStart(2, '0');
  const yearText = year < 0 ? `-${String(-year).padStart(3, '0')}` : String(year).padStart(4, '0');
  return `${yearText}-${two(month)}-${two(day)} ${two(Math.floor(rest / 3600))}:${two(Math.floor(rest / 60) % 60)}:${two(rest % 60)} UTC`;
}

function checkPhrase(c) {
  switch (c.verdict) {
    case VERDICT.ok: return 'checksum ok';
    case VERDICT.none: return 'no checksum (written by the dialogue or another program)';
    case VERDICT.truncated:
      if (c.headerState !== HEADER_COMPLETE) return `truncated: the file ends at byte ${c.dataEnd}, inside its header`;
      return `truncated: the file ends at byte ${c.dataEnd} of the ${c.expectedSize} its header asks for, ` +
             `at ${samplesText(c.readableSamples)} of ${samplesText(Math.max(c.sampleCount, 0))}`;
    case VERDICT.mismatch: return 'checksum mismatch: the bytes before the footer are not those it was written with';
    default:
      return `footer damaged: ${FOOTER_PROBLEMS[c.footerProblem] || 'not a packed file (its header gives no layout)'}`;
  }
}

function footerText(c) {
  let text = '';
  if (c.hasFooter) {
    if (c.source) text += `\n  source before packing: ${sourcePhrase(c.source)}`;
    if (c.band) text += `\n  band kept ${c.band.low} to ${c.band.high} Hz`;
    if (c.name !== null) text += `\n  packed from ${c.name}`;
    if (c.time) text += `\n  source modified ${timeText(c.time.seconds)}`;
  }
  return `${text}\n  ${checkPhrase(c)}`;
}

function packedText(name, h, check) {
  const narrow = h.mode === 'N';
  let text = `${name}: packed, ${planPhrase(narrow, carrierHz(h.centerBin), h.factor)}`;
  text += `\n  ${h.sampleCount} samples (${oneDecimal(Math.max(h.sampleCount, 0) / SAMPLE_RATE)}), unpacks to ${h.unpackedSize} bytes`;
  const source = classifyWav(h.wavHeader, true);
  if (!source.format) {
    text += '\n  source header: not a RIFF/WAVE header';
  } else {
    const f = source.format;
    text += `\n  source header: ${f.sampleRate} Hz, ${f.bits}-bit, ${f.channels} ${f.channels === 1 ? 'channel' : 'channels'}`;
  }
  return text + footerText(check);
}

// ---- The picture: the panels and marks of the program's --plot picture, 1000 x 700.
const layout = {
  spectrum: { left: 70, top: 44, width: 860, height: 300 },
  waterfall: { left: 70, top: 392, width: 860, height: 270 },
  topHz: SAMPLE_RATE / 2, floorDb: -80, ceilingDb: 4, waterfallFloorDb: -60,
};
const ink = { ink: [0.15, 0.15, 0.15], grid: [0.88, 0.88, 0.88], bandShade: [0.85, 0.95, 0.85],
              bandInk: [0.10, 0.45, 0.10], sumInk: [0.05, 0.25, 0.70], peakInk: [0.95, 0.55, 0.10],
              peakMarkerInk: [0.75, 0.40, 0.00], centreInk: [0.55, 0.15, 0.65],
              thresholdInk: [0.35, 0.35, 0.35], crossingInk: [230 / 255, 0, 0] };
const waterfallStops = [[0.00, 0.0, 0.0, 0.0], [0.35, 0.0, 0.1, 0.75], [0.60, 0.0, 0.75, 0.95],
                        [0.80, 1.0, 0.95, 0.1], [1.00, 1.0, 1.0, 1.0]];
const levels = [[1 / 20, '1/20'], [1 / 40, '1/40'], [1 / 100, '1/100']];
const PACKABLE_TOP_BIN = BINS / 2;

const right = (box) => box.left + box.width;
const bottom = (box) => box.top + box.height;
const xOfHz = (hz) => layout.spectrum.left + layout.spectrum.width * hz / layout.topHz;
const xOfBin = (bin) => xOfHz((bin - 1) * BIN_HZ);
// The survey's own whole hertz of a bin (n x 7.8125, truncated), which the 2000 Hz limit
// is named by; every other label gives true frequencies.
const binHz = (bin) => Math.trunc(bin * BIN_HZ);
const binHzText = (bin) => `${trueHz(bin)} Hz`;
const validBin = (bin) => Number.isInteger(bin) && bin >= 1 && bin <= BINS;
const colour = ([r, g, b], alpha = 1) => `rgba(${Math.round(r * 255)},${Math.round(g * 255)},${Math.round(b * 255)},${alpha})`;
const snapped = (x, width) => (Math.trunc(width) % 2 === 1 ? Math.floor(x) + 0.5 : Math.round(x));

function relativeDb(power, strongest, floor) {
  if (!(power > 0) || !Number.isFinite(power) || !(strongest > 0) || !Number.isFinite(strongest)) return floor;
  return Math.max(10 * Math.log10(power / strongest), floor);
}

function yOfDb(db) {
  const box = layout.spectrum;
  db = Math.min(Math.max(db, layout.floorDb), layout.ceilingDb);
  return box.top + box.height * (layout.ceilingDb - db) / (layout.ceilingDb - layout.floorDb);
}

function secondsText(seconds) {
  if (seconds < 10) return `${seconds.toFixed(1)} s`;
  if (seconds < 600) return `${seconds.toFixed(0)} s`;
  if (seconds < 36000) return `${(seconds / 60).toFixed(0)} min`;
  return `${(seconds / 3600).toFixed(0)} h`;
}

// A recording's length in the title: seconds, then minutes and seconds, then hours.
function lengthText(seconds) {
  if (!Number.isFinite(seconds) || seconds < 0 || seconds > 1e9) return '? s';
  if (seconds < 60) return `${seconds.toFixed(1)} s`;
  const whole = Math.trunc(seconds);
  const two = (n) => String(n).padStart(2, '0');
  if (whole < 3600) return `${Math.trunc(whole / 60)} min ${two(whole % 60)} s`;
  return `${Math.trunc(whole / 3600)} h ${two(Math.trunc(whole / 60) % 60)} min`;
}

function waterfallColour(t) {
  t = Math.min(Math.max(t, 0), 1);
  let i = 1;
  while (i + 1 < waterfallStops.length && t > waterfallStops[i][0]) ++i;
  const a = waterfallStops[i - 1];
  const b = waterfallStops[i];
  const u = (t - a[0]) / (b[0] - a[0]);
  return [1, 2, 3].map((c) => Math.round(255 * (a[c] + (b[c] - a[c]) * u)));
}

class Picture {
  constructor(canvas) {
    this.cx = canvas.getContext('2d');
  }
  font(size, bold = false) { this.cx.font = `${bold ? 'bold ' : ''}${size}px "DejaVu Sans", sans-serif`; }
  text(x, y, text, align = 'left') { this.cx.textAlign = align === 'centre' ? 'center' : align; this.cx.fillText(text, x, y); }
  vline(x, top, bot, width) {
    const cx = this.cx;
    cx.lineWidth = width;
    x = snapped(x, width);
    cx.beginPath(); cx.moveTo(x, top); cx.lineTo(x, bot); cx.stroke();
  }
  stroke(c) { this.cx.strokeStyle = colour(c); }
  fill(c, alpha) { this.cx.fillStyle = colour(c, alpha); }

  draw(p) {
    const cx = this.cx;
    cx.save();
    cx.setTransform(1, 0, 0, 1, 0, 0);
    cx.fillStyle = '#fff';
    cx.fillRect(0, 0, 1000, 700);
    this.fill(ink.ink);
    this.font(15, true);
    this.text(12, 26, this.fitted(p.title, 1000 - 24));
    this.spectrum(p);
    this.legend();
    this.waterfall(p);
    cx.restore();
  }
  clear() {
    this.cx.fillStyle = '#fff';
    this.cx.fillRect(0, 0, 1000, 700);
  }
  fitted(text, width) {
    if (this.cx.measureText(text).width <= width) return text;
    let cut = text;
    while (cut.length && this.cx.measureText(`${cut}...`).width > width) cut = cut.slice(0, -1);
    return `${cut}...`;
  }
  bandSpan(p) {
    const b = p.passband;
    if (!b || b.low < 1 || b.low > b.high || b.high > BINS) return null;
    return { left: xOfBin(b.low - 0.5), right: xOfBin(b.high + 0.5) };
  }
  frame(box) {
    this.stroke(ink.ink);
    this.cx.lineWidth = 1;
    this.cx.strokeRect(box.left - 0.5, box.top - 0.5, box.width + 1, box.height + 1);
  }
  frequencyAxis(box) {
    this.font(10);
    for (let hz = 0; hz <= layout.topHz; hz += 500) {
      const x = snapped(xOfHz(hz), 1);
      this.stroke(ink.ink);
      this.vline(x, bottom(box) + 0.5, bottom(box) + 5, 1);
      this.fill(ink.ink);
      this.text(x, bottom(box) + 16, String(hz), 'centre');
    }
  }
  crossingLine(bin, top, bot) { this.stroke(ink.crossingInk); this.vline(xOfBin(bin), top, bot, 2); }
  leftTick(box, y) {
    const cx = this.cx;
    cx.beginPath(); cx.moveTo(box.left - 5, y); cx.lineTo(box.left - 0.5, y); cx.stroke();
  }
  sideways(box, text) {
    const cx = this.cx;
    cx.save();
    cx.translate(16, box.top + box.height / 2);
    cx.rotate(-Math.PI / 2);
    this.text(0, 0, text, 'centre');
    cx.restore();
  }
  markerLabel(x, row, text, c) {
    const box = layout.spectrum;
    this.font(10);
    const w = this.cx.measureText(text).width;
    let left = x + 5;
    if (left + w > right(box) - 4) left = x - 5 - w;
    left = Math.max(left, box.left + 2);
    const baseline = box.top + 15 + 14 * row;
    this.cx.fillStyle = 'rgba(255,255,255,0.85)';
    this.cx.fillRect(left - 2, baseline - 10, w + 4, 13);
    this.fill(c);
    this.text(left, baseline, text);
  }
  markerLine(x, c, dashes = []) {
    const box = layout.spectrum;
    this.stroke(c);
    this.cx.setLineDash(dashes);
    this.vline(x, box.top, bottom(box), 1);
    this.cx.setLineDash([]);
  }
  curve(power, strongest, c, width) {
    const cx = this.cx;
    this.stroke(c);
    cx.lineWidth = width;
    cx.lineJoin = 'round';
    cx.beginPath();
    for (let bin = 1; bin <= BINS; ++bin) {
      const x = xOfBin(bin);
      const y = yOfDb(relativeDb(power[bin - 1], strongest, layout.floorDb));
      if (bin === 1) cx.moveTo(x, y); else cx.lineTo(x, y);
    }
    cx.stroke();
  }
  spectrum(p) {
    const cx = this.cx;
    const box = layout.spectrum;
    const band = this.bandSpan(p);
    const crossing = validBin(p.crossingBin);
    cx.save();
    cx.beginPath();
    cx.rect(box.left, box.top, box.width, box.height);
    cx.clip();
    if (band) { this.fill(ink.bandShade); cx.fillRect(band.left, box.top, band.right - band.left, box.height); }
    // The grid, every 500 Hz and 10 dB.
    this.stroke(ink.grid);
    for (let hz = 500; hz < layout.topHz; hz += 500) this.vline(xOfHz(hz), box.top, bottom(box), 1);
    cx.lineWidth = 1;
    cx.beginPath();
    for (let db = 0; db > layout.floorDb; db -= 10) {
      const y = Math.floor(yOfDb(db)) + 0.5;
      cx.moveTo(box.left, y); cx.lineTo(right(box), y);
    }
    cx.stroke();
    // The survey's three levels, dashed, and the upper edge of a packable band.
    this.stroke(ink.thresholdInk);
    cx.setLineDash([5, 3]);
    cx.beginPath();
    for (const [fraction] of levels) {
      const y = Math.floor(yOfDb(10 * Math.log10(fraction))) + 0.5;
      cx.moveTo(box.left, y); cx.lineTo(right(box), y);
    }
    cx.stroke();
    const limitX = xOfBin(PACKABLE_TOP_BIN + 0.5);
    this.stroke(ink.ink);
    this.vline(limitX, box.top, bottom(box), 1);
    cx.setLineDash([]);
    this.font(10);
    this.fill(ink.ink);
    this.text(snapped(limitX, 1) + 4, bottom(box) - 6, `${binHz(PACKABLE_TOP_BIN)} Hz limit`);
    if (crossing) this.crossingLine(p.crossingBin, box.top, bottom(box));
    this.curve(p.powerPeak, p.strongestPeak, ink.peakInk, 1.0);
    this.curve(p.powerSum, p.strongestSum, ink.sumInk, 1.4);
    this.markers(p, band);
    cx.restore();

    this.frame(box);
    this.frequencyAxis(box);
    if (crossing) {
      this.crossingLine(p.crossingBin, box.top - 9, box.top - 1);
      this.crossingLine(p.crossingBin, bottom(box) + 1, bottom(box) + 7);
    }
    this.font(10);
    this.stroke(ink.ink);
    this.fill(ink.ink);
    cx.lineWidth = 1;
    for (let db = 0; db >= layout.floorDb; db -= 10) {
      const y = Math.floor(yOfDb(db)) + 0.5;
      this.leftTick(box, y);
      this.text(box.left - 8, y + 3.5, String(db), 'right');
    }
    this.font(9);
    this.fill(ink.thresholdInk);
    for (const [fraction, name] of levels) {
      this.text(right(box) + 4, Math.floor(yOfDb(10 * Math.log10(fraction))) + 3.5, name);
    }
    this.font(10);
    this.fill(ink.ink);
    this.sideways(box, 'dB relative to the strongest bin');
  }
  markers(p, band) {
    let row = 0;
    if (band) {
      this.markerLabel(band.left - 5, row++, `passband ${trueHz(p.passband.low)} to ${binHzText(p.passband.high)}`, ink.bandInk);
    }
    if (validBin(p.peakBin)) {
      const x = xOfBin(p.peakBin);
      this.markerLine(x, ink.peakMarkerInk);
      this.markerLabel(x, row++, `peak ${binHzText(p.peakBin)}`, ink.peakMarkerInk);
    }
    if (validBin(p.rmsBin)) {
      const x = xOfBin(p.rmsBin);
      this.markerLine(x, ink.sumInk, [2, 2]);
      this.markerLabel(x, row++, `max RMS ${binHzText(p.rmsBin)}`, ink.sumInk);
    }
    if (validBin(p.centreBin)) {
      const x = xOfHz(p.centreBin * BIN_HZ);
      this.markerLine(x, ink.centreInk, [8, 4]);
      this.markerLabel(x, row++, `centre ${carrierHz(p.centreBin)} Hz`, ink.centreInk);
    }
    if (validBin(p.crossingBin)) {
      const bin = p.crossingBin;
      const x = xOfBin(bin);
      const sumDb = relativeDb(p.powerSum[bin - 1], p.strongestSum, layout.floorDb);
      const peakDb = relativeDb(p.powerPeak[bin - 1], p.strongestPeak, layout.floorDb);
      const cx = this.cx;
      this.stroke(ink.crossingInk);
      cx.lineWidth = 2;
      cx.beginPath();
      cx.arc(snapped(x, 2), yOfDb(Math.max(sumDb, peakDb)), 6, 0, 2 * Math.PI);
      cx.stroke();
      this.markerLabel(x, row, `too strong outside passband, ${binHzText(bin)}`, ink.crossingInk);
    }
  }
  legend() {
    const cx = this.cx;
    const y = bottom(layout.spectrum) + 34;
    let x = layout.spectrum.left;
    this.font(10);
    const lineKey = (c, width, text) => {
      this.stroke(c);
      cx.lineWidth = width;
      cx.beginPath(); cx.moveTo(x, y - 3.5); cx.lineTo(x + 22, y - 3.5); cx.stroke();
      this.fill(ink.ink);
      this.text(x + 27, y, text);
      x += 27 + cx.measureText(text).width + 24;
    };
    lineKey(ink.sumInk, 1.4, 'summed power');
    lineKey(ink.peakInk, 1.0, 'peak power of one block');
    this.fill(ink.ink);
    const key = 'waterfall: mean power per row, dB';
    this.text(x, y, key);
    x += cx.measureText(key).width + 8;
    const floorText = String(layout.waterfallFloorDb);
    this.text(x, y, floorText);
    x += cx.measureText(floorText).width + 4;
    const ramp = cx.createLinearGradient(x, 0, x + 120, 0);
    for (const [t, r, g, b] of waterfallStops) ramp.addColorStop(t, colour([r, g, b]));
    cx.fillStyle = ramp;
    cx.fillRect(x, y - 9, 120, 10);
    this.stroke(ink.ink);
    cx.lineWidth = 1;
    cx.strokeRect(x - 0.5, y - 9.5, 121, 11);
    this.fill(ink.ink);
    this.text(x + 124, y, '0');
  }
  waterfall(p) {
    const cx = this.cx;
    const box = layout.waterfall;
    const w = p.waterfall;
    cx.fillStyle = '#000';
    cx.fillRect(box.left, box.top, box.width, box.height);
    if (w.totalBlocks === 0) {
      this.font(12);
      cx.fillStyle = colour([0.8, 0.8, 0.8]);
      this.text(box.left + box.width / 2, box.top + box.height / 2, 'no complete block of 1024 samples', 'centre');
    } else {
      cx.putImageData(this.waterfallImage(w), box.left, box.top);
    }
    this.frame(box);
    this.frequencyAxis(box);
    const band = this.bandSpan(p);
    if (band) { this.fill(ink.bandInk); cx.fillRect(band.left, box.top - 6, band.right - band.left, 4); }
    if (validBin(p.crossingBin)) this.crossingLine(p.crossingBin, box.top - 9, box.top - 1);
    // Time runs down, from the start to the end of the last whole block.
    const seconds = w.totalBlocks * 1024 / SAMPLE_RATE;
    this.font(10);
    this.stroke(ink.ink);
    this.fill(ink.ink);
    cx.lineWidth = 1;
    for (let quarter = 0; quarter <= 4 && w.totalBlocks > 0; ++quarter) {
      const y = Math.floor(box.top + box.height * quarter / 4) + 0.5;
      this.leftTick(box, y);
      this.text(box.left - 8, y + 3.5, secondsText(seconds * quarter / 4), 'right');
    }
    this.sideways(box, 'time');
    let caption = 'frequency (Hz)';
    if (w.totalBlocks > 0) {
      const perRowSeconds = Number((w.perRow * 1024 / SAMPLE_RATE).toPrecision(3));
      caption += `     waterfall: ${w.rows} ${w.rows === 1 ? 'row' : 'rows'} of ${w.perRow} ` +
                 `${w.perRow === 1 ? 'block' : 'blocks'} (${perRowSeconds} s) each`;
    }
    this.text(box.left + box.width / 2, bottom(box) + 32, caption, 'centre');
  }
  // The rows in the panel's own pixels: each column shows the term nearest to the
  // frequency at its centre, each pixel row the row holding the block at its centre.
  waterfallImage(w) {
    const width = layout.waterfall.width;
    const height = layout.waterfall.height;
    const image = new ImageData(width, height);
    let strongest = 0;
    for (const v of w.means) if (Number.isFinite(v) && v > strongest) strongest = v;
    const colours = new Uint8Array(w.means.length * 3);
    for (let i = 0; i < w.means.length; ++i) {
      const db = relativeDb(w.means[i], strongest, layout.waterfallFloorDb);
      colours.set(waterfallColour(1 - db / layout.waterfallFloorDb), i * 3);
    }
    const terms = new Int32Array(width);
    for (let x = 0; x < width; ++x) terms[x] = Math.floor((x + 0.5) * layout.topHz / width / BIN_HZ + 0.5);
    for (let y = 0; y < height; ++y) {
      const block = Math.trunc((y + 0.5) * w.totalBlocks / height);
      const row = Math.min(Math.trunc(block / w.perRow), w.rows - 1);
      for (let x = 0; x < width; ++x) {
        const at = (y * width + x) * 4;
        if (terms[x] < BINS) {
          const c = (row * BINS + terms[x]) * 3;
          image.data[at] = colours[c]; image.data[at + 1] = colours[c + 1]; image.data[at + 2] = colours[c + 2];
        }
        image.data[at + 3] = 255;
      }
    }
    return image;
  }
}

const picture = new Picture(ui.canvas);

// The bin a band's edge is drawn at, as the command line's picture draws it.
const binOfHz = (hz) => Math.min(Math.max(Math.round(hz / BIN_HZ) + 1, 1), BINS);

function pictureOf(result) {
  const s = result.survey;
  // One band of a recording is drawn over the recording as it is, the band as its passband.
  const w = result.kind === 'band' ? result.whole.survey : s;
  const marked = spectraMade(w) && w.refusal !== REFUSAL.noSignal;
  const p = {
    powerSum: result.powerSum, powerPeak: result.powerPeak, waterfall: result.waterfall,
    strongestSum: w.sumMax, strongestPeak: w.peakMax,
    passband: w.passbandLowBin > 0 ? { low: w.passbandLowBin, high: w.passbandHighBin } : null,
    peakBin: marked ? w.peakBin : null,
    rmsBin: marked ? w.rmsBin : null,
    crossingBin: w.refusal === REFUSAL.strongOutside ? w.crossingBin : null,
    centreBin: null,
  };
  if (result.kind === 'band' && marked) {
    p.passband = { low: binOfHz(result.band.low), high: binOfHz(result.band.high) };
    p.crossingBin = null;
  }
  let decision;
  let factor = null;
  if (result.kind === 'packed') {
    const narrow = result.header.mode === 'N';
    decision = narrow ? 'packed narrow band' : 'packed wide band';
    if (narrow) p.centreBin = result.header.centerBin;
    factor = result.header.factor;
  } else if (s.decision === DECISION.refused) {
    decision = `refused: ${refusalText(s)}`;
  } else {
    decision = s.decision === DECISION.narrow ? 'narrow band' : 'wide band';
    factor = s.factor;
  }
  const length = lengthText(s.sampleCount / SAMPLE_RATE);
  p.title = `${result.name}  (${length})  ${decision}${factor !== null ? `, factor ${factor}` : ''}`;
  return p;
}

// ---- Playback: the 8-bit signal resampled to the audio context's own rate (some browsers
// refuse buffers below 22050 Hz), a few seconds at a time, scheduled ahead.
const TAPS = 16;
const PHASES = 256;
const CHUNK_SAMPLES = 2 * SAMPLE_RATE;
let sincTable = null;

function makeSincTable() {
  // A windowed sinc (Blackman) passing up to the 8000 Hz signal's own 4000 Hz.
  const table = new Float32Array(PHASES * TAPS);
  for (let ph = 0; ph < PHASES; ++ph) {
    const frac = ph / PHASES;
    for (let t = 0; t < TAPS; ++t) {
      const x = t - (TAPS / 2 - 1) - frac;
      const sinc = x === 0 ? 1 : Math.sin(Math.PI * x) / (Math.PI * x);
      const n = (x + TAPS / 2) / TAPS;
      const window = n <= 0 || n >= 1 ? 0 : 0.42 - 0.5 * Math.cos(2 * Math.PI * n) + 0.08 * Math.cos(4 * Math.PI * n);
      table[ph * TAPS + t] = sinc * window;
    }
  }
  return table;
}

class Player {
  constructor() { this.context = null; this.timer = null; this.sources = []; }
  async play(samples) {
    this.halt();
    if (!this.context) this.context = new AudioContext();
    await this.context.resume();
    if (!sincTable) sincTable = makeSincTable();
    this.samples = samples;
    this.rate = this.context.sampleRate;
    this.nextInput = 0;
    this.nextOutput = 0;
    this.when = this.context.currentTime + 0.1;
    this.schedule();
    this.timer = setInterval(() => this.schedule(), 500);
    ui.stop.disabled = false;
    document.body.dataset.playing = 'true';
  }
  schedule() {
    const cx = this.context;
    while (this.when - cx.currentTime < 4 && this.nextInput < this.samples.length) {
      const end = Math.min(this.samples.length, this.nextInput + CHUNK_SAMPLES);
      const outputEnd = Math.floor(end * this.rate / SAMPLE_RATE);
      const count = Math.max(outputEnd - this.nextOutput, 1);
      const buffer = cx.createBuffer(1, count, this.rate);
      this.resample(buffer.getChannelData(0), this.nextOutput);
      const source = cx.createBufferSource();
      source.buffer = buffer;
      source.connect(cx.destination);
      source.start(this.when);
      source.onended = () => { this.sources = this.sources.filter((s) => s !== source); };
      this.sources.push(source);
      this.when += count / this.rate;
      this.nextInput = end;
      this.nextOutput = outputEnd;
    }
    if (this.nextInput >= this.samples.length && this.sources.length === 0) this.stop();
  }
  resample(out, firstOutput) {
    const s = this.samples;
    const last = s.length - 1;
    const step = SAMPLE_RATE / this.rate;
    for (let j = 0; j < out.length; ++j) {
      const position = (firstOutput + j) * step;
      const base = Math.floor(position);
      const table = Math.min(Math.floor((position - base) * PHASES), PHASES - 1) * TAPS;
      let sum = 0;
      for (let t = 0; t < TAPS; ++t) {
        const i = base + t - (TAPS / 2 - 1);
        if (i >= 0 && i <= last) sum += sincTable[table + t] * (s[i] - 128);
      }
      out[j] = sum / 128;
    }
  }
  halt() {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    for (const source of this.sources) { try { source.stop(); } catch (e) { /* not started */ } }
    this.sources = [];
  }
  stop() {
    this.halt();
    ui.stop.disabled = true;
    delete document.body.dataset.playing;
  }
}

const player = new Player();
// For the page's tests: the player, whose resampler they measure.
window.quilloPlayer = player;

// ---- Results.
function replaceName(name, extension) {
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + extension;
}

// The link keeps its object URL until the next result replaces it, so a download that
// starts late still finds it.
function offerDownload(bytes, fileName, label) {
  if (state.downloadUrl) URL.revokeObjectURL(state.downloadUrl);
  state.downloadUrl = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  ui.download.href = state.downloadUrl;
  ui.download.download = fileName;
  ui.download.textContent = `${label} ${fileName} (${bytes.length} bytes)`;
  ui.download.hidden = false;
}

// The shift in the program's steps: the centre moves by trunc(Hz * 1024 / 8000) bins, so
// k steps are asked for with the smallest whole number of hertz that gives k.
function shiftHz() {
  const steps = Math.round((Number(ui.shift.value) || 0) / BIN_HZ);
  return Math.sign(steps) * Math.ceil(Math.abs(steps) * BIN_HZ);
}

function describeShift(result) {
  if (!result || result.kind !== 'packed' || result.header.mode !== 'N') {
    ui.shiftNote.textContent = result && result.kind === 'packed' ? 'a wide-band file cannot be shifted' : '';
    return;
  }
  const hz = shiftHz();
  const bins = Math.trunc(hz * 1024 / SAMPLE_RATE);
  const centre = result.header.centerBin + bins;
  ui.shiftNote.textContent = `${hz} Hz: ${bins} steps, centre ${carrierHz(centre)} Hz`;
}

// The report's text, with the band it suggests (if any) as a button that sets that band.
function showReport(text, s) {
  ui.info.textContent = '';
  const suggested = s && s.decision === DECISION.refused && s.suggestedHighHz > 0 ? `--band ${s.suggestedLowHz}-${s.suggestedHighHz}` : '';
  const at = suggested ? text.lastIndexOf(suggested) : -1;
  if (at < 0) {
    ui.info.textContent = text;
    return;
  }
  const button = document.createElement('button');
  button.type = 'button';
  button.id = 'suggestion';
  button.className = 'inline';
  button.textContent = suggested;
  button.setAttribute('aria-label', `Pack the band ${s.suggestedLowHz} to ${s.suggestedHighHz} Hz`);
  button.addEventListener('click', () => {
    setBandFields(s.suggestedLowHz, s.suggestedHighHz);
    applyBand();
  });
  ui.info.append(text.slice(0, at), button, text.slice(at + suggested.length));
}

function reportOf(result) {
  switch (result.kind) {
    case 'packed': return packedText(result.name, result.header, result.check);
    case 'band': return bandText(result.name, result.survey, result.packed?.length, result.dropped);
    default: return recordingText(result.name, result.survey, result.packed?.length, result.dropped);
  }
}

function showResult(result) {
  state.result = result;
  showReport(reportOf(result), result.kind === 'packed' ? null : result.survey);
  const recording = result.kind !== 'packed';
  for (const control of [ui.bandLow, ui.bandHigh, ui.bandPack]) control.disabled = !recording;
  ui.bandClear.disabled = result.kind !== 'band';
  const drawn = pictureOf(result);
  picture.draw(drawn);
  ui.canvas.setAttribute('aria-label', `Spectrum and waterfall: ${drawn.title}`);
  const narrowPacked = result.kind === 'packed' && result.header.mode === 'N';
  ui.shift.disabled = !narrowPacked;
  if (!narrowPacked) ui.shift.value = '0';
  describeShift(result);
  if (result.kind === 'packed') {
    state.samples = result.wav.subarray(HEADER_BYTES);
    offerDownload(result.wav, replaceName(result.name, '.WAV'), 'Download the unpacked');
  } else {
    state.samples = null;
    if (result.packed) {
      offerDownload(result.packed, replaceName(result.name, '.QLO'),
                    result.kind === 'band' ? `Download band ${result.band.low}-${result.band.high} Hz packed as` : 'Download the packed');
    } else {
      if (state.downloadUrl) URL.revokeObjectURL(state.downloadUrl);
      state.downloadUrl = null;
      ui.download.hidden = true;
    }
  }
  ui.play.disabled = false;
}

// A damaged packed file: what quillo info says of it, and nothing to unpack, as quillo
// unpack refuses it.
function showDamaged(result) {
  state.result = null;
  disableBand();
  ui.info.textContent = packedText(result.name, result.header, result.check);
  if (state.downloadUrl) URL.revokeObjectURL(state.downloadUrl);
  state.downloadUrl = null;
  ui.download.hidden = true;
  ui.play.disabled = true;
  ui.shift.disabled = true;
  picture.clear();
  showError(`${result.name}: ${checkPhrase(result.check)}; nothing unpacked`);
}

function finish(text) {
  state.busy = false;
  ui.progressLine.hidden = true;
  ui.status.textContent = text;
}

async function openFile(file) {
  if (!file) return;
  if (state.busy) {
    ui.status.textContent = `Still working on ${state.name}: try ${file.name} again when it is done`;
    return;
  }
  state.busy = true;
  player.stop();
  clearMessages();
  document.body.dataset.state = 'busy';
  ui.status.textContent = `Reading ${file.name}`;
  try {
    let blob = file;
    let converted = false;
    // The source's format for the footer: a classic recording, or one packed as it is,
    // is the classic format.
    let source = { rate: SAMPLE_RATE, bits: 8, coding: 1, channels: 1, converted: false };
    if (!/\.qlo$/i.test(file.name)) {
      const start = new Uint8Array(await file.slice(0, 65536).arrayBuffer());
      const { kind, format } = classifyWav(start, false);
      if (kind !== 'classic') {
        try {
          ui.status.textContent = `Decoding ${file.name}`;
          blob = (await convertRecording(file)).blob;
          converted = true;
          source = format ? { rate: format.sampleRate, bits: format.bits, coding: CODING_OF_TAG[format.formatTag] ?? 0,
                              channels: format.channels, converted: true } : null;
          ui.note.textContent = `${file.name} is not an 8-bit mono 8000 Hz recording: the browser ` +
            'decoded and converted it, so the bytes packed may differ from those the quillo program ' +
            'would pack from the same file.';
          ui.note.hidden = false;
        } catch (error) {
          // Not audio the browser knows either: packed as it is, as the program packs it.
          if (kind === 'convert') throw new Error(`${file.name}: the browser cannot decode this recording`);
        }
      }
    }
    state.file = blob;
    state.name = file.name;
    state.whole = null;
    disableBand();
    setBandFields('', '');
    const reply = await ask({ type: 'open', file: blob, name: file.name, converted, shift: 0, source,
                              modified: file.lastModified });
    ui.shift.value = '0';
    if (reply.result.damaged) {
      showDamaged(reply.result);
      finish('');
      return;
    }
    if (reply.result.kind === 'recording') state.whole = reply.result;
    showResult(reply.result);
    document.body.dataset.moduleBytes = String(reply.result.moduleBytes);
    document.body.dataset.state = 'done';
    finish(`${file.name}: done`);
  } catch (error) {
    state.result = null;
    state.whole = null;
    disableBand();
    ui.info.textContent = 'No file open.';
    ui.download.hidden = true;
    ui.play.disabled = true;
    ui.shift.disabled = true;
    finish('');
    showError(error.message);
  }
}

// ---- One band of the recording open now, typed or dragged across the picture.
function disableBand() {
  for (const control of [ui.bandLow, ui.bandHigh, ui.bandPack, ui.bandClear]) control.disabled = true;
}

function setBandFields(low, high) {
  ui.bandLow.value = String(low);
  ui.bandHigh.value = String(high);
}

// The band in the fields, checked as the command line checks --band, or a reason.
function bandOfFields() {
  const text = [ui.bandLow.value.trim(), ui.bandHigh.value.trim()];
  if (!text.every((t) => /^[0-9]+$/.test(t))) {
    return { problem: `a band needs its edges in whole hertz, such as 1440 and 1620, not '${text[0]}' and '${text[1]}'` };
  }
  const [low, high] = text.map(Number);
  if (high > TOP_HZ) return { problem: `band ${low}-${high} Hz lies outside 0 to ${TOP_HZ} Hz` };
  if (low >= high) return { problem: `band ${low}-${high} Hz is empty: its low edge must lie below its high edge` };
  return { low, high };
}

async function applyBand() {
  const whole = state.whole;
  if (!whole || state.busy) return;
  const band = bandOfFields();
  clearMessages();
  if (band.problem) {
    showError(band.problem);
    return;
  }
  state.busy = true;
  player.stop();
  document.body.dataset.state = 'busy';
  ui.status.textContent = `Packing ${whole.name}, band ${band.low}-${band.high} Hz`;
  try {
    const reply = await ask({ type: 'band', low: band.low, high: band.high });
    if (state.whole !== whole) return;
    const result = { ...reply.result, whole, powerSum: whole.powerSum, powerPeak: whole.powerPeak,
                     waterfall: whole.waterfall };
    showResult(result);
    document.body.dataset.state = 'done';
    const s = result.survey;
    finish(`${whole.name}, band ${band.low}-${band.high} Hz: ` +
           (result.packed ? `packed, the file keeps ${s.keptLowHz} to ${s.keptHighHz} Hz` : 'refused'));
  } catch (error) {
    finish('');
    showError(error.message);
  }
}

function clearBand() {
  if (!state.whole || state.busy) return;
  clearMessages();
  setBandFields('', '');
  showResult(state.whole);
  ui.status.textContent = `${state.whole.name}: the whole recording`;
}

// Dragging across the spectrum or the waterfall picks the band between the two points,
// in whole hertz, and packs it.
const drag = { start: null, pointer: null };

// The hertz under a pointer, or null outside the panels.
function hzAt(event, anywhere) {
  const rect = ui.canvas.getBoundingClientRect();
  const x = (event.clientX - rect.left) * 1000 / rect.width;
  const y = (event.clientY - rect.top) * 700 / rect.height;
  const box = layout.spectrum;
  const inside = x >= box.left && x <= right(box) &&
                 ((y >= box.top && y <= bottom(box)) || (y >= layout.waterfall.top && y <= bottom(layout.waterfall)));
  if (!inside && !anywhere) return null;
  return Math.min(Math.max(Math.round((x - box.left) * layout.topHz / box.width), 0), TOP_HZ);
}

function showPick(a, b) {
  if (a === null) {
    ui.pick.hidden = true;
    return;
  }
  const low = Math.min(a, b);
  const high = Math.max(a, b);
  const box = layout.spectrum;
  ui.pick.style.left = `${(xOfHz(low) / 1000) * 100}%`;
  ui.pick.style.width = `${((xOfHz(high) - xOfHz(low)) / 1000) * 100}%`;
  ui.pick.style.top = `${(box.top / 700) * 100}%`;
  ui.pick.style.height = `${((bottom(layout.waterfall) - box.top) / 700) * 100}%`;
  ui.pick.textContent = `${low} to ${high} Hz`;
  ui.pick.hidden = false;
}

ui.canvas.addEventListener('pointerdown', (event) => {
  if (!state.whole || state.busy || event.button !== 0) return;
  const hz = hzAt(event, false);
  if (hz === null) return;
  event.preventDefault();
  drag.start = hz;
  drag.pointer = event.pointerId;
  ui.canvas.setPointerCapture(event.pointerId);
  showPick(hz, hz);
});
ui.canvas.addEventListener('pointermove', (event) => {
  if (drag.start === null || event.pointerId !== drag.pointer) return;
  showPick(drag.start, hzAt(event, true));
});
ui.canvas.addEventListener('pointerup', (event) => {
  if (drag.start === null || event.pointerId !== drag.pointer) return;
  const end = hzAt(event, true);
  const start = drag.start;
  drag.start = null;
  showPick(null);
  // A click without a drag picks nothing.
  if (end === start) return;
  setBandFields(Math.min(start, end), Math.max(start, end));
  applyBand();
});
ui.canvas.addEventListener('pointercancel', () => { drag.start = null; showPick(null); });

let shiftTimer = null;
async function applyShift() {
  const result = state.result;
  if (!result || result.kind !== 'packed' || result.header.mode !== 'N') return;
  if (state.busy) { shiftTimer = setTimeout(applyShift, 200); return; }
  state.busy = true;
  player.stop();
  clearMessages();
  document.body.dataset.state = 'busy';
  const hz = shiftHz();
  try {
    const reply = await ask({ type: 'shift', shift: hz });
    result.wav = reply.wav;
    state.samples = reply.wav.subarray(HEADER_BYTES);
    offerDownload(reply.wav, replaceName(result.name, '.WAV'), `Download the unpacked (shift ${hz} Hz)`);
    document.body.dataset.state = 'done';
    finish(`${result.name}: unpacked with a shift of ${hz} Hz`);
  } catch (error) {
    finish('');
    showError(error.message);
  }
}

// ---- Input.
ui.file.addEventListener('change', () => openFile(ui.file.files[0]));
ui.shift.addEventListener('input', () => {
  describeShift(state.result);
  clearTimeout(shiftTimer);
  shiftTimer = setTimeout(applyShift, 400);
});
ui.shift.addEventListener('change', () => { clearTimeout(shiftTimer); applyShift(); });
ui.play.addEventListener('click', async () => {
  let samples = state.samples;
  if (!samples && state.file) samples = new Uint8Array(await state.file.slice(HEADER_BYTES).arrayBuffer());
  if (!samples || samples.length === 0) return;
  try {
    await player.play(samples);
  } catch (error) {
    showError(`cannot play: ${error.message}`);
  }
});
ui.stop.addEventListener('click', () => player.stop());
ui.bandPack.addEventListener('click', applyBand);
ui.bandClear.addEventListener('click', clearBand);
for (const field of [ui.bandLow, ui.bandHigh]) {
  field.addEventListener('keydown', (event) => { if (event.key === 'Enter') applyBand(); });
}

for (const type of ['dragenter', 'dragover']) {
  document.addEventListener(type, (event) => { event.preventDefault(); ui.drop.classList.add('dragging'); });
}
document.addEventListener('dragleave', (event) => {
  if (event.target === document.documentElement || !event.relatedTarget) ui.drop.classList.remove('dragging');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  ui.drop.classList.remove('dragging');
  const file = event.dataTransfer && event.dataTransfer.files[0];
  if (file) openFile(file);
});
window.addEventListener('pagehide', () => { if (state.downloadUrl) URL.revokeObjectURL(state.downloadUrl); });
