#include "driver/run_state.h"

namespace quillo {

void closeRun(Run& run, std::initializer_list<Msg> finalLines) {
  for (Msg line : finalLines) run.console.printMessage(line);
  if (run.wavOpenFlag != notOpen) run.wavUnit.close();
  if (run.packedOpenFlag != notOpen) run.packedUnit.close();
  run.console.endPendingLine();
  throw ProgramStop{0};
}

void diskFullStop(Run& run) {
  run.console.printMessage(Msg::diskFull);
  run.wavUnit.close();
  run.packedUnit.close();
  stopProgram(run.console);
}

void stopProgram(Console& console) {
  console.printStopLine();
  throw ProgramStop{0};
}

}  // namespace quillo
