/*
 * Checks the two steps that turn a typed reply into a file stem: findStemLength gives the 1-based
 * position of the first dot or blank, or 0 when the first 79 characters hold neither, and
 * makeFileStem keeps what stands before that position and adds a dot.
 */
#include "driver/file_naming.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

std::string padded(std::string text) {
  text.resize(typedNameLength, ' ');
  return text;
}

TEST(FileNaming, TheFirstDotOrBlankEndsTheStem) {
  struct Case {
    std::string typed;
    std::string stem;
  };
  // An empty reply is all blanks once padded, so its length is 1 and its stem a bare dot.
  const Case cases[] = {
      {"TEST", "TEST."},         {"TEST.WAV", "TEST."},      {"TEST.QLO", "TEST."},
      {"TEST.XYZ", "TEST."},     {"TEST.WAVE", "TEST."},     {"MY FILE.WAV", "MY."},
      {"C:\\RADIO.DIR\\REC", "C:\\RADIO."}, {"rec", "rec."}, {"", "."},
      {" TEST", "."},            {"dir/sub/rec.wav", "dir/sub/rec."},
  };
  for (const Case& c : cases) {
    std::string typed = padded(c.typed);
    std::int32_t length = findStemLength(typed);
    ASSERT_GT(length, 0) << c.typed;
    EXPECT_EQ(makeFileStem(typed, length), c.stem) << c.typed;
  }
}

TEST(FileNaming, LongNamesKeepEveryTypedCharacterOfTheStem) {
  std::string typed = std::string(78, 'a');  // the padding blank at 79 ends it
  std::int32_t length = findStemLength(padded(typed));
  EXPECT_EQ(length, 79);
  EXPECT_EQ(makeFileStem(padded(typed), length), typed + ".");

  // The dot is character 76, so the 75 letters before it are kept.
  std::string dotAt76 = std::string(75, 'b') + ".WAV";
  EXPECT_EQ(makeFileStem(padded(dotAt76), findStemLength(padded(dotAt76))),
            std::string(75, 'b') + ".");
}

TEST(FileNaming, SeventyNineCharactersWithoutDotOrBlankHaveNoStem) {
  EXPECT_EQ(findStemLength(std::string(79, 'a')), 0);
  // Only the first 79 characters are scanned.
  EXPECT_EQ(findStemLength(std::string(79, 'a') + ".WAV"), 0);
}

}  // namespace
}  // namespace quillo
