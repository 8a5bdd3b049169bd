#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "audio/audio_format.h"
#include "format/footer.h"

namespace quillo::cli {

// Every text the command line prints. The texts live in cli_messages.cpp and nowhere else;
// an entry's "{}" stand for its items, in order.
enum class Say {
  // The run.
  usageError,
  versionLine,
  fileError,
  usage,
  // Words the arguments cannot be used with.
  noCommand,
  unknownOption,
  unknownCommand,
  optionNotForCommand,
  optionTakesNoValue,
  optionNeedsValue,
  optionNeedsValueNotOption,
  optionGivenTwice,
  optionNeedsFileName,
  optionNeedsNumber,
  channelFromOne,
  jobsRange,
  rateRange,
  bitsChoice,
  noFileGiven,
  outputOfOneFile,
  plotOfOneFile,
  inputTwice,
  // Files.
  alreadyExists,
  cannotOpen,
  cannotCreate,
  cannotWrite,
  cannotWriteBecause,
  readError,
  cannotDraw,
  drawCrashed,
  malformedWav,
  outOfMemory,
  systemRefused,
  endOfFile,
  channelOfMono,
  packedExtension,
  unpackedExtension,
  noSpool,
  noStandardInput,
  inputIsTerminal,
  spoolFull,
  noStandardOutput,
  outputIsTerminal,
  inputHasNoName,
  wrongExtension,
  packedKind,
  wavKind,
  resultIsFolder,
  alreadyPacked,
  notARecording,
  standardInputName,
  standardOutputName,
  spooledResult,
  // What the survey refuses.
  noHeader,
  tooShort,
  tooLong,
  noSignal,
  strongOutside,
  tooWide,
  aboveLimit,
  // What a pack or an unpack did.
  narrowPlan,
  narrowMovedPlan,
  widePlan,
  resultLine,
  partSeparator,
  wordSeparator,
  sizeChange,
  sizeBytes,
  convertedFrom,
  writtenAt,
  // Packed files that cannot be unpacked.
  unknownPackMode,
  endsInHeader,
  badWideFactor,
  badNarrowFactor,
  illegalShift,
  wideShift,
  shiftRounded,
  // A conversion.
  converting,
  convertingChannel,
  rate,
  bitsWide,
  floating,
  muLaw,
  aLaw,
  adpcm,
  formatTag,
  mono,
  stereo,
  manyChannels,
  channelTaken,
  // The progress line.
  progress,
  progressOf,
  writingProgress,
  wipe,
  seconds,
  clockTime,
  // The picture's decision.
  pictureNarrow,
  pictureWide,
  pictureRefused,
  picturePackedNarrow,
  picturePackedWide,
  // info: values of its fields, and its text lines.
  kindRecording,
  kindPacked,
  modeNarrow,
  modeWide,
  decisionRefused,
  infoIndent,
  recordingLine,
  convertedRecordingLine,
  maxStepLine,
  bandLine,
  packsAs,
  refusedLine,
  packedLine,
  packedSizeLine,
  sourceHeader,
  oneChannel,
  channels,
  noSourceHeader,
  // The footer: unpack's result format, the check, and what info shows of it.
  exactNotResampled,
  floatWord,
  writtenAsSource,
  checksumOk,
  noChecksum,
  checksumRequired,
  truncatedBody,
  truncatedHeader,
  checksumMismatch,
  footerDamaged,
  footerBadLength,
  footerBadStart,
  footerBadChecksum,
  footerBadVersion,
  footerBadField,
  footerNoDataChecksum,
  footerUnterminated,
  footerMisplaced,
  notPackedLayout,
  damagedRefused,
  salvagedLine,
  damageTruncated,
  damageMismatch,
  damageFooter,
  checkOk,
  checkNone,
  checkTruncated,
  checkMismatch,
  checkFooterDamaged,
  sourceLine,
  notConverted,
  mixed,
  bandKeptLine,
  packedFromLine,
  modifiedLine,
  utcTime,
  codingUnknown,
  codingPcm,
  codingGsm,
  codingMpeg,
  codingVorbis,
  codingOpus,
  codingFlac,
  codingAlac,
  codingNumber,
  // A batch, and an interruption.
  summary,
  wordPacked,
  wordUnpacked,
  interrupted,
  // --band, and what the command line says of the signals a survey saw.
  bandNotWholeHertz,
  bandOutside,
  bandEmpty,
  bandName,
  bandTooWide,
  bandMirror,
  bandTooWeak,
  bandAsked,
  bandRms,
  suggestBand,
  clauseSeparator,
  droppedList,
  droppedHum,
  droppedSignal,
  droppedSignals,
  droppedMore,
  fewLevels,
  silentRecording,
  nearSilence,
  humStrongest,
  outsideSignal,
  outsideBurst,
  outsideHum,
  bandOfPacked,
};

// One item of an entry: a text, or an integer in decimal.
class Item {
 public:
  Item(std::string_view text) : text_(text) {}
  Item(const std::string& text) : text_(text) {}
  Item(const char* text) : text_(text) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Item(T value) : text_(std::to_string(value)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The entry's text as it stands in the catalogue.
std::string_view sayText(Say entry);
// The entry with each "{}" replaced by the next item; items beyond the entry's are unused.
std::string say(Say entry, std::initializer_list<Item> items = {});

// A number with `places` digits after the point, as printf's %.Nf writes it.
std::string decimal(double value, int places);
// "5.0 s": a length in samples at 8000 Hz; "1:02:03" from a minute on.
std::string secondsText(std::int64_t samples);
// The same for a length in seconds.
std::string durationText(double seconds);

// "narrow band at 710 Hz, factor 32", or "wide band, factor 2".
std::string planPhrase(bool narrow, std::int64_t centerHz, std::int64_t factor);
// "48000 Hz 16-bit stereo, channel 2": what a recording was before its conversion.
std::string conversionPhrase(const Conversion& conversion);
// "Converting 48000 Hz 16-bit stereo to 8000 Hz 8-bit mono".
std::string conversionLine(const Conversion& conversion);

// "12000 Hz 16-bit PCM, stereo, mixed": a source as a packed file's footer records it.
std::string sourcePhrase(const SourceFormat& source);
// "PCM", "FLAC", "mu-law", ...
std::string codingName(SourceEncoding coding);
// "2023-11-14 22:13:20 UTC", or the seconds since 1970 where no calendar date fits.
std::string timeText(std::int64_t seconds);

// The names of info's fields.
namespace key {
inline constexpr std::string_view file = "file";
inline constexpr std::string_view kind = "kind";
inline constexpr std::string_view mode = "mode";
inline constexpr std::string_view centerHz = "centerHz";
inline constexpr std::string_view factor = "factor";
inline constexpr std::string_view samples = "samples";
inline constexpr std::string_view seconds = "seconds";
inline constexpr std::string_view unpackedBytes = "unpackedBytes";
inline constexpr std::string_view sourceRate = "sourceRate";
inline constexpr std::string_view sourceBits = "sourceBits";
inline constexpr std::string_view sourceChannels = "sourceChannels";
inline constexpr std::string_view converted = "converted";
inline constexpr std::string_view maxStep = "maxStep";
inline constexpr std::string_view passbandLowHz = "passbandLowHz";
inline constexpr std::string_view passbandHighHz = "passbandHighHz";
inline constexpr std::string_view peakHz = "peakHz";
inline constexpr std::string_view rmsHz = "rmsHz";
inline constexpr std::string_view bandwidthPercent = "bandwidthPercent";
inline constexpr std::string_view crossingHz = "crossingHz";
inline constexpr std::string_view decision = "decision";
inline constexpr std::string_view packedBytes = "packedBytes";
inline constexpr std::string_view reason = "reason";
inline constexpr std::string_view checksum = "checksum";
inline constexpr std::string_view footerProblem = "footerProblem";
inline constexpr std::string_view endsAtByte = "endsAtByte";
inline constexpr std::string_view expectedBytes = "expectedBytes";
inline constexpr std::string_view readableSamples = "readableSamples";
inline constexpr std::string_view readableSeconds = "readableSeconds";
inline constexpr std::string_view original = "original";
inline constexpr std::string_view originalRate = "originalRate";
inline constexpr std::string_view originalBits = "originalBits";
inline constexpr std::string_view originalCoding = "originalCoding";
inline constexpr std::string_view originalChannels = "originalChannels";
inline constexpr std::string_view channelTaken = "channelTaken";
inline constexpr std::string_view originalConverted = "originalConverted";
inline constexpr std::string_view bandLowHz = "bandLowHz";
inline constexpr std::string_view bandHighHz = "bandHighHz";
inline constexpr std::string_view sourceName = "sourceName";
inline constexpr std::string_view sourceModified = "sourceModified";
inline constexpr std::string_view error = "error";
inline constexpr std::string_view status = "status";
inline constexpr std::string_view bandRmsSteps = "bandRmsSteps";
inline constexpr std::string_view noiseSteps = "noiseSteps";
inline constexpr std::string_view dropped = "dropped";
}  // namespace key

}  // namespace quillo::cli
