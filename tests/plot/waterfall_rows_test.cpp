// The waterfall's rows: the cap on their number, the blocks each holds, their means
// against a plain model, and no allocation while blocks arrive.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plot/waterfall_rows.h"

namespace {
std::atomic<std::int64_t> allocations{0};
}  // namespace

// Every allocation of this test program is counted. Not inlined, so that a memory
// checker that puts its own allocator in place of these sees every call.
[[gnu::noinline]] void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace quillo {
namespace {

// Block b, term k: whole numbers and quarters, so that every sum is exact in double and
// a row's mean is the one float nearest to the true mean.
float powerOf(std::int64_t b, std::int32_t k) {
  return static_cast<float>((b * 37 + k * 11) % 1000) + 0.25f * static_cast<float>(k % 4);
}

void addBlocks(WaterfallRows& rows, std::int64_t from, std::int64_t to) {
  std::vector<float> power(waterfallTerms);
  for (std::int64_t b = from; b < to; ++b) {
    for (std::int32_t k = 0; k < waterfallTerms; ++k) power[k] = powerOf(b, k);
    rows.addBlock(power.data());
  }
}

struct RowsCase {
  std::int32_t requestedRows;
  std::int64_t blocks;
  std::int32_t maxRows;
  std::int32_t rowCount;
  std::int64_t blocksPerRow;
  std::int64_t lastRowBlocks;
};

void PrintTo(const RowsCase& c, std::ostream* out) {
  *out << c.blocks << " blocks in at most " << c.requestedRows << " rows";
}

std::string caseName(const ::testing::TestParamInfo<RowsCase>& info) {
  return std::to_string(info.param.blocks) + "BlocksIn" +
         (info.param.requestedRows < 0 ? "Minus" : "") +
         std::to_string(std::abs(info.param.requestedRows)) + "Rows";
}

class WaterfallRowsCase : public ::testing::TestWithParam<RowsCase> {};

TEST_P(WaterfallRowsCase, KeepsItsCapAndTheMeansOfConsecutiveBlocks) {
  const RowsCase& c = GetParam();
  WaterfallRows rows(c.requestedRows);
  addBlocks(rows, 0, c.blocks);

  EXPECT_EQ(rows.maxRows(), c.maxRows);
  EXPECT_EQ(rows.totalBlocks(), c.blocks);
  EXPECT_EQ(rows.rowCount(), c.rowCount);
  EXPECT_EQ(rows.blocksPerRow(), c.blocksPerRow);
  ASSERT_LE(rows.rowCount(), rows.maxRows());
  if (c.rowCount > 0) {
    EXPECT_EQ(rows.blocksInRow(c.rowCount - 1), c.lastRowBlocks);
  }
  EXPECT_EQ(rows.blocksInRow(c.rowCount), 0);
  EXPECT_EQ(rows.blocksInRow(-1), 0);

  // Row r holds blocks r * B ... r * B + blocksInRow(r) - 1, and they add up to all.
  std::vector<float> mean(waterfallTerms);
  std::int64_t first = 0;
  for (std::int32_t r = 0; r < rows.rowCount(); ++r) {
    const std::int64_t count = rows.blocksInRow(r);
    ASSERT_EQ(first, r * rows.blocksPerRow());
    rows.rowMean(r, mean.data());
    for (std::int32_t k = 0; k < waterfallTerms; ++k) {
      double sum = 0.0;
      for (std::int64_t b = first; b < first + count; ++b) sum += powerOf(b, k);
      ASSERT_EQ(mean[k], static_cast<float>(sum / static_cast<double>(count)))
          << "row " << r << " term " << k;
    }
    first += count;
  }
  EXPECT_EQ(first, c.blocks);

  rows.rowMean(rows.rowCount(), mean.data());
  for (const float v : mean) ASSERT_EQ(v, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Lengths, WaterfallRowsCase,
                         ::testing::Values(
                             // requested, blocks, cap, rows, blocks per row, blocks in the last row
                             RowsCase{256, 0, 256, 0, 1, 0}, RowsCase{256, 1, 256, 1, 1, 1},
                             RowsCase{256, 255, 256, 255, 1, 1}, RowsCase{256, 256, 256, 128, 2, 2},
                             RowsCase{256, 257, 256, 129, 2, 1},
                             // 65 536 blocks fill 256 rows of 256 and leave 128 rows of 512; 34 464
                             // more make 67 rows of 512 and 160 blocks over.
                             RowsCase{256, 100000, 256, 196, 512, 160},
                             RowsCase{4, 11, 4, 3, 4,
                                      3},  // 4 rows of 1, then 4 of 2, then 2 of 4 and 3 blocks
                             RowsCase{7, 13, 6, 4, 4, 1},  // an odd cap is rounded down
                             RowsCase{1, 5, 2, 2, 4, 1},   // and the smallest is 2
                             RowsCase{-3, 3, 2, 2, 2, 1}),
                         caseName);

TEST(WaterfallRows, AllocatesNothingPerBlock) {
  WaterfallRows rows;
  std::vector<float> power(waterfallTerms, 1.0f);
  const std::int64_t before = allocations.load();
  for (std::int32_t b = 0; b < 100000; ++b) {
    power[b % waterfallTerms] = static_cast<float>(b);
    rows.addBlock(power.data());
  }
  EXPECT_EQ(allocations.load(), before);
  EXPECT_EQ(rows.totalBlocks(), 100000);
}

}  // namespace
}  // namespace quillo
