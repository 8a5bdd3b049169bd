// Writes the named seeds of every fuzz target: fuzz_make_seeds FOLDER makes
// FOLDER/<target>/<seed> for pack, unpack, name, cli and audio. The packed files in the unpack
// and cli seeds are what the program itself packs from the recordings made here.
// CI checks that the named seeds under fuzz/corpus/ are this program's output.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <sndfile.h>

#include "driver/program.h"
#include "format/crc32.h"
#include "format/footer.h"
#include "io/memory_file_system.h"
#include "kernels/kernels.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}
void putText(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// An 8-bit mono 8000 Hz recording: the 58-byte header (RIFF, an 18-byte fmt chunk, a
// fact chunk, the data chunk's header), then a sample per j from signal(j) + 128.
Bytes recording(std::int32_t count, const std::function<double(std::int32_t)>& signal) {
  Bytes b;
  putText(b, "RIFF");
  put32(b, static_cast<std::uint32_t>(50 + count));
  putText(b, "WAVEfmt ");
  put32(b, 18);
  put16(b, 1);
  put16(b, 1);
  put32(b, 8000);
  put32(b, 8000);
  put16(b, 1);
  put16(b, 8);
  put16(b, 0);
  putText(b, "fact");
  put32(b, 4);
  put32(b, static_cast<std::uint32_t>(count));
  putText(b, "data");
  put32(b, static_cast<std::uint32_t>(count));
  for (std::int32_t j = 0; j < count; ++j) {
    const double v = std::clamp(std::nearbyint(signal(j)) + 128.0, 0.0, 255.0);
    b.push_back(static_cast<std::uint8_t>(v));
  }
  return b;
}

double tone(std::int32_t j, double hz, double amplitude) {
  return amplitude * std::cos(2.0 * std::numbers::pi * hz * j / 8000.0);
}

// Noise limited to a band: tones 10 Hz apart with fixed pseudo-random phases.
std::function<double(std::int32_t)> band(double lowHz, double highHz, std::uint32_t seed);

// Noise in -1 ... 1 from a fixed seed.
struct Noise {
  std::uint32_t state;
  double next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state / 2147483648.0 - 1.0;
  }
};

std::function<double(std::int32_t)> band(double lowHz, double highHz, std::uint32_t seed) {
  Noise phaseNoise{seed};
  std::vector<double> phases;
  for (double f = lowHz; f <= highHz; f += 10.0) phases.push_back(std::numbers::pi * phaseNoise.next());
  return [=](std::int32_t j) {
    double v = 0.0;
    std::size_t k = 0;
    for (double f = lowHz; f <= highHz; f += 10.0, ++k) {
      v += std::cos(2.0 * std::numbers::pi * f * j / 8000.0 + phases[k]);
    }
    return 4.0 * v;
  };
}

// The eight parameter bytes of a synthetic recording (see syntheticRecording).
Bytes synthetic(std::uint32_t samples, std::uint32_t hz, std::uint8_t amplitude,
                std::uint8_t noise, std::uint8_t keying, std::uint8_t seed) {
  Bytes b;
  put16(b, samples - 10240);
  put16(b, hz - 20);
  b.insert(b.end(), {amplitude, noise, keying, seed});
  return b;
}

// A footer for `classic` by hand: `version`, the CRC of the classic part, then `fields`
// (each its tag, length and value already), closed by its own CRC, its length and magic.
Bytes footerFor(const Bytes& classic, std::uint16_t version, const std::vector<Bytes>& fields) {
  Bytes f;
  putText(f, "QLOF");
  put16(f, version);
  put16(f, quillo::footer::tagDataCrc);
  put16(f, 4);
  put32(f, quillo::crc32(classic.data(), classic.size()));
  for (const Bytes& field : fields) append(f, field);
  put32(f, quillo::crc32(f.data(), f.size()));
  put32(f, static_cast<std::uint32_t>(f.size() + 8));
  putText(f, "QLOF");
  return f;
}

Bytes field(std::uint16_t tag, const Bytes& value) {
  Bytes b;
  put16(b, tag);
  put16(b, static_cast<std::uint32_t>(value.size()));
  append(b, value);
  return b;
}

// The footer the command line writes for a 12 kHz 16-bit stereo source, mixed.
Bytes commandLineFooter(const Bytes& classic) {
  quillo::PackedFooter f;
  f.dataCrc = quillo::crc32(classic.data(), classic.size());
  f.source = quillo::SourceFormat{12000, 16, quillo::SourceEncoding::pcm, 2, 0, true};
  f.band = quillo::KeptBand{687, 734};
  f.sourceName = "keyed.wav";
  f.sourceTime = quillo::SourceTime{1700000000, 250000000};
  return quillo::encodeFooter(f);
}

// What the dialogue packs from a recording.
Bytes packed(const Bytes& wav) {
  quillo::MemoryFileSystem files;
  files.add("F.WAV", wav);
  std::istringstream in("F\n");
  std::ostringstream out, err;
  quillo::runProgram(in, out, err, files, quillo::bestKernels());
  const quillo::MemoryFile* file = files.find("F.QLO");
  if (!file) {
    std::cerr << "a seed recording did not pack:\n" << out.str();
    std::exit(1);
  }
  return file->bytes;
}

void write(const fs::path& folder, const std::string& name, const Bytes& bytes) {
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A recording in another format, written by libsndfile: `frames` frames of `channels`
// channels at `rate`, channel c a tone of 300 + 200 c Hz at `level` (1 is full scale),
// with `special` (a NaN, an infinity) in the middle frame when it is not 0.
void writeAudio(const fs::path& folder, const std::string& name, int format, int channels,
                int rate, sf_count_t frames, double level, double special = 0.0) {
  fs::create_directories(folder);
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open((folder / name).c_str(), SFM_WRITE, &info);
  if (!file) {
    std::cerr << "cannot write " << name << ": " << sf_strerror(nullptr) << "\n";
    std::exit(1);
  }
  // No PEAK chunk: it holds the time of writing.
  sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  std::vector<double> frame(static_cast<std::size_t>(channels));
  for (sf_count_t j = 0; j < frames; ++j) {
    for (int c = 0; c < channels; ++c) {
      frame[static_cast<std::size_t>(c)] =
          level * std::sin(2.0 * std::numbers::pi * (300.0 + 200.0 * c) * static_cast<double>(j) / rate);
    }
    if (special != 0.0 && j == frames / 2) frame[0] = special;
    sf_writef_double(file, frame.data(), 1);
  }
  sf_close(file);
}

// The audio front end's seeds: odd channel counts and rates, integer, float and
// compressed codings, values past full scale, a NaN and an infinity, no frames and one.
void writeAudioSeeds(const fs::path& audio) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  writeAudio(audio, "wav-s16-3ch-11025.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 11025, 1000, 0.5);
  writeAudio(audio, "wav-s24-48000.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000, 2000, 0.9);
  writeAudio(audio, "wav-s32-2ch-7999.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, 7999, 800, 0.3);
  writeAudio(audio, "wav-u8-8000.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, 3000, 0.4);
  writeAudio(audio, "wav-u8-2ch-8000.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 8000, 2000, 0.4);
  writeAudio(audio, "wav-float-5ch-22050.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 5, 22050, 300, 1.5);
  writeAudio(audio, "wav-float-nan.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, 200, 0.5, nan);
  writeAudio(audio, "wav-float-inf.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 16000, 200, 0.5, inf);
  writeAudio(audio, "wav-double-96000.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, 96000, 1500, 0.7);
  writeAudio(audio, "wav-silent-12000.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 12000, 1000, 0.0);
  writeAudio(audio, "wav-ulaw-8000.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 8000, 1600, 0.6);
  writeAudio(audio, "wav-alaw-2ch-8000.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, 2, 8000, 800, 0.6);
  writeAudio(audio, "wav-ima-adpcm-11025.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 11025, 2000, 0.6);
  writeAudio(audio, "wav-ms-adpcm-2ch-8000.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 2, 8000, 1000, 0.6);
  writeAudio(audio, "wav-gsm-8000.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1, 8000, 1600, 0.6);
  writeAudio(audio, "wavex-s16-7ch-8000.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 7, 8000, 300, 0.5);
  writeAudio(audio, "rf64-s16-44100.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 1, 44100, 2000, 0.5);
  writeAudio(audio, "w64-s16-2ch-32000.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, 32000, 1000, 0.5);
  writeAudio(audio, "aiff-s8-22050.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 1, 22050, 3000, 0.8);
  writeAudio(audio, "au-s16-3ch-16000.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 3, 16000, 800, 0.5);
  writeAudio(audio, "caf-float-48000.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 1, 48000, 1500, 0.5);
  writeAudio(audio, "flac-s16-6ch-44100.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 6, 44100, 500, 0.5);
  writeAudio(audio, "wav-s16-one-frame.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 1, 0.5);
  writeAudio(audio, "wav-s16-no-frames.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0, 0.5);
  writeAudio(audio, "wav-s16-3999.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 3999, 500, 0.5);
  writeAudio(audio, "wav-s16-384000.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 384000, 4000, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_make_seeds FOLDER\n";
    return 2;
  }
  const fs::path root = argv[1];

  // Recordings: a keyed narrow band, wide bands of each factor, and each refusal.
  const Bytes keyed = recording(12288, [](std::int32_t j) { return tone(j, 710, 100); });
  const Bytes wide2 = recording(12288, band(650, 1500, 777));
  const Bytes wide3 = recording(12288, band(500, 1200, 778));
  const Bytes wide4 = recording(12288, band(300, 850, 779));
  Noise noise{12345};
  const Bytes hiss = recording(12288, [&](std::int32_t) { return 100.0 * noise.next(); });
  const Bytes silence = recording(11000, [](std::int32_t) { return 0.0; });
  const Bytes shortOne = recording(5000, [](std::int32_t j) { return tone(j, 710, 100); });
  const Bytes high = recording(12288, [](std::int32_t j) { return tone(j, 3000, 100); });
  const Bytes outside = recording(12288, [](std::int32_t j) { return tone(j, 600, 100) + tone(j, 3000, 30); });

  // pack: mode byte (bit 0 synthetic, bits 1-3 the fault), the fault's position, then
  // the synthetic parameters or the recording.
  const fs::path pack = root / "pack";
  auto packSeed = [&](std::uint8_t mode, std::uint32_t where, const Bytes& rest) {
    Bytes b{mode};
    put16(b, where);
    append(b, rest);
    return b;
  };
  write(pack, "synthetic-keyed", packSeed(1, 0, synthetic(12000, 710, 100, 8, 200, 1)));
  write(pack, "synthetic-low", packSeed(1, 0, synthetic(10240, 300, 60, 4, 255, 2)));
  write(pack, "synthetic-high", packSeed(1, 0, synthetic(14335, 1900, 126, 2, 255, 3)));
  write(pack, "synthetic-disk-full", packSeed(1 | 4 << 1, 300, synthetic(12000, 710, 100, 8, 200, 1)));
  write(pack, "synthetic-read-error", packSeed(1 | 5 << 1, 11000, synthetic(12000, 710, 100, 8, 200, 1)));
  write(pack, "synthetic-read-error-later", packSeed(1 | 6 << 1, 5000, synthetic(12000, 710, 100, 8, 200, 1)));
  write(pack, "raw-keyed", packSeed(0, 0, keyed));
  write(pack, "raw-wide-2", packSeed(0, 0, wide2));
  write(pack, "raw-wide-3", packSeed(0, 0, wide3));
  write(pack, "raw-wide-4", packSeed(0, 0, wide4));
  write(pack, "raw-wide-disk-full", packSeed(4 << 1, 3000, wide2));
  write(pack, "raw-hiss", packSeed(0, 0, hiss));
  write(pack, "raw-silence", packSeed(0, 0, silence));
  write(pack, "raw-short", packSeed(0, 0, shortOne));
  write(pack, "raw-high", packSeed(0, 0, high));
  write(pack, "raw-outside", packSeed(0, 0, outside));

  // unpack: reply length, fault, two fault positions, the reply, the packed file.
  const fs::path unpack = root / "unpack";
  auto unpackSeed = [&](const std::string& reply, std::uint8_t fault, std::uint32_t fullAt,
                        std::uint32_t errorAt, const Bytes& file) {
    Bytes b{static_cast<std::uint8_t>(reply.size())};
    b.push_back(fault);
    put16(b, fullAt);
    put16(b, errorAt);
    putText(b, reply);
    append(b, file);
    return b;
  };
  const Bytes narrowPacked = packed(keyed);
  const Bytes widePacked = packed(wide2);
  Bytes wideThree = widePacked;
  wideThree[63] = '3';
  Bytes wideFour = widePacked;
  wideFour[63] = '4';
  write(unpack, "narrow-no-shift", unpackSeed("", 0, 0, 0, narrowPacked));
  write(unpack, "narrow-shift-500", unpackSeed("500", 0, 0, 0, narrowPacked));
  write(unpack, "narrow-shift-down", unpackSeed("-300", 0, 0, 0, narrowPacked));
  write(unpack, "narrow-shift-bad", unpackSeed("9999", 0, 0, 0, narrowPacked));
  write(unpack, "narrow-disk-full", unpackSeed("", 5, 4000, 0, narrowPacked));
  write(unpack, "narrow-read-error", unpackSeed("", 6, 0, 200, narrowPacked));
  write(unpack, "wide-2", unpackSeed("", 0, 0, 0, widePacked));
  write(unpack, "wide-3", unpackSeed("", 0, 0, 0, wideThree));
  write(unpack, "wide-4", unpackSeed("", 0, 0, 0, wideFour));
  write(unpack, "wide-both-faults", unpackSeed("", 7, 9000, 3000, widePacked));
  write(unpack, "header-only", unpackSeed("", 0, 0, 0, Bytes(narrowPacked.begin(), narrowPacked.begin() + 71)));
  // With footers: as the command line writes them, of a later version with fields this
  // reader does not know, cut short, and with crafted lengths.
  Bytes narrowFooter = narrowPacked;
  append(narrowFooter, commandLineFooter(narrowPacked));
  Bytes wideNewer = widePacked;
  Bytes longSource;
  put32(longSource, 48000);
  for (std::uint32_t v : {24u, 10u, 6u, 2u, 0x8001u, 7u}) put16(longSource, v);
  append(wideNewer, footerFor(widePacked, 9, {field(0x4242, text("later")), field(2, longSource),
                                              field(0xFFFF, {})}));
  Bytes cutFooter(narrowFooter.begin(), narrowFooter.end() - 30);
  Bytes badLength = narrowFooter;
  badLength[badLength.size() - 8] = 0xFF;
  badLength[badLength.size() - 7] = 0xFF;
  Bytes badField = narrowPacked;
  append(badField, footerFor(narrowPacked, 1, {Bytes{3, 0, 0xF0, 0xFF, 1, 2}}));
  write(unpack, "footer-narrow", unpackSeed("", 0, 0, 0, narrowFooter));
  write(unpack, "footer-wide-newer", unpackSeed("", 0, 0, 0, wideNewer));
  write(unpack, "footer-cut", unpackSeed("", 0, 0, 0, cutFooter));
  write(unpack, "footer-bad-length", unpackSeed("", 0, 0, 0, badLength));
  write(unpack, "footer-bad-field", unpackSeed("", 0, 0, 0, badField));

  // capi: flags (bit 0 a band, bit 1 the footer, bit 2 bare samples), the band's edges,
  // then the recording, the samples or a packed file.
  const fs::path capi = root / "capi";
  auto capiSeed = [&](std::uint8_t flags, std::uint32_t low, std::uint32_t high, const Bytes& rest) {
    Bytes b{flags};
    put16(b, low);
    put16(b, high);
    append(b, rest);
    return b;
  };
  const Bytes busy = recording(12288, [](std::int32_t j) {
    return tone(j, 1000, 60) + tone(j, 1530, 30) + tone(j, 350, 15) + tone(j, 2500, 20);
  });
  write(capi, "band-narrow", capiSeed(3, 1500, 1560, busy));
  write(capi, "band-wide", capiSeed(3, 300, 1800, busy));
  write(capi, "band-high", capiSeed(1, 2470, 2530, busy));
  write(capi, "band-mirror", capiSeed(1, 3900, 4000, busy));
  write(capi, "band-too-wide", capiSeed(1, 1500, 2600, busy));
  write(capi, "band-backwards", capiSeed(1, 2000, 1000, busy));
  write(capi, "band-too-weak", capiSeed(3, 1200, 1300, silence));
  write(capi, "band-samples", capiSeed(5, 650, 770, Bytes(keyed.begin() + 58, keyed.end())));
  write(capi, "plain-keyed", capiSeed(2, 0, 0, keyed));
  write(capi, "plain-outside", capiSeed(0, 0, 0, outside));
  write(capi, "plain-hiss", capiSeed(0, 0, 0, hiss));
  write(capi, "packed-narrow-footer", narrowFooter);
  write(capi, "packed-wide", widePacked);

  // name: what is typed at the prompt.
  const fs::path name = root / "name";
  write(name, "plain", text("A\n"));
  write(name, "dotted", text("B.QLO\n"));
  write(name, "both", text("C.WAV\n"));
  write(name, "blank", text("\n"));
  write(name, "long", text(std::string(80, 'x') + ".WAV\n"));

  // cli: faults and terminal, two fault positions, the file count, the files (odd kind
  // byte: synthetic parameters; even: length and bytes), then the words.
  const fs::path cliFolder = root / "cli";
  auto raw = [](const Bytes& file) {
    Bytes b{0};
    put16(b, static_cast<std::uint32_t>(file.size()));
    append(b, file);
    return b;
  };
  auto cliSeed = [&](std::uint8_t flags, std::uint32_t fullAt, std::uint32_t errorAt,
                     const std::vector<Bytes>& files, const std::string& words) {
    Bytes b{flags};
    put16(b, fullAt);
    put16(b, errorAt);
    b.push_back(static_cast<std::uint8_t>(files.size()));
    for (const Bytes& file : files) append(b, file);
    putText(b, words);
    return b;
  };
  Bytes keyedSynthetic{1};
  append(keyedSynthetic, synthetic(12000, 710, 100, 8, 200, 1));
  write(cliFolder, "pack", cliSeed(0, 0, 0, {keyedSynthetic}, "pack\na.wav"));
  write(cliFolder, "pack-output", cliSeed(0, 0, 0, {raw(shortOne), raw(narrowPacked), keyedSynthetic},
                                          "pack\n-o\nout.QLO\nd.x/b"));
  write(cliFolder, "pack-many", cliSeed(8, 0, 0, {raw(wide2), raw(narrowPacked), raw(hiss), keyedSynthetic},
                                        "pack\n-q\na.wav\nd.x/b\n.c\nmissing"));
  write(cliFolder, "pack-disk-full", cliSeed(1, 500, 0, {keyedSynthetic}, "pack\na.wav"));
  write(cliFolder, "pack-read-error", cliSeed(2, 0, 11000, {keyedSynthetic}, "pack\na.wav"));
  write(cliFolder, "pack-read-error-later", cliSeed(4, 0, 100, {keyedSynthetic}, "pack\na.wav"));
  write(cliFolder, "unpack", cliSeed(0, 0, 0, {raw(wide2), raw(narrowPacked)}, "unpack\n--shift\n500\na.QLO"));
  write(cliFolder, "unpack-wide", cliSeed(0, 0, 0, {raw(keyed), raw(widePacked)}, "unpack\n--\na.QLO"));
  write(cliFolder, "unpack-shift-equals", cliSeed(0, 0, 0, {raw(keyed), raw(keyed), raw(narrowPacked)},
                                                  "unpack\nd.x/b\n--shift=-200\n-o\nx.WAV"));
  write(cliFolder, "unpack-disk-full", cliSeed(1, 3000, 0, {raw(keyed), raw(narrowPacked)}, "unpack\na.QLO"));
  write(cliFolder, "info", cliSeed(0, 0, 0, {raw(keyed), raw(narrowPacked)}, "info\na.wav\na.QLO"));
  write(cliFolder, "info-json", cliSeed(8, 0, 0, {raw(outside), raw(widePacked), raw(silence)},
                                        "info\n--json\na.wav\na.QLO\nd.x/b"));
  // Packed files with footers: unpacked in the source's format and exactly, salvaged when
  // cut, and checked by info.
  const Bytes cutBody(narrowFooter.begin(), narrowFooter.begin() + 300);
  write(cliFolder, "unpack-footer", cliSeed(0, 0, 0, {raw(keyed), raw(narrowFooter)}, "unpack\na.QLO"));
  write(cliFolder, "unpack-footer-exact",
        cliSeed(0, 0, 0, {raw(keyed), raw(narrowFooter)}, "unpack\n--exact\na.QLO"));
  write(cliFolder, "unpack-salvage", cliSeed(0, 0, 0, {raw(keyed), raw(cutBody)}, "unpack\n--salvage\na.QLO"));
  write(cliFolder, "info-checksum",
        cliSeed(0, 0, 0, {raw(keyed), raw(narrowFooter), raw(narrowPacked), raw(wideNewer)},
                "info\n--require-checksum\na.QLO\nd.x/b\n.c"));
  write(cliFolder, "usage", cliSeed(0, 0, 0, {}, "pack\n--shift\n5"));
  write(cliFolder, "help", cliSeed(0, 0, 0, {}, "--help"));
  write(cliFolder, "version", cliSeed(0, 0, 0, {}, "-V"));

  writeAudioSeeds(root / "audio");
  return 0;
}
