// Results on disk by every way the chain offers, started at each step on this disk, and
// on an exFAT or FAT disk that offers only the last.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/disk_result.h"
#include "io/file_system.h"
#include "tests/support/program_runner.h"
#include "tests/support/scratch_disk.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempFolder;

// Each value is the step at which the chain starts, not a promise of the one it ends on: a disk
// that lacks a way makes the chain move on to another.
const PublishWay kEveryWay[] = {PublishWay::unnamedFile, PublishWay::noReplaceRename,
                                PublishWay::hardLink, PublishWay::placeholder};

// Directory order is unspecified, so the names are sorted to be compared with a fixed list. Hidden
// entries are listed too, which is how a leftover temporary file shows up in these tests.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A file that can't be opened reads as empty, so a missing result fails the comparison with
// non-empty bytes instead of throwing.
Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `bytes` as a result named `target` and publishes it.
PublishOutcome writeResult(const std::string& target, const Bytes& bytes, ResultMode mode,
                           PublishWay first, std::string& detail) {
  auto result = DiskResult::create(target, mode, first, detail);
  if (!result) return PublishOutcome::failed;
  ByteStream stream(result->writer(), target);
  // The stream has to be closed before publishing, as close pushes out the last buffered bytes;
  // without it the size check below could see a short file.
  if (!stream.write(bytes.data(), bytes.size()) || !stream.close()) return PublishOutcome::writeFailed;
  EXPECT_EQ(result->size(), static_cast<std::int64_t>(bytes.size()));
  return result->publish(detail);
}

class EveryWay : public ::testing::TestWithParam<PublishWay> {};

TEST_P(EveryWay, PublishesTheWholeFileAndNothingElse) {
  TempFolder folder;
  const Bytes bytes = {1, 2, 3, 4, 5, 250};
  // The two modes use different names, so replace mode is tried here with nothing to replace.
  // Replacing a file that exists has its own test.
  for (ResultMode mode : {ResultMode::keepExisting, ResultMode::replace}) {
    const std::string name = mode == ResultMode::keepExisting ? "a.QLO" : "b.png";
    std::string detail;
    EXPECT_EQ(writeResult((folder / name).string(), bytes, mode, GetParam(), detail),
              PublishOutcome::published)
        << detail;
    EXPECT_EQ(readFile(folder / name), bytes);
  }
  EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"a.QLO", "b.png"}));
}

// Whatever stands under the name (a file, a folder, a link, dangling or not) stays as it
// was, and no hidden file is left beside it.
TEST_P(EveryWay, NeverReplacesAnExistingName) {
  TempFolder folder;
  folder.write("F.QLO", Bytes{7});
  fs::create_directory(folder / "D.QLO");
  // A dangling link has no file behind it, so a check that follows links would take the name for
  // free. Publishing through it would create "nowhere", which the last check of this test looks
  // for.
  fs::create_symlink(folder / "nowhere", folder / "L.QLO");
  fs::create_symlink(folder / "F.QLO", folder / "G.QLO");
  const std::vector<std::string> before = namesIn(folder.path());
  for (const char* name : {"F.QLO", "D.QLO", "L.QLO", "G.QLO"}) {
    std::string detail;
    EXPECT_EQ(writeResult((folder / name).string(), Bytes{9, 9}, ResultMode::keepExisting,
                          GetParam(), detail),
              PublishOutcome::exists)
        << name << " " << detail;
  }
  EXPECT_EQ(namesIn(folder.path()), before);
  EXPECT_EQ(readFile(folder / "F.QLO"), Bytes{7});
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "nowhere")));
}

// A name taken while the result is written (another run finishing first) is kept too.
TEST_P(EveryWay, ANameTakenWhileWritingIsKept) {
  TempFolder folder;
  std::string detail;
  auto result = DiskResult::create((folder / "r.WAV").string(), ResultMode::keepExisting,
                                   GetParam(), detail);
  ASSERT_NE(result, nullptr) << detail;
  ByteStream stream(result->writer(), "r.WAV");
  ASSERT_TRUE(stream.write(Bytes{1, 2}.data(), 2) && stream.close());
  // The name is free when the result is created and taken only now, so a check made at creation
  // can't be enough: publish itself has to refuse.
  folder.write("r.WAV", Bytes{3});
  EXPECT_EQ(result->publish(detail), PublishOutcome::exists);
  EXPECT_EQ(readFile(folder / "r.WAV"), Bytes{3});
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"r.WAV"});
}

TEST_P(EveryWay, ReplaceModeReplacesAFileWhole) {
  TempFolder folder;
  // The old file is far longer than the new one. Writing over it in place without cutting it would
  // leave 9998 old bytes after the two new ones.
  folder.write("p.png", Bytes(10000, 1));
  std::string detail;
  EXPECT_EQ(writeResult((folder / "p.png").string(), Bytes{4, 5}, ResultMode::replace,
                        GetParam(), detail),
            PublishOutcome::published);
  EXPECT_EQ(readFile(folder / "p.png"), (Bytes{4, 5}));
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"p.png"});
}

TEST_P(EveryWay, ADiscardedResultLeavesNothing) {
  TempFolder folder;
  std::string detail;
  {
    auto result = DiskResult::create((folder / "x.QLO").string(), ResultMode::keepExisting,
                                     GetParam(), detail);
    ASSERT_NE(result, nullptr);
    ByteStream stream(result->writer(), "x.QLO");
    ASSERT_TRUE(stream.write(Bytes(5000, 3).data(), 5000) && stream.close());
    // An unnamed file has no entry in the folder before it is published; each other way shows
    // exactly one. Leaving the block destroys the result unpublished, which must remove that
    // entry.
    EXPECT_EQ(namesIn(folder.path()).size(), GetParam() == PublishWay::unnamedFile ? 0U : 1U);
  }
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{});
}

// Names of 255 bytes, the most a name may have, in a path of 4092 bytes: the hidden name
// is short and relative to the folder, so neither limit is passed.
TEST_P(EveryWay, TheLongestNamesAndPathsCanBeWritten) {
  TempFolder folder;
  const std::string longest(255, 'n');
  fs::path deep = folder.path();
  // Folders of 200 bytes are added until one more of at most that length fills the path.
  const std::size_t full = 4092;
  while (deep.string().size() + 1 + 200 + 1 + longest.size() < full) deep /= std::string(200, 'd');
  // Fills the path to exactly 4092 bytes; the two 1s are the slashes around the last folder. With
  // a temporary folder of 20 bytes, 18 folders of 200 give 20 + 18 * 201 = 3638, rest is 4092 -
  // 3638 - 2 - 255 = 197, and 3638 + 1 + 197 + 1 + 255 = 4092. Linux allows 4096 bytes with the
  // closing null, so a hidden name made by adding four characters to the target would already be
  // refused.
  const std::size_t rest = full - deep.string().size() - 1 - 1 - longest.size();
  deep /= std::string(rest, 'e');
  fs::create_directories(deep);
  const std::string target = (deep / longest).string();
  ASSERT_EQ(target.size(), full);
  // The first name reaches only the limit on a single name, the second reaches the limit on the
  // whole path as well. Each is written twice, so replacing is tried at both limits too.
  for (const std::string& name : {(folder / longest).string(), target}) {
    std::string detail;
    EXPECT_EQ(writeResult(name, Bytes{1}, ResultMode::keepExisting, GetParam(), detail),
              PublishOutcome::published)
        << detail;
    EXPECT_EQ(writeResult(name, Bytes{2}, ResultMode::replace, GetParam(), detail),
              PublishOutcome::published)
        << detail;
  }
  EXPECT_EQ(namesIn(deep), std::vector<std::string>{longest});
}

// A signal that ends the program while a result is written removes its hidden file; one
// that was ignored stays ignored.
TEST_P(EveryWay, SignalsThatEndTheProgramLeaveNothing) {
  // Each of these ends a process by default, so every round runs in a forked child and the parent
  // looks at what is left. SIGRTMIN + 1 stands for the real-time signals, whose numbers are known
  // only at run time.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                     SIGVTALRM, SIGPROF, SIGPIPE, SIGXFSZ, SIGABRT, SIGRTMIN + 1}) {
    TempFolder folder;
    const std::string target = (folder / "s.QLO").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Called in the child only, so the handling of signals in the test program itself stays
      // unchanged.
      removeTemporaryOnSignals();
      std::string detail;
      auto result = DiskResult::create(target, ResultMode::keepExisting, GetParam(), detail);
      if (!result) ::_exit(3);
      ByteStream stream(result->writer(), target);
      // The flush hands the bytes to the file before the signal comes, so the child dies with a
      // partly written result still open. _exit runs no destructors, and neither does death by a
      // signal, so the cleanup can't come from DiskResult going out of scope. Exit codes 3, 4 and
      // 5 tell a failed create, a failed write and a survived signal apart.
      if (!stream.write(Bytes(3000, 1).data(), 3000) || !stream.flush()) ::_exit(4);
      ::kill(::getpid(), signal);
      ::_exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must die of the very signal it was sent. Cleaning up and then exiting normally
    // would fail here, since the parent could no longer see what ended the program.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << " " << status;
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{}) << signal;
  }
  TempFolder folder;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The signal is set to ignored before removeTemporaryOnSignals runs, which has to leave it so.
  // Exit code 0 is reached only if the child outlives its own SIGUSR1.
  if (child == 0) {
    ::signal(SIGUSR1, SIG_IGN);
    removeTemporaryOnSignals();
    ::kill(::getpid(), SIGUSR1);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores and no empty name. A new PublishWay in kEveryWay therefore needs its own case here.
INSTANTIATE_TEST_SUITE_P(DiskResult, EveryWay, ::testing::ValuesIn(kEveryWay),
                         [](const ::testing::TestParamInfo<PublishWay>& way) {
                           switch (way.param) {
                             case PublishWay::unnamedFile: return "UnnamedFile";
                             case PublishWay::noReplaceRename: return "NoReplaceRename";
                             case PublishWay::hardLink: return "HardLink";
                             case PublishWay::placeholder: return "Placeholder";
                           }
                           return "";
                         });

// On a disk without hard links and rename flags, the chain ends at the placeholder, which
// still keeps every existing name and leaves nothing half-written.
TEST(DiskResult, ADiskWithoutLinksTakesThePlaceholderWay) {
  testing::ScratchDisk disk;
  // The skip returns from the test, so nothing below runs without a mounted disk.
  if (!disk.unavailable().empty()) GTEST_SKIP() << "no exFAT or FAT disk: " << disk.unavailable();
  const std::string target = (disk.path() / "a.QLO").string();
  std::string detail;
  auto result = DiskResult::create(target, ResultMode::keepExisting, PublishWay::unnamedFile, detail);
  ASSERT_NE(result, nullptr) << detail;
  // The chain was asked to start at the unnamed file, so any other answer shows that it moved on
  // while creating the result.
  EXPECT_NE(result->way(), PublishWay::unnamedFile);
  ByteStream stream(result->writer(), target);
  ASSERT_TRUE(stream.write(Bytes{1, 2, 3}.data(), 3) && stream.close());
  EXPECT_EQ(result->publish(detail), PublishOutcome::published) << detail;
  // Only exFAT is held to the placeholder; on FAT the test asks no more than that the unnamed file
  // was not used.
  if (disk.kind() == "exfat") {
    EXPECT_EQ(result->way(), PublishWay::placeholder);
  }
  EXPECT_EQ(readFile(target), (Bytes{1, 2, 3}));
  // The name now holds the first result. Keeping must refuse it and leave its three bytes alone,
  // and replacing must then swap them for the single 8.
  EXPECT_EQ(writeResult(target, Bytes{9}, ResultMode::keepExisting, PublishWay::unnamedFile, detail),
            PublishOutcome::exists);
  EXPECT_EQ(readFile(target), (Bytes{1, 2, 3}));
  EXPECT_EQ(writeResult(target, Bytes{8}, ResultMode::replace, PublishWay::unnamedFile, detail),
            PublishOutcome::published);
  EXPECT_EQ(readFile(target), Bytes{8});
  // After one publish, one refusal and one replacement, the target is the only entry, so no
  // attempt left a hidden file behind.
  EXPECT_EQ(namesIn(disk.path()), std::vector<std::string>{"a.QLO"});
}

}  // namespace
}  // namespace quillo
