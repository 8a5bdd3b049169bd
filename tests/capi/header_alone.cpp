// The public header on its own, as C++ (built as C++98 and as C++20): nothing else is
// included first.
#include "capi/quillo.h"

int quillo_header_alone_cpp() {
  quillo_survey_result result = quillo_survey_result();
  result.size = sizeof result;
  return QUILLO_API_VERSION_MAJOR(QUILLO_API_VERSION) + static_cast<int>(result.size > 0);
}
