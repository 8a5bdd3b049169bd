// The footer through the real binary: the dialogue reads a file with a footer exactly as
// the same file without it, the command line's unpack of a classic source is the
// dialogue's, and a damaged file is refused or salvaged as asked.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/support/packed_footer.h"
#include "tests/support/program_runner.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::RunResult;
using testing::TempFolder;

// Runs the program in the folder with the given arguments. The empty string stands where the
// dialogue runs below pass their typed reply, so these runs get no answers.
RunResult cli(const TempFolder& folder, std::vector<std::string> args) {
  testing::RunOptions options;
  options.args = std::move(args);
  return testing::runQuillo(folder.path(), "", options);
}

// Read in binary so that each byte arrives unchanged. A file that cannot be opened gives empty
// bytes, not an error here.
Bytes example(const std::string& name) {
  std::ifstream in(fs::path(EXAMPLES_DIR) / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The command line's packed file of an example, its time set first.
Bytes packedByTheCommandLine(const std::string& stem) {
  TempFolder folder;
  folder.write(stem + ".WAV", example(stem + ".WAV"));
  // The time must be set before packing, since the footer records it. The quarter second shows
  // whether the fraction survives as well as the whole seconds.
  EXPECT_TRUE(testing::setModificationTime(folder / (stem + ".WAV"), 1234567890, 250000000));
  EXPECT_EQ(cli(folder, {"pack", stem + ".WAV"}).status, 0);
  return folder.read(stem + ".QLO");
}

TEST(FooterEndToEnd, TheDialogueReadsAFooterAsIfItWereNotThere) {
  for (const std::string stem : {"keyed", "wide"}) {
    SCOPED_TRACE(stem);
    const Bytes withFooter = packedByTheCommandLine(stem);
    const Bytes classic = testing::classicPart(withFooter);
    // Without this check the comparison below could pass on two files that both lack a footer.
    ASSERT_TRUE(testing::isClassicWithFooter(withFooter, classic));
    // The dialogue asks for a name and, for "keyed", also a shift, answered here with 500; "wide"
    // takes the name alone.
    const std::string reply = stem == "wide" ? stem + "\n" : stem + "\n500\n";
    // Two folders let both runs use the same file name, so their output can be compared byte for
    // byte.
    TempFolder a;
    a.write(stem + ".QLO", withFooter);
    TempFolder b;
    b.write(stem + ".QLO", classic);
    const RunResult ra = testing::runQuillo(a.path(), reply);
    const RunResult rb = testing::runQuillo(b.path(), reply);
    EXPECT_EQ(ra.status, 0);
    EXPECT_EQ(ra.out, rb.out);
    EXPECT_EQ(ra.err, rb.err);
    EXPECT_EQ(a.read(stem + ".WAV"), b.read(stem + ".WAV"));
    // The command line rebuilds a classic source as the dialogue does, with its time.
    TempFolder c;
    c.write(stem + ".QLO", withFooter);
    // The same shift as in the dialogue's reply, or the two WAV files would differ.
    const std::vector<std::string> shift = stem == "wide" ? std::vector<std::string>{}
                                                          : std::vector<std::string>{"--shift", "500"};
    std::vector<std::string> args = {"unpack"};
    args.insert(args.end(), shift.begin(), shift.end());
    args.push_back(stem + ".QLO");
    ASSERT_EQ(cli(c, args).status, 0);
    EXPECT_EQ(c.read(stem + ".WAV"), b.read(stem + ".WAV"));
    // Only the time is checked against a constant: the file in b had no footer to take it from.
    EXPECT_EQ(testing::modificationTime(c / (stem + ".WAV")),
              (std::pair<std::int64_t, std::uint32_t>{1234567890, 250000000}));
  }
}

TEST(FooterEndToEnd, ADamagedFileIsRefusedOrSalvaged) {
  const Bytes whole = packedByTheCommandLine("keyed");
  // The header still describes the whole file: 40000 samples at 32 to a pair need 71 + 2 (40000 /
  // 32 + 1) + 4 + 9 = 2586 bytes.
  const Bytes cut(whole.begin(), whole.begin() + 1000);
  TempFolder folder;
  folder.write("keyed.QLO", cut);
  const RunResult info = cli(folder, {"info", "keyed.QLO"});
  EXPECT_EQ(info.status, 2);
  EXPECT_EQ(info.err, "quillo: keyed.QLO: truncated: the file ends at byte 1000 of the 2586 its header "
                      "asks for, at 1.9 s of 5.0 s\n");
  const RunResult refused = cli(folder, {"unpack", "keyed.QLO"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "quillo: keyed.QLO: truncated: the file ends at byte 1000 of the 2586 its header "
                         "asks for, at 1.9 s of 5.0 s; nothing written (--salvage rebuilds what can be read)\n");
  // Checked before the salvage run, which does write a WAV file.
  EXPECT_EQ(folder.listing(), std::vector<std::string>{"keyed.QLO"});
  // (1000 - 71) / 2 = 464 pairs of 32 samples.
  const RunResult salvage = cli(folder, {"unpack", "--salvage", "keyed.QLO"});
  // Status 1 sets a salvage apart from a refusal (2) and a full success (0).
  EXPECT_EQ(salvage.status, 1);
  EXPECT_EQ(salvage.out, "");
  EXPECT_EQ(salvage.err, "quillo: keyed.QLO: salvaged into keyed.WAV: 14848 of 40000 samples (1.9 s of "
                         "5.0 s) rebuilt from a damaged file (truncated); it may hold damage\n");
  // A 58-byte header, then one byte for each sample; 14848 samples at 8000 a second are 1.856 s,
  // shown as 1.9 s.
  EXPECT_EQ(folder.read("keyed.WAV").size(), 58u + 14848u);
}

}  // namespace
}  // namespace quillo
