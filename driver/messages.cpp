/*
 * Maps each message to its fixed text. The carriage control is not part of a text: printMessage
 * puts a blank in front, which putRecord strips again, so a text's own leading blank does show on
 * the screen. The views refer to string literals and stay valid for the whole run.
 */
#include "driver/messages.h"

namespace quillo {

std::string_view messageText(Msg message) {
  switch (message) {
    case Msg::illegalFileName: return "ILLEGAL FILE NAME";
    // Becomes a record of two blanks, the first taken as carriage control. packingWay prints it
    // before the survey, so that the '+' progress records have a line of their own to overwrite.
    case Msg::singleBlank: return " ";
    case Msg::alreadyPresent: return "File already present as .WAV and as .QLO";
    case Msg::couldNotFind: return "Could not find .WAV or .QLO file";
    case Msg::tooSmall: return "File too small for compressing";
    case Msg::tooLarge: return "File too large for compressing";
    case Msg::noSignal: return "No signal found in .WAV file";
    case Msg::strongSignalOutside: return "Strong signal outside passband";
    case Msg::canNotCompress: return "Can not compress .WAV file";
    case Msg::bandwidthTooLarge: return "Bandwidth too large for compressing";
    case Msg::nothingToDo: return "Nothing to do";
    case Msg::narrowBandSignal: return "Narrow band signal";
    case Msg::factor3NotImplemented: return " ROUTINE FOR PACK FACTOR 3 NOT IMPLEMENTED";
    case Msg::factor4NotImplemented: return " ROUTINE FOR PACK FACTOR 4 NOT IMPLEMENTED";
    case Msg::usingPackFactor2: return " USING PACK FACTOR=2";
    case Msg::packingComplete: return "Packing complete";
    case Msg::couldNotCreatePacked: return "Could not create .QLO file";
    case Msg::fileWriteError: return "File write error";
    case Msg::couldNotCreateWav: return "Could not create .WAV file";
    case Msg::couldNotWriteWav: return "Could not write to WAV file";
    case Msg::packedReadError: return "QLO file read error";
    case Msg::packModeInvalid: return "Pack mode invalid";
    case Msg::invalidWideFactor: return "Invalid packing factor (wide band)";
    case Msg::invalidNarrowFactor: return "Invalid packing factor (narrow band)";
    case Msg::illegalCenterFrequency: return "Illegal center frequency";
    case Msg::unpackingComplete: return "Unpacking complete";
    case Msg::fatalNoDiskSpace: return "Fatal Error, NO DISK SPACE?? Processing Aborted";
    case Msg::fatalAborted: return "Fatal Error, Processing Aborted";
    case Msg::diskFull: return " Could not write to disk - disk full ?";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new Msg lacks a text.
  return "";
}

}  // namespace quillo
