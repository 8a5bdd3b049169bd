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
  device->close();
  EXPECT_EQ(folder.read("NEW.QLO"), (Bytes{1, 2}));
}

}  // namespace
}  // namespace quillo
