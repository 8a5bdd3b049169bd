/*
 * Ends a run: final lines, closed files, and a Stop carrying exit status 0.
 */
#include "driver/run_state.h"

namespace quillo {

Stop closeRun(Run& run, std::initializer_list<Msg> finalLines) {
  for (Msg line : finalLines) run.console.printMessage(line);
  if (run.wavOpenFlag != notOpen) run.wavUnit.close();
  if (run.packedOpenFlag != notOpen) run.packedUnit.close();
  run.console.endPendingLine();
  return Stop{0};
}

Stop diskFullStop(Run& run) {
  run.console.printMessage(Msg::diskFull);
  // No flags are checked, because a body write happens only with both files open.
  run.wavUnit.close();
  run.packedUnit.close();
  return stopProgram(run.console);
}

Stop stopProgram(Console& console) {
  console.printStopLine();
  return Stop{0};
}

}  // namespace quillo
