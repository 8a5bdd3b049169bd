/*
 * Turns message ids, numbers and format descriptions into the English text of the command line.
 * The wording stands in one constant table, indexed directly by the numeric value of a Say, and a
 * compile-time check ties the order of the table to the enum. sayText fetches an entry, say fills
 * its {} places from left to right, and the phrase builders below assemble longer texts by calling
 * say again and again. Punctuation and spacing come mostly from entries such as partSeparator and
 * wordSeparator, so a change of wording there reaches several phrases. Nothing here prints or
 * keeps state: the results are returned as strings.
 */
#include "cli/cli_messages.h"

#include <cstdio>

#include "format/sampling.h"

namespace quillo::cli {

namespace {

// The catalogue, in the order of the entries.
struct Entry {
  // Read by inOrder alone. Lookups go by position and never compare it, so its whole use is to
  // prove at compile time that the row stands where its id says.
  Say id;
  // Each {} takes the next item of the call. The places carry no numbers, so a rewording must keep
  // them in the order in which the callers pass their items.
  std::string_view text;
};

// A new row goes to the same position its id has in Say. The rows progress, writingProgress and
// wipe start with a carriage return and the terminal's erase-line sequence, so the new text
// replaces the line on which the cursor stands instead of adding one.
constexpr Entry catalogue[] = {
    {Say::usageError, "quillo: {} (see quillo --help)"},
    {Say::versionLine, "quillo {}"},
    {Say::fileError, "quillo: {}: {}"},
    {Say::usage,
     "Usage:\n"
     "  quillo                        the classic dialogue: asks for a name\n"
     "  quillo pack [-o OUT] [-f] [-q] [--channel N] [--band LO-HI] [--raw]\n"
     "              [--plot PIC] [--jobs N] FILE...\n"
     "                                pack each recording into a .QLO file\n"
     "  quillo unpack [-o OUT] [-f] [-q] [--shift HZ] [--rate HZ] [--bits 8|16]\n"
     "                [--exact] [--salvage] FILE...\n"
     "                                rebuild a .WAV file from each .QLO file\n"
     "  quillo info [-q] [--json] [--channel N] [--band LO-HI] [--raw]\n"
     "              [--require-checksum] [--plot PIC] [--jobs N] FILE...\n"
     "                                show what the survey finds in a recording,\n"
     "                                or what a .QLO file holds\n"
     "  quillo --help | -h            this text\n"
     "  quillo --version | -V         the version\n"
     "\n"
     "FILE - (or /dev/stdin) reads standard input.\n"
     "\n"
     "Options:\n"
     "  -o, --output OUT  the result's name (one FILE only); a folder (ending in /,\n"
     "                    or one that exists) for each result under its usual name;\n"
     "                    or - (or /dev/stdout) for standard output. By default the\n"
     "                    result goes beside FILE, its last extension replaced by\n"
     "                    .QLO or .WAV (to standard output for FILE -)\n"
     "  -f, --force       replace an existing result (in one step, once the new one\n"
     "                    is complete)\n"
     "  -q, --quiet       report only errors\n"
     "  --channel N       take channel N (from 1) of a recording; by default the\n"
     "                    channels are mixed\n"
     "  --band LO-HI      keep only LO to HI Hz (whole hertz, 0 to 4000): the\n"
     "                    recording is band-passed to it and packed as the band\n"
     "                    plans it\n"
     "  --jobs N          survey on N threads (1 to 64; default the cores\n"
     "                    available); every N gives the same bytes and lines\n"
     "  --raw             take any file as a classic recording: 58 header bytes,\n"
     "                    then 8-bit samples\n"
     "  --shift HZ        move a narrow-band signal by HZ (default 0), rounded to\n"
     "                    the nearest step of 7.8125 Hz; the new centre must stay\n"
     "                    at 0 Hz or above and below 4000 Hz\n"
     "  --rate HZ         write the rebuilt signal resampled to HZ (4000 to 384000;\n"
     "                    with --bits alone, the recording's own rate or 8000)\n"
     "  --bits 8|16       write it in that sample size (with --rate alone, the\n"
     "                    recording's own width or 16); with neither, a recording\n"
     "                    that was converted comes back in its own format\n"
     "  --exact           the exact restoration: 8000 Hz 8-bit, the packed header\n"
     "  --salvage         rebuild what a damaged .QLO file still holds\n"
     "  --require-checksum  a .QLO file without a checksum fails info\n"
     "  --json            one JSON object per file, failures included\n"
     "  --plot PIC        draw the spectrum and waterfall the survey saw into PIC\n"
     "                    (.png or .svg; one FILE only); with pack, while packing\n"
     "  -h, --help        this text\n"
     "  -V, --version     the version\n"
     "Short options bundle (-qf, -qo OUT, -oOUT).\n"
     "\n"
     "A recording that is not 8-bit mono PCM at 8000 Hz (other rates, sample sizes,\n"
     "channels, WAV with extra chunks, FLAC, ...) is converted as it is packed.\n"
     "A result is never overwritten without -f and appears only when complete.\n"
     "A .QLO file is checked before it is unpacked; a damaged one is refused.\n"
     "Exit status: 0 every file done; 1 some recording refused by the survey, or a\n"
     "damaged file salvaged, and nothing failed; 2 any other failure.\n"},
    {Say::noCommand, "no command given"},
    {Say::unknownOption, "unknown option '{}'"},
    {Say::unknownCommand, "unknown command '{}'"},
    {Say::optionNotForCommand, "option '{}' does not belong to '{}'"},
    {Say::optionTakesNoValue, "option '{}' takes no value"},
    {Say::optionNeedsValue, "option '{}' needs a value"},
    {Say::optionNeedsValueNotOption, "option '{}' needs a value, not the option '{}'"},
    {Say::optionGivenTwice, "option '{}' given twice"},
    {Say::optionNeedsFileName, "option '{}' needs a file name"},
    {Say::optionNeedsNumber, "option '{}' needs a whole number, not '{}'"},
    {Say::channelFromOne, "option '--channel' counts channels from 1"},
    {Say::jobsRange, "option '--jobs' takes {} to {} threads"},
    {Say::rateRange, "option '--rate' takes {} to {} Hz"},
    {Say::bitsChoice, "option '--bits' takes 8 or 16"},
    {Say::noFileGiven, "no file given to '{}'"},
    {Say::outputOfOneFile, "option '-o' names the result of one file only"},
    {Say::plotOfOneFile, "option '--plot' draws the picture of one file only"},
    {Say::inputTwice, "standard input (-) can be read once only"},
    {Say::alreadyExists, "{} already exists, not overwritten"},
    {Say::cannotOpen, "cannot open: {}"},
    {Say::cannotCreate, "cannot create {}: {}"},
    {Say::cannotWrite, "cannot write {} (disk full?)"},
    {Say::cannotWriteBecause, "cannot write {}: {}"},
    {Say::readError, "read error in {}"},
    {Say::cannotDraw, "cannot draw {}: {}"},
    {Say::drawCrashed, "the drawing library crashed ({}; out of memory?)"},
    {Say::malformedWav, "malformed WAV ({})"},
    {Say::outOfMemory, "out of memory"},
    {Say::systemRefused, "the system refused a thread or a lock: {}"},
    {Say::endOfFile, "end of file in {} where more data was expected"},
    {Say::channelOfMono, "channel {} was asked for, but the recording has 1 channel"},
    {Say::packedExtension, ".QLO"},
    {Say::unpackedExtension, ".WAV"},
    {Say::noSpool, "cannot make a temporary file in {}: {}"},
    {Say::noStandardInput, "standard input cannot be read here"},
    {Say::inputIsTerminal,
     "standard input is a terminal; pipe a recording in (sox ... -t wav - | quillo pack -) "
     "or name a file"},
    {Say::spoolFull, "cannot keep standard input in a temporary file: {}"},
    {Say::noStandardOutput, "standard output cannot be written here"},
    {Say::outputIsTerminal,
     "binary data is not written to a terminal; redirect it (> NAME) or pipe it (| aplay)"},
    {Say::inputHasNoName, "standard input has no name to give its result in a folder; use -o NAME"},
    {Say::wrongExtension,
     "{} would hold {}: give it the extension {} (any case) or none, or convert the result "
     "with another program"},
    {Say::packedKind, "a packed file"},
    {Say::wavKind, "WAV audio"},
    {Say::resultIsFolder, "{} is a folder, not replaced"},
    {Say::alreadyPacked, "already packed; use quillo unpack"},
    {Say::notARecording,
     "not a recording quillo reads (use --raw to pack any bytes as 8-bit samples)"},
    {Say::standardInputName, "standard input"},
    {Say::standardOutputName, "standard output"},
    {Say::spooledResult, "the spooled result"},
    {Say::noHeader, "too short to pack (no {}-byte header)"},
    {Say::tooShort, "too short to pack ({} samples; at least 10 blocks of {} are needed)"},
    {Say::tooLong, "too long to pack (more than {} samples)"},
    {Say::noSignal, "no signal to pack"},
    {Say::strongOutside, "strong signal at {} Hz outside the passband {} to {} Hz, cannot pack"},
    {Say::tooWide, "bandwidth {} %, too wide to pack"},
    {Say::aboveLimit, "passband {} to {} Hz reaches above 2000 Hz, too wide to pack"},
    {Say::narrowPlan, "narrow band at {} Hz, factor {}"},
    {Say::narrowMovedPlan, "narrow band at {} Hz moved to {} Hz, factor {}"},
    {Say::widePlan, "wide band, factor {}"},
    {Say::resultLine, "{} -> {}: {}"},
    {Say::partSeparator, ", "},
    {Say::wordSeparator, " "},
    {Say::sizeChange, "{} -> {} bytes"},
    {Say::sizeBytes, "{} bytes"},
    {Say::convertedFrom, "converted from {}"},
    {Say::writtenAt, "written at {} Hz {}-bit"},
    {Say::unknownPackMode, "not a packed file (unknown pack mode)"},
    {Say::endsInHeader, "not a packed file (it ends inside its header)"},
    {Say::badWideFactor, "damaged packed file (invalid wide-band factor)"},
    {Say::badNarrowFactor, "damaged packed file (narrow-band factor {} outside {} to {})"},
    {Say::illegalShift, "a shift of {} Hz moves the centre from {} Hz to {} Hz: the centre must "
         "stay at 0 Hz or above and below 4000 Hz"},
    {Say::wideShift, "a wide-band file cannot be shifted"},
    {Say::shiftRounded, "shift {} Hz rounded to {} Hz, the nearest whole number of 7.8125 Hz steps"},
    {Say::converting, "Converting {} to {} Hz 8-bit mono"},
    {Say::convertingChannel, "Converting {}, to {} Hz 8-bit mono"},
    {Say::rate, "{} Hz"},
    {Say::bitsWide, "{}-bit"},
    {Say::floating, "float"},
    {Say::muLaw, "mu-law"},
    {Say::aLaw, "A-law"},
    {Say::adpcm, "ADPCM"},
    {Say::formatTag, "format 0x{}"},
    {Say::mono, "mono"},
    {Say::stereo, "stereo"},
    {Say::manyChannels, "{}-channel"},
    {Say::channelTaken, ", channel {}"},
    {Say::progress, "\r\x1b[K{}: surveying {}"},
    {Say::progressOf, "{} of {} ({} %), {} left"},
    {Say::writingProgress, "\r\x1b[K{}: writing ({} %), {} left"},
    {Say::wipe, "\r\x1b[K"},
    {Say::seconds, "{} s"},
    {Say::clockTime, "{}:{}:{}"},
    {Say::pictureNarrow, "narrow band"},
    {Say::pictureWide, "wide band"},
    {Say::pictureRefused, "refused: {}"},
    {Say::picturePackedNarrow, "packed narrow band"},
    {Say::picturePackedWide, "packed wide band"},
    {Say::kindRecording, "recording"},
    {Say::kindPacked, "packed"},
    {Say::modeNarrow, "narrow"},
    {Say::modeWide, "wide"},
    {Say::decisionRefused, "refused"},
    {Say::infoIndent, "\n  "},
    {Say::recordingLine, "{}: recording, {} samples ({}) taken at {} Hz"},
    {Say::convertedRecordingLine,
     "{}: recording, {} taken at {} Hz, {} samples once converted to {} Hz"},
    {Say::maxStepLine, "largest step between samples {}"},
    {Say::bandLine, "passband {} to {} Hz, peak at {} Hz, max RMS at {} Hz, bandwidth {} %"},
    {Say::packsAs, "packs as {} into {} bytes"},
    {Say::refusedLine, "refused: {}"},
    {Say::packedLine, "{}: packed, {}"},
    {Say::packedSizeLine, "{} samples ({}), unpacks to {} bytes"},
    {Say::sourceHeader, "source header: {} Hz, {}-bit, {} {}"},
    {Say::oneChannel, "channel"},
    {Say::channels, "channels"},
    {Say::noSourceHeader, "source header: not a RIFF/WAVE header"},
    {Say::exactNotResampled, "option '--exact' cannot be used with '--rate' or '--bits'"},
    {Say::floatWord, " float"},
    {Say::writtenAsSource, "written as the source was, at {} Hz {}-bit"},
    {Say::checksumOk, "checksum ok"},
    {Say::noChecksum, "no checksum (written by the dialogue or another program)"},
    {Say::checksumRequired,
     "no checksum (written by the dialogue or another program), and --require-checksum asks for one"},
    {Say::truncatedBody, "truncated: the file ends at byte {} of the {} its header asks for, at {} of {}"},
    {Say::truncatedHeader, "truncated: the file ends at byte {}, inside its header"},
    {Say::checksumMismatch,
     "checksum mismatch: the bytes before the footer are not those it was written with"},
    {Say::footerDamaged, "footer damaged: {}"},
    {Say::footerBadLength, "its length is impossible"},
    {Say::footerBadStart, "it does not begin where its length says"},
    {Say::footerBadChecksum, "its own checksum does not match"},
    {Say::footerBadVersion, "its version is 0"},
    {Say::footerBadField, "a field is malformed"},
    {Say::footerNoDataChecksum, "it holds no checksum of the data"},
    {Say::footerUnterminated, "the file ends inside it"},
    {Say::footerMisplaced, "it does not follow the classic trailer"},
    {Say::notPackedLayout, "not a packed file (its header gives no layout)"},
    {Say::damagedRefused, "{}; nothing written (--salvage rebuilds what can be read)"},
    {Say::salvagedLine,
     "salvaged into {}: {} of {} samples ({} of {}) rebuilt from a damaged file ({}); it may hold damage"},
    {Say::damageTruncated, "truncated"},
    {Say::damageMismatch, "checksum mismatch"},
    {Say::damageFooter, "footer damaged"},
    {Say::checkOk, "ok"},
    {Say::checkNone, "none"},
    {Say::checkTruncated, "truncated"},
    {Say::checkMismatch, "mismatch"},
    {Say::checkFooterDamaged, "footer damaged"},
    {Say::sourceLine, "source before packing: {}"},
    {Say::notConverted, ", packed as it was"},
    {Say::mixed, ", mixed"},
    {Say::bandKeptLine, "band kept {} to {} Hz"},
    {Say::packedFromLine, "packed from {}"},
    {Say::modifiedLine, "source modified {}"},
    {Say::utcTime, "{} UTC"},
    {Say::codingUnknown, "unknown coding"},
    {Say::codingPcm, "PCM"},
    {Say::codingGsm, "GSM 6.10"},
    {Say::codingMpeg, "MPEG audio"},
    {Say::codingVorbis, "Vorbis"},
    {Say::codingOpus, "Opus"},
    {Say::codingFlac, "FLAC"},
    {Say::codingAlac, "ALAC"},
    {Say::codingNumber, "coding {}"},
    {Say::summary, "quillo: {} files: {} {}, {} refused, {} failed; {} bytes in, {} bytes out"},
    {Say::wordPacked, "packed"},
    {Say::wordUnpacked, "unpacked"},
    {Say::interrupted, "interrupted; nothing was written for it"},
    {Say::bandNotWholeHertz, "--band needs LO-HI in whole hertz, as in --band 1440-1620, not '{}'"},
    {Say::bandOutside, "band {}-{} Hz lies outside 0 to 4000 Hz"},
    {Say::bandEmpty, "band {}-{} Hz is empty: its low edge must lie below its high edge"},
    {Say::bandName, "band {}-{} Hz"},
    {Say::bandTooWide, "band {}-{} Hz reaches above 2000 Hz and is too wide for narrow band (at most 1000 Hz wide there), cannot pack"},
    {Say::bandMirror, "band {}-{} Hz reaches above 2000 Hz, and packed narrow at factor {} the mirror image of a signal in it would stay only {} dB below it, cannot pack (a narrower band packs at a higher factor)"},
    {Say::bandTooWeak, "nothing in the band {}-{} Hz stands above the rounding of the 8-bit samples ({} steps rms), too weak to pack"},
    {Say::bandAsked, "band {}-{} Hz asked for"},
    {Say::bandRms, ", {} steps rms in it"},
    {Say::suggestBand, "try --band {}-{} to keep the signal at {} Hz"},
    {Say::clauseSeparator, "; "},
    {Say::droppedList, "dropped: {}"},
    {Say::droppedHum, "hum at {} Hz ({} dB)"},
    {Say::droppedSignal, "a signal at {} Hz ({} dB)"},
    {Say::droppedSignals, "signals at {} Hz ({} dB)"},
    {Say::droppedMore, "{} Hz ({} dB)"},
    {Say::fewLevels, "the 8-bit samples leave the noise at {} steps rms: weak signals drown in the rounding"},
    {Say::silentRecording, "too weak to pack: every sample is the same, no signal at all"},
    {Say::nearSilence, "too weak to pack: {} steps rms, near silence"},
    {Say::humStrongest, "hum at {} Hz is the strongest signal (the passband {} to {} Hz holds it), cannot pack"},
    {Say::outsideSignal, "a signal at {} Hz ({} dB) stands outside the passband {} to {} Hz, cannot pack"},
    {Say::outsideBurst, "a burst at {} Hz ({} dB) stands outside the passband {} to {} Hz, cannot pack"},
    {Say::outsideHum, "hum at {} Hz ({} dB) stands outside the passband {} to {} Hz, cannot pack"},
    {Say::bandOfPacked, "--band applies to recordings; a packed file keeps the band it was packed with"},
};

// Walks the table once, comparing each id with its own position. It is constexpr so that the
// assertion below can run it during the build, at no cost to the program.
constexpr bool inOrder() {
  std::size_t index = 0;
  for (const Entry& entry : catalogue) {
    // The comparison uses the old index and then advances it. If two neighbours are swapped, say
    // ids 4 and 3 at positions 3 and 4, the walk stops at position 3 with false.
    if (static_cast<std::size_t>(entry.id) != index++) return false;
  }
  // After the loop, index is the number of rows. This catches a table that is in order but stops
  // early: with its last row gone, index equals the value of bandOfPacked and not one more. The id
  // named here has to be the last of Say, so it changes when an entry is appended.
  return index == static_cast<std::size_t>(Say::bandOfPacked) + 1;
}
// sayText indexes without a bounds check and relies on this. A missing, doubled or misplaced row
// stops the build instead of showing a wrong message.
static_assert(inOrder(), "every entry once, in the order of Say");


// Describes how the samples are stored, for conversionPhrase. 16-bit integers give "16-bit",
// 32-bit floats "32-bit float", and mu-law without a stated width just "mu-law". The result can be
// empty, which the caller has to allow for.
std::string sampleWords(const AudioFormat& format) {
  // A width of 0 or less counts as not stated and adds no words, so "0-bit" is never shown.
  const std::string bits =
      format.bitsPerSample > 0 ? say(Say::bitsWide, {format.bitsPerSample}) : std::string();
  // Puts the separating space in only when there is a width before it, so that a name without a
  // width doesn't start with a blank.
  auto joined = [&](Say what) {
    return bits.empty() ? std::string(sayText(what)) : bits + say(Say::wordSeparator) + say(what);
  };
  // There is no default on purpose of the fall-through: the encoding other leaves the switch and
  // goes on to the format tag below, while the named encodings return from here.
  switch (format.encoding) {
    case SampleEncoding::integer: return bits;
    case SampleEncoding::floating: return joined(Say::floating);
    case SampleEncoding::muLaw: return joined(Say::muLaw);
    case SampleEncoding::aLaw: return joined(Say::aLaw);
    case SampleEncoding::adpcm: return joined(Say::adpcm);
    case SampleEncoding::other: break;
  }
  // A tag of 0 names no format worth printing, so what remains is the width, or nothing when that
  // is missing too.
  if (format.formatTag == 0) return bits;
  char tag[16];
  // At least four upper-case hex digits, padded with zeros: tag 85 becomes 0055 and is shown as
  // "format 0x0055". The 0x comes from the catalogue entry. The width is left out on this path
  // even when it is known.
  std::snprintf(tag, sizeof tag, "%04X", static_cast<unsigned>(format.formatTag));
  return say(Say::formatTag, {tag});
}

// One and two channels have words of their own; any other count is put in as a number, so 6 gives
// "6-channel". Shared by conversionPhrase and sourcePhrase.
std::string channelWords(std::int32_t channels) {
  if (channels == 1) return say(Say::mono);
  if (channels == 2) return say(Say::stereo);
  return say(Say::manyChannels, {channels});
}

}  // namespace

// A plain array access, valid because the assertion above fixed the order. The view points at a
// string literal, so it may be kept for as long as the program runs. Places for items come back
// unfilled.
std::string_view sayText(Say entry) { return catalogue[static_cast<std::size_t>(entry)].text; }

// Copies the entry's text and replaces each {} with the next item: bandName with 1440 and 1620
// gives "band 1440-1620 Hz". An entry without places comes back as it stands.
std::string say(Say entry, std::initializer_list<Item> items) {
  const std::string_view text = sayText(entry);
  std::string said;
  const Item* next = items.begin();
  for (std::size_t at = 0; at < text.size(); ++at) {
    // The length is tested before the next character is read, so a { at the very end is not read
    // past. A brace that is not part of the pair {} is copied like any other character.
    if (text[at] == '{' && at + 1 < text.size() && text[at + 1] == '}') {
      // With too few items the leftover places vanish from the text, and with too many the surplus
      // is ignored; neither is reported. The item goes straight to the result and is not scanned
      // again, so a file name that contains {} is shown unchanged.
      if (next != items.end()) said += (next++)->text();
      // Steps onto the closing brace; the loop's own increment then passes it.
      ++at;
    } else {
      said += text[at];
    }
  }
  return said;
}

// Fixed-point text, rounded by snprintf to the places asked for: 0.456 with 2 places gives "0.46".
// A small negative value can round to "-0". Output beyond 63 characters would be cut, not overflow
// the buffer.
std::string decimal(double value, int places) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", places, value);
  return text;
}

// The count becomes a double before the division, so part seconds survive: 12000 samples at 8000
// Hz give "1.5 s", where whole-number division would give 1.
std::string secondsText(std::int64_t samples) {
  return durationText(static_cast<double>(samples) / sampleRateHz);
}

// Short durations are shown in seconds with one decimal, longer ones as hours, minutes and
// seconds.
std::string durationText(double seconds) {
  // Written as a negated comparison so that NaN, for which every ordering test is false, becomes 0
  // together with the negative values.
  if (!(seconds >= 0.0)) seconds = 0.0;
  // The limit is 59.95 and not 60 because one decimal would round anything above it to "60.0 s".
  // So 59.94 gives "59.9 s", while 59.97 goes on and becomes "0:01:00".
  if (seconds < 59.95) return say(Say::seconds, {decimal(seconds, 1)});
  // Rounds to the nearest second before splitting, so that a carry reaches the minutes and hours
  // and no field can show 60.
  const auto whole = static_cast<std::int64_t>(seconds + 0.5);
  auto twoDigits = [](std::int64_t n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", static_cast<int>(n));
    return std::string(text);
  };
  // Hours are neither padded nor limited to a day. For 3725.4 seconds, whole is 3725: 1 hour, 62 %
  // 60 = 2 minutes and 5 seconds, shown as "1:02:05".
  return say(Say::clockTime, {whole / 3600, twoDigits(whole / 60 % 60), twoDigits(whole % 60)});
}

// The centre is used for a narrow band only. Callers may pass it in either case, as planWords in
// the band step does.
std::string planPhrase(bool narrow, std::int64_t centerHz, std::int64_t factor) {
  return narrow ? say(Say::narrowPlan, {centerHz, factor}) : say(Say::widePlan, {factor});
}

// Words for the recording before conversion, for example "44100 Hz 16-bit stereo FLAC, channel 2".
// The rate always comes first.
std::string conversionPhrase(const Conversion& conversion) {
  const AudioFormat& format = conversion.source;
  std::string phrase = say(Say::rate, {format.sampleRate});
  // A WAV container goes without saying; any other is named.
  const std::string container = format.container == "WAV" ? std::string() : format.container;
  // The order of this list is the order of the words. Empty parts are skipped together with their
  // separator, so an unstated sample format or a WAV container leaves no double blank.
  for (const std::string& part : {sampleWords(format), channelWords(format.channels), container}) {
    if (!part.empty()) phrase += say(Say::wordSeparator) + part;
  }
  // Channels count from 1; 0 means that none was picked, and nothing is added.
  if (conversion.channel > 0) phrase += say(Say::channelTaken, {conversion.channel});
  return phrase;
}

// The switch has no default, so a value without a case reaches the return at the end. A coding
// added to the enum needs a case here to be shown by name.
std::string codingName(SourceEncoding coding) {
  switch (coding) {
    case SourceEncoding::unknown: return say(Say::codingUnknown);
    case SourceEncoding::pcm: return say(Say::codingPcm);
    case SourceEncoding::floating: return say(Say::floating);
    case SourceEncoding::muLaw: return say(Say::muLaw);
    case SourceEncoding::aLaw: return say(Say::aLaw);
    case SourceEncoding::adpcm: return say(Say::adpcm);
    case SourceEncoding::gsm: return say(Say::codingGsm);
    case SourceEncoding::mpeg: return say(Say::codingMpeg);
    case SourceEncoding::vorbis: return say(Say::codingVorbis);
    case SourceEncoding::opus: return say(Say::codingOpus);
    case SourceEncoding::flac: return say(Say::codingFlac);
    case SourceEncoding::alac: return say(Say::codingAlac);
  }
  // An enum variable can hold a number that has no enumerator. Such a value is shown as its
  // number, so the text is never empty.
  return say(Say::codingNumber, {static_cast<unsigned>(coding)});
}

// Describes the source by its SourceFormat record, with a comma before the channels, unlike
// conversionPhrase. A converted 48000 Hz, 24-bit PCM source with 2 channels and channelTaken 0
// gives "48000 Hz 24-bit PCM, stereo, mixed".
std::string sourcePhrase(const SourceFormat& source) {
  std::string phrase = say(Say::rate, {source.sampleRate});
  if (source.bitsPerSample > 0) phrase += say(Say::wordSeparator) + say(Say::bitsWide, {source.bitsPerSample});
  phrase += say(Say::wordSeparator) + codingName(source.encoding) + say(Say::partSeparator) +
            channelWords(source.channels);
  // With one channel there was nothing to mix or choose, so neither is mentioned. With more,
  // channelTaken 0 stands for the mix and any other value is the channel's number.
  if (source.channels > 1) {
    phrase += source.channelTaken == 0 ? say(Say::mixed) : say(Say::channelTaken, {source.channelTaken});
  }
  if (!source.converted) phrase += say(Say::notConverted);
  return phrase;
}

// Takes seconds since the start of 1970, negative before it, and computes the date with integers
// alone, independent of the local time zone. 0 gives "1970-01-01 00:00:00 UTC".
std::string timeText(std::int64_t seconds) {
  // Whole days and the time of day, by the civil calendar (proleptic Gregorian, UTC).
  const std::int64_t limit = std::int64_t{1} << 40;  // some 35 000 years either way
  // Values this far out are shown as the bare number, without a date or "UTC". This also bounds
  // the year to five digits, so the text below fits its buffer.
  if (seconds <= -limit || seconds >= limit) return std::to_string(seconds);
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Division in C++ rounds towards zero, so a time before 1970 leaves a negative rest. For -1,
  // days 0 and rest -1 become days -1 and rest 86399, which is 23:59:59 on 31 December 1969.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days to a date: the usual count in eras of 400 years, each year starting in March.
  const std::int64_t z = days + 719468;
  // z counts days from 1 March of year 0, and 146097 days make 400 years. Subtracting 146096 first
  // makes the division round down for negative z: -1 gives era -1, not 0.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  // Day within the era, 0 to 146096, also for negative z because era was rounded down.
  const std::int64_t doe = z - era * 146097;
  // Year within the era, 0 to 399. The terms correct for the leap days before dividing by 365. The
  // last one matters on the era's final day only: 146096 - 100 + 4 is 146000, which would give
  // year 400; taking 1 more gives 399.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // Day within a year that starts on 1 March, 0 to 365. A leap day is thereby the last day of its
  // year and shifts no other date.
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March as 0. The five months from March to July have 153 days together, and
  // the formula follows their pattern of 31 and 30: day 30 gives 0 (31 March), day 31 gives 157 /
  // 153 = 1 (April).
  const std::int64_t mp = (5 * doy + 2) / 153;
  // Subtracts the days before that month. For day 31 and month 1 that is 155 / 5 = 31, which
  // leaves 0, plus 1: the first of April.
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  // Back to calendar numbers: 0 to 9 become March to December, 10 and 11 become January and
  // February.
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the year that began in March, so they belong to the next calendar
  // year. For time 0, yoe is 369 and era 4: 369 + 1600 + 1 = 1970.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  // The casts match %lld, since the type behind int64_t differs between platforms.
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return say(Say::utcTime, {text});
}

// The two entries differ by a comma that closes the channel remark: "Converting 44100 Hz 16-bit
// stereo, channel 2, to 8000 Hz 8-bit mono". Without a channel the comma would be out of place.
std::string conversionLine(const Conversion& conversion) {
  return say(conversion.channel > 0 ? Say::convertingChannel : Say::converting,
             {conversionPhrase(conversion), sampleRateHz});
}

}  // namespace quillo::cli
