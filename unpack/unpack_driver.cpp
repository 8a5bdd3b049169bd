#include "unpack/unpack_driver.h"

namespace quillo {

void unpackDriver(Run& run) {
  if (run.packedOpenFlag == notOpen) closeRun(run, {Msg::couldNotFind, Msg::nothingToDo});
  closeRun(run, {Msg::nothingToDo});
}

}  // namespace quillo
