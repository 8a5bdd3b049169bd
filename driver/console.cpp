#include "driver/console.h"

#include <istream>
#include <ostream>

#include "driver/file_naming.h"
#include "io/io_failure.h"

namespace quillo {

namespace {
// The (A) reply to the prompt: the typed name.
constexpr std::size_t kTextReplyLength = typedNameLength;
constexpr std::size_t kIntegerFieldWidth = 8;
constexpr std::string_view kLineEnd = "\r\n";
}  // namespace

std::string formatInteger(std::int64_t value, int width) {
  std::string digits;
  // Work on the magnitude as unsigned, so that the most negative value is safe too.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                      : static_cast<std::uint64_t>(value);
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits.insert(digits.begin(), '-');
  if (digits.size() > static_cast<std::size_t>(width)) return std::string(width, '*');
  return std::string(width - digits.size(), ' ') + digits;
}

Console::Console(std::istream& in, std::ostream& out) : in_(in), out_(out) {}

void Console::putRecord(std::string_view record) {
  char control = record.empty() ? ' ' : record.front();
  std::string_view text = record.empty() ? record : record.substr(1);
  if (control == '+') {
    out_ << '\r';
  } else if (pending_) {
    out_ << kLineEnd;
  }
  out_ << text;
  pending_ = true;
  // Each record reaches the screen at once: the report lines of a long recording are
  // seen while it packs, and stay seen after Ctrl-C.
  out_.flush();
}

void Console::printMessage(Msg message) {
  std::string record = " ";
  record += messageText(message);
  putRecord(record);
}

void Console::printFormatted(std::string_view format, std::initializer_list<FormatArg> args) {
  const FormatArg* arg = args.begin();
  std::string record;
  std::size_t i = 0;
  while (i < format.size()) {
    if (format[i] != '{') {
      record += format[i++];
      continue;
    }
    std::size_t close = format.find('}', i);
    std::string_view item = format.substr(i + 1, close - i - 1);
    i = close + 1;
    if (item == "/") {
      putRecord(record);
      record.clear();
    } else if (item == "A") {
      if (arg != args.end()) record += std::get<std::string_view>(*arg++);
    } else if (item.front() == 'I') {
      int width = 0;
      for (char c : item.substr(1)) width = width * 10 + (c - '0');
      if (arg != args.end()) record += formatInteger(std::get<std::int64_t>(*arg++), width);
    }
  }
  putRecord(record);
}

void Console::endPendingLine() {
  if (pending_) out_ << kLineEnd;
  pending_ = false;
  out_.flush();
}

void Console::printStopLine() {
  endPendingLine();
  out_ << stopLineText << kLineEnd;
  out_.flush();
}

bool Console::readLine(std::string& line, std::size_t keep) {
  endPendingLine();
  line.clear();
  // Only the first `keep` characters are used; one more is kept so that a CR before the
  // line end can be told from text, and the rest of the line is read and dropped.
  bool any = false;
  bool whole = true;
  for (int c; (c = in_.get()) != std::char_traits<char>::eof();) {
    any = true;
    if (c == '\n') break;
    if (line.size() <= keep) {
      line.push_back(static_cast<char>(c));
    } else {
      whole = false;
    }
  }
  if (!any) return false;
  // A reply typed on a system that ends lines with CR LF keeps no CR.
  if (whole && !line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > keep) line.resize(keep);
  return true;
}

void showBanner(Console& console) {
  for (std::string_view record : bannerRecords) console.putRecord(record);
}

std::string readFileName(Console& console) {
  std::string line;
  if (!console.readLine(line, kTextReplyLength)) {
    throw IoLayerFailure{"end of input while reading the file name"};
  }
  line.resize(kTextReplyLength, ' ');
  return line;
}

bool parseIntegerField(std::string_view line, std::int32_t& value) {
  std::string_view field = line.substr(0, kIntegerFieldWidth);
  bool negative = false;
  bool signSeen = false;
  bool digitSeen = false;
  std::int32_t result = 0;  // at most 8 digits: 99999999 fits
  for (char c : field) {
    if (c == ' ') continue;
    if ((c == '+' || c == '-') && !signSeen && !digitSeen) {
      signSeen = true;
      negative = c == '-';
    } else if (c >= '0' && c <= '9') {
      digitSeen = true;
      result = result * 10 + (c - '0');
    } else {
      return false;
    }
  }
  if (signSeen && !digitSeen) return false;
  value = negative ? -result : result;
  return true;
}

std::int32_t readIntegerReply(Console& console) {
  std::string line;
  if (!console.readLine(line, kIntegerFieldWidth)) {
    throw IoLayerFailure{"end of input while reading the frequency shift"};
  }
  std::int32_t value = 0;
  if (!parseIntegerField(line, value)) {
    throw IoLayerFailure{"the frequency shift \"" + line.substr(0, kIntegerFieldWidth) +
                         "\" is not a whole number"};
  }
  return value;
}

}  // namespace quillo
