#pragma once

#include "analysis/spectrum_survey.h"
#include "driver/run_state.h"

namespace quillo {

// Creates the packed file, writes it as the survey's passband plans it, and ends the run
// through closeRun (or diskFullStop when a write of the body failed), whose stop it
// returns. A read of the source that fails raises IoLayerFailure.
Stop packDriver(Run& run, const SurveyResult& survey);

}  // namespace quillo
