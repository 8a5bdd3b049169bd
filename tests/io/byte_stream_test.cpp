/*
 * Runs a ByteStream over files held in memory and checks what its callers rely on at the edges:
 * the end of the data, a device that fails partway, and bytes still waiting in the buffer. Checked
 * calls such as read, readByte, put and writeNow answer false on failure, while takeByte and take
 * throw an IoLayerFailure whose report carries the name given to the stream. Failures are set up
 * through readErrorAt and writeLimit on the shared MemoryFile, which stays readable after the
 * stream is gone.
 */
#include "io/byte_stream.h"

#include <gtest/gtest.h>

#include "io/io_failure.h"
#include "io/memory_file_system.h"
#include "tests/support/recording.h"

namespace quillo {
namespace {

using testing::Bytes;

std::shared_ptr<MemoryFile> fileOf(Bytes bytes) { return makeMemoryFile(std::move(bytes)); }

TEST(ByteStream, ReadsAcrossBufferRefillsAndReportsTheEnd) {
  Bytes data(200000);
  // The pattern repeats only after 256 bytes, because 7 is odd, so a byte lost or doubled at a
  // refill shifts the rest and the comparison fails.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  ByteStream stream(makeMemoryDevice(fileOf(data)), "X.WAV");
  Bytes head(5);
  ASSERT_TRUE(stream.read(head.data(), head.size()));
  Bytes got(head);
  for (std::uint8_t b = 0; stream.readByte(b);) got.push_back(b);
  EXPECT_EQ(got, data);
  std::uint8_t b = 0;
  EXPECT_FALSE(stream.readByte(b));
}

TEST(ByteStream, CheckedReadOfTooFewBytesFails) {
  // One byte short: 57 are there and 58 are asked for, so a partial read has to count as failure.
  ByteStream stream(makeMemoryDevice(fileOf(Bytes(57, 1))), "X.WAV");
  Bytes header(58);
  EXPECT_FALSE(stream.read(header.data(), header.size()));
}

TEST(ByteStream, UncheckedReadsRaiseTheEndOfFileAndReadErrors) {
  ByteStream atEnd(makeMemoryDevice(fileOf(Bytes{1, 2})), "A.QLO");
  EXPECT_EQ(atEnd.takeByte(), 1);
  EXPECT_EQ(atEnd.takeByte(), 2);
  try {
    atEnd.takeByte();
    FAIL() << "no failure raised";
  } catch (const IoLayerFailure& failure) {
    EXPECT_EQ(failure.report, "end of file in A.QLO where more data was expected");
  }

  auto broken = fileOf(Bytes(10, 3));
  // The first take of 4 stops just before the failing offset and succeeds; the second starts on it
  // and throws.
  broken->readErrorAt = 4;
  ByteStream failing(makeMemoryDevice(broken), "B.QLO");
  Bytes four(4);
  failing.take(four.data(), 4);
  try {
    failing.take(four.data(), 4);
    FAIL() << "no failure raised";
  } catch (const IoLayerFailure& failure) {
    EXPECT_EQ(failure.report, "read error in B.QLO");
  }
}

TEST(ByteStream, RewindStartsOverAtTheFirstByte) {
  ByteStream stream(makeMemoryDevice(fileOf(Bytes{9, 8, 7})), "X.WAV");
  std::uint8_t b = 0;
  while (stream.readByte(b)) {
  }
  ASSERT_TRUE(stream.rewind());
  ASSERT_TRUE(stream.readByte(b));
  EXPECT_EQ(b, 9);
}

TEST(ByteStream, WriteNowReachesTheDeviceAndFailsAtItsOwnWrite) {
  auto file = fileOf({});
  // The first write uses 4 of the 6 bytes. The second fits only 2 of its 4, so it fails, and those
  // 2 stay in the file.
  file->writeLimit = 6;
  ByteStream stream(makeMemoryDevice(file), "X.QLO");
  const std::uint8_t four[4] = {1, 2, 3, 4};
  ASSERT_TRUE(stream.writeNow(four, 4));
  EXPECT_EQ(file->bytes.size(), 4u);
  EXPECT_FALSE(stream.writeNow(four, 4));
  EXPECT_EQ(file->bytes, (Bytes{1, 2, 3, 4, 1, 2}));
}

TEST(ByteStream, BufferedWritesReportAFailedFlushAndKeepWhatWasWritten) {
  auto file = fileOf({});
  file->writeLimit = 100000;
  ByteStream stream(makeMemoryDevice(file), "X.QLO");
  bool ok = true;
  std::int64_t accepted = 0;
  // A put may succeed while its byte is only buffered, so the failure shows at a later flush and
  // not at byte 100000 itself.
  for (int i = 0; i < 300000 && ok; ++i, ++accepted) ok = stream.put(static_cast<std::uint8_t>(i));
  EXPECT_FALSE(ok);
  EXPECT_LT(accepted, 300000);
  stream.close();
  ASSERT_EQ(file->bytes.size(), 100000u);
  for (std::size_t i = 0; i < file->bytes.size(); ++i) {
    ASSERT_EQ(file->bytes[i], static_cast<std::uint8_t>(i));
  }
}

TEST(ByteStream, CloseFlushesBufferedBytes) {
  auto file = fileOf({});
  {
    ByteStream stream(makeMemoryDevice(file), "X.QLO");
    ASSERT_TRUE(stream.put(42));
    // Nothing has reached the device yet; the end of this block destroys the stream, and that
    // alone must write the byte.
    EXPECT_TRUE(file->bytes.empty());
  }
  EXPECT_EQ(file->bytes, Bytes{42});
}

}  // namespace
}  // namespace quillo
