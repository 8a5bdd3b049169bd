#pragma once

#include <cstdio>
#include <string>

namespace quillo::cli {

// Text for a one-line report on a terminal: a name may hold any byte but '/' and NUL, and
// a newline in it would split the line, an escape sequence would reach the terminal. Tab,
// newline and carriage return show as \t, \n and \r, the other control bytes (0x00 to
// 0x1F and 0x7F) as \xHH; everything else, UTF-8 included, as it is.
inline std::string shownText(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      shown += escape;
    }
  }
  return shown;
}

}  // namespace quillo::cli
