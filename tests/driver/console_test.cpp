#include "driver/console.h"

#include <sstream>

#include <gtest/gtest.h>

#include "io/io_failure.h"

namespace quillo {
namespace {

struct ConsoleFixture : ::testing::Test {
  std::istringstream in;
  std::ostringstream out;
  Console console{in, out};
};

TEST_F(ConsoleFixture, BlankStartsANewLineAndPlusWritesOverTheCurrentOne) {
  console.putRecord(" first");   // nothing pending yet: no line end in front
  console.putRecord("");         // an empty record is an empty line
  console.putRecord(" third");
  console.putRecord("+over 1");
  console.putRecord("+over 2");
  console.putRecord(" after");
  console.endPendingLine();
  console.endPendingLine();      // nothing pending: nothing more
  EXPECT_EQ(out.str(), "first\r\n\r\nthird\rover 1\rover 2\r\nafter\r\n");
}

TEST_F(ConsoleFixture, MessageLinesShowTheirOwnLeadingBlank) {
  console.printMessage(Msg::singleBlank);
  console.printMessage(Msg::nothingToDo);
  console.printMessage(Msg::diskFull);
  console.printStopLine();
  EXPECT_EQ(out.str(),
            " \r\nNothing to do\r\n Could not write to disk - disk full ?\r\n"
            "Stop - Program terminated.\r\n");
}

TEST_F(ConsoleFixture, FormattedLinesFillTheirFields) {
  console.printFormatted(formats::progress, {std::string_view("TEST."), std::int64_t{20000}});
  console.printFormatted(formats::analysis, {std::int64_t{8000}, std::int64_t{1000},
                                             std::int64_t{1015}, std::int64_t{1007},
                                             std::int64_t{1007}});
  console.printFormatted(formats::bandwidth, {std::int64_t{0}});
  console.endPendingLine();
  EXPECT_EQ(out.str(),
            "\rAnalysing TEST.WAV   20000\r\n"
            "Assuming  8000Hz sampling rate, Passband is 1000 to 1015Hz.\r\n"
            "Peak amplitude at 1007Hz. Max RMS at 1007Hz.\r\n"
            "Bandwidth of signal is  0 %\r\n");
}

TEST(FormatInteger, RightAlignsSignedValuesAndStarsWhatDoesNotFit) {
  struct Case {
    std::int64_t value;
    int width;
    const char* text;
  };
  const Case cases[] = {
      {71, 4, "  71"},       {-7, 5, "   -7"},   {-999, 4, "-999"},
      {-1000, 4, "****"},    {12345, 4, "****"}, {0, 3, "  0"},
      {99999999, 8, "99999999"}, {100000000, 8, "********"},
      {INT64_MIN, 8, "********"}, {INT64_MIN, 20, "-9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatInteger(c.value, c.width), c.text) << c.value;
}

TEST(IntegerReply, ReadsTheFirstEightColumnsWithBlanksIgnored) {
  struct Case {
    const char* line;
    bool ok;
    std::int32_t value;
  };
  const Case cases[] = {
      {"", true, 0},          {"     -16", true, -16}, {"500", true, 500},
      {"  -500  ", true, -500}, {"+8", true, 8},       {"1 2", true, 12},
      {"99999999", true, 99999999}, {"-9999999", true, -9999999},
      {"12345678999", true, 12345678},  // columns after the eighth are not read
      {"       7x", true, 7},
      {"12a", false, 0},      {"-", false, 0},        {"--5", false, 0},
      {"5-", false, 0},       {"1.5", false, 0},      {"\t5", false, 0},
  };
  for (const Case& c : cases) {
    std::int32_t value = -123;
    EXPECT_EQ(parseIntegerField(c.line, value), c.ok) << '"' << c.line << '"';
    if (c.ok) {
      EXPECT_EQ(value, c.value) << '"' << c.line << '"';
    }
  }
}

TEST_F(ConsoleFixture, ARepliesArePaddedToSeventyNineAndEndThePendingLine) {
  in.str("rec.wav\r\n" + std::string(100, 'x') + "\n");
  console.putRecord(" FILE TO PROCESS ?");
  EXPECT_EQ(readFileName(console), "rec.wav" + std::string(72, ' '));
  EXPECT_EQ(readFileName(console), std::string(79, 'x'));
  EXPECT_EQ(out.str(), "FILE TO PROCESS ?\r\n");
  EXPECT_THROW(readFileName(console), IoLayerFailure);
}

TEST_F(ConsoleFixture, IntegerReplyFailuresRaiseTheIoLayerReport) {
  in.str("abc\n");
  EXPECT_THROW(readIntegerReply(console), IoLayerFailure);
  EXPECT_THROW(readIntegerReply(console), IoLayerFailure);  // input has ended
}

// A stream buffer that keeps what it is given until the stream is flushed, as a file
// or a pipe behind std::cout does; `delivered` is what has reached the screen.
class HoldingBuffer : public std::stringbuf {
 public:
  std::string delivered;

 protected:
  int sync() override {
    delivered = str();
    return 0;
  }
};

// Every record reaches the screen as soon as it is put out, not when the run ends.
TEST(ConsoleOutput, EachRecordIsFlushedAtOnce) {
  HoldingBuffer screen;
  std::ostream out(&screen);
  std::istringstream in;
  Console console(in, out);
  console.putRecord(" Max difference between consecutive points  49");
  EXPECT_EQ(screen.delivered, "Max difference between consecutive points  49");
  console.printMessage(Msg::narrowBandSignal);
  EXPECT_EQ(screen.delivered, "Max difference between consecutive points  49\r\nNarrow band signal");
}

// A reply of any length costs only the characters that are used: the rest of its line
// is read and dropped, and the next reply starts on the next line.
TEST(ConsoleInput, LongRepliesAreCutWhileTheyAreRead) {
  std::istringstream in(std::string(20'000'000, 'n') + "\n" + std::string(5'000'000, '7') +
                        "\r\n12345678\r\n" + std::string(80, 'q') + "\r\n");
  std::ostringstream out;
  Console console(in, out);
  std::string line;
  ASSERT_TRUE(console.readLine(line, 79));
  EXPECT_EQ(line, std::string(79, 'n'));
  EXPECT_LT(line.capacity(), 1000u);
  EXPECT_EQ(readIntegerReply(console), 77777777);  // the first eight columns
  EXPECT_EQ(readIntegerReply(console), 12345678);
  EXPECT_EQ(readFileName(console), std::string(79, 'q'));
}

}  // namespace
}  // namespace quillo
