/*
 * Fixes how version texts are parsed and ordered: parse_version turns a text into numbers, and
 * is_newer compares two texts number by number, so that 0.2.10 comes after 0.2.9.
 */
#include "core/constants.hpp"
#include "core/version.hpp"

#include <gtest/gtest.h>

namespace qor {
namespace {

// The released launcher's version, as project() in CMakeLists.txt sets it. Settings files and the
// user agent carry it byte for byte, so a release changes it here too, on purpose.
TEST(LauncherVersion, IsTheReleasedValue) { EXPECT_EQ(LAUNCHER_VERSION, "0.2.2"); }

struct NewerCase {
  const char* a;
  const char* b;
  // Whether `a` counts as newer than `b`; equal versions give false.
  bool newer;
};

class IsNewer : public testing::TestWithParam<NewerCase> {};

TEST_P(IsNewer, OrdersVersionTexts) {
  const auto& c = GetParam();
  EXPECT_EQ(is_newer(c.a, c.b), c.newer) << c.a << " over " << c.b;
}

// Missing pieces count as zero, so 0.3 and 0.3.0 are equal, and what follows a dash is ignored. A
// text that does not parse is never newer, while a valid one is newer than it.
INSTANTIATE_TEST_SUITE_P(Cases, IsNewer,
                         testing::Values(NewerCase{"0.2.10", "0.2.9", true}, NewerCase{"0.2.9", "0.2.10", false},
                                         NewerCase{"0.3", "0.3.0", false}, NewerCase{"0.3.0", "0.3", false},
                                         NewerCase{"0.3.1", "0.3", true}, NewerCase{"0.3-rc1", "0.3", false},
                                         NewerCase{"1.5.0-0fd5254", "1.5.0", false},
                                         NewerCase{"1.6.0", "1.5.0-0fd5254", true}, NewerCase{"0.10", "0.9", true},
                                         NewerCase{"x", "0.1", false}, NewerCase{"1.a", "0.1", false},
                                         NewerCase{"0.1", "", true}, NewerCase{"0.1", "garbage", true},
                                         NewerCase{"", "", false}, NewerCase{"+12", "11", true},
                                         NewerCase{"18446744073709551615", "18446744073709551614", true},
                                         NewerCase{"18446744073709551616", "1", false}));

TEST(ParseVersion, PiecesAndTheirLimits) {
  using V = std::vector<std::uint64_t>;
  EXPECT_EQ(parse_version("1.2.3"), V({1, 2, 3}));
  EXPECT_EQ(parse_version("+12"), V({12}));
  EXPECT_EQ(parse_version("1.5.0-0fd5254"), V({1, 5, 0}));
  EXPECT_EQ(parse_version("1.4-hot-fix"), V({1, 4}));
  EXPECT_EQ(parse_version("007"), V({7}));
  // The largest value 64 bits can hold; one more, in the list below, is refused instead of
  // wrapping to 0.
  EXPECT_EQ(parse_version("18446744073709551615"), V({18446744073709551615ull}));
  // With the part from the first dash cut off, "-12" leaves nothing and "1.-2" leaves "1.", whose
  // last piece is empty.
  for (const char* bad :
       {"-12", "+", "1e3", "18446744073709551616", "1..2", ".1", "1.", "", "1.+", "++1", " 1", "1 ", "1.-2", "0x10"}) {
    EXPECT_FALSE(parse_version(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace qor
