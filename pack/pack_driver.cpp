#include "pack/pack_driver.h"

namespace quillo {

PackPlan planPacking(std::int32_t, std::int32_t) { return PackPlan{}; }

void packDriver(Run& run, const SurveyResult&) { closeRun(run, {Msg::nothingToDo}); }

}  // namespace quillo
