#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>

#include "driver/messages.h"

namespace quillo {

// One value for an item of a format: an integer for {Iw}, a text for {A}.
using FormatArg = std::variant<std::int64_t, std::string_view>;

// An integer right-aligned in `width` columns, or `width` asterisks when it does not fit.
std::string formatInteger(std::int64_t value, int width);

// The console: records with carriage control on the output, lines of text on the input.
//
// A record is written without a line end; its line stays pending until the next record,
// a read of a reply, or the end of the run ends it with CR LF.
class Console {
 public:
  Console(std::istream& in, std::ostream& out);

  // One record; its first character is the carriage control (blank or '+'), not shown.
  void putRecord(std::string_view record);
  // A message line: the text as one record behind a blank carriage control.
  void printMessage(Msg message);
  // A formatted output of one or more records (see `formats`).
  void printFormatted(std::string_view format, std::initializer_list<FormatArg> args);
  // Ends the pending line, if any, with CR LF.
  void endPendingLine();
  // The stop line, on a line of its own, with its CR LF.
  void printStopLine();

  // Ends the pending line and reads one line of input, without its line end, keeping
  // at most its first `keep` characters: the rest of the line is read and dropped, so a
  // reply of any length takes no more memory than that. False when the input has ended
  // before a line could be read.
  bool readLine(std::string& line, std::size_t keep);

 private:
  std::istream& in_;
  std::ostream& out_;
  bool pending_ = false;
};

// The banner and the prompt, as eight records; the prompt stays pending.
void showBanner(Console& console);

// The reply to the prompt, read with the format (A): the first 79 characters of the
// line, padded with blanks. Input that has ended raises IoLayerFailure.
std::string readFileName(Console& console);

// The reply read with the format (I8): the integer in the first 8 characters of the
// line, blanks ignored, so that an empty line gives 0. A reply that is not an integer,
// and input that has ended, raise IoLayerFailure.
std::int32_t readIntegerReply(Console& console);

// The (I8) conversion of one line; false when the line does not hold an integer.
bool parseIntegerField(std::string_view line, std::int32_t& value);

}  // namespace quillo
