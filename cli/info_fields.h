#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/audio_format.h"

namespace quillo::cli {

// A length in seconds: JSON shows it to the millisecond, the text to a tenth.
struct Seconds {
  double value = 0.0;
};

// A value JSON shows as it is written (an array of objects), and the text in words.
struct JsonValue {
  std::string json;
  std::string text;
};

// One field of what info found: its name, and a value of one of four kinds. A conversion
// is a value of its own, since the text words it differently from JSON.
struct InfoField {
  std::string_view key;
  std::variant<std::string, std::int64_t, Seconds, Conversion, JsonValue> value;
};

// The fields of one file, in order, each made once; rendered as text or as one JSON
// object. A field that does not apply is not there at all.
class InfoFields {
 public:
  void add(std::string_view key, std::string text);
  void add(std::string_view key, std::int64_t value);
  void add(std::string_view key, Seconds value);
  void add(std::string_view key, const Conversion& value);
  void add(std::string_view key, JsonValue value);

  const std::vector<InfoField>& all() const { return fields_; }
  bool has(std::string_view key) const { return find(key) != nullptr; }
  // The field of that name, or null.
  const InfoField* find(std::string_view key) const;
  // The value of a field that is there, of the kind it was added with.
  std::int64_t integer(std::string_view key) const;
  const std::string& text(std::string_view key) const;
  double seconds(std::string_view key) const;
  const Conversion& conversion(std::string_view key) const;

 private:
  std::vector<InfoField> fields_;
};

// The fields every recording's report opens with: its name and kind, the format it was
// converted from (when it was), and its samples and seconds at 8000 Hz.
void addRecordingFields(InfoFields& fields, const std::string& name,
                        const std::optional<Conversion>& conversion, std::int32_t sampleCount);

// {"file": "keyed.WAV", "kind": "recording", ...}: every field, in order.
std::string renderJson(const InfoFields& fields);
// The lines of text, without the last newline: a packed file's or a recording's.
std::string renderText(const InfoFields& fields);

}  // namespace quillo::cli
