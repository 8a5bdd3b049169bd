#include "cli/arguments.h"

#include <charconv>
#include <map>
#include <set>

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
      {"-q", {false, {Command::pack, Command::unpack}}},
      {"--quiet", {false, {Command::pack, Command::unpack}}},
      {"--shift", {true, {Command::unpack}}},
      {"--json", {false, {Command::info}}},
      {"--plot", {true, {Command::pack, Command::info}}},
      {"--channel", {true, {Command::pack, Command::info}}},
      {"--rate", {true, {Command::unpack}}},
      {"--bits", {true, {Command::unpack}}},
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

}  // namespace

Parsed parseArguments(const std::vector<std::string>& words) {
  Invocation inv;
  if (words.empty()) return failure("no command given");
  const std::string& first = words[0];
  if (first == "-h" || first == "--help") {
    inv.command = Command::help;
    return Parsed{inv, {}};
  }
  if (first == "-V" || first == "--version") {
    inv.command = Command::version;
    return Parsed{inv, {}};
  }
  if (first == "pack") {
    inv.command = Command::pack;
  } else if (first == "unpack") {
    inv.command = Command::unpack;
  } else if (first == "info") {
    inv.command = Command::info;
  } else if (!first.empty() && first[0] == '-') {
    return failure("unknown option '" + first + "'");
  } else {
    return failure("unknown command '" + first + "'");
  }

  bool optionsEnded = false;
  std::set<std::string> seen;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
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
    if (rule == rules().end()) return failure("unknown option '" + name + "'");
    if (rule->second.commands.count(inv.command) == 0) {
      return failure("option '" + name + "' does not belong to '" + commandName(inv.command) + "'");
    }
    if (!rule->second.takesValue && value) return failure("option '" + name + "' takes no value");
    if (rule->second.takesValue && !value) {
      if (i + 1 == words.size()) return failure("option '" + name + "' needs a value");
      value = words[++i];
    }
    // -o and --output are one option; each may be given once.
    const std::string key = name == "--output" ? "-o" : name == "--quiet" ? "-q" : name;
    if (!seen.insert(key).second) return failure("option '" + name + "' given twice");

    if (key == "-o") {
      if (value->empty()) return failure("option '" + name + "' needs a file name");
      inv.output = *value;
    } else if (key == "-q") {
      inv.quiet = true;
    } else if (key == "--json") {
      inv.json = true;
    } else if (key == "--plot") {
      if (value->empty()) return failure("option '--plot' needs a file name");
      inv.plot = *value;
    } else {
      std::int32_t number = 0;
      if (!parseInt(*value, number)) {
        return failure("option '" + name + "' needs a whole number, not '" + *value + "'");
      }
      if (key == "--shift") {
        inv.shiftHz = number;
      } else if (key == "--channel") {
        if (number < 1) return failure("option '--channel' counts channels from 1");
        inv.channel = number;
      } else if (key == "--rate") {
        if (number < 4000 || number > 384000) {
          return failure("option '--rate' takes 4000 to 384000 Hz");
        }
        inv.rate = number;
      } else if (key == "--bits") {
        if (number != 8 && number != 16) return failure("option '--bits' takes 8 or 16");
        inv.bits = number;
      }
    }
  }
  if (inv.files.empty()) return failure(std::string("no file given to '") + first + "'");
  if (!inv.output.empty() && inv.files.size() != 1) {
    return failure("option '-o' names the result of one file only");
  }
  if (!inv.plot.empty() && inv.files.size() != 1) {
    return failure("option '--plot' draws the picture of one file only");
  }
  return Parsed{inv, {}};
}

const char* usageText() {
  return "Usage:\n"
         "  quillo                              the classic dialogue: asks for a name\n"
         "  quillo pack [-o OUT] [-q] [--channel N] [--plot PIC] FILE...\n"
         "                                      pack each recording into a .QLO file\n"
         "  quillo unpack [-o OUT] [--shift HZ] [--rate HZ] [--bits 8|16] [-q] FILE...\n"
         "                                      rebuild a .WAV file from each .QLO file\n"
         "  quillo info [--json] [--plot PIC] FILE...\n"
         "                                      show what the survey finds in a recording,\n"
         "                                      or what a .QLO file holds\n"
         "  quillo --help | -h                  this text\n"
         "  quillo --version | -V               the version\n"
         "\n"
         "Options:\n"
         "  -o, --output OUT   the result's name (one FILE only); by default the result\n"
         "                     goes beside FILE, its last extension replaced by .QLO or .WAV\n"
         "  -q, --quiet        report only errors\n"
         "  --channel N        take channel N (from 1) of a recording; by default the\n"
         "                     channels are mixed\n"
         "  --shift HZ         move a narrow-band signal by HZ (default 0)\n"
         "  --rate HZ          write the rebuilt signal resampled to HZ (4000 to 384000;\n"
         "                     default 8000 when --bits is given)\n"
         "  --bits 8|16        write it in that sample size (default 16 when --rate is\n"
         "                     given); without either, the exact restoration\n"
         "  --json             one JSON object per file\n"
         "  --plot PIC         draw the spectrum and waterfall the survey saw into PIC\n"
         "                     (.png or .svg; one FILE only); with pack, while packing\n"
         "\n"
         "A recording that is not 8-bit mono PCM at 8000 Hz (other rates, sample sizes,\n"
         "channels, WAV with extra chunks, FLAC, ...) is converted to one as it is packed.\n"
         "A result is never overwritten and appears only when it is complete.\n"
         "Exit status: 0 every file done; 1 some recording refused by the survey and\n"
         "nothing failed; 2 any other failure.\n";
}

}  // namespace quillo::cli
