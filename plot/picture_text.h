#pragma once

#include <cstdint>
#include <string>

// The texts a picture shows, made without cairo.
namespace quillo::plot_detail {

// Valid UTF-8 with no control characters: anything else becomes '?'. Cairo refuses to
// draw (and stays in error) on a string that is not UTF-8, and XML admits no controls.
std::string cleanText(const std::string& text);

// The text with the five characters XML reserves written as entities.
std::string xmlEscaped(const std::string& text);

// One number through a printf format.
std::string formatted(const char* format, double value);

// A recording's length: "5.1 s", "12 min 05 s", "3 h 07 min"; nonsense lengths as "? s".
std::string lengthText(double seconds);

// A time on the waterfall's axis, rounded to what a tick label has room for.
std::string secondsText(double seconds);

// The seconds that `blocks` whole blocks of the survey last.
double blockSeconds(std::int64_t blocks);

// A survey bin at its true frequency, (n - 1) x 7.8125 Hz rounded to whole hertz, as the
// command line reports it; with and without the unit.
std::string binHzNumber(std::int32_t bin);
std::string binHzText(std::int32_t bin);
// A packed file's carrier, centerBin x 7.8125 Hz: "711 Hz".
std::string carrierHzText(std::int32_t centerBin);

}  // namespace quillo::plot_detail
