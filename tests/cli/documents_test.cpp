// --help, the manual page and the README tell the same: every option --help lists stands
// in both documents and in each command's synopsis where --help puts it, the limits are
// written in the same words, and "centre" is spelled one way.
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cli/arguments.h"
#include "cli/cli_messages.h"

namespace quillo::cli {
namespace {

std::string readSource(const std::string& name) {
  std::ifstream in(std::string(QUILLO_SOURCE_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every run of blanks, tabs and line ends as one blank.
std::string oneLine(const std::string& text) {
  std::string joined;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (!blank) {
      joined += c;
    } else if (!joined.empty() && joined.back() != ' ') {
      joined += ' ';
    }
  }
  return joined;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The manual page as it reads: "\-" is "-", font changes, quotes and requests go, and
// each line break is a blank, so that words broken over lines meet again.
std::string manText() {
  std::string text;
  std::istringstream lines(readSource("doc/quillo.1"));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(".\\\"", 0) == 0) continue;
    if (!line.empty() && line[0] == '.') {
      const auto blank = line.find(' ');
      line = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    text += line + ' ';
  }
  for (const char* font : {"\\fB", "\\fI", "\\fR", "\\fP"}) replaceAll(text, font, "");
  replaceAll(text, "\\-", "-");
  replaceAll(text, "\\e", "\\");
  replaceAll(text, "\"", "");
  return oneLine(text);
}

bool isOptionLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// Every word of the form -x or --word, standing alone (after a blank, '[', '|', '(', ','
// or '`', and before a blank, ']', '|', '=', ',', '`', '.' or ')').
std::set<std::string> optionsIn(const std::string& text) {
  std::set<std::string> found;
  const std::string before = " \n\t[|(,`";
  const std::string after = " \n\t]|=,`.)";
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '-' || (at > 0 && before.find(text[at - 1]) == std::string::npos)) continue;
    std::size_t end = at + 1;
    const bool longOption = end < text.size() && text[end] == '-';
    if (longOption) ++end;
    const std::size_t letters = end;
    while (end < text.size() && isOptionLetter(text[end]) && (longOption || end == letters)) ++end;
    if (end == letters || (!longOption && end != letters + 1)) continue;
    if (text[letters] == '-') continue;
    if (end < text.size() && after.find(text[end]) == std::string::npos) continue;
    found.insert(text.substr(at, end - at));
    at = end;
  }
  return found;
}

// The options in the synopsis of one command: the bracketed words after "quillo COMMAND "
// up to FILE, in --help or in a document's text.
std::set<std::string> synopsisOptions(const std::string& text, const std::string& command) {
  const std::string joined = oneLine(text);
  const std::string start = "quillo " + command + " [";
  for (std::size_t at = joined.find(start); at != std::string::npos; at = joined.find(start, at + 1)) {
    std::size_t end = at + start.size() - 1;
    std::string brackets;
    while (end < joined.size() && joined[end] == '[') {
      const std::size_t close = joined.find(']', end);
      if (close == std::string::npos) break;
      brackets += joined.substr(end, close + 1 - end) + ' ';
      end = close + 1;
      while (end < joined.size() && joined[end] == ' ') ++end;
    }
    if (joined.compare(end, 4, "FILE") == 0 || joined.compare(end, 4, "file") == 0) {
      return optionsIn(brackets);
    }
  }
  return {};
}

bool isWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether the word "center" stands in the text on its own, in any case (not in a name
// such as centerHz or center_hz).
bool hasWordCenter(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (std::size_t at = lower.find("center"); at != std::string::npos; at = lower.find("center", at + 1)) {
    const bool startsWord = at == 0 || !isWordByte(lower[at - 1]);
    const std::size_t end = at + 6;
    const bool endsWord = end == lower.size() || !isWordByte(lower[end]);
    if (startsWord && endsWord) return true;
  }
  return false;
}

TEST(Documents, EveryOptionOfTheHelpInTheManualPageAndTheReadme) {
  const std::string help = usageText();
  const std::string man = manText();
  const std::string readme = readSource("README.md");
  const std::set<std::string> options = optionsIn(help);
  // The help lists the options the parser knows: a sample of each kind.
  for (const char* known : {"-o", "--output", "-f", "--force", "-q", "--quiet", "--raw",
                            "--shift", "--channel", "--rate", "--bits", "--json", "--plot",
                            "-h", "--help", "-V", "--version"}) {
    EXPECT_EQ(options.count(known), 1u) << known;
  }
  for (const std::string& option : options) {
    EXPECT_EQ(optionsIn(man).count(option), 1u) << option << " is not in the manual page";
    EXPECT_EQ(optionsIn(readme).count(option), 1u) << option << " is not in the README";
  }
  // Each command's synopsis lists the same options in all three.
  for (const std::string command : {"pack", "unpack", "info"}) {
    const std::set<std::string> inHelp = synopsisOptions(help, command);
    EXPECT_FALSE(inHelp.empty()) << command;
    EXPECT_EQ(synopsisOptions(man, command), inHelp) << command << " in the manual page";
    EXPECT_EQ(synopsisOptions(readme, command), inHelp) << command << " in the README";
  }
}

TEST(Documents, TheLimitsInTheSameWords) {
  const std::string help = oneLine(usageText());
  const std::string man = manText();
  const std::string readme = oneLine(readSource("README.md"));
  const std::string refusal = say(Say::illegalShift, {300, 710, 4101});
  for (const std::string& limit : {std::string("centre must stay at 0 Hz or above and below 4000 Hz"),
                                   std::string("4000 to 384000"), std::string("7.8125 Hz")}) {
    EXPECT_NE(help.find(limit), std::string::npos) << limit << " in --help";
    EXPECT_NE(man.find(limit), std::string::npos) << limit << " in the manual page";
    EXPECT_NE(readme.find(limit), std::string::npos) << limit << " in the README";
  }
  EXPECT_NE(refusal.find("centre must stay at 0 Hz or above and below 4000 Hz"), std::string::npos);
  EXPECT_NE(say(Say::rateRange, {4000, 384000}).find("4000 to 384000"), std::string::npos);
  EXPECT_NE(say(Say::shiftRounded, {5, "7.8125"}).find("7.8125 Hz"), std::string::npos);
}

// "centre" everywhere but in the dialogue's own line ("New center frequency is"), which
// never changes, and the JSON key centerHz.
TEST(Documents, CentreSpelledOneWay) {
  std::string readme = readSource("README.md");
  replaceAll(readme, "New center frequency is", "");
  for (const std::string& text : {std::string(usageText()), manText(), readme}) {
    EXPECT_FALSE(hasWordCenter(text));
  }
  for (int entry = 0; entry <= static_cast<int>(Say::interrupted); ++entry) {
    EXPECT_FALSE(hasWordCenter(std::string(sayText(static_cast<Say>(entry))))) << entry;
  }
  EXPECT_TRUE(hasWordCenter("the Center of it"));  // the check itself sees the word
  EXPECT_FALSE(hasWordCenter("centerHz, center_hz, centred"));
}

}  // namespace
}  // namespace quillo::cli
