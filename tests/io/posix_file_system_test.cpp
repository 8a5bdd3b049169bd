/*
 * Runs PosixFileSystem against real files, directories, links and a pipe, each test in a temporary
 * folder of its own. Opening and creating report refusal as a null device, the time calls as
 * false. Results are checked by a second route where there is one: bytes written through a device
 * are read back by the folder helper, and times set are compared with stat().
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "io/file_system.h"
#include "tests/support/program_runner.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempFolder;

TEST(PosixFileSystem, OpensOnlyRegularFilesThatExist) {
  TempFolder folder;
  folder.write("A.WAV", Bytes{1, 2, 3});
  fs::create_directory(folder / "D.WAV");
  // A pipe with no writer blocks a plain read-only open, so the refusal below must come without
  // waiting for one.
  ASSERT_EQ(::mkfifo((folder / "P.WAV").c_str(), 0600), 0);
  PosixFileSystem files;
  EXPECT_NE(files.openExisting((folder / "A.WAV").string()), nullptr);
  EXPECT_EQ(files.openExisting((folder / "NONE.WAV").string()), nullptr);
  EXPECT_EQ(files.openExisting((folder / "D.WAV").string()), nullptr);
  EXPECT_EQ(files.openExisting((folder / "P.WAV").string()), nullptr);  // and does not stall
}

TEST(PosixFileSystem, OpensReadOnlyFiles) {
  TempFolder folder;
  folder.write("R.WAV", Bytes{5});
  fs::permissions(folder / "R.WAV", fs::perms::owner_read);
  PosixFileSystem files;
  auto device = files.openExisting((folder / "R.WAV").string());
  ASSERT_NE(device, nullptr);
  std::uint8_t b = 0;
  EXPECT_EQ(device->readSome(&b, 1), 1);
  EXPECT_EQ(b, 5);
}

TEST(PosixFileSystem, CreateNeverReusesAnExistingName) {
  TempFolder folder;
  folder.write("F.QLO", Bytes{7});
  fs::create_directory(folder / "D.QLO");
  // The link dangles: a check that follows links would find the name free, and creating through it
  // would make the target.
  fs::create_symlink(folder / "target-that-does-not-exist", folder / "L.QLO");
  fs::create_symlink(folder / "F.QLO", folder / "G.QLO");
  PosixFileSystem files;
  for (const char* name : {"F.QLO", "D.QLO", "L.QLO", "G.QLO"}) {
    EXPECT_EQ(files.createNew((folder / name).string()), nullptr) << name;
  }
  EXPECT_EQ(folder.read("F.QLO"), Bytes{7});
  EXPECT_FALSE(folder.exists("target-that-does-not-exist"));

  auto device = files.createNew((folder / "NEW.QLO").string());
  ASSERT_NE(device, nullptr);
  const std::uint8_t two[2] = {1, 2};
  EXPECT_EQ(device->writeSome(two, 2), 2);
  // Closed first, so the read below does not depend on when the device hands over its bytes.
  device->close();
  EXPECT_EQ(folder.read("NEW.QLO"), (Bytes{1, 2}));
}

}  // namespace
}  // namespace quillo

namespace quillo {
namespace {

// The time is read back as stat() tells it, nanoseconds included, and a time before 1970
// is a time like any other.
TEST(PosixFileSystem, ModificationTimesAreReadAndSet) {
  testing::TempFolder folder;
  folder.write("T.WAV", testing::Bytes{1});
  const std::string name = (folder / "T.WAV").string();
  PosixFileSystem files;
  // Nanoseconds count forward even before 1970: {-86400, 999999999} is -86399.000000001 s.
  for (const auto& [seconds, nanoseconds] :
       {std::pair<std::int64_t, std::uint32_t>{1234567890, 500000000}, {0, 1}, {-86400, 999999999}}) {
    ASSERT_TRUE(files.setModificationTime(name, seconds, nanoseconds)) << files.lastError();
    struct stat info {};
    ASSERT_EQ(::stat(name.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, seconds);
    EXPECT_EQ(info.st_mtim.tv_nsec, nanoseconds);
    // No case uses 7, so a call that succeeds without filling both values fails.
    std::int64_t s = 7;
    std::uint32_t ns = 7;
    ASSERT_TRUE(files.modificationTime(name, s, ns));
    EXPECT_EQ(s, seconds);
    EXPECT_EQ(ns, nanoseconds);
  }
  // The file exists, so only the nanoseconds, one past the largest fraction 999999999, can cause
  // this refusal.
  EXPECT_FALSE(files.setModificationTime(name, 0, 1000000000u));
  std::int64_t s = 0;
  std::uint32_t ns = 0;
  EXPECT_FALSE(files.modificationTime((folder / "NONE.WAV").string(), s, ns));
  EXPECT_FALSE(files.setModificationTime((folder / "NONE.WAV").string(), 0, 0));
}

}  // namespace
}  // namespace quillo
