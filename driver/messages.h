#pragma once

#include <array>
#include <string_view>

namespace quillo {

// Every message line the program can print. The texts live in messages.cpp and nowhere else.
enum class Msg {
  illegalFileName,
  singleBlank,
  alreadyPresent,
  couldNotFind,
  tooSmall,
  tooLarge,
  noSignal,
  strongSignalOutside,
  canNotCompress,
  bandwidthTooLarge,
  nothingToDo,
  narrowBandSignal,
  factor3NotImplemented,
  factor4NotImplemented,
  usingPackFactor2,
  packingComplete,
  couldNotCreatePacked,
  fileWriteError,
  couldNotCreateWav,
  couldNotWriteWav,
  packedReadError,
  packModeInvalid,
  invalidWideFactor,
  invalidNarrowFactor,
  illegalCenterFrequency,
  unpackingComplete,
  fatalNoDiskSpace,
  fatalAborted,
  diskFull,
};

std::string_view messageText(Msg message);

// Formats of the formatted lines. A format is literal text with items in braces:
// {Iw} an integer right-aligned in w columns (w asterisks when it does not fit),
// {A} a text at its own length, {/} the end of one record and the start of the next.
// The first character of every record is its carriage control: a blank starts a new
// line, '+' writes over the current one.
namespace formats {
inline constexpr std::string_view progress = "+Analysing {A}WAV{I8}";
inline constexpr std::string_view maxDifference = " Max difference between consecutive points{I4}";
inline constexpr std::string_view analysis =
    " Assuming{I6}Hz sampling rate, Passband is{I5} to{I5}Hz.{/}"
    " Peak amplitude at{I5}Hz. Max RMS at{I5}Hz.";
inline constexpr std::string_view bandwidth = " Bandwidth of signal is{I3} %";
inline constexpr std::string_view compressingFactor = " Compressing factor{I4}";
inline constexpr std::string_view reduceFactor = " Reduce size by a factor of{I4}";
inline constexpr std::string_view unpackedSize = " Unpacked file size will be{I8} bytes";
inline constexpr std::string_view narrowBandDialogue =
    " Narrow band signal at{I5}Hz. Pack rate{I4}{/}"
    " Enter frequency shift. 0 or ENTER for original signal";
inline constexpr std::string_view newCenter = " New center frequency is{I5}Hz";
inline constexpr std::string_view expandFactor = " Expand size by a factor of{I4}";
// A RIFF/WAVE recording that would be misread is converted first, and says so.
inline constexpr std::string_view converting = " {A}";
inline constexpr std::string_view cannotConvert = " Can not convert {A}WAV: {A}";
}  // namespace formats

// The banner: eight records, the last one the prompt.
inline constexpr std::array<std::string_view, 8> bannerRecords = {
    "                 -   QUILLO  -",
    "",
    " Pack and Unpack Utility for Radio Amateurs Weak Signal Demo",
    " This program packs .WAV files (as .QLO)",
    " or unpacks .QLO files with an optional frequency shift",
    " Only signals with limited bandwidth can be packed",
    "",
    " FILE TO PROCESS ?",
};

inline constexpr std::string_view stopLineText = "Stop - Program terminated.";

}  // namespace quillo
