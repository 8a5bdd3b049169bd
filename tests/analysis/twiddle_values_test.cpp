// The checked-in twiddle constants are, character for character, what their generator
// writes on this machine.
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/program_runner.h"

namespace quillo {
namespace {

TEST(TwiddleValues, CheckedInFileIsWhatTheGeneratorWrites) {
  testing::TempFolder folder;
  const testing::RunResult result =
      testing::runBuiltProgram(MAKE_TWIDDLES_BINARY, folder.path(), "");
  ASSERT_EQ(result.status, 0) << result.err;
  std::ifstream in(TWIDDLE_VALUES_SOURCE, std::ios::binary);
  ASSERT_TRUE(in) << TWIDDLE_VALUES_SOURCE;
  const std::string checkedIn{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(result.out, checkedIn);
}

}  // namespace
}  // namespace quillo
