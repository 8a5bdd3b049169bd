/*
 * Turns strings and numbers into the texts a picture shows. Cleaning decodes one UTF-8 character
 * at a time: the lead byte gives its length, the following bytes are checked and folded into a
 * code point, and whatever fails comes out as '?'. Escaping is a separate pass that neither checks
 * nor repairs UTF-8, so text bound for XML needs both. The functions share no state.
 */
#include "plot/picture_text.h"

#include <cmath>
#include <cstdio>

#include "format/sampling.h"
#include "plot/picture_layout.h"

namespace quillo::plot_detail {

namespace {

// The length and first bits of the UTF-8 sequence a lead byte starts; length 0 for a
// byte that starts none.
struct Lead {
  std::size_t length;
  std::uint32_t code;
};

Lead leadOf(unsigned char c) {
  if (c < 0x80) return {1, c};
  if ((c & 0xE0) == 0xC0) return {2, c & 0x1Fu};
  if ((c & 0xF0) == 0xE0) return {3, c & 0x0Fu};
  if ((c & 0xF8) == 0xF0) return {4, c & 0x07u};
  return {0, 0};
}

// The length of the valid UTF-8 character at text[i], or 0; its value in `code`.
std::size_t validCharacter(const std::string& text, std::size_t i, std::uint32_t& code) {
  const Lead lead = leadOf(static_cast<unsigned char>(text[i]));
  code = lead.code;
  bool valid = lead.length > 0 && i + lead.length <= text.size();
  // Each further byte must look like 10xxxxxx and adds its low six bits: C3 A9 starts with 3 and
  // becomes (3 << 6) | 0x29 = 0xE9. The loop stops at the first bad byte.
  for (std::size_t k = 1; valid && k < lead.length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    valid = (next & 0xC0) == 0x80;
    code = (code << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8 either.
  static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // The table is indexed by length: C0 AF decodes to 0x2F, below the 0x80 that two bytes must
  // reach, so it is refused.
  valid = valid && code >= smallest[lead.length] && code <= 0x10FFFF &&
          !(code >= 0xD800 && code <= 0xDFFF);
  return valid ? lead.length : 0;
}

bool isControl(std::uint32_t code) {
  return code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0);
}

}  // namespace

std::string cleanText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint32_t code = 0;
    const std::size_t length = validCharacter(text, i, code);
    if (length == 0) {
      out += '?';
      ++i;
      continue;
    }
    if (isControl(code)) {
      out += '?';
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string formatted(const char* format, double value) {
  char text[64];
  // The format must take exactly one double; output beyond 63 characters is cut off.
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string lengthText(double seconds) {
  // The upper limit also keeps the casts below within range.
  if (!std::isfinite(seconds) || seconds < 0.0 || seconds > 1e9) return "? s";
  if (seconds < 60.0) return formatted("%.1f s", seconds);
  // The fraction is dropped, not rounded: 725.9 gives "12 min 05 s".
  const auto whole = static_cast<std::int64_t>(seconds);
  char text[64];
  if (whole < 3600) {
    std::snprintf(text, sizeof text, "%d min %02d s", static_cast<int>(whole / 60),
                  static_cast<int>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld h %02d min", static_cast<long long>(whole / 3600),
                  static_cast<int>(whole / 60 % 60));
  }
  return text;
}

std::string secondsText(double seconds) {
  // The unit is chosen before rounding, so 600 shows as "10 min" and 36000 as "10 h".
  if (seconds < 10.0) return formatted("%.1f s", seconds);
  if (seconds < 600.0) return formatted("%.0f s", seconds);
  if (seconds < 36000.0) return formatted("%.0f min", seconds / 60.0);
  return formatted("%.0f h", seconds / 3600.0);
}

double blockSeconds(std::int64_t blocks) {
  // The count becomes a double first, so the product can't overflow an integer.
  return static_cast<double>(blocks) * fftLength / sampleRateHz;
}

// A survey bin at its true frequency: bin n holds the transform's term n - 1.
std::string binHzNumber(std::int32_t bin) { return std::to_string(std::llround((bin - 1) * plot_layout::binHz)); }
std::string binHzText(std::int32_t bin) { return binHzNumber(bin) + " Hz"; }
std::string carrierHzText(std::int32_t centerBin) {
  return std::to_string(std::llround(centerBin * plot_layout::binHz)) + " Hz";
}

}  // namespace quillo::plot_detail
