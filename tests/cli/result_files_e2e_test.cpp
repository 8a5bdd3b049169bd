// Where results go, through the real binary: the longest names and paths, disks without
// hard links, a memory limit, signals.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/support/packed_footer.h"
#include "tests/support/program_runner.h"
#include "tests/support/recording.h"
#include "tests/support/scratch_disk.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::RunOptions;
using testing::RunResult;
using testing::runQuillo;
using testing::TempFolder;

RunResult cli(const fs::path& folder, std::vector<std::string> args, RunOptions options = {}) {
  options.args = std::move(args);
  return runQuillo(folder, "", options);
}

Bytes example(const std::string& name) {
  std::ifstream in(fs::path(EXAMPLES_DIR) / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// What the binary writes for keyed.WAV in a plain folder: the packed file, the
// restoration, a resampled restoration.
struct Expected {
  Bytes packed, unpacked, resampled;
};

const Expected& expected() {
  static const Expected e = [] {
    TempFolder folder;
    folder.write("keyed.WAV", example("keyed.WAV"));
    Expected made;
    EXPECT_EQ(cli(folder.path(), {"pack", "-o", "k.QLO", "keyed.WAV"}).status, 0);
    EXPECT_EQ(cli(folder.path(), {"unpack", "-o", "u.WAV", "k.QLO"}).status, 0);
    EXPECT_EQ(cli(folder.path(), {"unpack", "--rate", "16000", "-o", "r.WAV", "k.QLO"}).status, 0);
    made.packed = testing::classicPart(folder.read("k.QLO"));
    made.unpacked = folder.read("u.WAV");
    made.resampled = folder.read("r.WAV");
    return made;
  }();
  return e;
}

// Names of 255 bytes (the most a name may have) and paths of 4092 bytes are results
// like any other: pack, unpack, a resampled unpack and a picture.
TEST(ResultFiles, TheLongestNamesAndPathsAreWritten) {
  const Expected& e = expected();
  TempFolder folder;
  const std::string stem(251, 's');
  folder.write(stem + ".WAV", example("keyed.WAV"));
  RunResult packed = cli(folder.path(), {"pack", "--plot", stem + ".png", stem + ".WAV"});
  EXPECT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(testing::classicPart(folder.read(stem + ".QLO")), e.packed);
  EXPECT_TRUE(folder.exists(stem + ".png"));
  fs::remove(folder / (stem + ".WAV"));
  RunResult unpacked = cli(folder.path(), {"unpack", stem + ".QLO"});
  EXPECT_EQ(unpacked.status, 0) << unpacked.err;
  EXPECT_EQ(folder.read(stem + ".WAV"), e.unpacked);

  // A folder deep enough that the result's whole path has 4092 bytes.
  fs::path deep = folder.path();
  const std::size_t full = 4092;
  const std::string leaf(255, 'r');
  while (deep.string().size() + 1 + 200 + 1 + leaf.size() < full) deep /= std::string(200, 'd');
  deep /= std::string(full - deep.string().size() - 1 - 1 - leaf.size(), 'e');
  fs::create_directories(deep);
  const std::string target = (deep / leaf).string();
  ASSERT_EQ(target.size(), full);
  struct Case {
    std::vector<std::string> args;
    const Bytes* bytes;
  };
  const Case cases[] = {
      {{"pack", "-o", target, stem + ".WAV"}, &e.packed},
      {{"unpack", "-o", target, stem + ".QLO"}, &e.unpacked},
      {{"unpack", "--rate", "16000", "-o", target, stem + ".QLO"}, &e.resampled},
      {{"info", "--plot", target.substr(0, target.size() - 4) + ".png", stem + ".QLO"}, nullptr},
  };
  folder.write(stem + ".WAV", example("keyed.WAV"));
  for (const Case& c : cases) {
    RunResult r = cli(folder.path(), c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.err, "");
    if (c.bytes) {
      EXPECT_EQ(testing::classicPart(readFile(target)), *c.bytes) << c.args[0];
      fs::remove(target);
    }
  }
  EXPECT_EQ(namesIn(deep), std::vector<std::string>{leaf.substr(0, leaf.size() - 4) + ".png"});
}

// On exFAT (or FAT), which has no hard links and, through FUSE, no rename that keeps an
// existing name, every result is written, none replaces an existing file, and nothing
// is left behind by a signal.
TEST(ResultFiles, ADiskWithoutLinksTakesEveryResult) {
  testing::ScratchDisk disk;
  if (!disk.unavailable().empty()) GTEST_SKIP() << "no exFAT or FAT disk: " << disk.unavailable();
  const Expected& e = expected();
  const fs::path& at = disk.path();
  writeFile(at / "keyed.WAV", example("keyed.WAV"));
  RunResult packed = cli(at, {"pack", "--plot", "p.png", "keyed.WAV"});
  EXPECT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(testing::classicPart(readFile(at / "keyed.QLO")), e.packed);
  RunResult again = cli(at, {"pack", "--plot", "p.png", "keyed.WAV"});
  EXPECT_EQ(again.err, "quillo: keyed.WAV: keyed.QLO already exists, not overwritten\n");
  EXPECT_EQ(again.status, 2);
  RunResult unpacked = cli(at, {"unpack", "-o", "u.WAV", "keyed.QLO"});
  EXPECT_EQ(unpacked.status, 0) << unpacked.err;
  EXPECT_EQ(readFile(at / "u.WAV"), e.unpacked);
  RunResult resampled = cli(at, {"unpack", "--rate", "16000", "-o", "r.WAV", "keyed.QLO"});
  EXPECT_EQ(resampled.status, 0) << resampled.err;
  EXPECT_EQ(readFile(at / "r.WAV"), e.resampled);
  writeFile(at / "taken.WAV", Bytes{1, 2, 3});
  RunResult refused = cli(at, {"unpack", "--rate", "16000", "-o", "taken.WAV", "keyed.QLO"});
  EXPECT_EQ(refused.err, "quillo: keyed.QLO: taken.WAV already exists, not overwritten\n");
  EXPECT_EQ(readFile(at / "taken.WAV"), (Bytes{1, 2, 3}));
  // A name such a disk cannot hold is said to be one, and leaves nothing.
  RunResult badName = cli(at, {"pack", "-o", "a:b.QLO", "keyed.WAV"});
  EXPECT_EQ(badName.status, 2);
  EXPECT_EQ(badName.err.rfind("quillo: keyed.WAV: cannot create a:b.QLO: this file system does not take that name (", 0), 0U)
      << badName.err;
  RunResult info = cli(at, {"info", "--plot", "p.png", "keyed.QLO"});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(namesIn(at), (std::vector<std::string>{"keyed.QLO", "keyed.WAV", "p.png", "r.WAV",
                                                    "taken.WAV", "u.WAV"}));

  // A long resampled unpack, ended by a signal while it writes its hidden file.
  {
    TempFolder packing;
    testing::NoiseSource noise(7);
    packing.write("long.WAV", testing::makeRecording(testing::synthesize(480'000, [&](std::int32_t j) {
                    const bool on = (j / 4000) % 2 == 0;
                    return (on ? testing::toneValue(j, 700.0, 80.0) : 0.0) + 3.0 * noise.next();
                  })));
    ASSERT_EQ(cli(packing.path(), {"pack", "long.WAV"}).status, 0);
    writeFile(at / "long.QLO", packing.read("long.QLO"));
  }
  for (int signal : {SIGTERM, SIGQUIT, SIGUSR1, SIGXCPU}) {
    RunOptions options;
    options.signal = signal;
    options.signalWhen = [&](int pid) { return testing::writesInto(pid, at, {"long.QLO"}); };
    RunResult r = cli(at, {"unpack", "--rate", "384000", "long.QLO"}, options);
    EXPECT_EQ(r.signal, signal);
    EXPECT_EQ(namesIn(at), (std::vector<std::string>{"keyed.QLO", "keyed.WAV", "long.QLO", "p.png",
                                                      "r.WAV", "taken.WAV", "u.WAV"}))
        << signal;
  }
}

// The first bytes of a file that the process `pid` is writing in `folder` (its name
// hidden or none), read through /proc while it runs; empty until it holds that many.
Bytes firstBytesWritten(int pid, const fs::path& folder, const std::string& source, std::size_t count) {
  std::error_code failed;
  const fs::path canonical = fs::canonical(folder, failed);
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", failed)) {
    std::error_code unreadable;
    const fs::path open = fs::read_symlink(entry.path(), unreadable);
    if (unreadable || open.parent_path() != canonical || open.filename() == source) continue;
    // Only the first bytes: the file grows by gigabytes.
    std::ifstream in(entry.path(), std::ios::binary);
    Bytes bytes(count);
    if (in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count))) return bytes;
  }
  return {};
}

// A resampled result that will pass 4 GiB (here 2^31 - 1 samples at 384 kHz, 206 GB) is
// written as RF64 from its first byte; ended while it writes, it leaves nothing.
TEST(ResultFiles, AResultBeyondFourGibibytesIsRf64) {
  const Expected& e = expected();
  Bytes packed(e.packed.begin(), e.packed.begin() + 71);  // a narrow band's header
  const std::int32_t count = 2147483647;
  const std::int32_t factor = 1365;
  for (int i = 0; i < 4; ++i) {
    packed[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(count >> (8 * i));
    packed[static_cast<std::size_t>(67 + i)] = static_cast<std::uint8_t>(factor >> (8 * i));
  }
  const Bytes body(2 * (count / factor + 1) + 13, 128);
  packed.insert(packed.end(), body.begin(), body.end());
  TempFolder folder;
  folder.write("big.QLO", packed);
  Bytes header;
  RunOptions options;
  // Should the signal never come, the run stops at 256 MB rather than fill the disk.
  options.fileSizeLimit = std::int64_t{256} << 20;
  options.signal = SIGTERM;
  options.signalWhen = [&](int pid) {
    header = firstBytesWritten(pid, folder.path(), "big.QLO", 4);
    return !header.empty();
  };
  RunResult r = cli(folder.path(), {"unpack", "--rate", "384000", "-o", "big.WAV", "big.QLO"}, options);
  EXPECT_EQ(r.signal, SIGTERM) << r.err;
  EXPECT_EQ(header, (Bytes{'R', 'F', '6', '4'}));
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"big.QLO"});
}

// Under a memory limit too tight for a picture's thread or buffers, the file fails with
// one line and exit status 2; the program never aborts.
TEST(ResultFiles, AMemoryLimitFailsTheFileWithOneLine) {
  if (testing::runsUnderEmulator()) GTEST_SKIP() << "an emulator keeps the address-space limit to itself";
  TempFolder folder;
  folder.write("keyed.WAV", example("keyed.WAV"));
  ASSERT_EQ(cli(folder.path(), {"pack", "keyed.WAV"}).status, 0);
  RunOptions roomy;
  roomy.memoryLimit = std::int64_t{1} << 30;
  if (cli(folder.path(), {"info", "keyed.QLO"}, roomy).status != 0) {
    GTEST_SKIP() << "this build does not run under a memory limit (a sanitizer's reservations)";
  }
  int failures = 0;
  for (std::int64_t megabytes = 12; megabytes <= 64; megabytes += 2) {
    RunOptions options;
    options.memoryLimit = megabytes << 20;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", "--plot", "p.png", "keyed.QLO"},
          std::vector<std::string>{"pack", "-o", "m.QLO", "--plot", "q.png", "keyed.WAV"}}) {
      RunResult r = cli(folder.path(), args, options);
      fs::remove(folder / "m.QLO");
      // Below some limit the loader itself cannot map the libraries.
      if (r.status == 127 && r.err.find("shared libraries") != std::string::npos) continue;
      EXPECT_EQ(r.signal, 0) << megabytes << " MB " << args[0] << ": " << r.err;
      EXPECT_TRUE(r.status == 0 || r.status == 2) << megabytes << " MB " << args[0] << ": " << r.err;
      if (r.status == 2) {
        ++failures;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("quillo: keyed.", 0), 0U) << r.err;
      }
    }
  }
  EXPECT_GT(failures, 0);  // some limit was tight enough to matter
  for (const std::string& name : folder.listing()) {
    EXPECT_TRUE(name == "keyed.WAV" || name == "keyed.QLO" || name == "p.png" || name == "q.png")
        << name;
  }
}

}  // namespace
}  // namespace quillo
