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
