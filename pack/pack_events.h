#pragma once

#include <cstdint>

namespace quillo {

// What packing tells while it writes the header, in the order it happens. Each call
// comes after the header fields written before it reached the file. All default to
// doing nothing.
class PackEvents {
 public:
  virtual ~PackEvents() = default;
  // The mode 'N' is written.
  virtual void narrowBandChosen() {}
  // The centre bin and the factor of the narrow band are written.
  virtual void narrowFactorChosen(std::int32_t packFactor) { (void)packFactor; }
  // A wide band is reduced by `factor` (2, 3 or 4): said before its body starts.
  virtual void wideFactorChosen(std::int32_t factor) { (void)factor; }
  // Factors 3 and 4 are not implemented: the band is packed at factor 2 instead, which
  // is then announced through wideFactorChosen(2).
  virtual void wideFallBack(std::int32_t factor) { (void)factor; }
};

}  // namespace quillo
