#pragma once

#include <cstdint>
#include <vector>

#include "format/sampling.h"

namespace quillo {

// Powers per block handed to the waterfall: transform terms 0 ... 511 of one 1024-point
// block (the survey's bin n is term n - 1, 7.8125 Hz apart).
inline constexpr std::int32_t waterfallTerms = fftLength / 2;

// The rows of a waterfall, in constant memory whatever the recording's length. Each row
// is the mean power of a run of consecutive blocks, term by term. A row holds one block
// at first; when `maxRows` rows are full, neighbours are merged pairwise (rows 0 and 1,
// 2 and 3, ...) and every row from then on holds twice as many blocks. So at most
// `maxRows` rows cover any number of blocks, the first half of them or more full, and
// only the newest row may hold fewer blocks than the others.
//
// Means rather than maxima: the rows then add up to the summed spectrum (the mean of all
// rows, weighted by their blocks, is the summed power divided by the blocks), so a
// carrier's brightness keeps its duty cycle and a keyed signal stays distinguishable from
// a steady one however many blocks share a row; the single-block maxima that the survey
// also tests are shown by the peak spectrum above the waterfall.
//
// All storage is taken by the constructor; addBlock allocates nothing.
class WaterfallRows {
 public:
  static constexpr std::int32_t defaultMaxRows = 256;

  // `maxRows` is rounded down to an even number, and anything below 2 becomes 2.
  explicit WaterfallRows(std::int32_t maxRows = defaultMaxRows);

  // Adds the 512 powers of the next block.
  void addBlock(const float* power);

  std::int32_t maxRows() const { return maxRows_; }
  // Rows that hold at least one block, the newest possibly not yet full.
  std::int32_t rowCount() const { return fullRows_ + (pendingBlocks_ > 0 ? 1 : 0); }
  // The blocks a full row holds: 1, 2, 4, ...
  std::int64_t blocksPerRow() const { return blocksPerRow_; }
  // The blocks row `row` (0 = earliest) holds; 0 outside 0 ... rowCount() - 1.
  std::int64_t blocksInRow(std::int32_t row) const;
  // Blocks added so far.
  std::int64_t totalBlocks() const { return totalBlocks_; }

  // The mean power of row `row`, term by term, into out[0 ... 511]; zeros for a row
  // outside 0 ... rowCount() - 1.
  void rowMean(std::int32_t row, float* out) const;

 private:
  std::int32_t maxRows_;
  std::int32_t fullRows_ = 0;
  std::int64_t pendingBlocks_ = 0;  // blocks in row fullRows_, which is not yet full
  std::int64_t blocksPerRow_ = 1;
  std::int64_t totalBlocks_ = 0;
  // Row r, term k at r * 512 + k: the sum of the row's blocks, in double so that a row
  // of thousands of blocks keeps its mean to the float's precision.
  std::vector<double> sums_;
};

}  // namespace quillo
