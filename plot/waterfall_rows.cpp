/*
 * Accumulates block powers as per-row sums and divides by a row's block count only when its mean
 * is requested, so merging two full rows is plain addition.
 */
#include "plot/waterfall_rows.h"

#include <algorithm>

namespace quillo {

// An even count gives each row a partner when merging: 7 becomes 6, and 1 becomes 2.
WaterfallRows::WaterfallRows(std::int32_t maxRows)
    : maxRows_(std::max(maxRows, std::int32_t{2}) & ~std::int32_t{1}),
      sums_(static_cast<std::size_t>(maxRows_) * waterfallTerms, 0.0) {}

void WaterfallRows::addBlock(const float* power) {
  // fullRows_ is below maxRows_ here, since reaching the limit halves it at once, so the row lies
  // inside sums_.
  double* row = sums_.data() + static_cast<std::size_t>(fullRows_) * waterfallTerms;
  for (std::int32_t k = 0; k < waterfallTerms; ++k) row[k] += power[k];
  ++totalBlocks_;
  if (++pendingBlocks_ < blocksPerRow_) return;

  pendingBlocks_ = 0;
  if (++fullRows_ < maxRows_) return;

  // Full: rows 2r and 2r + 1 become row r, and the upper half is cleared for new blocks.
  const std::int32_t half = maxRows_ / 2;
  // Ascending order makes merging in place work: row 3 is overwritten only after step 1 has added
  // it into row 1.
  for (std::int32_t r = 0; r < half; ++r) {
    double* merged = sums_.data() + static_cast<std::size_t>(r) * waterfallTerms;
    const double* first = sums_.data() + static_cast<std::size_t>(2 * r) * waterfallTerms;
    const double* second = first + waterfallTerms;
    for (std::int32_t k = 0; k < waterfallTerms; ++k) merged[k] = first[k] + second[k];
  }
  std::fill(sums_.begin() + static_cast<std::ptrdiff_t>(half) * waterfallTerms, sums_.end(), 0.0);
  fullRows_ = half;
  blocksPerRow_ *= 2;
}

std::int64_t WaterfallRows::blocksInRow(std::int32_t row) const {
  if (row < 0 || row >= rowCount()) return 0;
  // The range check lets row fullRows_ through only while it has pending blocks.
  return row < fullRows_ ? blocksPerRow_ : pendingBlocks_;
}

void WaterfallRows::rowMean(std::int32_t row, float* out) const {
  const std::int64_t blocks = blocksInRow(row);
  // Covers rows out of range and keeps the division below from dividing by zero.
  if (blocks == 0) {
    std::fill(out, out + waterfallTerms, 0.0f);
    return;
  }
  const double* sums = sums_.data() + static_cast<std::size_t>(row) * waterfallTerms;
  const auto count = static_cast<double>(blocks);
  for (std::int32_t k = 0; k < waterfallTerms; ++k) out[k] = static_cast<float>(sums[k] / count);
}

}  // namespace quillo
