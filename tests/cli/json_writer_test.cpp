// JSON strings for any bytes: what is escaped, and how each kind of bad UTF-8 comes out.
#include "cli/json_writer.h"

#include <gtest/gtest.h>

namespace quillo::cli {
namespace {

TEST(JsonString, EscapesWhatJsonMustAndMarksEveryBadByte) {
  struct Case {
    std::string bytes;
    std::string json;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"plain name.WAV", "\"plain name.WAV\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("\x00\x01\n\t\x1f", 5), "\"\\u0000\\u0001\\u000a\\u0009\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xff\xfe", "\"\\udcff\\udcfe\""},
      {"\x80", "\"\\udc80\""},                              // a continuation alone
      {"\xe2\x82", "\"\\udce2\\udc82\""},                   // cut at the end
      {"\xe2\x82x", "\"\\udce2\\udc82x\""},                 // cut before an ASCII byte
      {"\xc0\xaf", "\"\\udcc0\\udcaf\""},                   // overlong '/'
      {"\xe0\x80\xaf", "\"\\udce0\\udc80\\udcaf\""},        // overlong in three bytes
      {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},        // U+D800
      {"\xed\x9f\xbf", "\"\xed\x9f\xbf\""},                 // U+D7FF, just below
      {"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},         // U+10FFFF, the last
      {"\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},  // beyond it
      {"\xc3\"", "\"\\udcc3\\\"\""},                        // a lead byte before a quote
  };
  for (const Case& c : cases) EXPECT_EQ(jsonString(c.bytes), c.json) << c.json;
}

TEST(JsonObject, MembersInOrderOnOneLine) {
  JsonObject empty;
  EXPECT_EQ(empty.text(), "{}");
  JsonObject object;
  object.addString("file", "a\nb");
  object.addNumber("samples", "40000");
  object.addNumber("seconds", "5.000");
  EXPECT_EQ(object.text(), "{\"file\": \"a\\u000ab\", \"samples\": 40000, \"seconds\": 5.000}");
}

}  // namespace
}  // namespace quillo::cli
