#include "cli/arguments.h"

#include <charconv>
#include <map>
#include <set>

#include "audio/resampling_sink.h"
#include "cli/cli_messages.h"

namespace quillo::cli {

namespace {

struct OptionRule {
  bool takesValue;
  std::set<Command> commands;
};

const std::map<std::string, OptionRule>& rules() {
  static const std::map<std::string, OptionRule> table = {
      {"-o", {true, {Command::pack, Command::unpack}}},
      {"--output", {true, {Command::pack, Command::unpack}}},
      {"-q", {false, {Command::pack, Command::unpack, Command::info}}},
      {"--quiet", {false, {Command::pack, Command::unpack, Command::info}}},
      {"-f", {false, {Command::pack, Command::unpack}}},
      {"--force", {false, {Command::pack, Command::unpack}}},
      {"--raw", {false, {Command::pack, Command::info}}},
      {"--shift", {true, {Command::unpack}}},
      {"--json", {false, {Command::info}}},
      {"--plot", {true, {Command::pack, Command::info}}},
      {"--channel", {true, {Command::pack, Command::info}}},
      {"--band", {true, {Command::pack, Command::info}}},
      {"--jobs", {true, {Command::pack, Command::info}}},
      {"--rate", {true, {Command::unpack}}},
      {"--bits", {true, {Command::unpack}}},
      {"--exact", {false, {Command::unpack}}},
      {"--salvage", {false, {Command::unpack}}},
      {"--require-checksum", {false, {Command::info}}},
  };
  return table;
}

const char* commandName(Command command) {
  switch (command) {
    case Command::pack: return "pack";
    case Command::unpack: return "unpack";
    case Command::info: return "info";
    default: return "";
  }
}

// A whole decimal integer of 32 bits, an optional sign in front.
bool parseInt(const std::string& text, std::int32_t& value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  auto [end, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && end == last;
}

Parsed failure(std::string why) { return Parsed{std::nullopt, std::move(why)}; }

// A word that may stand as an option's value: anything but another option. "-" alone
// (standard input or output) and a negative number are values.
bool canBeValue(const std::string& word) {
  if (word.size() < 2 || word[0] != '-') return true;
  return word[1] >= '0' && word[1] <= '9';
}

// The short options that take no value, which may stand bundled in front of others.
bool isShortFlag(char c) { return c == 'q' || c == 'f'; }

// "-qf" as "-q" "-f", and "-qoNAME" or "-oNAME" as ... "-o" "NAME"; other words as they are.
std::vector<std::string> unbundled(const std::string& word) {
  if (word.size() <= 2 || word[0] != '-' || word[1] == '-' || canBeValue(word)) return {word};
  std::vector<std::string> parts;
  for (std::size_t at = 1; at < word.size(); ++at) {
    const char c = word[at];
    if (c == 'o') {
      parts.push_back("-o");
      if (at + 1 < word.size()) parts.push_back(word.substr(at + 1));
      return parts;
    }
    if (!isShortFlag(c)) return {word};  // refused whole, as the user wrote it
    parts.push_back(std::string("-") + c);
  }
  return parts;
}

// The value of a numeric option, checked against its range; the error, or empty.
std::string applyNumber(const std::string& key, const std::string& name, const std::string& value,
                        Invocation& inv) {
  std::int32_t number = 0;
  if (!parseInt(value, number)) return say(Say::optionNeedsNumber, {name, value});
  if (key == "--shift") {
    inv.shiftHz = number;
  } else if (key == "--channel") {
    if (number < 1) return say(Say::channelFromOne);
    inv.channel = number;
  } else if (key == "--jobs") {
    if (number < 1 || number > maxJobs) return say(Say::jobsRange, {1, maxJobs});
    inv.jobs = number;
  } else if (key == "--rate") {
    if (number < lowestResultRate || number > highestResultRate) {
      return say(Say::rateRange, {lowestResultRate, highestResultRate});
    }
    inv.rate = number;
  } else if (key == "--bits") {
    if (number != 8 && number != 16) return say(Say::bitsChoice);
    inv.bits = number;
  }
  return "";
}

// One option with its value (if it takes one) into the invocation; the error, or empty.
std::string applyOption(const std::string& key, const std::string& name,
                        const std::optional<std::string>& value, Invocation& inv) {
  if (key == "-o") {
    if (value->empty()) return say(Say::optionNeedsFileName, {name});
    inv.output = *value;
  } else if (key == "-q") {
    inv.quiet = true;
  } else if (key == "-f") {
    inv.force = true;
  } else if (key == "--raw") {
    inv.raw = true;
  } else if (key == "--json") {
    inv.json = true;
  } else if (key == "--exact") {
    inv.exact = true;
  } else if (key == "--salvage") {
    inv.salvage = true;
  } else if (key == "--require-checksum") {
    inv.requireChecksum = true;
  } else if (key == "--plot") {
    if (value->empty()) return say(Say::optionNeedsFileName, {name});
    inv.plot = *value;
  } else if (key == "--band") {
    Band band;
    switch (parseBand(*value, band)) {
      case BandCheck::valid: inv.band = band; break;
      case BandCheck::notWholeHertz: return say(Say::bandNotWholeHertz, {*value});
      case BandCheck::outside: return say(Say::bandOutside, {band.lowHz, band.highHz});
      case BandCheck::empty: return say(Say::bandEmpty, {band.lowHz, band.highHz});
    }
  } else {
    return applyNumber(key, name, *value, inv);
  }
  return "";
}

// The words after the command, bundled short options spread out. A word that follows an
// option which takes a value stays whole, to be judged as that value; "--" ends the
// spreading too.
std::vector<std::string> spreadOut(const std::vector<std::string>& words) {
  std::vector<std::string> spread;
  bool ended = false;
  bool valueNext = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (ended || valueNext || words[i] == "--") {
      ended = ended || (!valueNext && words[i] == "--");
      valueNext = false;
      spread.push_back(words[i]);
      continue;
    }
    for (std::string& part : unbundled(words[i])) spread.push_back(std::move(part));
    const auto rule = rules().find(spread.back());
    valueNext = rule != rules().end() && rule->second.takesValue &&
                (words[i] == spread.back() || words[i].back() == 'o');
  }
  return spread;
}

// The command the first word names; the error, or empty.
std::string parseCommand(const std::string& first, Invocation& inv) {
  if (first == "-h" || first == "--help") {
    inv.command = Command::help;
  } else if (first == "-V" || first == "--version") {
    inv.command = Command::version;
  } else if (first == "pack") {
    inv.command = Command::pack;
  } else if (first == "unpack") {
    inv.command = Command::unpack;
  } else if (first == "info") {
    inv.command = Command::info;
  } else if (!first.empty() && first[0] == '-') {
    return say(Say::unknownOption, {first});
  } else {
    return say(Say::unknownCommand, {first});
  }
  return "";
}

// The checks once every word is read.
Parsed finish(const Invocation& inv, const std::string& first) {
  if (inv.files.empty()) return failure(say(Say::noFileGiven, {first}));
  if (!inv.plot.empty() && inv.files.size() != 1) return failure(say(Say::plotOfOneFile));
  if (inv.exact && (inv.rate != 0 || inv.bits != 0)) return failure(say(Say::exactNotResampled));
  return Parsed{inv, {}};
}

}  // namespace

Parsed parseArguments(const std::vector<std::string>& words) {
  Invocation inv;
  if (words.empty()) return failure(say(Say::noCommand));
  const std::string& first = words[0];
  if (std::string why = parseCommand(first, inv); !why.empty()) return failure(why);
  if (inv.command == Command::help || inv.command == Command::version) return Parsed{inv, {}};

  const std::vector<std::string> spread = spreadOut(words);

  bool optionsEnded = false;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < spread.size(); ++i) {
    const std::string& word = spread[i];
    if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
      inv.files.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (word == "-h" || word == "--help") {
      inv.command = Command::help;
      return Parsed{inv, {}};
    }
    std::string name = word;
    std::optional<std::string> value;
    if (const auto eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = word.substr(0, eq);
      value = word.substr(eq + 1);
    }
    const auto rule = rules().find(name);
    if (rule == rules().end()) return failure(say(Say::unknownOption, {name}));
    if (rule->second.commands.count(inv.command) == 0) {
      return failure(say(Say::optionNotForCommand, {name, commandName(inv.command)}));
    }
    if (!rule->second.takesValue && value) return failure(say(Say::optionTakesNoValue, {name}));
    if (rule->second.takesValue && !value) {
      if (i + 1 == spread.size()) return failure(say(Say::optionNeedsValue, {name}));
      if (!canBeValue(spread[i + 1])) {
        return failure(say(Say::optionNeedsValueNotOption, {name, spread[i + 1]}));
      }
      value = spread[++i];
    }
    // -o and --output are one option; each may be given once.
    const std::string key = name == "--output" ? "-o"
                            : name == "--quiet" ? "-q"
                            : name == "--force" ? "-f"
                                                : name;
    if (!seen.insert(key).second) return failure(say(Say::optionGivenTwice, {name}));
    if (std::string why = applyOption(key, name, value, inv); !why.empty()) return failure(why);
  }
  return finish(inv, first);
}

const char* usageText() {
  // The catalogue's texts are literals, each ending in a null byte.
  return sayText(Say::usage).data();
}

}  // namespace quillo::cli
