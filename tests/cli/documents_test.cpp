// --help, the manual page and the README tell the same: every option --help lists stands
// in both documents and in each command's synopsis where --help puts it, the limits are
// written in the same words, and "centre" is spelled one way.
#include <fstream>
#include <iterator>
#include <regex>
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

// The manual page as it reads: "\-" is "-", font changes and requests go, and each
// line break is a blank, so that words broken over lines meet again.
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
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  text = std::regex_replace(text, std::regex(R"(\\e)"), "\\");
  text = std::regex_replace(text, std::regex("\""), "");
  return std::regex_replace(text, std::regex(R"(\s+)"), " ");
}

std::string oneLine(const std::string& text) {
  return std::regex_replace(text, std::regex(R"(\s+)"), " ");
}

std::set<std::string> optionsIn(const std::string& text) {
  std::set<std::string> found;
  const std::regex option(R"((^|[\s\[|(,`])(--[a-z]+|-[a-zA-Z])(?=[\s\]|=,`.)]|$))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator();
       ++it) {
    found.insert((*it)[2]);
  }
  return found;
}

// The options in the synopsis line of one command, in --help or in a document's text.
std::set<std::string> synopsisOptions(const std::string& text, const std::string& command) {
  const std::regex synopsis("quillo " + command + R"( ((\[[^\]]*\]\s*)+)(FILE|file))");
  std::smatch m;
  if (!std::regex_search(text, m, synopsis)) return {};
  return optionsIn(m[1]);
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
  const std::regex center(R"(\bcenter\b)", std::regex::icase);
  std::string readme = readSource("README.md");
  readme = std::regex_replace(readme, std::regex("New center frequency is"), "");
  for (const std::string& text : {std::string(usageText()), manText(), readme}) {
    EXPECT_FALSE(std::regex_search(text, center));
  }
  for (int entry = 0; entry <= static_cast<int>(Say::interrupted); ++entry) {
    EXPECT_FALSE(std::regex_search(std::string(sayText(static_cast<Say>(entry))), center)) << entry;
  }
}

}  // namespace
}  // namespace quillo::cli
