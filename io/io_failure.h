#pragma once

#include <string>

namespace quillo {

// A request that the program makes without a status check has failed: a sample read
// behind a header, or a console reply that ends early or is not a number. The run ends
// with this report on the error output and exit status 1.
struct IoLayerFailure {
  std::string report;
};

}  // namespace quillo
