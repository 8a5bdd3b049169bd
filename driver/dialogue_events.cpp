/*
 * Turns the events of the survey and the packer into console records by pairing each value with
 * its format. printFormatted takes its arguments in the order of the format's items, and std::get
 * throws on a type mismatch, so integers are widened to std::int64_t.
 */
#include "driver/dialogue_events.h"

#include "driver/messages.h"

namespace quillo {

void ConsoleSurveyEvents::progress(std::int32_t sampleCount) {
  // The format begins with '+', so each count overwrites the last one; above 99999999 samples the
  // eight columns fill with asterisks.
  console_.printFormatted(formats::progress, {fileStem_, std::int64_t{sampleCount}});
}

void printSurveyReport(Console& console, SurveyOutcome outcome, const SurveyReport& report) {
  if (outcome == SurveyOutcome::tooSmall || outcome == SurveyOutcome::tooLarge) return;
  console.printFormatted(formats::maxDifference, {std::int64_t{report.maxStep}});
  // With no signal, or a strong one outside the passband, the report ends here, before the band is
  // read.
  if (outcome != SurveyOutcome::packable && outcome != SurveyOutcome::bandwidthTooLarge) return;
  const SurveyResult& band = report.band;
  console.printFormatted(formats::analysis,
                         {std::int64_t{sampleRateHz}, binHz(band.passbandLowBin),
                          binHz(band.passbandHighBin), binHz(band.peakBin), binHz(band.rmsBin)});
  console.printFormatted(formats::bandwidth, {std::int64_t{band.bandwidthPercent}});
}

void ConsolePackEvents::narrowBandChosen() { console_.printMessage(Msg::narrowBandSignal); }

void ConsolePackEvents::narrowFactorChosen(std::int32_t packFactor) {
  console_.printFormatted(formats::compressingFactor, {std::int64_t{packFactor}});
}

void ConsolePackEvents::wideFactorChosen(std::int32_t factor) {
  console_.printFormatted(formats::reduceFactor, {std::int64_t{factor}});
}

void ConsolePackEvents::wideFallBack(std::int32_t factor) {
  console_.printMessage(factor == 3 ? Msg::factor3NotImplemented : Msg::factor4NotImplemented);
  console_.printMessage(Msg::usingPackFactor2);
}

}  // namespace quillo
