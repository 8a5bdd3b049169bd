#pragma once

#include <string>
#include <string_view>

namespace quillo::cli {

// `bytes` as a JSON string, quotes included. '"', '\' and every control byte below 0x20
// are escaped; valid UTF-8 passes through as it is. Each byte that is not part of a valid
// UTF-8 sequence becomes the escape \udcXX (XX the byte in hex): a lone low surrogate,
// which no valid UTF-8 can produce, so the original bytes can always be recovered (in
// Python, json.loads and then .encode("utf-8", "surrogateescape")).
std::string jsonString(std::string_view bytes);

// One JSON object on one line, its members in the order they are added:
// {"key": value, "key": value}.
class JsonObject {
 public:
  void addString(std::string_view key, std::string_view bytes);
  // A number already written in JSON's notation (an integer, or digits with a point).
  void addNumber(std::string_view key, std::string_view number);
  std::string text() const { return members_ + "}"; }

 private:
  void addKey(std::string_view key);
  std::string members_ = "{";
};

}  // namespace quillo::cli
