// The faults a memory file can be given: a read error at a position, and one after so
// many bytes over every pass.
#include "io/memory_file_system.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

// Reads the whole file once, rewinds, and reads it again: how many bytes each pass got
// and whether it ended on an error.
struct Passes {
  std::int64_t first = 0;
  bool firstFailed = false;
  std::int64_t second = 0;
  bool secondFailed = false;
};

Passes readTwice(std::int64_t errorAt, std::int64_t errorAfterTotal) {
  auto file = makeMemoryFile(std::vector<std::uint8_t>(100, 7), -1, errorAt);
  file->readErrorAfterTotal = errorAfterTotal;
  auto device = makeMemoryDevice(file);
  Passes p;
  auto pass = [&](std::int64_t& got, bool& failed) {
    std::uint8_t buffer[16];
    for (;;) {
      const std::int64_t n = device->readSome(buffer, sizeof buffer);
      if (n <= 0) {
        failed = n < 0;
        return;
      }
      got += n;
    }
  };
  pass(p.first, p.firstFailed);
  device->rewind();
  pass(p.second, p.secondFailed);
  return p;
}

TEST(MemoryFile, ReadErrorsAtAPositionAndAfterATotal) {
  struct Case {
    std::int64_t errorAt;
    std::int64_t errorAfterTotal;
    Passes expected;
  };
  const Case cases[] = {
      {-1, -1, {100, false, 100, false}},
      {40, -1, {40, true, 40, true}},      // every pass fails at the same byte
      {0, -1, {0, true, 0, true}},
      {100, -1, {100, true, 100, true}},   // at the end: an error, not the end of the data
      {-1, 130, {100, false, 30, true}},   // the first pass is whole, the second fails
      {-1, 100, {100, true, 0, true}},     // at the end of the first pass, as above
      {-1, 60, {60, true, 0, true}},
      {-1, 250, {100, false, 100, false}},
      {50, 120, {50, true, 50, true}},     // both: whichever comes first
      {50, 70, {50, true, 20, true}},
  };
  for (const Case& c : cases) {
    const Passes p = readTwice(c.errorAt, c.errorAfterTotal);
    EXPECT_EQ(p.first, c.expected.first) << c.errorAt << " " << c.errorAfterTotal;
    EXPECT_EQ(p.firstFailed, c.expected.firstFailed) << c.errorAt << " " << c.errorAfterTotal;
    EXPECT_EQ(p.second, c.expected.second) << c.errorAt << " " << c.errorAfterTotal;
    EXPECT_EQ(p.secondFailed, c.expected.secondFailed) << c.errorAt << " " << c.errorAfterTotal;
  }
}

}  // namespace
}  // namespace quillo

namespace quillo {
namespace {

TEST(MemoryFileSystem, KeepsAModificationTimePerFile) {
  MemoryFileSystem files;
  files.add("A");
  files.add("B");
  ASSERT_TRUE(files.setModificationTime("A", -5, 999999999));
  std::int64_t s = 1;
  std::uint32_t ns = 1;
  ASSERT_TRUE(files.modificationTime("A", s, ns));
  EXPECT_EQ(s, -5);
  EXPECT_EQ(ns, 999999999u);
  ASSERT_TRUE(files.modificationTime("B", s, ns));
  EXPECT_EQ(s, 0);
  EXPECT_EQ(ns, 0u);
  EXPECT_FALSE(files.setModificationTime("A", 0, 1000000000u));
  EXPECT_FALSE(files.setModificationTime("C", 0, 0));
  EXPECT_FALSE(files.modificationTime("C", s, ns));
}

}  // namespace
}  // namespace quillo
