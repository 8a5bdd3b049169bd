// The command line's words: commands, options before, between and after the files,
// values behind '=' or in the next word, negative shifts, and every way to misuse it.
#include "cli/arguments.h"

#include <utility>

#include <gtest/gtest.h>

namespace quillo::cli {
namespace {

// Each row runs through parseArguments once and states six results, so it also fails when an
// option leaks into a field it should not touch. The messages print words[0], so a row needs at
// least one word; the empty command line stands among the refusals.
TEST(ParseArguments, AcceptedCommandLines) {
  struct Case {
    std::vector<std::string> words;
    Command command;
    // Words that are not options, in the order given. A lone '-' counts as a file, '--' makes the
    // following '-k.QLO' one, and a file already read stays in the list when --help turns the
    // command into help, as in 'pack x --help'.
    std::vector<std::string> files;
    // Kept as typed, so 'dir/' and '-' come back unchanged. Empty means that no output was named,
    // which is unambiguous because an empty value for -o is refused.
    std::string output;
    bool quiet;
    bool json;
    // In hertz, 0 without --shift. A leading dash does not turn a number into an option: '--shift
    // -500' gives -500, and '--shift=+250' gives 250.
    std::int32_t shift;
  };
  const Case cases[] = {
      {{"pack", "a.WAV"}, Command::pack, {"a.WAV"}, "", false, false, 0},
      {{"pack", "-q", "a.wav", "b c.WAV", "v1.2/x"}, Command::pack, {"a.wav", "b c.WAV", "v1.2/x"}, "", true, false, 0},
      {{"pack", "a.WAV", "-o", "out.QLO"}, Command::pack, {"a.WAV"}, "out.QLO", false, false, 0},
      {{"pack", "--output=o.QLO", "--quiet", "a"}, Command::pack, {"a"}, "o.QLO", true, false, 0},
      {{"unpack", "--shift", "-500", "k.QLO"}, Command::unpack, {"k.QLO"}, "", false, false, -500},
      {{"unpack", "k.QLO", "--shift=+250"}, Command::unpack, {"k.QLO"}, "", false, false, 250},
      {{"unpack", "--", "-k.QLO"}, Command::unpack, {"-k.QLO"}, "", false, false, 0},
      {{"info", "--json", "a.WAV", "b.QLO"}, Command::info, {"a.WAV", "b.QLO"}, "", false, true, 0},
      {{"--help"}, Command::help, {}, "", false, false, 0},
      {{"-h"}, Command::help, {}, "", false, false, 0},
      {{"pack", "x", "--help"}, Command::help, {"x"}, "", false, false, 0},
      {{"-V"}, Command::version, {}, "", false, false, 0},
      {{"--version"}, Command::version, {}, "", false, false, 0},
      // Bundled short options, and a value fastened to -o.
      {{"pack", "-qo", "y.QLO", "a"}, Command::pack, {"a"}, "y.QLO", true, false, 0},
      {{"pack", "-oy.QLO", "a"}, Command::pack, {"a"}, "y.QLO", false, false, 0},
      {{"pack", "-qfo-", "a"}, Command::pack, {"a"}, "-", true, false, 0},
      {{"unpack", "-o", "-", "-"}, Command::unpack, {"-"}, "-", false, false, 0},
      {{"info", "-q", "a"}, Command::info, {"a"}, "", true, false, 0},
      {{"pack", "-o", "dir/", "a", "b"}, Command::pack, {"a", "b"}, "dir/", false, false, 0},
  };
  for (const Case& c : cases) {
    const Parsed parsed = parseArguments(c.words);
    // A refused line has no invocation to dereference below, so a failure here must end the test.
    ASSERT_TRUE(parsed.invocation) << c.words[0] << ": " << parsed.error;
    const Invocation& inv = *parsed.invocation;
    EXPECT_EQ(inv.command, c.command) << c.words[0];
    EXPECT_EQ(inv.files, c.files) << c.words[0];
    EXPECT_EQ(inv.output, c.output) << c.words[0];
    EXPECT_EQ(inv.quiet, c.quiet) << c.words[0];
    EXPECT_EQ(inv.json, c.json) << c.words[0];
    EXPECT_EQ(inv.shiftHz, c.shift) << c.words[0];
  }
  // force and raw have no column in the table, so they are checked separately. The bundle -qf must
  // set both flags, not just the first letter's.
  const Parsed forced = parseArguments({"unpack", "-qf", "k.QLO"});
  ASSERT_TRUE(forced.invocation);
  EXPECT_TRUE(forced.invocation->force);
  EXPECT_TRUE(forced.invocation->quiet);
  const Parsed raw = parseArguments({"pack", "--raw", "notes.txt"});
  ASSERT_TRUE(raw.invocation);
  EXPECT_TRUE(raw.invocation->raw);
}

// The options of the footer: each sets its own flag and no other.
TEST(ParseArguments, FooterOptions) {
  // The last row also shows that --salvage goes together with --rate, a pairing that is refused
  // for --exact.
  const struct {
    std::vector<std::string> words;
    bool exact, salvage, requireChecksum;
  } cases[] = {
      {{"unpack", "--exact", "a.QLO"}, true, false, false},
      {{"unpack", "a.QLO", "--salvage"}, false, true, false},
      {{"unpack", "--salvage", "--exact", "a.QLO"}, true, true, false},
      {{"info", "--require-checksum", "a.QLO"}, false, false, true},
      {{"unpack", "--salvage", "--rate", "48000", "a.QLO"}, false, true, false},
  };
  for (const auto& c : cases) {
    const Parsed parsed = parseArguments(c.words);
    ASSERT_TRUE(parsed.invocation) << parsed.error;
    EXPECT_EQ(parsed.invocation->exact, c.exact);
    EXPECT_EQ(parsed.invocation->salvage, c.salvage);
    EXPECT_EQ(parsed.invocation->requireChecksum, c.requireChecksum);
  }
}

TEST(ParseArguments, RefusedCommandLinesSayWhyInOneLine) {
  struct Case {
    std::vector<std::string> words;
    // The whole message, compared exactly. It names an option as typed, '-o' or '--output', and
    // for a repeated one the second spelling: '-f --force' blames '--force'. A bad bundle is named
    // whole, as in '-qx'.
    std::string error;
  };
  // An option that needs a value refuses to swallow another option, but '--jobs -2' reads -2 as a
  // number and fails the range 1 to 64 instead. 99999999999 is all digits but does not fit the
  // 32-bit shift, so it gets the same message as '12abc'.
  const Case cases[] = {
      {{}, "no command given"},
      {{"frobnicate", "a"}, "unknown command 'frobnicate'"},
      {{"--frob"}, "unknown option '--frob'"},
      {{"pack"}, "no file given to 'pack'"},
      {{"pack", "--frob", "a"}, "unknown option '--frob'"},
      {{"pack", "--shift", "5", "a"}, "option '--shift' does not belong to 'pack'"},
      {{"info", "-o", "x", "a"}, "option '-o' does not belong to 'info'"},
      {{"unpack", "a", "--shift"}, "option '--shift' needs a value"},
      {{"unpack", "--shift", "12abc", "a"}, "option '--shift' needs a whole number, not '12abc'"},
      {{"unpack", "--shift", "99999999999", "a"},
       "option '--shift' needs a whole number, not '99999999999'"},
      {{"unpack", "--shift=", "a"}, "option '--shift' needs a whole number, not ''"},
      {{"pack", "-q=1", "a"}, "unknown option '-q=1'"},
      {{"pack", "--quiet=yes", "a"}, "option '--quiet' takes no value"},
      {{"info", "a", "--plot"}, "option '--plot' needs a value"},
      {{"info", "--plot", "--json", "a"}, "option '--plot' needs a value, not the option '--json'"},
      {{"pack", "-o", "-q", "a"}, "option '-o' needs a value, not the option '-q'"},
      {{"pack", "-qo", "--raw", "a"}, "option '-o' needs a value, not the option '--raw'"},
      {{"unpack", "--shift", "--rate", "8000", "a"},
       "option '--shift' needs a value, not the option '--rate'"},
      {{"pack", "--channel", "-q", "a"}, "option '--channel' needs a value, not the option '-q'"},
      {{"unpack", "--bits"}, "option '--bits' needs a value"},
      {{"pack", "-qx", "a"}, "unknown option '-qx'"},
      {{"pack", "-f", "--force", "a"}, "option '--force' given twice"},
      {{"unpack", "--raw", "a"}, "option '--raw' does not belong to 'unpack'"},
      {{"pack", "-o", "x", "--output", "y", "a"}, "option '--output' given twice"},
      {{"pack", "-o", "", "a"}, "option '-o' needs a file name"},
      {{"unpack", "--exact", "--rate", "12000", "a"},
       "option '--exact' cannot be used with '--rate' or '--bits'"},
      {{"unpack", "--bits=8", "--exact", "a"},
       "option '--exact' cannot be used with '--rate' or '--bits'"},
      {{"pack", "--salvage", "a"}, "option '--salvage' does not belong to 'pack'"},
      {{"unpack", "--require-checksum", "a"},
       "option '--require-checksum' does not belong to 'unpack'"},
      {{"info", "--exact", "a"}, "option '--exact' does not belong to 'info'"},
      {{"unpack", "--salvage=1", "a"}, "option '--salvage' takes no value"},
      {{"pack", "--jobs", "0", "a"}, "option '--jobs' takes 1 to 64 threads"},
      {{"info", "--jobs=65", "a"}, "option '--jobs' takes 1 to 64 threads"},
      {{"pack", "--jobs", "-2", "a"}, "option '--jobs' takes 1 to 64 threads"},
      {{"unpack", "--jobs", "2", "a"}, "option '--jobs' does not belong to 'unpack'"},
  };
  for (const Case& c : cases) {
    const Parsed parsed = parseArguments(c.words);
    // Not an ASSERT, so the text is still compared and the remaining rows still run. The label is
    // the expected error, since the first row has no words to print.
    EXPECT_FALSE(parsed.invocation) << c.error;
    EXPECT_EQ(parsed.error, c.error);
  }
}

// --jobs: the threads asked for, from 1 to 64; without it, 0 (the processors available).
TEST(ParseArguments, JobsAreCountedFromOneToSixtyFour) {
  // The bounds 1 and 64 are both accepted; their neighbours 0 and 65 are among the refusals above.
  // A plus sign is allowed, so '+7' gives 7.
  const std::pair<std::vector<std::string>, std::int32_t> cases[] = {
      {{"pack", "a"}, 0},
      {{"pack", "--jobs", "1", "a"}, 1},
      {{"info", "a", "--jobs=64"}, 64},
      {{"pack", "--jobs", "+7", "a"}, 7},
  };
  for (const auto& [words, jobs] : cases) {
    const Parsed parsed = parseArguments(words);
    ASSERT_TRUE(parsed.invocation) << parsed.error;
    EXPECT_EQ(parsed.invocation->jobs, jobs) << words[1];
  }
}

}  // namespace
}  // namespace quillo::cli
