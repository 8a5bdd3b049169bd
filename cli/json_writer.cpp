/*
 * Builds JSON text by appending to a string, keeping bytes that are not valid UTF-8 recoverable.
 * Keys and string values both go through jsonString, while numbers are written as given, so the
 * caller answers for their notation.
 */
#include "cli/json_writer.h"

#include <cstdint>
#include <cstdio>

namespace quillo::cli {

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at bytes[at], or 0 when none starts there: no
// overlong form, no surrogate (U+D800 ... U+DFFF), nothing above U+10FFFF.
std::size_t sequenceLength(std::string_view bytes, std::size_t at) {
  const auto c = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 0;
  std::uint32_t low = 0;  // the smallest code point a sequence of this length may hold
  std::uint32_t point = 0;
  if (c < 0x80) return 1;
  // C0 and C1 are left out because they could only begin overlong two-byte forms.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2, low = 0x80, point = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3, low = 0x800, point = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, low = 0x10000, point = c & 0x07u;
  } else {
    return 0;
  }
  // The caller keeps `at` below the size, so the subtraction cannot wrap; a sequence cut off by
  // the end counts as invalid.
  if (bytes.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[at + i]);
    if (!isContinuation(next)) return 0;
    point = (point << 6) | (next & 0x3Fu);
  }
  // C3 A9 gives 3 << 6 | 0x29 = U+00E9 and passes; E0 80 80 gives 0, below 0x800, and is refused
  // as overlong.
  if (point < low || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

void appendEscape(std::string& out, const char* format, unsigned value) {
  char escape[8];
  std::snprintf(escape, sizeof escape, format, value);
  out += escape;
}

}  // namespace

std::string jsonString(std::string_view bytes) {
  std::string quoted = "\"";
  for (std::size_t at = 0; at < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[at]);
    const std::size_t length = sequenceLength(bytes, at);
    if (length == 0) {
      appendEscape(quoted, "\\udc%02x", c);  // one byte of no valid sequence
      ++at;
      continue;
    }
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20) {
      appendEscape(quoted, "\\u%04x", c);
    } else {
      quoted.append(bytes.substr(at, length));
    }
    at += length;
  }
  return quoted + "\"";
}

void JsonObject::addKey(std::string_view key) {
  // The opening brace is already there, so a size above 1 means an earlier member needs a comma.
  if (members_.size() > 1) members_ += ", ";
  members_ += jsonString(key);
  members_ += ": ";
}

void JsonObject::addString(std::string_view key, std::string_view bytes) {
  addKey(key);
  members_ += jsonString(bytes);
}

void JsonObject::addNumber(std::string_view key, std::string_view number) {
  addKey(key);
  members_ += number;
}

}  // namespace quillo::cli
