#pragma once

#include <cstdint>
#include <string_view>

#include "analysis/spectrum_survey.h"
#include "driver/console.h"
#include "pack/pack_events.h"

namespace quillo {

// The dialogue's progress line, counted up in place while the survey reads.
class ConsoleSurveyEvents : public SurveyEvents {
 public:
  ConsoleSurveyEvents(Console& console, std::string_view fileStem)
      : console_(console), fileStem_(fileStem) {}
  void progress(std::int32_t sampleCount) override;

 private:
  Console& console_;
  std::string_view fileStem_;
};

// The report lines that follow the progress line, as far as the outcome lets the survey
// come: the largest step from ten blocks on, the passband and bandwidth once a passband
// stood without a strong signal outside it.
void printSurveyReport(Console& console, SurveyOutcome outcome, const SurveyReport& report);

// The lines of the pack driver and of the wide-band fall-back.
class ConsolePackEvents : public PackEvents {
 public:
  explicit ConsolePackEvents(Console& console) : console_(console) {}
  void narrowBandChosen() override;
  void narrowFactorChosen(std::int32_t packFactor) override;
  void wideFactorChosen(std::int32_t factor) override;
  void wideFallBack(std::int32_t factor) override;

 private:
  Console& console_;
};

}  // namespace quillo
