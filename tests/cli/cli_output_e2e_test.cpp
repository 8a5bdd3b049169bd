// What the command line prints, read back from the outside: info's JSON through a real
// JSON parser (Python's), its text against the same values, and the results of runs whose
// last writes fail.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/audio_files.h"
#include "tests/support/packed_footer.h"
#include "tests/support/program_runner.h"
#include "tests/support/recording.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::RunOptions;
using testing::RunResult;
using testing::runQuillo;
using testing::TempFolder;

RunResult cli(const TempFolder& folder, std::vector<std::string> args, RunOptions options = {}) {
  options.args = std::move(args);
  return runQuillo(folder.path(), "", options);
}

Bytes example(const std::string& name) {
  std::ifstream in(fs::path(EXAMPLES_DIR) / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One JSON object as Python reads it: each member's value written as "s" and the hex of
// a string's bytes (surrogate escapes turned back into the bytes they stand for), "i" and
// an integer, or "f" and a number with a fraction, as Python prints it.
using Members = std::map<std::string, std::string>;

const char* const kParser = R"(import json, sys
for line in open(sys.argv[1], 'rb'):
    for key, value in json.loads(line).items():
        if isinstance(value, str):
            shown = 's' + value.encode('utf-8', 'surrogateescape').hex()
        elif isinstance(value, int):
            shown = 'i' + str(value)
        else:
            shown = 'f' + repr(value)
        print(key + '=' + shown)
    print()
)";

// Every line of `json` parsed, in order; a line Python cannot parse fails the test.
std::vector<Members> parseJsonLines(const std::string& json) {
  TempFolder work;
  {
    std::ofstream(work / "parse.py") << kParser;
    std::ofstream(work / "in.json", std::ios::binary) << json;
  }
  const std::string command = "python3 '" + (work / "parse.py").string() + "' '" +
                              (work / "in.json").string() + "' > '" +
                              (work / "out.txt").string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << "python3 could not parse:\n" << json;
  std::vector<Members> objects;
  std::ifstream parsed(work / "out.txt");
  Members current;
  for (std::string line; std::getline(parsed, line);) {
    if (line.empty()) {
      objects.push_back(current);
      current.clear();
      continue;
    }
    const auto eq = line.find('=');
    current[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return objects;
}

std::string hexOf(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// A string member's text (ASCII in these tests), from the hex the parser wrote.
std::string text(const Members& m, const std::string& key) {
  const auto found = m.find(key);
  if (found == m.end() || found->second.empty() || found->second[0] != 's') return "<none>";
  std::string bytes;
  for (std::size_t i = 1; i + 1 < found->second.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(found->second.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::string number(const Members& m, const std::string& key) {
  const auto found = m.find(key);
  if (found == m.end() || found->second.empty() || found->second[0] == 's') return "<none>";
  return found->second.substr(1);
}

// File names of every kind a JSON string must carry, each recovered byte for byte.
TEST(CommandLineOutput, InfoJsonCarriesEveryFileNameBackByteForByte) {
  const std::vector<std::string> names = {
      "quote\"d.WAV",
      "back\\slash.WAV",
      "new\nline.WAV",
      "tab\there.WAV",
      "control\x01\x1f.WAV",
      "delete\x7f.WAV",
      "byte \xff.WAV",
      "cut \xe2\x82.WAV",                    // a three-byte sequence missing its last byte
      "overlong \xc0\xaf.WAV",               // '/' in two bytes
      "surrogate \xed\xa0\x80.WAV",          // U+D800 written in UTF-8
      "beyond \xf4\x90\x80\x80.WAV",         // above U+10FFFF
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80.WAV",  // valid UTF-8: e-acute, euro, a face
      "lone \x80 continuation.WAV",
  };
  TempFolder folder;
  std::vector<std::string> args = {"info", "--json"};
  for (const std::string& name : names) {
    folder.write(name, example("keyed.WAV"));
    args.push_back(name);
  }
  const RunResult r = cli(folder, args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // One object per line: nothing in a name breaks a line.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), static_cast<long>(names.size()));
  const std::vector<Members> objects = parseJsonLines(r.out);
  ASSERT_EQ(objects.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string expected = std::string("s").append(hexOf(names[i]));
    EXPECT_EQ(objects[i].at("file"), expected) << i;
    EXPECT_EQ(text(objects[i], "kind"), "recording") << i;
  }
  // Valid UTF-8 goes through as it is; the bytes of no valid sequence are surrogate escapes.
  EXPECT_NE(r.out.find("\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80.WAV\""), std::string::npos);
  EXPECT_NE(r.out.find("\"cut \\udce2\\udc82.WAV\""), std::string::npos);
  EXPECT_NE(r.out.find("\"new\\u000aline.WAV\""), std::string::npos);
}

// --json gives one object for every FILE of a batch, a failure's with its reason and the
// status it brings, each parsed back by Python whatever bytes its name holds.
TEST(CommandLineOutput, InfoJsonHasAnObjectForEveryFileFailuresIncluded) {
  TempFolder folder;
  const std::string notUtf8 = "nicht \xff\xfe utf-8.txt";
  folder.write("keyed.WAV", example("keyed.WAV"));
  folder.write("notes.txt", Bytes{'h', 'i', '\n'});
  folder.write(notUtf8, Bytes{'7', '3', '\n'});
  const std::vector<std::string> names = {"keyed.WAV", "missing \xc3.QLO", "notes.txt", notUtf8};
  std::vector<std::string> args = {"info", "--json"};
  args.insert(args.end(), names.begin(), names.end());
  const RunResult r = cli(folder, args);
  EXPECT_EQ(r.status, 2);
  const std::vector<Members> objects = parseJsonLines(r.out);
  ASSERT_EQ(objects.size(), names.size()) << r.out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(objects[i].at("file"), std::string("s").append(hexOf(names[i]))) << i;
  }
  EXPECT_EQ(text(objects[0], "kind"), "recording");
  EXPECT_EQ(objects[0].count("error"), 0u);
  EXPECT_EQ(text(objects[1], "error"), "cannot open: No such file or directory");
  EXPECT_EQ(text(objects[2], "error"),
            "not a recording quillo reads (use --raw to pack any bytes as 8-bit samples)");
  EXPECT_EQ(text(objects[3], "error"), text(objects[2], "error"));
  for (std::size_t i = 1; i < names.size(); ++i) {
    EXPECT_EQ(number(objects[i], "status"), "2") << i;
    EXPECT_EQ(objects[i].size(), 3u) << i;  // file, error, status: nothing more
  }
  // Every error line names its file on standard error as well.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3);
}

// The text info prints says what its JSON says, field by field, for each kind of file.
TEST(CommandLineOutput, InfoTextAndJsonTellTheSame) {
  TempFolder folder;
  folder.write("keyed.WAV", example("keyed.WAV"));
  folder.write("hiss.WAV", example("hiss.WAV"));
  folder.write("wide.WAV", example("wide.WAV"));
  ASSERT_EQ(cli(folder, {"pack", "-q", "keyed.WAV", "wide.WAV"}).status, 0);
  // A packed file whose recording had no RIFF header (its classic bytes alone: with the
  // header changed under it, the footer's checksum would no longer hold).
  Bytes opaque = testing::classicPart(folder.read("keyed.QLO"));
  std::fill(opaque.begin() + 4, opaque.begin() + 8, 'x');
  folder.write("opaque.QLO", opaque);
  // 12000 Hz 16-bit stereo: a 700 Hz tone left, 1500 Hz right; the second channel taken.
  folder.write("stereo.wav",
               testing::writeRecording({SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 12000, 36000,
                                        [](std::int64_t j, int c) {
                                          return 0.5 * std::sin(2 * 3.14159265358979 * j *
                                                                (c == 0 ? 700.0 : 1500.0) / 12000);
                                        },
                                        ""}));
  const std::vector<std::string> files = {"keyed.WAV", "hiss.WAV",   "keyed.QLO",
                                          "wide.QLO",  "opaque.QLO", "stereo.wav"};
  // --channel 2 is for the stereo recording only; the others are read one by one.
  const RunResult stereoText = cli(folder, {"info", "--channel", "2", "stereo.wav"});
  const RunResult stereoJson = cli(folder, {"info", "--json", "--channel", "2", "stereo.wav"});
  std::vector<std::string> textArgs = {"info"};
  std::vector<std::string> jsonArgs = {"info", "--json"};
  for (std::size_t i = 0; i + 1 < files.size(); ++i) {
    textArgs.push_back(files[i]);
    jsonArgs.push_back(files[i]);
  }
  const RunResult textRun = cli(folder, textArgs);
  const RunResult jsonRun = cli(folder, jsonArgs);
  ASSERT_EQ(textRun.status, 0) << textRun.err;
  ASSERT_EQ(jsonRun.status, 0) << jsonRun.err;
  ASSERT_EQ(stereoText.status, 0) << stereoText.err;
  const std::vector<Members> all = [&] {
    std::vector<Members> objects = parseJsonLines(jsonRun.out);
    const std::vector<Members> stereo = parseJsonLines(stereoJson.out);
    objects.insert(objects.end(), stereo.begin(), stereo.end());
    return objects;
  }();
  ASSERT_EQ(all.size(), files.size());

  // The text, written here from the parsed values alone.
  std::string expected;
  for (const Members& m : all) {
    const std::string file = text(m, "file");
    const std::string seconds = number(m, "seconds");
    const std::string tenths = [&] {
      std::ostringstream s;
      s.setf(std::ios::fixed);
      s.precision(1);
      s << std::stod(seconds);
      return s.str();
    }();
    if (text(m, "kind") == "packed") {
      const bool narrow = text(m, "mode") == "narrow";
      expected += file + ": packed, " +
                  (narrow ? "narrow band at " + number(m, "centerHz") + " Hz" : "wide band") +
                  ", factor " + number(m, "factor") + "\n  " + number(m, "samples") +
                  " samples (" + tenths + " s), unpacks to " + number(m, "unpackedBytes") +
                  " bytes\n  source header: ";
      expected += m.count("sourceRate") == 0
                      ? "not a RIFF/WAVE header\n"
                      : number(m, "sourceRate") + " Hz, " + number(m, "sourceBits") + "-bit, " +
                            number(m, "sourceChannels") + " channel" +
                            (number(m, "sourceChannels") == "1" ? "" : "s") + "\n";
      if (m.count("original")) expected += "  source before packing: " + text(m, "original") + "\n";
      if (m.count("bandLowHz")) {
        expected += "  band kept " + number(m, "bandLowHz") + " to " + number(m, "bandHighHz") + " Hz\n";
      }
      if (m.count("sourceName")) expected += "  packed from " + text(m, "sourceName") + "\n";
      if (m.count("sourceModified")) {
        const auto when = static_cast<time_t>(std::stoll(number(m, "sourceModified")));
        struct tm utc {};
        char date[64];
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", gmtime_r(&when, &utc));
        expected += std::string("  source modified ") + date + " UTC\n";
      }
      expected += text(m, "checksum") == "ok" ? "  checksum ok\n"
                                              : "  no checksum (written by the dialogue or another program)\n";
      continue;
    }
    // A converted recording is told at its own rate.
    expected += m.count("converted")
                    ? file + ": recording, " + tenths + " s taken at " + number(m, "sourceRate") +
                          " Hz, " + number(m, "samples") + " samples once converted to 8000 Hz\n"
                    : file + ": recording, " + number(m, "samples") + " samples (" + tenths +
                          " s) taken at 8000 Hz\n";
    if (m.count("converted")) {
      // "Converting X, to 8000 Hz 8-bit mono" says "converted from X".
      std::string x = text(m, "converted").substr(std::string("Converting ").size());
      x = x.substr(0, x.size() - std::string(" to 8000 Hz 8-bit mono").size());
      if (x.ends_with(",")) x.pop_back();
      expected += "  converted from " + x + "\n";
    }
    expected += "  largest step between samples " + number(m, "maxStep") + "\n";
    expected += "  passband " + number(m, "passbandLowHz") + " to " +
                number(m, "passbandHighHz") + " Hz, peak at " + number(m, "peakHz") +
                " Hz, max RMS at " + number(m, "rmsHz") + " Hz, bandwidth " +
                number(m, "bandwidthPercent") + " %\n";
    if (text(m, "decision") == "refused") {
      expected += "  refused: " + text(m, "reason") + "\n";
    } else {
      const bool narrow = text(m, "decision") == "narrow";
      expected += "  packs as " +
                  (narrow ? "narrow band at " + number(m, "centerHz") + " Hz" : "wide band") +
                  ", factor " + number(m, "factor") + " into " + number(m, "packedBytes") +
                  " bytes\n";
    }
  }
  EXPECT_EQ(textRun.out + stereoText.out, expected);

  // What is known from outside: the stereo recording's format, length and tone.
  const Members& stereo = all.back();
  EXPECT_EQ(number(stereo, "sourceRate"), "12000");
  EXPECT_EQ(number(stereo, "sourceBits"), "16");
  EXPECT_EQ(number(stereo, "sourceChannels"), "2");
  EXPECT_EQ(text(stereo, "converted"),
            "Converting 12000 Hz 16-bit stereo, channel 2, to 8000 Hz 8-bit mono");
  EXPECT_NEAR(std::stod(number(stereo, "samples")), 24000.0, 1.0);
  EXPECT_EQ(text(stereo, "decision"), "narrow");
  EXPECT_NEAR(std::stod(number(stereo, "centerHz")), 1500.0, 2 * 8000.0 / 1024);
  EXPECT_EQ(text(all[1], "decision"), "refused");
  EXPECT_EQ(all[4].count("sourceRate"), 0u);
  EXPECT_EQ(number(all[2], "sourceRate"), "8000");
  EXPECT_EQ(text(all[2], "checksum"), "ok");
  EXPECT_EQ(text(all[2], "sourceName"), "keyed.WAV");
  EXPECT_EQ(text(all[4], "checksum"), "none");
  EXPECT_EQ(all[4].count("original"), 0u);
}

// A run whose last writes fail (a file-size limit, with SIGXFSZ ignored so that they fail
// with EFBIG): a failure, one line naming the file, and neither the result nor a
// temporary file left. Resampled results are completed when they are closed: a failed
// close must count.
TEST(CommandLineOutput, FailedLastWritesLeaveNoResult) {
  TempFolder whole;
  whole.write("keyed.WAV", example("keyed.WAV"));
  ASSERT_EQ(cli(whole, {"pack", "-q", "keyed.WAV"}).status, 0);
  ASSERT_EQ(cli(whole, {"unpack", "-q", "--rate", "48000", "-o", "high.WAV", "keyed.QLO"}).status, 0);
  ASSERT_EQ(cli(whole, {"unpack", "-q", "--rate", "11025", "--bits", "8", "-o", "low.WAV",
                        "keyed.QLO"}).status, 0);
  const auto sizeOf = [&](const char* name) {
    return static_cast<std::int64_t>(whole.read(name).size());
  };
  // 5 s at 48000 Hz in 16 bits, and at 11025 Hz in 8 bits, behind a header.
  ASSERT_NEAR(static_cast<double>(sizeOf("high.WAV")), 44 + 5 * 48000 * 2, 200);
  ASSERT_NEAR(static_cast<double>(sizeOf("low.WAV")), 44 + 5 * 11025, 200);

  struct Run {
    std::vector<std::string> args;
    std::string source;  // the file the run reads, and that its line names
    std::int64_t size;   // of the complete result
  };
  const Run runs[] = {
      {{"unpack", "--rate", "48000", "keyed.QLO"}, "keyed.QLO", sizeOf("high.WAV")},
      {{"unpack", "--rate", "11025", "--bits", "8", "keyed.QLO"}, "keyed.QLO", sizeOf("low.WAV")},
      {{"pack", "keyed.WAV"}, "keyed.WAV", sizeOf("keyed.QLO")},
  };
  for (const Run& run : runs) {
    for (std::int64_t cut : {1, 2, 4, 9, 64, 1000}) {
      std::string words;
      for (const std::string& word : run.args) words += word + " ";
      SCOPED_TRACE(words + std::to_string(cut) + " bytes short");
      TempFolder folder;
      folder.write(run.source, whole.read(run.source));
      RunOptions options;
      options.fileSizeLimit = run.size - cut;
      const RunResult r = cli(folder, run.args, options);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(r.err.starts_with("quillo: " + run.source + ": ")) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(folder.listing(), std::vector<std::string>{run.source});
    }
  }
}

}  // namespace
}  // namespace quillo
