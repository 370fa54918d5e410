#include "platform/text.hpp"

#include <gtest/gtest.h>

namespace qor {
namespace {

TEST(Utf8, ValidityAndLossyDecoding) {
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  };
  const std::string R = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", true, "plain"},
      {"\xC3\xA9", true, "\xC3\xA9"},
      {"\xF0\x9F\x94\xA5", true, "\xF0\x9F\x94\xA5"},
      {"a\xFF"
       "b",
       false, "a" + R + "b"},
      {"\xC3", false, R},
      {"\xC0\xAF", false, R + R},                // overlong
      {"\xED\xA0\x80", false, R + R + R},        // surrogate
      {"\xF4\x90\x80\x80", false, R + R + R + R},  // above U+10FFFF
      // Four-byte sequences: each lead byte's own bounds for the second byte.
      {"\xF0\x90\x80\x80", true, "\xF0\x90\x80\x80"},  // U+10000, the first
      {"\xF0\x8F\xBF\xBF", false, R + R + R + R},      // overlong U+FFFF
      {"\xF0\x80\x80\x80", false, R + R + R + R},      // overlong
      {"\xF1\x80\x80\x80", true, "\xF1\x80\x80\x80"},  // U+40000
      {"\xF3\xBF\xBF\xBF", true, "\xF3\xBF\xBF\xBF"},  // U+FFFFF
      {"\xF3\xC0\x80\x80", false, R + R + R + R},      // a second byte past the continuation range
      {"\xF4\x80\x80\x80", true, "\xF4\x80\x80\x80"},  // U+100000
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},  // U+10FFFF, the last
      {"\xF5\x80\x80\x80", false, R + R + R + R},      // no lead byte
      {"\xF1\x80\x80", false, R},                     // truncated four-byte sequence
      {"\xF0\x90\x80x", false, R + "x"},
      {"\xE2\x82", false, R},                    // truncated three-byte sequence
      {"\xE2\x82x", false, R + "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(to_utf8_lossy(c.in), c.lossy) << c.in;
  }
}

}  // namespace
}  // namespace qor
